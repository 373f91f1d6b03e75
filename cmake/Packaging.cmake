# The Debian package. From a build folder, `cpack -G DEB` makes hopscope_<version>_<arch>.deb of
# what `cmake --install` puts under /usr: the program and its desktop module (stripped), the help
# pages, the geolocation and owner data with their licences, the manual page, the AppStream
# metadata, the desktop entry and the icons, and share/doc/hopscope (copyright, changelog).
# The version is the project's; the libraries it needs are found by dpkg-shlibdeps.

# The package's copyright file (LICENSE, then NOTICE: the origin and licence of every resource
# and data set) and its changelog, dated as the release.
execute_process(COMMAND date -u -R -d "${HOPSCOPE_RELEASE_DATE}"
    OUTPUT_VARIABLE _hopscope_release_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(HOPSCOPE_PACKAGER "Hopscope developers <${HOPSCOPE_SUPPORT_MAIL_ADDRESS}>")
set(_hopscope_doc_dir ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/doc/hopscope)
add_custom_command(OUTPUT ${_hopscope_doc_dir}/copyright ${_hopscope_doc_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DDOC_DIR=${_hopscope_doc_dir}
        -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DNOTICE=${PROJECT_SOURCE_DIR}/NOTICE
        -DVERSION=${PROJECT_VERSION} -DDATE=${_hopscope_release_rfc2822} -DPACKAGER=${HOPSCOPE_PACKAGER}
        -P ${CMAKE_CURRENT_LIST_DIR}/PackageDocs.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE
        ${CMAKE_CURRENT_LIST_DIR}/PackageDocs.cmake
    COMMENT "Making the package's copyright and changelog"
    VERBATIM)
add_custom_target(hopscope_package_docs ALL
    DEPENDS ${_hopscope_doc_dir}/copyright ${_hopscope_doc_dir}/changelog.gz)
install(FILES ${_hopscope_doc_dir}/copyright ${_hopscope_doc_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hopscope)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hopscope)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Hopscope developers")
set(CPACK_PACKAGE_CONTACT "${HOPSCOPE_PACKAGER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visual traceroute that draws the route on a world map")
# Lines short enough for the control file (80 columns with the space CPack puts before each).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Hopscope runs the system's traceroute to a host, lists every hop that"
    "answers, finds each hop's city, country and coordinates in an offline"
    "database, and draws the route on a world map in one of eight styles. From"
    "the command line it reports the route without a window, as text, CSV or"
    "JSON, and can draw the map into a picture."
    "IP Geolocation by DB-IP (https://db-ip.com), licensed under CC BY 4.0."
    "Airport data by OurAirports (https://ourairports.com), public domain.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The program and the module without symbols or debugging information.
set(CPACK_STRIP_FILES TRUE)
# xz on every core: the databases are most of the package.
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HOPSCOPE_PACKAGER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The shared libraries, from dpkg-shlibdeps; the trace tool, which the program runs; xdg-open,
# which shows the help pages; npm, which fetches newer data.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "traceroute")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, npm")

include(CPack)
