# Checks the execution level an executable's manifest asks Windows for, as
# read from its resources with objdump: the one RT_MANIFEST resource, its
# requestedExecutionLevel. Wine runs every program with administrator
# rights, so only the file itself can say what Windows would grant.
#   cmake -DOBJDUMP=... -DEXE=<exe> -DLEVEL=<level wanted> -P manifest_check.cmake

cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/objdump.cmake)

# Where the manifest's bytes are: the resource directory, type by type,
# each type's entry (three spaces in) followed by its names' and languages'
# tables and their leaves, which give the data's address (an RVA) and size.
objdump(headers -p ${EXE})
if(NOT headers MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "${EXE}: objdump shows no ImageBase")
endif()
set(base ${CMAKE_MATCH_1})
string(REGEX MATCHALL "\n[0-9a-f]+   Entry: ID: 0x000018," manifests "${headers}")
list(LENGTH manifests count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "${EXE} has ${count} manifest resource types, expected 1")
endif()
string(FIND "${headers}" "${manifests}" at)
string(SUBSTRING "${headers}" ${at} -1 rest)
if(NOT rest MATCHES "Leaf: Addr: 0x([0-9a-f]+), Size: 0x([0-9a-f]+)")
    message(FATAL_ERROR "${EXE}: no data under its manifest resource")
endif()
math(EXPR start "0x${base} + 0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR stop "${start} + 0x${CMAKE_MATCH_2}" OUTPUT_FORMAT HEXADECIMAL)

# The bytes, from objdump's hex dump: an address, up to four groups of up
# to eight hex digits, then the same as text.
objdump(dump -s -j .rsrc --start-address=${start} --stop-address=${stop} ${EXE})
string(REGEX MATCHALL "\n [0-9a-f]+ [0-9a-f ]+" rows "${dump}")
set(manifest "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n [0-9a-f]+ " "" row "${row}")
    # The text column starts after two spaces.
    string(REGEX REPLACE "  .*" "" row "${row}")
    string(REPLACE " " "" row "${row}")
    string(REGEX MATCHALL ".." bytes "${row}")
    foreach(byte IN LISTS bytes)
        math(EXPR code "0x${byte}")
        string(ASCII ${code} char)
        string(APPEND manifest "${char}")
    endforeach()
endforeach()

string(REGEX MATCHALL "<requestedExecutionLevel[^>]*>" levels "${manifest}")
list(LENGTH levels count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "${EXE}: ${count} requestedExecutionLevel elements in its manifest, "
        "expected 1:\n${manifest}")
endif()
if(NOT levels MATCHES "level=\"([^\"]*)\"")
    message(FATAL_ERROR "${EXE}: its requestedExecutionLevel names no level: ${levels}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL LEVEL)
    message(FATAL_ERROR "${EXE} asks for the execution level ${CMAKE_MATCH_1}, expected ${LEVEL}")
endif()
message(STATUS "${EXE} asks for ${LEVEL}")
