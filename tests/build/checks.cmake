# The checks that the build's tests share.

# check_install(build prefix file...): an install of the build tree into the empty folder prefix
# stages exactly the files given, as paths under the prefix.
function(check_install build prefix)
    file(REMOVE_RECURSE ${prefix})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
    set(missing ${ARGN})
    set(extra ${staged})
    foreach(file IN LISTS staged)
        list(REMOVE_ITEM missing ${file})
    endforeach()
    foreach(file IN LISTS ARGN)
        list(REMOVE_ITEM extra ${file})
    endforeach()
    if(missing OR extra)
        list(JOIN missing " " missing)
        list(JOIN extra " " extra)
        message(FATAL_ERROR "Installing ${build} staged in ${prefix}\n"
            "  without: ${missing}\n  besides: ${extra}")
    endif()
endfunction()

# configure_tree(build option...): configures the repository afresh into the build tree, with
# the options given, and with the query of CMake's file interface that check_targets reads.
function(configure_tree build)
    file(WRITE ${build}/.cmake/api/v1/query/codemodel-v2 "")
    execute_process(COMMAND ${CMAKE_COMMAND} --fresh -S ${SOURCE} -B ${build} ${ARGN}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# check_targets(build target...): the build tree, made by configure_tree, makes exactly the
# targets given, apart from utility targets.
function(check_targets build)
    set(reply ${build}/.cmake/api/v1/reply)
    file(GLOB index ${reply}/index-*.json)
    file(READ ${index} json)
    string(JSON model GET "${json}" reply codemodel-v2 jsonFile)
    file(READ ${reply}/${model} json)
    string(JSON last LENGTH "${json}" configurations 0 targets)
    math(EXPR last "${last} - 1")
    set(made)
    foreach(i RANGE ${last})
        string(JSON file GET "${json}" configurations 0 targets ${i} jsonFile)
        file(READ ${reply}/${file} target)
        string(JSON type GET "${target}" type)
        if(NOT type STREQUAL "UTILITY")
            string(JSON name GET "${target}" name)
            list(APPEND made ${name})
        endif()
    endforeach()
    list(SORT made)
    set(expected ${ARGN})
    list(SORT expected)
    if(NOT made STREQUAL expected)
        list(JOIN made " " made)
        message(FATAL_ERROR "${build} makes ${made}")
    endif()
endfunction()
