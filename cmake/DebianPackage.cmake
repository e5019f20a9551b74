# The Debian package of scripts/package.sh: everything cmake --install installs, under /usr.
# Dependencies come from the binaries (dpkg-shlibdeps), plus the Qt plugins the programs
# load at run time and so do not link: the desktop platforms and the SVG icon engine.

set(ZARVO_MAINTAINER "Zarvo developers <zarvo@example.org>" CACHE STRING "The Maintainer of the Debian package")

# The files Debian wants beside every package: the copyright and, for a package that is
# its own upstream, the changelog, compressed.
set(VERSION ${PROJECT_VERSION})
set(MAINTAINER ${ZARVO_MAINTAINER})
configure_file(${PROJECT_SOURCE_DIR}/share/doc/changelog ${PROJECT_BINARY_DIR}/share/doc/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/share/doc/changelog.gz
                   COMMAND ${GZIP_PROGRAM} -9nf -k ${PROJECT_BINARY_DIR}/share/doc/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/share/doc/changelog
                   COMMENT "Compressing the changelog")
add_custom_target(zarvo_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/share/doc/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/share/doc/changelog.gz share/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarvo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zarvo developers")
set(CPACK_PACKAGE_CONTACT ${ZARVO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download manager with split, resumable downloads")
# The long description; cpack puts the summary above it and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zarvo splits a file on an HTTP, HTTPS or FTP server into byte ranges, fetches
them over several connections from the server and its mirrors, joins the
parts, and keeps a resumable list of downloads.

The package holds the desktop program zarvo, with its download list,
categories, tray icon and desktop notifications, and the console front end
zarvo-cli on the same settings and download list.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
