# Packs the corresponding source of a release package into ARCHIVE, a zip of
# one folder NAME/: raftlamp/, the source tree the build is made from (its
# tracked files as they stand, through git; without git, the tree's files
# but its build trees), and libraries/, every file in LIBRARIES (the source
# packages and tarballs the shipped libraries were built from), if given.
#   cmake -DSOURCE=<tree> -DNAME=<folder> -DARCHIVE=<zip> [-DLIBRARIES=<folder>]
#         -P source-archive.cmake
# Left as it is when neither the tree nor the libraries have changed.
cmake_minimum_required(VERSION 3.21)

find_program(GIT git)
set(rev "")
if(GIT AND EXISTS ${SOURCE}/.git)
    # A commit of the working tree's changes, or none when there are none.
    execute_process(COMMAND ${GIT} -C ${SOURCE} stash create OUTPUT_VARIABLE rev
        RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "git stash create failed in ${SOURCE}")
    endif()
    if(rev STREQUAL "")
        set(rev HEAD)
    endif()
    execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse ${rev}^{tree} OUTPUT_VARIABLE tree
        RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "git rev-parse failed in ${SOURCE}")
    endif()
endif()

set(libraries "")
if(LIBRARIES)
    file(GLOB libraries LIST_DIRECTORIES false ${LIBRARIES}/*)
    if(NOT libraries)
        message(FATAL_ERROR "${LIBRARIES} holds no sources: build the libraries again")
    endif()
endif()
set(id "${NAME} ${tree}")
foreach(file IN LISTS libraries)
    file(SHA256 ${file} hash)
    string(APPEND id " ${hash}")
endforeach()
if(rev AND EXISTS ${ARCHIVE} AND EXISTS ${ARCHIVE}.id)
    file(READ ${ARCHIVE}.id was)
    if(was STREQUAL id)
        return()
    endif()
endif()

set(stage ${ARCHIVE}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/${NAME})
if(rev)
    execute_process(COMMAND ${GIT} -C ${SOURCE} archive --format=tar --prefix=${NAME}/raftlamp/
        -o ${stage}/tree.tar ${rev} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "git archive failed in ${SOURCE}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf tree.tar WORKING_DIRECTORY ${stage}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot unpack the tree's archive")
    endif()
    file(REMOVE ${stage}/tree.tar)
else()
    file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/* ${SOURCE}/.*)
    list(FILTER entries EXCLUDE REGEX "^(build.*|\\.git|\\.cache|\\.|\\.\\.)$")
    list(TRANSFORM entries PREPEND ${SOURCE}/)
    file(COPY ${entries} DESTINATION ${stage}/${NAME}/raftlamp
        PATTERN node_modules EXCLUDE)
endif()
if(libraries)
    file(COPY ${libraries} DESTINATION ${stage}/${NAME}/libraries)
endif()
file(REMOVE ${ARCHIVE} ${ARCHIVE}.id)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ARCHIVE} --format=zip ${NAME}
    WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot write ${ARCHIVE}")
endif()
file(REMOVE_RECURSE ${stage})
file(WRITE ${ARCHIVE}.id "${id}")
