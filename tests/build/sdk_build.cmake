# The build against an installed SDK of the host, with a made-up SDK: CMake packages of the
# host's two libraries, of version VERSION, whose targets point at the stand-in library and at the
# packaged headers. It makes exactly TARGETS, and an install stages what the normal build's does.
#   cmake -DSOURCE=<repository> -DWORK=<folder> -DGENERATOR=<generator> -DCC=<C compiler>
#         -DCXX=<C++ compiler> -DSTANDIN=<stand-in library> -DHEADERS=<host headers>
#         -DVERSION=<host version> -DTARGETS=<names> -DLAYOUT=<layout>
#         -DINSTALL_PREFIX=<prefix> -DSTAGED=<paths> -P sdk_build.cmake
# VERSION is the target host's; LAYOUT, INSTALL_PREFIX and STAGED are the normal build's.
cmake_minimum_required(VERSION 3.25)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

set(sdk ${WORK}/sdk)
set(tree ${WORK}/tree)
foreach(package libobs obs-frontend-api)
    set(config ${sdk}/lib/cmake/${package})
    file(WRITE ${config}/${package}Config.cmake "
add_library(OBS::${package} SHARED IMPORTED)
set_target_properties(OBS::${package} PROPERTIES
    IMPORTED_LOCATION ${STANDIN} INTERFACE_INCLUDE_DIRECTORIES ${HEADERS})
")
    write_basic_package_version_file(${config}/${package}ConfigVersion.cmake
        VERSION ${VERSION} COMPATIBILITY SameMajorVersion)
endforeach()

configure_tree(${tree} -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
    -DVELVANE_OBS_SDK=${sdk} -DVELVANE_INSTALL_LAYOUT=${LAYOUT}
    -DCMAKE_INSTALL_PREFIX=${INSTALL_PREFIX})
check_targets(${tree} ${TARGETS})

execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
check_install(${tree} ${WORK}/staged ${STAGED})
