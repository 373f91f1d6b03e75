# cmake -DDOC_DIR=... -DLICENSE=... -DNOTICE=... -DVERSION=... -DDATE=... -DPACKAGER=...
#     -P PackageDocs.cmake
#
# share/doc/hopscope of the package: copyright (LICENSE and NOTICE) and changelog.gz (one
# entry, for this version, in Debian's format; gzip -9n, so that it has no time of its own).
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${DOC_DIR})
file(READ ${LICENSE} license)
file(READ ${NOTICE} notice)
file(WRITE ${DOC_DIR}/copyright "${license}\n\n${notice}")

file(WRITE ${DOC_DIR}/changelog
    "hopscope (${VERSION}) unstable; urgency=medium\n\n"
    "  * Hopscope ${VERSION}.\n\n"
    " -- ${PACKAGER}  ${DATE}\n")
execute_process(COMMAND gzip -9n -c INPUT_FILE ${DOC_DIR}/changelog OUTPUT_FILE ${DOC_DIR}/changelog.gz
    RESULT_VARIABLE result)
file(REMOVE ${DOC_DIR}/changelog)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the changelog")
endif()
