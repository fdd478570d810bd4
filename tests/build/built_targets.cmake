# The repository, configured with the given options, makes exactly the given targets.
#   cmake -DSOURCE=<repository> -DBUILD=<build tree to make> -DOPTIONS=<options>
#         -DTARGETS=<names> -P built_targets.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
configure_tree(${BUILD} ${OPTIONS})
check_targets(${BUILD} ${TARGETS})
