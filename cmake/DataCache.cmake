# The geolocation, owner and airport data are fetched once per machine into a cache
# (tools/setup.sh runs tools/fetch_geodb.sh, tools/fetch_asn.sh and tools/fetch_places.sh on
# HOPSCOPE_DATA_CACHE/geo, .../owners and .../places), and every build folder takes them from
# there: hopscope_data links them into share/hopscope/geo, share/hopscope/owners and
# share/hopscope/places of the build tree, where the program, the tests and the install rules
# look. Without a cache nothing is done, and data fetched straight into the build tree stay.
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_hopscope_cache "$ENV{XDG_CACHE_HOME}/hopscope")
else()
    set(_hopscope_cache "$ENV{HOME}/.cache/hopscope")
endif()
set(HOPSCOPE_DATA_CACHE "${_hopscope_cache}" CACHE PATH
    "Where the geolocation and owner data are fetched once for every build folder")

add_custom_target(hopscope_data ALL
    COMMAND ${CMAKE_COMMAND} -DCACHE_DIR=${HOPSCOPE_DATA_CACHE} -DDATA_DIR=${HOPSCOPE_BUILD_DATADIR}
        -P ${CMAKE_CURRENT_LIST_DIR}/LinkData.cmake
    COMMENT "Taking the data from ${HOPSCOPE_DATA_CACHE}"
    VERBATIM)
