# Checks the include layering of src (src/core and src/gui). Every folder has a rank, and a file
# includes only files of its own folder or of a folder of a lower rank:
#
#   core/base < core/process < core/support < core/prefs, core/map, core/geo, core/probe
#     < core/trace, core/paint, core/netgeo < core/record < core/admin, core/cli < gui/kit
#     < gui/mainwindow, gui/admin < gui/app
#
# Folders of one rank (prefs, map, geo and probe; trace, paint and netgeo; admin and cli;
# gui/mainwindow and gui/admin) include nothing of each other. The folders of the modules that
# are loaded on demand sit just above what they build on: prefs (the cipher and the keyring)
# above support, paint (pictures) above map, netgeo (the client) above geo; the command line
# names only their entries, and admin, used by the window alone, builds on prefs. record (route
# files of other tools) fills records of the trace layer's types, for the command line and the
# window above it. A folder that is not in the list is a break until it is given a rank. Inside a
# folder, files include each other, but never in a cycle (a class's .h and .cpp count as one).
#
# cmake -DSOURCE_DIR=<the folder holding src> [-DEXPECTED=<file>] -P check_layering.cmake
#
# Without EXPECTED, any break fails. With it, the check passes when the breaks it finds are
# exactly the lines of that file, no more and no fewer (how the check's own fixture is tested).
#
# "Ours" is a file in src: an include spelt from src ("core/...", "gui/...") or one found beside
# the including file. Qt's headers and the generated build settings are not in src.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check_layering.cmake needs -DSOURCE_DIR=<the folder holding src>")
endif()

set(ranks
    "core/base"
    "core/process"
    "core/support"
    "core/prefs core/map core/geo core/probe"
    "core/trace core/paint core/netgeo"
    "core/record"
    "core/admin core/cli"
    "gui/kit"
    "gui/mainwindow gui/admin"
    "gui/app")
