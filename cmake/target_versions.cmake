# The target host's and toolkit's versions, VELVANE_TARGET_OBS_VERSION and
# VELVANE_TARGET_QT_VERSION (major.minor.patch each), made ready for their readers. Sets
# VELVANE_TARGET_OBS_NEXT_PATCH, the first host version past the target's patch, and the interface
# library velvane_target_versions, whose compile definitions carry both versions into the code:
#   VELVANE_TARGET_OBS_VERSION, VELVANE_TARGET_QT_VERSION    string literals
#   VELVANE_TARGET_OBS_NUMBER    the host's, as obs_get_version() answers it
foreach(product OBS QT)
    if(NOT VELVANE_TARGET_${product}_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "VELVANE_TARGET_${product}_VERSION is not major.minor.patch: "
            "${VELVANE_TARGET_${product}_VERSION}")
    endif()
endforeach()
string(REPLACE "." ";" velvane_obs_parts ${VELVANE_TARGET_OBS_VERSION})
list(GET velvane_obs_parts 0 velvane_obs_major)
list(GET velvane_obs_parts 1 velvane_obs_minor)
list(GET velvane_obs_parts 2 velvane_obs_patch)
math(EXPR velvane_obs_next "${velvane_obs_patch} + 1")
set(VELVANE_TARGET_OBS_NEXT_PATCH ${velvane_obs_major}.${velvane_obs_minor}.${velvane_obs_next})
# Packed as the host's MAKE_SEMANTIC_VERSION packs it.
math(EXPR velvane_obs_number
    "(${velvane_obs_major} << 24) | (${velvane_obs_minor} << 16) | ${velvane_obs_patch}"
    OUTPUT_FORMAT HEXADECIMAL)

add_library(velvane_target_versions INTERFACE)
target_compile_definitions(velvane_target_versions INTERFACE
    VELVANE_TARGET_OBS_VERSION="${VELVANE_TARGET_OBS_VERSION}"
    VELVANE_TARGET_OBS_NUMBER=${velvane_obs_number}
    VELVANE_TARGET_QT_VERSION="${VELVANE_TARGET_QT_VERSION}")
