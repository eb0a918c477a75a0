# Install rules (bin/scoredex, libexec/scoredex/scoredex-workbook, its manual page and its bash
# completion) and the Debian package
# that CPack makes from them.
include(GNUInstallDirs)

# The newest CHANGELOG.md entry is the version project() sets; its day dates the manual page,
# which is made from man/scoredex.1 with both filled in.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md SCOREDEX_NEWEST REGEX "^## " LIMIT_COUNT 1)
if(NOT SCOREDEX_NEWEST MATCHES "^## ([0-9.]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])")
  message(FATAL_ERROR "CHANGELOG.md: no \"## VERSION - YYYY-MM-DD\" entry at the top")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is ${CMAKE_MATCH_1}, project() sets ${PROJECT_VERSION}")
endif()
set(SCOREDEX_RELEASE_DATE ${CMAKE_MATCH_2})
configure_file(${PROJECT_SOURCE_DIR}/man/scoredex.1 ${PROJECT_BINARY_DIR}/man/scoredex.1 @ONLY)

# Directories that installing creates get 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS scoredex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The workbook helper, where the program looks for it: ../libexec/scoredex from its own folder.
install(TARGETS scoredex-workbook RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/scoredex)
install(FILES ${PROJECT_BINARY_DIR}/man/scoredex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/scoredex
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(SCOREDEX_MAINTAINER "scoredex developers <scoredex@example.org>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")

# The Debian changelog, made from CHANGELOG.md: its entries, their dates and the maintainer.
set(SCOREDEX_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_command(
  OUTPUT ${SCOREDEX_DEBIAN_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${SCOREDEX_DEBIAN_CHANGELOG} -DPACKAGE=scoredex -DVERSION=${PROJECT_VERSION}
          -DMAINTAINER=${SCOREDEX_MAINTAINER} -P ${CMAKE_CURRENT_LIST_DIR}/DebianChangelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/DebianChangelog.cmake
  COMMENT "Making the Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${SCOREDEX_DEBIAN_CHANGELOG})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scoredex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SCOREDEX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "student marks keeper for the terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "A full-screen terminal program that keeps the marks of up to 100 students:
a name, five subject marks and their total. A numbered menu adds, edits,
lists and deletes records, and every change is saved at once to one binary
data file in the user's data directory. It can also be driven by a script
of lines on standard input.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as Debian's dh_strip does it (DebianDocs.cmake), the .comment section included.
set(CPACK_STRIP_FILES OFF)
set(CPACK_SCOREDEX_STRIP ${CMAKE_STRIP})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian's own files: the manual page gzipped, the copyright file and the changelog; the program
# stripped.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
set(CPACK_SCOREDEX_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)
set(CPACK_SCOREDEX_CHANGELOG ${SCOREDEX_DEBIAN_CHANGELOG})
# The package's Depends field, which dpkg-shlibdeps fills in, checked once it is built.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDepends.cmake)
include(CPack)
