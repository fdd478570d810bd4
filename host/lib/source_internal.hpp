// What the units behind sources, scenes, signals and the VLC source ask of each other.
#pragma once

#include "internal.hpp"

#include <unordered_set>
#include <vector>

namespace host::detail {

// sources.cpp: strong references to every source alive, public and private, in creation order.
std::vector<OBSSource> liveSources();
// The instance the source's type created for it, or null.
void* sourceInstance(const obs_source_t* source);

// scenes.cpp: the "scene" and "group" types.
void registerSceneTypes();
// Takes every item that shows `source` out of its scene, as removing the source does.
void removeItemsShowing(obs_source_t* source);
// Drops every item of a scene or group: at shutdown, what a leaked scene shows may still go.
void clearItems(obs_source_t* sceneOrGroup);
// What the program shows, the real host's "active" sources: the program scene and, through
// visible items at any depth, the scenes, groups and sources in it.
std::unordered_set<obs_source_t*> shownInProgram();

// vlc_source.cpp: the "vlc_source" type, and forgetting the durations tests set.
void registerVlcSourceType();
void forgetMediaDurations();

} // namespace host::detail
