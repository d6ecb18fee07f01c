# The Debian package (`make package`, through cpack's DEB generator):
# whatever the build installs under /usr, with the manual pages, the copyright
# file and the changelog Debian asks for, built from the optimized build and
# stripped.
include(GNUInstallDirs)
find_program(GZIP gzip)
if(NOT GZIP)
  return()
endif()

set(VERSION ${PROJECT_VERSION})
set(deb_source ${PROJECT_SOURCE_DIR}/packaging/debian)
set(deb_files ${CMAKE_BINARY_DIR}/package-files)
set(deb_gzipped)
foreach(page zorvane.1 zorvane-cli.1 changelog)
  configure_file(${deb_source}/${page} ${deb_files}/${page} @ONLY)
  # -n: no name or time stamp inside, so that the package builds the same twice.
  add_custom_command(OUTPUT ${deb_files}/${page}.gz
                     COMMAND ${GZIP} -9nf -k ${deb_files}/${page}
                     DEPENDS ${deb_files}/${page} VERBATIM)
  list(APPEND deb_gzipped ${deb_files}/${page}.gz)
endforeach()
add_custom_target(package_files ALL DEPENDS ${deb_gzipped})

install(FILES ${deb_files}/zorvane.1.gz ${deb_files}/zorvane-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${deb_source}/copyright ${deb_files}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zorvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvane)
set(CPACK_PACKAGE_VENDOR "Zorvane developers")
set(CPACK_PACKAGE_CONTACT "Zorvane developers <zorvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite CDATA contents as character references and back")
# The synopsis is the summary; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zorvane rewrites XML language files named *.xml.php in place, changing only\n\
the contents of their CDATA sections: encode turns XML special characters\n\
into named references and every character at or above U+0080 into a\n\
hexadecimal character reference, so that the contents become pure ASCII;\n\
decode turns them back into characters.\n\
.\n\
Files are replaced in one step and keep their access rights; a file that is\n\
not valid UTF-8 is refused and left untouched. The package holds the\n\
command-line program zorvane-cli and the Qt window zorvane.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
