# Lays out the folder the zip and the installer ship, at build time:
#   cmake -DSTAGE=<folder> -DDEBUG=<folder> -DSTRIP=<strip> -DBINARIES=<file>|...
#         -DDATA=<data dir> -DTEXTS=<file>|... -DLICENSES=<dir or name=file>|...
#         -DUNINSTALL=<.nsh> -P stage.cmake
# STAGE gets the binaries stripped, DEBUG the same binaries as built; both
# are emptied first, so that nothing of an earlier build stays.
cmake_minimum_required(VERSION 3.21)

foreach(list IN ITEMS BINARIES TEXTS LICENSES)
    string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

file(REMOVE_RECURSE ${STAGE} ${DEBUG})
file(MAKE_DIRECTORY ${STAGE} ${DEBUG})
foreach(binary IN LISTS BINARIES)
    get_filename_component(name ${binary} NAME)
    file(COPY ${binary} DESTINATION ${DEBUG})
    execute_process(COMMAND ${STRIP} --strip-all -o ${STAGE}/${name} ${binary}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${STRIP} failed on ${binary}")
    endif()
endforeach()
file(COPY ${DATA} DESTINATION ${STAGE})
file(COPY ${TEXTS} DESTINATION ${STAGE})
# A folder of licences per library, or one file into a folder of its name.
foreach(entry IN LISTS LICENSES)
    if(entry MATCHES "^([^=]+)=(.+)$")
        file(COPY ${CMAKE_MATCH_2} DESTINATION ${STAGE}/licenses/${CMAKE_MATCH_1})
    else()
        file(COPY ${entry} DESTINATION ${STAGE}/licenses)
    endif()
endforeach()

# The uninstaller removes these files and then their folders, deepest first.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
set(text "")
set(dirs "")
foreach(file IN LISTS files)
    string(REPLACE "/" "\\" windows "${file}")
    string(APPEND text "Delete \"$INSTDIR\\${windows}\"\n")
    get_filename_component(dir ${file} DIRECTORY)
    while(dir)
        list(APPEND dirs ${dir})
        get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(dir IN LISTS dirs)
    string(REPLACE "/" "\\" windows "${dir}")
    string(APPEND text "RMDir \"$INSTDIR\\${windows}\"\n")
endforeach()
file(WRITE ${UNINSTALL} "${text}")
