# The Debian package: cpack -G DEB over the install rules, built by
# scripts/package.sh into quelvo_<version>_<arch>.deb.
#
# The package takes its files from a normal build tree, so what it ships is
# what the tests ran. Every install destination is relative, so CPack's
# /usr prefix applies whatever the tree was configured with.

# What Debian wants in every package's docs folder, compressed as it
# expects (-n: the same bytes on every build).
set(QUELVO_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${QUELVO_DEBIAN_DIR}/changelog ${changelog}
  DEPENDS ${QUELVO_DEBIAN_DIR}/changelog
  COMMENT "Compressing the package's change log"
  VERBATIM)
add_custom_target(quelvo_debian_docs ALL DEPENDS ${changelog})
install(FILES ${changelog} ${QUELVO_DEBIAN_DIR}/copyright DESTINATION ${QUELVO_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quelvo maintainers")
set(CPACK_PACKAGE_CONTACT "Quelvo maintainers <maintainers@users.noreply.c-seed-621f0624.example>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # quelvo_1.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack adds an ldconfig call to postinst and postrm for any shared object
# under /usr/lib, the private catalogue module too; lintian warns about it
# (maintscript-calls-ldconfig), and it is harmless: ldconfig never looks
# into /usr/lib/quelvo.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find duplicate files and remove them safely")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quelvo finds files that have an identical twin in the folders you name:
files count as twins only when their sizes, CRC-32 checksums and 128-bit
content hashes all agree. A wizard takes you from the folders and the kinds
of files (audio, image, document, ...) to a list of duplicates, grouped by
content, that you can open, save or print.

When asked, Quelvo removes the duplicates: one copy of every group is kept,
and each other copy is compared with it byte for byte right before it is
sent to the trash, deleted (optionally leaving a link to the kept copy) or
shredded. A second mode groups music files by their ID3v1 tags.

The package also holds quelvo-find, the same search on the command line,
with shell completions for bash, zsh and fish.")

# Libraries the programs link come from dpkg-shlibdeps. Two needs show in no
# link: the file-type categories read the shared MIME database, and GIO,
# which moves files to the trash, is loaded only when first used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(gio_package libglib2.0-0)
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY)
  # The package that holds libgio here (its name changed with the 64-bit
  # time transition).
  execute_process(COMMAND ${DPKG_QUERY} -S "*/libgio-2.0.so.0"
    OUTPUT_VARIABLE gio_owner ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(gio_owner MATCHES "^([^:,]+)[:,]")
    set(gio_package ${CMAKE_MATCH_1})
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info, ${gio_package}")

include(CPack)
