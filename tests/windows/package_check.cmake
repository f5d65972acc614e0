# Checks what is handed out for Windows from its files alone: the zip as a
# user unpacks it, and the debug zip beside it. In the zip: exactly the
# files it should hold, every binary stripped, the licence texts as the
# libraries' sources have them, SOURCES.txt, README.txt and LICENSE.txt in
# Windows' line ends; with objdump -p, which stripping keeps, what each
# binary imports, what the sound library exports, the program's subsystem
# and icon. The program's entry is a symbol: read from the debug zip's.
#   cmake -DOBJDUMP=... -DZIP=<zip> -DDEBUG_ZIP=<zip> -DWORK=<scratch dir>
#         -DHEADER=<raftsound.h> -DDATA=<data dir> -DLICENSE=<LICENSE>
#         -DLICENSES=<the dependencies' share/licenses> -DVERSION=<version>
#         -P package_check.cmake

cmake_minimum_required(VERSION 3.21)

# Windows' own DLLs; anything else must ship in the folder. avrt.dll (since
# Vista) is cubeb's, for WASAPI.
set(system_dlls advapi32.dll avrt.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll rpcrt4.dll
    user32.dll winmm.dll)
# Every fault is reported, not just the first.
function(fail text)
    set_property(GLOBAL APPEND_STRING PROPERTY failures "${text}\n")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/objdump.cmake)

# Fails unless `file` imports exactly the DLLs in `shipped` plus system ones.
function(check_imports file)
    objdump(text -p ${DIR}/${file})
    string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${text}")
    set(seen "")
    foreach(line IN LISTS lines)
        string(REPLACE "DLL Name: " "" dll "${line}")
        string(TOLOWER "${dll}" lower)
        if(NOT lower IN_LIST system_dlls)
            list(APPEND seen ${dll})
        endif()
    endforeach()
    list(SORT seen)
    set(want ${ARGN})
    list(SORT want)
    if(NOT "${seen}" STREQUAL "${want}")
        fail("${file} imports [${seen}] beside Windows' own DLLs, expected [${want}]")
    endif()
    set(last_text "${text}" PARENT_SCOPE)
endfunction()

# Both zips unpacked afresh.
file(REMOVE_RECURSE ${WORK})
foreach(kind IN ITEMS zip debug)
    file(MAKE_DIRECTORY ${WORK}/${kind})
    set(archive ${ZIP})
    if(kind STREQUAL "debug")
        set(archive ${DEBUG_ZIP})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${WORK}/${kind}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot unpack ${archive}")
    endif()
endforeach()
set(DIR ${WORK}/zip/raftlamp)
set(DEBUG ${WORK}/debug/raftlamp)

