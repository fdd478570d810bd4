# Each install layout puts the module and its data folder where the host looks for them. Run on
# the tree of sdk_build.cmake, which configures in a moment and installs without a build.
#   cmake -DSOURCE=<repository> -DWORK=<sdk_build's folder> -DMULTIARCH=<library architecture>
#         -DDATA=<files of the data folder> -P sdk_layouts.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

# Configured for a host in /usr, as Debian's: the system layout's library folder follows the
# prefix. Each row: layout, module folder, data folder.
set(layouts
    "system|lib/${MULTIARCH}/obs-plugins|share/obs/obs-plugins/obs-velvane"
    "portable|obs-plugins/64bit|data/obs-plugins/obs-velvane"
    "user|obs-velvane/bin/64bit|obs-velvane/data")
foreach(row IN LISTS layouts)
    string(REPLACE "|" ";" row ${row})
    list(GET row 0 layout)
    list(GET row 1 module_dir)
    list(GET row 2 data_dir)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/tree
            -DVELVANE_INSTALL_LAYOUT=${layout} -DCMAKE_INSTALL_PREFIX=/usr
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    set(staged ${DATA})
    list(TRANSFORM staged PREPEND ${data_dir}/)
    check_install(${WORK}/tree ${WORK}/${layout} ${module_dir}/obs-velvane.so ${staged})
endforeach()
