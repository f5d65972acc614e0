# Writes FILE.gz (and FILE.br, when BROTLI names a program) beside each file
# of the page's code in DIR whose compressed copies are missing or older:
#   cmake -DDIR=<folder> -DGZIP=<gzip> [-DBROTLI=<brotli>] -P compress.cmake
# Not data/: a picture or song put in place of the shipped one would be
# served as its stale compressed copy.
cmake_minimum_required(VERSION 3.21)

file(GLOB files LIST_DIRECTORIES false ${DIR}/*.html ${DIR}/*.js ${DIR}/*.mjs ${DIR}/*.wasm
    ${DIR}/*.css ${DIR}/*.json ${DIR}/*.webmanifest ${DIR}/*.svg)
foreach(file IN LISTS files)
    if(NOT EXISTS ${file}.gz OR ${file} IS_NEWER_THAN ${file}.gz)
        execute_process(COMMAND ${GZIP} -9 -n -c ${file} OUTPUT_FILE ${file}.gz
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${GZIP} failed on ${file}")
        endif()
    endif()
    if(BROTLI AND (NOT EXISTS ${file}.br OR ${file} IS_NEWER_THAN ${file}.br))
        execute_process(COMMAND ${BROTLI} -q 11 -f -o ${file}.br ${file} RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${BROTLI} failed on ${file}")
        endif()
    endif()
endforeach()
