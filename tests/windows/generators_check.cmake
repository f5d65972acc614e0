# Runs the Windows builds of the generators under Wine and compares what they
# write with the committed files, byte for byte.
#   cmake -DWINE=wine -DWORK=<scratch dir> -DSOURCE=<checkout> "-DGENERATORS=bggen;icongen;songgen" -P generators_check.cmake
cmake_minimum_required(VERSION 3.21)

list(GET GENERATORS 0 bggen)
list(GET GENERATORS 1 icongen)
list(GET GENERATORS 2 songgen)
set(cases "${bggen}|data/bg.png" "${icongen}|resources/raftlamp.ico" "${songgen}|data/coppermoth.xm")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 exe)
    list(GET case 1 committed)
    get_filename_component(name ${committed} NAME)
    # A relative path: Wine hands the program its arguments untranslated.
    execute_process(COMMAND ${WINE} ${exe} ${name} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        string(APPEND failures "${exe} ${name} ended with ${status}\n")
        continue()
    endif()
    file(SHA256 ${WORK}/${name} fresh)
    file(SHA256 ${SOURCE}/${committed} expected)
    if(NOT fresh STREQUAL expected)
        string(APPEND failures "${exe} under Wine writes a ${name} that differs from ${committed}\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