set(binaries raftlamp.exe raftsound.dll SDL.dll SDL_image.dll)
set(licensed SDL SDL_image libopenmpt libpng zlib cubeb speexdsp)
file(GLOB_RECURSE dependency_licenses RELATIVE ${LICENSES} ${LICENSES}/*)
list(REMOVE_ITEM dependency_licenses sources.txt)
set(expected ${binaries} data/bg.png data/coppermoth.xm LICENSE.txt README.txt SOURCES.txt
    licenses/gcc/copyright licenses/mingw-w64/copyright)
list(TRANSFORM dependency_licenses PREPEND licenses/ OUTPUT_VARIABLE shipped_licenses)
list(APPEND expected ${shipped_licenses})
list(SORT expected)
file(GLOB_RECURSE found RELATIVE ${DIR} ${DIR}/*)
list(SORT found)
if(NOT "${found}" STREQUAL "${expected}")
    message(FATAL_ERROR "${ZIP} holds raftlamp/[${found}], expected [${expected}]")
endif()
file(GLOB_RECURSE found RELATIVE ${DEBUG} ${DEBUG}/*)
list(SORT found)
set(want ${binaries})
list(SORT want)
if(NOT "${found}" STREQUAL "${want}")
    fail("${DEBUG_ZIP} holds raftlamp/[${found}], expected [${want}]")
endif()

# Each library's licence, as its source has it, for every library shipped.
foreach(library IN LISTS licensed)
    file(GLOB texts ${LICENSES}/${library}/*)
    if(NOT texts)
        fail("no licence text of ${library} in ${LICENSES}")
    endif()
endforeach()
foreach(text IN LISTS dependency_licenses)
    file(SHA256 ${DIR}/licenses/${text} shipped)
    file(SHA256 ${LICENSES}/${text} source)
    if(NOT shipped STREQUAL source)
        fail("licenses/${text} differs from ${LICENSES}/${text}")
    endif()
endforeach()

# Our own texts, each line ended with CR LF. file(READ) drops the CRs, so
# the line ends are looked at in hexadecimal.
function(read_crlf out name)
    file(READ ${DIR}/${name} hex HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
    string(REPLACE "0d 0a " "" bare "${bytes}")
    if(bare MATCHES "(^| )(0a|0d) " OR NOT bytes MATCHES "0d 0a $")
        fail("${name} has line ends other than CR LF")
    endif()
    file(READ ${DIR}/${name} text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
read_crlf(license LICENSE.txt)
file(READ ${LICENSE} committed)
if(NOT license STREQUAL committed)
    fail("LICENSE.txt is not LICENSE")
endif()
read_crlf(readme README.txt)
foreach(words IN ITEMS "Raftlamp ${VERSION}\n" "data\\bg.png" "data\\coppermoth.xm" "PNG, BMP"
        "zlib licence" "LICENSE.txt" "licenses\\" "SOURCES.txt")
    string(FIND "${readme}" "${words}" at)
    if(at EQUAL -1)
        fail("README.txt does not say \"${words}\"")
    endif()
endforeach()
# SOURCES.txt: the program, and each library's source as windows-deps.sh
# fetched it, with the LGPL's terms for SDL.dll.
read_crlf(sources SOURCES.txt)
file(READ ${LICENSES}/sources.txt dependencies)
foreach(words IN ITEMS "raftlamp ${VERSION} " "${dependencies}" "mingw-w64" "gcc-mingw-w64"
        "GNU Lesser General Public License 2.1" "stays replaceable")
    string(FIND "${sources}" "${words}" at)
    if(at EQUAL -1)
        fail("SOURCES.txt does not say \"${words}\"")
    endif()
endforeach()
foreach(library IN ITEMS "SDL 1.2" "SDL_image 1.2" "libopenmpt 0." "libpng 1.6" "zlib 1."
        "cubeb 0." "speexdsp 1.")
    string(FIND "${dependencies}" "${library}" at)
    if(at EQUAL -1)
        fail("SOURCES.txt does not name ${library}")
    endif()
endforeach()

# Stripped in the zip, symbols in the debug zip.
foreach(file IN LISTS binaries)
    objdump(shipped -t ${DIR}/${file})
    if(NOT shipped MATCHES "no symbols")
        fail("${file} in the zip is not stripped")
    endif()
    objdump(debug -t ${DEBUG}/${file})
    if(debug MATCHES "no symbols")
        fail("${file} in the debug zip has no symbols")
    endif()
endforeach()
foreach(file bg.png coppermoth.xm)
    file(SHA256 ${DIR}/data/${file} shipped)
    file(SHA256 ${DATA}/${file} committed)
    if(NOT shipped STREQUAL committed)
        fail("data/${file} differs from the committed one")
    endif()
endforeach()

check_imports(raftlamp.exe raftsound.dll SDL.dll SDL_image.dll)
if(NOT last_text MATCHES "Subsystem[ \t]+00000002")
    fail("raftlamp.exe is not a GUI-subsystem program")
endif()
# Icon group (resource type 14) named A.
if(NOT last_text MATCHES "Entry: ID: 0x00000e, [^\n]*\n[^\n]*Name Table[^\n]*\n[^\n]*name: [^\n]*: A,")
    fail("raftlamp.exe has no icon group A")
endif()
objdump(symbols -t ${DEBUG}/raftlamp.exe)
if(NOT symbols MATCHES " _WinMain@16\n")
    fail("raftlamp.exe defines no WinMain")
endif()

check_imports(raftsound.dll SDL.dll)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${last_text}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_0-9]+" exports "${table}")
list(TRANSFORM exports REPLACE "^.* " "")
file(READ ${HEADER} header)
# What the web page alone declares is no part of the DLL.
string(REGEX REPLACE "#ifdef __EMSCRIPTEN__[^#]*#endif" "" header "${header}")
string(REGEX MATCHALL "RAFTSOUND_API [^(;]*[ *]([A-Za-z_0-9]+)\\(" declared "${header}")
list(TRANSFORM declared REPLACE ".*[ *]([A-Za-z_0-9]+)\\($" "\\1")
list(SORT exports)
list(SORT declared)
list(LENGTH declared count)
if(NOT count EQUAL 6 OR NOT "${exports}" STREQUAL "${declared}")
    fail("raftsound.dll exports [${exports}], the header declares [${declared}]")
endif()

check_imports(SDL.dll)
check_imports(SDL_image.dll SDL.dll)

get_property(failures GLOBAL PROPERTY failures)
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
