# objdump(OUT ARGS...): what ${OBJDUMP} ARGS prints, or a fatal error when it
# fails, for the checks that read a Windows executable's headers.
function(objdump out)
    execute_process(COMMAND ${OBJDUMP} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} ${ARGN} failed")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
