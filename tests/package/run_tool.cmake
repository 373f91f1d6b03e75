# cmake -DTOOL=<program> -DDEBIAN_PACKAGE=<its package> -DARGUMENTS=<a>|<b>... [-DPACKAGE_DIR=<dir>]
#     -P run_tool.cmake
#
# Runs TOOL with ARGUMENTS (and, with PACKAGE_DIR, the one .deb in it) and fails when it does.
# A TOOL that is not installed skips the test ("SKIP   : ..."), except in CI, where it fails.
cmake_minimum_required(VERSION 3.25)
find_program(tool_path ${TOOL})
if(NOT tool_path)
    if(NOT "$ENV{CI}" STREQUAL "")
        message(FATAL_ERROR "required in CI: ${TOOL} (Debian package ${DEBIAN_PACKAGE})")
    endif()
    message("SKIP   : ${TOOL} is not installed (Debian package ${DEBIAN_PACKAGE})")
    return()
endif()
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
if(PACKAGE_DIR)
    file(GLOB debs "${PACKAGE_DIR}/*.deb")
    list(LENGTH debs count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${PACKAGE_DIR} holds ${count} packages, not one")
    endif()
    list(APPEND arguments ${debs})
endif()
execute_process(COMMAND ${tool_path} ${arguments} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} exited with ${result}")
endif()
