# Checks the shipped Windows folder from its files alone, with objdump -p:
# what each binary imports, what the sound library exports, the program's
# subsystem, entry and icon.
#   cmake -DOBJDUMP=... -DDIR=<folder> -DHEADER=<raftsound.h> -DDATA=<data dir> -P package_check.cmake

cmake_minimum_required(VERSION 3.21)

# Windows' own DLLs; anything else must ship in the folder.
set(system_dlls advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll rpcrt4.dll user32.dll
    winmm.dll)
# Every fault is reported, not just the first.
function(fail text)
    set_property(GLOBAL APPEND_STRING PROPERTY failures "${text}\n")
endfunction()

function(objdump out)
    execute_process(COMMAND ${OBJDUMP} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} ${ARGN} failed")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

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

foreach(file raftlamp.exe raftsound.dll SDL.dll SDL_image.dll data/bg.png data/coppermoth.xm)
    if(NOT EXISTS ${DIR}/${file})
        message(FATAL_ERROR "${DIR}/${file} is missing")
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
objdump(symbols -t ${DIR}/raftlamp.exe)
if(NOT symbols MATCHES " _WinMain@16\n")
    fail("raftlamp.exe defines no WinMain")
endif()

check_imports(raftsound.dll SDL.dll)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${last_text}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_0-9]+" exports "${table}")
list(TRANSFORM exports REPLACE "^.* " "")
file(READ ${HEADER} header)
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
