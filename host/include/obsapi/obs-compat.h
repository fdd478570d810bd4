/* The four host calls of the 32.x interface that the packaged 29.x headers lack, with their
 * 32.x signatures. Nothing else belongs here. */
#pragma once

#include <obs.h>

#if LIBOBS_API_MAJOR_VER < 30
#ifdef __cplusplus
extern "C" {
#endif

EXPORT obs_source_t* obs_get_source_by_uuid(const char* uuid);
EXPORT const char* obs_source_get_uuid(const obs_source_t* source);
EXPORT bool obs_frontend_add_dock_by_id(const char* id, const char* title, void* widget);
EXPORT void obs_frontend_remove_dock(const char* id);

#ifdef __cplusplus
}
#endif
#endif
