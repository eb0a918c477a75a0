# Install rules (bin/scoredex and its manual page) and the Debian package that CPack makes
# from them.
include(GNUInstallDirs)

# Directories that installing creates get 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS scoredex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/scoredex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(SCOREDEX_MAINTAINER "scoredex developers <scoredex@example.org>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")

# The Debian changelog carries the project's version, the maintainer and the day it is built
# (SOURCE_DATE_EPOCH's day when that is set).
string(TIMESTAMP SCOREDEX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog
               @ONLY)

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
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian's own files: the manual page gzipped, the copyright file and the changelog.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)
set(CPACK_SCOREDEX_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)
set(CPACK_SCOREDEX_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
include(CPack)
