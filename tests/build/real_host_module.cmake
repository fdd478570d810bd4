# The test build for an older host's real program stages nothing and refuses to install, and
# makes only its module and the libraries linked into it.
#   cmake -DSOURCE=<repository> -DBUILD=<build tree to make> -DOPTIONS=<options>
#         -DTARGETS=<names> -P real_host_module.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
configure_tree(${BUILD} ${OPTIONS})

# Refused before anything is built: no rule may stage a file ahead of the refusal either.
set(prefix ${BUILD}/staged)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
if(status EQUAL 0 OR NOT output MATCHES "is never installed" OR staged)
    list(JOIN staged " " staged)
    message(FATAL_ERROR "Install not refused: ${BUILD} staged ${staged}\n${output}")
endif()

check_targets(${BUILD} ${TARGETS})
