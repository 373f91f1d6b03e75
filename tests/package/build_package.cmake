# cmake -DCPACK=<cpack> -DBUILD_DIR=<build folder> -DOUTPUT_DIR=<folder> -P build_package.cmake
#
# Makes the Debian package of the build folder with cpack -G DEB, as the README says, into an
# empty OUTPUT_DIR, and checks that exactly one .deb came out.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${OUTPUT_DIR}
    WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack exited with ${result}")
endif()
file(GLOB debs "${OUTPUT_DIR}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} packages, not one")
endif()
file(SIZE ${debs} size)
math(EXPR megabytes "${size} / 1000000")
message("${debs}: ${megabytes} MB")
