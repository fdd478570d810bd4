# Where an install puts the module and its data folder, relative to the install prefix: in one of
# the places where the host looks for plug-ins.
#   system    the host's own folders on Linux, the prefix being the host's (/usr for a distribution's
#             package): <libdir>/obs-plugins/ and <datadir>/obs/obs-plugins/obs-velvane/
#   portable  the host's program folder on Windows, or a portable host: obs-plugins/64bit/ and
#             data/obs-plugins/obs-velvane/
#   user      a folder of plug-ins, one folder each, such as ~/.config/obs-studio/plugins on Linux:
#             obs-velvane/bin/64bit/ and obs-velvane/data/
#   bundle    macOS, the prefix being a folder of plug-ins such as
#             ~/Library/Application Support/obs-studio/plugins: obs-velvane.plugin, whose
#             Contents/Resources is the data folder
# Sets VELVANE_INSTALL_MODULE_DIR and VELVANE_INSTALL_DATA_DIR.
include(GNUInstallDirs)

if(APPLE)
    set(default_layout bundle)
elseif(WIN32)
    set(default_layout portable)
else()
    set(default_layout system)
endif()
set(VELVANE_INSTALL_LAYOUT ${default_layout} CACHE STRING
    "Where an install puts the module: system, portable, user or bundle (macOS)")
set_property(CACHE VELVANE_INSTALL_LAYOUT PROPERTY STRINGS system portable user bundle)

# The host finds a module's data folder by the module's file name.
set(name obs-velvane)
if(VELVANE_INSTALL_LAYOUT STREQUAL "system")
    set(VELVANE_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/obs-plugins)
    set(VELVANE_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/obs/obs-plugins/${name})
elseif(VELVANE_INSTALL_LAYOUT STREQUAL "portable")
    set(VELVANE_INSTALL_MODULE_DIR obs-plugins/64bit)
    set(VELVANE_INSTALL_DATA_DIR data/obs-plugins/${name})
elseif(VELVANE_INSTALL_LAYOUT STREQUAL "user")
    set(VELVANE_INSTALL_MODULE_DIR ${name}/bin/64bit)
    set(VELVANE_INSTALL_DATA_DIR ${name}/data)
elseif(VELVANE_INSTALL_LAYOUT STREQUAL "bundle" AND APPLE)
    set(VELVANE_INSTALL_MODULE_DIR .)
    set(VELVANE_INSTALL_DATA_DIR ${name}.plugin/Contents/Resources)
else()
    message(FATAL_ERROR "VELVANE_INSTALL_LAYOUT: no layout ${VELVANE_INSTALL_LAYOUT} on this "
        "platform; there are system, portable and user, and bundle on macOS")
endif()
unset(name)
unset(default_layout)
