# Puts the page's code in PAGE under names that carry a hash of their
# content (raftlamp.js as raftlamp.<hash>.js), and writes PAGE/index.html
# and PAGE/service-worker.js from TEMPLATES with those names filled in, so
# that a browser never takes one build's file for another's:
#   cmake -DCODE=<folder> -DNAMES=<a.js|b.wasm|...> -DTEMPLATES=<folder> -DPAGE=<folder>
#         -P page.cmake
# Each of NAMES is read from CODE under its plain name. The templates carry
# /*@code@*/{} where the names go (a JSON object from plain to shipped name)
# and /*@build@*/"" where the build's own key goes. An earlier build's
# file of the same name, hashed or plain, is removed with its compressed
# copies.
cmake_minimum_required(VERSION 3.21)

string(REPLACE "|" ";" NAMES "${NAMES}")
set(json "")
set(all "")
foreach(name IN LISTS NAMES)
    if(NOT EXISTS ${CODE}/${name})
        message(FATAL_ERROR "${CODE}/${name} is missing")
    endif()
    string(REGEX MATCH "^(.*)(\\.[^.]+)$" parts "${name}")
    set(stem ${CMAKE_MATCH_1})
    set(suffix ${CMAKE_MATCH_2})
    file(SHA256 ${CODE}/${name} hash)
    string(SUBSTRING ${hash} 0 12 hash)
    set(shipped ${stem}.${hash}${suffix})
    file(GLOB earlier LIST_DIRECTORIES false ${PAGE}/${stem}*${suffix} ${PAGE}/${stem}*${suffix}.gz
        ${PAGE}/${stem}*${suffix}.br)
    foreach(file IN LISTS earlier)
        get_filename_component(file_name ${file} NAME)
        if(file_name MATCHES "^${stem}(\\.[0-9a-f]+)?\\${suffix}(\\.gz|\\.br)?$"
           AND NOT file_name MATCHES "^${shipped}(\\.gz|\\.br)?$")
            file(REMOVE ${file})
        endif()
    endforeach()
    file(COPY_FILE ${CODE}/${name} ${PAGE}/${shipped} ONLY_IF_DIFFERENT)
    if(json)
        string(APPEND json ", ")
    endif()
    string(APPEND json "\"${name}\": \"${shipped}\"")
    string(APPEND all "${shipped} ")
endforeach()
set(json "{${json}}")
string(SHA256 build "${all}")
string(SUBSTRING ${build} 0 12 build)

foreach(template IN ITEMS index.html service-worker.js)
    file(READ ${TEMPLATES}/${template} text)
    string(FIND "${text}" "/*@code@*/{}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${TEMPLATES}/${template} has no /*@code@*/{}")
    endif()
    string(REPLACE "/*@code@*/{}" "${json}" text "${text}")
    string(REPLACE "/*@build@*/\"\"" "\"${build}\"" text "${text}")
    # Rewritten only when it changes: its compressed copies go by its time.
    file(WRITE ${PAGE}/${template}.new "${text}")
    file(COPY_FILE ${PAGE}/${template}.new ${PAGE}/${template} ONLY_IF_DIFFERENT)
    file(REMOVE ${PAGE}/${template}.new)
endforeach()