set(rank 0)
foreach(level IN LISTS ranks)
    string(REPLACE " " ";" level "${level}")
    foreach(folder IN LISTS level)
        set("rank_${folder}" ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

# The strongly connected parts of more than one node of a graph whose nodes are in the list
# named by nodes_var and whose edges from node N are in the list edges_<N>; each part is one
# element of out_var, its nodes joined by ", ". Graphs here are small: one search a node is fine.
function(find_cycles out_var nodes_var)
    set(nodes ${${nodes_var}})
    list(SORT nodes)
    foreach(node IN LISTS nodes)
        set(reach "")
        set(todo ${edges_${node}})
        while(todo)
            list(POP_FRONT todo next)
            if(NOT next IN_LIST reach)
                list(APPEND reach "${next}")
                list(APPEND todo ${edges_${next}})
            endif()
        endwhile()
        set("reach_${node}" ${reach})
    endforeach()
    set(cycles "")
    set(placed "")
    foreach(node IN LISTS nodes)
        if(node IN_LIST placed OR NOT node IN_LIST reach_${node})
            continue()
        endif()
        set(part "")
        foreach(other IN LISTS nodes)
            if(other STREQUAL node OR (other IN_LIST reach_${node} AND node IN_LIST reach_${other}))
                list(APPEND part "${other}")
            endif()
        endforeach()
        list(APPEND placed ${part})
        list(LENGTH part size)
        if(size GREATER 1)
            list(JOIN part ", " joined)
            list(APPEND cycles "${joined}")
        endif()
    endforeach()
    set(${out_var} ${cycles} PARENT_SCOPE)
endfunction()

set(src "${SOURCE_DIR}/src")
file(GLOB_RECURSE files "${src}/core/*.h" "${src}/core/*.cpp" "${src}/gui/*.h" "${src}/gui/*.cpp")
list(SORT files)

set(breaks "")
set(unranked "")
set(folders "")
set(units "")
foreach(file IN LISTS files)
    file(RELATIVE_PATH from "${src}" "${file}")
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(from_folder "${from}" DIRECTORY)
    string(REGEX REPLACE "\\.[^./]+$" "" from_unit "${from}")
    list(APPEND units "${from_unit}")
    if(NOT DEFINED "rank_${from_folder}")
        list(APPEND unranked "${from_folder}")
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" name "${line}")
        if(name MATCHES "^(core|gui)/")
            set(to "${name}")
        else()
            get_filename_component(found "${name}" ABSOLUTE BASE_DIR "${dir}")
            file(RELATIVE_PATH to "${src}" "${found}")
            if(NOT EXISTS "${found}" OR to MATCHES "^\\.\\./")
                continue()
            endif()
        endif()
        get_filename_component(to_folder "${to}" DIRECTORY)
        string(REGEX REPLACE "\\.[^./]+$" "" to_unit "${to}")

        if(to_folder STREQUAL from_folder)
            if(NOT to_unit STREQUAL from_unit)
                list(APPEND "edges_${from_unit}" "${to_unit}")
            endif()
            continue()
        endif()
        list(APPEND folders "${from_folder}" "${to_folder}")
        list(APPEND "edges_${from_folder}" "${to_folder}")

        set(where "src/${from} includes \"${name}\"")
        if(from MATCHES "^core/" AND to MATCHES "^gui/")
            list(APPEND breaks "${where}: src/core includes nothing of src/gui")
        elseif(NOT DEFINED "rank_${from_folder}" OR NOT DEFINED "rank_${to_folder}")
            list(APPEND unranked "${to_folder}")
        elseif(rank_${to_folder} GREATER rank_${from_folder})
            list(APPEND breaks "${where}: ${to_folder} is above ${from_folder}")
        elseif(rank_${to_folder} EQUAL rank_${from_folder})
            list(APPEND breaks
                "${where}: ${from_folder} and ${to_folder} include nothing of each other")
        endif()
    endforeach()
endforeach()

list(REMOVE_DUPLICATES unranked)
foreach(folder IN LISTS unranked)
    if(NOT DEFINED "rank_${folder}")
        list(APPEND breaks "src/${folder} has no rank")
    endif()
endforeach()

list(REMOVE_DUPLICATES folders)
find_cycles(folder_cycles folders)
foreach(cycle IN LISTS folder_cycles)
    list(APPEND breaks "a folder cycle: ${cycle}")
endforeach()

# Edges between units stay inside a folder, so a cycle of units is one folder's.
list(REMOVE_DUPLICATES units)
find_cycles(unit_cycles units)
foreach(cycle IN LISTS unit_cycles)
    string(REGEX MATCH "^[^,]*/" prefix "${cycle}")
    string(REPLACE "${prefix}" "" names "${cycle}")
    string(REGEX REPLACE "/$" "" folder "${prefix}")
    list(APPEND breaks "an include cycle in src/${folder}: ${names}")
endforeach()

foreach(break IN LISTS breaks)
    message("layering: ${break}")
endforeach()
list(LENGTH breaks count)

if(NOT EXPECTED)
    if(count GREATER 0)
        message(FATAL_ERROR "${count} breaks of the layering")
    endif()
    message("the layering holds in ${src}")
    return()
endif()

file(STRINGS "${EXPECTED}" expected)
list(FILTER expected EXCLUDE REGEX "^(#.*)?$")
list(LENGTH expected expected_count)
if(expected_count EQUAL 0)
    message(FATAL_ERROR "${EXPECTED} lists no break")
endif()
set(missed ${expected})
set(unexpected ${breaks})
if(breaks)
    list(REMOVE_ITEM missed ${breaks})
endif()
list(REMOVE_ITEM unexpected ${expected})
foreach(break IN LISTS missed)
    message("not found: ${break}")
endforeach()
foreach(break IN LISTS unexpected)
    message("not expected: ${break}")
endforeach()
if(missed OR unexpected)
    message(FATAL_ERROR "the breaks found are not those of ${EXPECTED}")
endif()
message("the check finds the ${count} breaks of ${EXPECTED} and no other")
