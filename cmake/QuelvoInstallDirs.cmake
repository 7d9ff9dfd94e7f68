# Where an install puts things, by GNUInstallDirs. The programs find their
# helper and their module relative to their own folder, so an install works
# wherever its prefix is (also a package unpacked anywhere): the folders are
# written here once and reach the C++ side as compile definitions.
include(GNUInstallDirs)

set(QUELVO_INSTALL_HELPERDIR "${CMAKE_INSTALL_LIBEXECDIR}/quelvo")
set(QUELVO_INSTALL_MODULEDIR "${CMAKE_INSTALL_LIBDIR}/quelvo")
# Debian's package name, not the project's: the docs folder follows it.
set(QUELVO_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/quelvo")

# The same folders as seen from the programs' folder (../libexec/quelvo,
# ../lib/quelvo in the usual layout), so a relocated install still works.
foreach(dir HELPERDIR MODULEDIR)
  cmake_path(ABSOLUTE_PATH QUELVO_INSTALL_${dir} BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
             OUTPUT_VARIABLE full)
  file(RELATIVE_PATH QUELVO_${dir}_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}" "${full}")
endforeach()

add_library(quelvo_install_dirs INTERFACE)
target_compile_definitions(quelvo_install_dirs INTERFACE
  QUELVO_HELPERDIR_FROM_BIN="${QUELVO_HELPERDIR_FROM_BIN}"
  QUELVO_MODULEDIR_FROM_BIN="${QUELVO_MODULEDIR_FROM_BIN}")
