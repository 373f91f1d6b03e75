# Checks the include layering of src/core:
#   - the core (src/core) includes nothing of the windows (src/gui);
#   - base (src/core/base) includes nothing of ours outside base;
#   - support (src/core/support) includes nothing of admin (src/core/admin), which is above it.
#
# cmake -DSOURCE_DIR=<the folder holding src> -P check_layering.cmake
#
# "Ours" is a file in src: an include spelt from src ("core/...", "gui/...") or one found beside
# the including file. Qt's headers and the generated build settings are not in src.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check_layering.cmake needs -DSOURCE_DIR=<the folder holding src>")
endif()
set(src "${SOURCE_DIR}/src")
file(GLOB_RECURSE files "${src}/core/*.h" "${src}/core/*.cpp")
list(SORT files)

set(count 0)
foreach(file IN LISTS files)
    file(RELATIVE_PATH from "${src}" "${file}")
    get_filename_component(folder "${file}" DIRECTORY)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" name "${line}")
        if(name MATCHES "^(core|gui)/")
            set(to "${name}")
        else()
            get_filename_component(found "${name}" ABSOLUTE BASE_DIR "${folder}")
            file(RELATIVE_PATH to "${src}" "${found}")
            if(NOT EXISTS "${found}" OR to MATCHES "^\\.\\./")
                continue()
            endif()
        endif()

        set(broken "")
        if(from MATCHES "^core/" AND to MATCHES "^gui/")
            set(broken "src/core includes src/gui")
        elseif(from MATCHES "^core/base/" AND NOT to MATCHES "^core/base/")
            set(broken "src/core/base includes ours outside core/base")
        elseif(from MATCHES "^core/support/" AND to MATCHES "^core/admin/")
            set(broken "src/core/support includes src/core/admin")
        endif()
        if(broken)
            message("layering: ${broken}: src/${from} includes \"${name}\"")
            math(EXPR count "${count} + 1")
        endif()
    endforeach()
endforeach()

if(count GREATER 0)
    message(FATAL_ERROR "${count} includes break the layering")
endif()
message("the layering holds in ${src}/core")
