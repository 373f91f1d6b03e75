# cmake -DPROGRAM=<Qt Test program> -DEXCLUDE=<case>|<case>... -P run_cases.cmake
#
# Runs every case of the program except those excluded, which run as CTest entries of their
# own. A case is a function or function:data tag, as the program's -datatags lists them; an
# excluded function leaves out all of its data tags. An excluded case the program does not have
# is an error, so that a renamed case is not silently dropped from both entries.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" excluded "${EXCLUDE}")
execute_process(COMMAND ${PROGRAM} -datatags OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -datatags exited with ${result}")
endif()

set(cases)
set(found)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # "TestClass function" or "TestClass function tag with spaces"
    if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
        continue()
    endif()
    set(function "${CMAKE_MATCH_1}")
    set(case "${function}")
    if(CMAKE_MATCH_3)
        set(case "${function}:${CMAKE_MATCH_3}")
    endif()
    if(function IN_LIST excluded)
        list(APPEND found "${function}")
    elseif(case IN_LIST excluded)
        list(APPEND found "${case}")
    else()
        list(APPEND cases "${case}")
    endif()
endforeach()

foreach(case IN LISTS excluded)
    if(NOT case IN_LIST found)
        message(FATAL_ERROR "${PROGRAM} has no case ${case}")
    endif()
endforeach()
if(NOT cases)
    message(FATAL_ERROR "${PROGRAM} has no case left to run here")
endif()

execute_process(COMMAND ${PROGRAM} ${cases} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} exited with ${result}")
endif()
