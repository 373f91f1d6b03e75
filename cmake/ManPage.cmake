# cmake -DSCDOC=... -DGZIP=... -DSOURCE=page.scd -DROFF=page.1 -DGZIPPED=page.1.gz -DEPOCH=...
#     -P ManPage.cmake
#
# The manual page in roff from its scdoc source, dated EPOCH, and a copy compressed as Debian
# wants it (gzip -9n: no name and no time in the header, so the same page gives the same bytes).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH} ${SCDOC}
    INPUT_FILE ${SOURCE} OUTPUT_FILE ${ROFF}.part RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${ROFF}.part)
    message(FATAL_ERROR "scdoc could not read ${SOURCE}")
endif()
file(RENAME ${ROFF}.part ${ROFF})
get_filename_component(folder ${GZIPPED} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${GZIP} -9n -c INPUT_FILE ${ROFF} OUTPUT_FILE ${GZIPPED} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${ROFF}")
endif()
