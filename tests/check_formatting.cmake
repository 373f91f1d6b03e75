# Checks that every C++ file of src, tests and bench is as the committed .clang-format lays it
# out, with the clang-format of Debian 12 (version 14): another version lays some lines out
# otherwise, so it is refused rather than trusted.
#
# cmake -DSOURCE_DIR=<the repository> -DCLANG_FORMAT=<clang-format> -P check_formatting.cmake
if(NOT SOURCE_DIR OR NOT CLANG_FORMAT)
    message(FATAL_ERROR "check_formatting.cmake needs -DSOURCE_DIR and -DCLANG_FORMAT")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version)
if(NOT version MATCHES "version 14\\.")
    message(FATAL_ERROR "the formatting is checked with clang-format 14 (Debian 12); "
        "${CLANG_FORMAT} is ${version}")
endif()
file(GLOB_RECURSE files
    "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp"
    "${SOURCE_DIR}/tests/*.h" "${SOURCE_DIR}/tests/*.cpp"
    "${SOURCE_DIR}/bench/*.h" "${SOURCE_DIR}/bench/*.cpp")
# The layering check's fixture is a tree of include lines, not code of ours.
list(FILTER files EXCLUDE REGEX "/tests/data/")
list(SORT files)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE complaints ERROR_VARIABLE complaints)
if(NOT result EQUAL 0)
    message("${complaints}")
    message(FATAL_ERROR "files are not formatted: run clang-format -i on them")
endif()
list(LENGTH files count)
message("${count} files are formatted")
