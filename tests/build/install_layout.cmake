# An install of the build stages exactly the given files.
#   cmake -DBUILD=<build tree> -DPREFIX=<folder to make> -DSTAGED=<paths> -P install_layout.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
check_install(${BUILD} ${PREFIX} ${STAGED})
