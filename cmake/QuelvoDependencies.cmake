# All dependencies come from Debian packages; scripts/bootstrap.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal) # CRC-32 by carry-less multiply
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib) # joins the CRC-32s of a file's blocks
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBURING REQUIRED IMPORTED_TARGET liburing) # batched open, read, close
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3) # quelvo-find --cache
find_package(nlohmann_json 3 REQUIRED) # reads removal journals back

if(QUELVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUELVO_BUILD_GUI)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport DBus Svg Test)
else()
  # The command-line tool reads the file-type categories through Qt Core's
  # MIME database when it is there; without it only "alle" and masks work.
  find_package(Qt6 6.4 QUIET COMPONENTS Core)
endif()
