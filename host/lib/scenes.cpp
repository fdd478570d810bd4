// Scenes and groups: sources whose instance is an ordered list of items, each item showing one
// source. Groups sit inside scenes; scenes may show other scenes.
#include "source_internal.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

// Keeps a scene's state as the instance of a source, so a scene lives as long as its source, while
// items carry their own count. Items enter through addItem, which refuses cycles, takes a
// reference to the source, attaches the item and then signals; they leave through detach, a signal
// and a release. The scene's mutex guards the list and the id counter. Recursive walks and
// callbacks use a copy of the list, because they can come back into the scene. Saving writes the
// items into the source's settings, and loading rebuilds them through addItem.
struct obs_scene {
    obs_source_t* source = nullptr; // the scene is its source's instance: not a reference
    bool isGroup = false;
    std::mutex mutex;
    std::vector<obs_sceneitem_t*> items; // each holds one reference to its item
    // Never goes down, even when items leave, so the number of a removed item is not handed out
    // again.
    int64_t idCounter = 0;
};

// Starts with one reference, which the scene's list owns. The add and find calls return pointers
// borrowed from it, so a caller that keeps one needs obs_sceneitem_addref.
struct obs_scene_item {
    std::atomic<long> refs{1};
    // Null while the item is in no scene. Written under a scene's mutex but read without it, hence
    // the atomic.
    std::atomic<obs_scene_t*> parent{nullptr};
    obs_source_t* source = nullptr; // a strong reference, dropped with the item
    int64_t id = 0;
    bool visible = true;
    OBSDataAutoRelease loaded; // the item's keys from a collection, kept when it is saved
};

namespace {

const char* sceneSignals[] = {
    "void item_add(ptr scene, ptr item)",
    "void item_remove(ptr scene, ptr item)",
    nullptr,
};

// Null for a source that is neither, which is how the walks recognise a leaf. No reference is
// taken.
obs_scene_t* sceneOrGroup(const obs_source_t* source) {
    obs_scene_t* scene = obs_scene_from_source(source);
    return scene ? scene : obs_group_from_source(source);
}

// Call it without the scene's mutex: a handler may come back into the scene, and the mutex is not
// recursive.
void raiseItemSignal(obs_scene_t* scene, const char* signal, obs_sceneitem_t* item) {
    // The parameters are built in this stack buffer, so there is nothing to free afterwards.
    uint8_t stack[128];
    calldata_t data;
    calldata_init_fixed(&data, stack, sizeof stack);
    calldata_set_ptr(&data, "scene", scene);
    calldata_set_ptr(&data, "item", item);
    signal_handler_signal(obs_source_get_signal_handler(scene->source), signal, &data);
}

// New references to the items, so that callbacks run without the scene's lock.
std::vector<OBSSceneItem> itemsOf(obs_scene_t* scene) {
    const std::lock_guard lock(scene->mutex);
    // The copy is complete before the guard lets go of the mutex.
    return {scene->items.begin(), scene->items.end()};
}

// Whether `container` is `target` or shows it at any depth. The visited set keeps a walk
// finite whatever the nesting.
bool shows(obs_source_t* container, obs_source_t* target,
           std::unordered_set<obs_source_t*>& visited) {
    if (container == target)
        return true;
    obs_scene_t* scene = sceneOrGroup(container);
    // A container met before adds nothing new: its items have been walked, or are being walked
    // further up the recursion.
    if (!scene || !visited.insert(container).second)
        return false;
    for (const OBSSceneItem& item : itemsOf(scene)) {
        if (shows(item.Get()->source, target, visited))
            return true;
    }
    return false;
}

// Adds `container` and what its visible items show, at any depth, to `shown`; what is in it
// already has been walked.
void collectShown(obs_source_t* container, std::unordered_set<obs_source_t*>& shown) {
    if (!shown.insert(container).second)
        return;
    obs_scene_t* scene = sceneOrGroup(container);
    if (!scene)
        return;
    for (const OBSSceneItem& item : itemsOf(scene)) {
        // A hidden item cuts off everything beneath it on this path; the same source can still get
        // in through another visible item.
        if (item.Get()->visible)
            collectShown(item.Get()->source, shown);
    }
}

// A scene that showed itself would be drawn without end, so the real host refuses it.
bool wouldContainItself(obs_scene_t* scene, obs_source_t* source) {
    // The walk starts at the source to be added and looks for the scene. If B already shows A,
    // adding B to A starts at B, finds A and is refused; adding A to itself matches at the first
    // comparison. Hidden items count too.
    std::unordered_set<obs_source_t*> visited;
    return shows(source, scene->source, visited);
}

// An id of 0 takes the next number; any other is kept and can pull the counter up. With the
// counter at 3, an item with id 7 moves it to 7, and the next item with id 0 gets 8. The list
// takes over the caller's reference.
void attach(obs_scene_t* scene, obs_sceneitem_t* item) {
    const std::lock_guard lock(scene->mutex);
    if (item->id)
        scene->idCounter = std::max(scene->idCounter, item->id);
    else
        item->id = ++scene->idCounter;
    scene->items.push_back(item);
    item->parent = scene;
}

// Takes the item out of the scene; the scene's reference now belongs to the caller.
bool detach(obs_scene_t* scene, obs_sceneitem_t* item) {
    const std::lock_guard lock(scene->mutex);
    const auto found = std::find(scene->items.begin(), scene->items.end(), item);
    // False means that the item had already left this scene. Callers stop there, so it is neither
    // signalled nor released twice.
    if (found == scene->items.end())
        return false;
    scene->items.erase(found);
    item->parent = nullptr;
    return true;
}

// The common path for new and loaded items. Null means that nothing was added.
obs_sceneitem_t* addItem(obs_scene_t* scene, obs_source_t* source, obs_data_t* loaded, int64_t id,
                         bool visible, bool signal) {
    if (!scene || !source)
        return nullptr;
    const char* sceneName = obs_source_get_name(scene->source);
    if (obs_source_removed(source)) {
        blog(LOG_WARNING, "Scene '%s' cannot show '%s': the source has been removed", sceneName,
             obs_source_get_name(source));
        return nullptr;
    }
    if (wouldContainItself(scene, source)) {
        blog(LOG_WARNING, "Scene '%s' cannot show '%s': it would contain itself", sceneName,
             obs_source_get_name(source));
        return nullptr;
    }
    obs_source_t* held = obs_source_get_ref(source);
    if (!held)
        return nullptr;

    auto* item = new obs_scene_item;
    item->source = held;
    item->id = id;
    item->visible = visible;
    // The item gets its own data object instead of sharing the caller's entry; saveScene later
    // lays the current values over it.
    if (loaded) {
        item->loaded = obs_data_create();
        obs_data_apply(item->loaded, loaded);
    }
    attach(scene, item);
    host::detail::programMayHaveChanged();
    if (signal)
        raiseItemSignal(scene, "item_add", item);
    return item;
}

// The list's reference is dropped last, so the item is still valid while the handlers run, though
// its parent is already null.
void takeOut(obs_scene_t* scene, obs_sceneitem_t* item) {
    if (!detach(scene, item))
        return;
    host::detail::programMayHaveChanged();
    raiseItemSignal(scene, "item_remove", item);
    obs_sceneitem_release(item);
}

// ---- the "scene" and "group" types

void* createScene(obs_data_t*, obs_source_t* source, bool isGroup) {
    // Declared here so that they are known when loadScene adds the first item and raises item_add.
    signal_handler_add_array(obs_source_get_signal_handler(source), sceneSignals);
    auto* scene = new obs_scene;
    scene->source = source;
    scene->isGroup = isGroup;
    return scene;
}

// Empties the list in one step and raises no item_remove. The id counter stays, so the scene goes
// on numbering from where it was.
void releaseItems(obs_scene_t* scene) {
    std::vector<obs_sceneitem_t*> items;
    {
        const std::lock_guard lock(scene->mutex);
        items.swap(scene->items);
        for (obs_sceneitem_t* item : items)
            item->parent = nullptr;
    }
    if (!items.empty())
        host::detail::programMayHaveChanged();
    // Outside the lock: dropping an item may destroy its source, and that may be a scene.
    for (obs_sceneitem_t* item : items)
        obs_sceneitem_release(item);
}

void destroyScene(void* data) {
    auto* scene = static_cast<obs_scene_t*>(data);
    releaseItems(scene);
    delete scene;
}

// The items go into the settings as the real host writes them: every key the item was loaded
// with stays where it was.
void saveScene(void* data, obs_data_t* settings) {
    auto* scene = static_cast<obs_scene_t*>(data);
    OBSDataArrayAutoRelease array = obs_data_array_create();
    for (const OBSSceneItem& item : itemsOf(scene)) {
        OBSDataAutoRelease saved = obs_data_create();
        const obs_sceneitem_t* kept = item;
        // The loaded keys go in first, so that the current values written next replace the old
        // ones.
        if (kept->loaded)
            obs_data_apply(saved, kept->loaded);
        obs_data_set_string(saved, "name", obs_source_get_name(kept->source));
        obs_data_set_string(saved, "source_uuid", obs_source_get_uuid(kept->source));
        obs_data_set_bool(saved, "visible", kept->visible);
        obs_data_set_int(saved, "id", kept->id);
        obs_data_array_push_back(array, saved);
    }
    // Read after the items were copied: the counter only grows, so it is at least as high as any
    // id saved above, even if an item is added meanwhile.
    int64_t idCounter;
    {
        const std::lock_guard lock(scene->mutex);
        idCounter = scene->idCounter;
    }
    obs_data_set_int(settings, "id_counter", idCounter);
    obs_data_set_array(settings, "items", array);
}

void loadScene(void* data, obs_data_t* settings) {
    auto* scene = static_cast<obs_scene_t*>(data);
    {
        const std::lock_guard lock(scene->mutex);
        // A stored counter of 5 with item ids up to 3 stays at 5, so the next new item gets 6.
        scene->idCounter =
            std::max<int64_t>(scene->idCounter, obs_data_get_int(settings, "id_counter"));
    }
    OBSDataArrayAutoRelease items = obs_data_get_array(settings, "items");
    for (size_t i = 0, count = obs_data_array_count(items); i < count; ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(items, i);
        const char* uuid = obs_data_get_string(entry, "source_uuid");
        const char* name = obs_data_get_string(entry, "name");
        // The name counts only when the entry has no uuid; a uuid that finds nothing is not tried
        // again by name, and the item is dropped.
        OBSSourceAutoRelease source =
            *uuid ? obs_get_source_by_uuid(uuid) : obs_get_source_by_name(name);
        if (!source) {
            blog(LOG_WARNING, "Scene '%s' drops its item '%s': no such source",
                 obs_source_get_name(scene->source), name);
            continue;
        }
        // An entry without the key counts as visible, where obs_data_get_bool alone would give
        // false.
        const bool visible =
            !obs_data_has_user_value(entry, "visible") || obs_data_get_bool(entry, "visible");
        // Adding in the array's order restores the saved order. An entry without an id reads as 0
        // and gets a new number.
        addItem(scene, source, entry, obs_data_get_int(entry, "id"), visible, true);
    }
}

// A create callback receives only the settings and the source, so each type passes its own lambda
// to fix the group flag.
void registerSceneType(const char* id, const char* (*name)(void*),
                       void* (*create)(obs_data_t*, obs_source_t*), uint32_t flags) {
    obs_source_info info{};
    info.id = id;
    info.type = OBS_SOURCE_TYPE_SCENE;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_COMPOSITE | flags;
    info.get_name = name;
    info.create = create;
    info.destroy = destroyScene;
    info.save = saveScene;
    info.load = loadScene;
    obs_register_source(&info);
}

} // namespace

namespace host::detail {

void registerSceneTypes() {
    registerSceneType(
        "scene", [](void*) { return "Scene"; },
        [](obs_data_t* settings, obs_source_t* source) {
            return createScene(settings, source, false);
        },
        0);
    registerSceneType(
        "group", [](void*) { return "Group"; },
        [](obs_data_t* settings, obs_source_t* source) {
            return createScene(settings, source, true);
        },
        OBS_SOURCE_DO_NOT_DUPLICATE);
}

void removeItemsShowing(obs_source_t* source) {
    for (const OBSSource& container : liveSources()) {
        obs_scene_t* scene = sceneOrGroup(container);
        if (!scene)
            continue;
        // The copied list holds its own references, so takeOut can drop the scene's without ending
        // an item in mid-loop. A scene that shows the source twice loses both items.
        for (const OBSSceneItem& item : itemsOf(scene)) {
            if (item.Get()->source == source)
                takeOut(scene, item);
        }
    }
}

void clearItems(obs_source_t* sceneOrGroupSource) {
    if (obs_scene_t* scene = sceneOrGroup(sceneOrGroupSource))
        releaseItems(scene);
}

// The set holds plain addresses without references, fit for comparing but not for keeping a source
// alive. It is empty when there is no program scene.
std::unordered_set<obs_source_t*> shownInProgram() {
    std::unordered_set<obs_source_t*> shown;
    if (OBSSourceAutoRelease program = obs_frontend_get_current_scene())
        collectShown(program, shown);
    return shown;
}

} // namespace host::detail

// ---- the host's C interface

obs_scene_t* obs_scene_create(const char* name) {
    OBSSourceAutoRelease source = obs_source_create("scene", name, nullptr, nullptr);
    obs_scene_t* scene = obs_scene_from_source(source);
    // The creation reference ends with this function, so the caller gets one of its own, to be
    // given back with obs_scene_release.
    return scene ? obs_scene_get_ref(scene) : nullptr;
}

obs_scene_t* obs_scene_create_private(const char* name) {
    OBSSourceAutoRelease source = obs_source_create_private("scene", name, nullptr);
    obs_scene_t* scene = obs_scene_from_source(source);
    return scene ? obs_scene_get_ref(scene) : nullptr;
}

// A reference to a scene is one on its source; null comes back when the source gives none.
obs_scene_t* obs_scene_get_ref(obs_scene_t* scene) {
    return scene && obs_source_get_ref(scene->source) ? scene : nullptr;
}

void obs_scene_release(obs_scene_t* scene) {
    if (scene)
        obs_source_release(scene->source);
}

obs_source_t* obs_scene_get_source(const obs_scene_t* scene) {
    return scene ? scene->source : nullptr;
}

obs_scene_t* obs_scene_from_source(const obs_source_t* source) {
    return obs_source_is_scene(source)
               ? static_cast<obs_scene_t*>(host::detail::sourceInstance(source))
               : nullptr;
}

obs_scene_t* obs_group_from_source(const obs_source_t* source) {
    return obs_source_is_group(source)
               ? static_cast<obs_scene_t*>(host::detail::sourceInstance(source))
               : nullptr;
}

bool obs_scene_is_group(const obs_scene_t* scene) {
    return scene && scene->isGroup;
}

obs_sceneitem_t* obs_scene_add(obs_scene_t* scene, obs_source_t* source) {
    return addItem(scene, source, nullptr, 0, true, true);
}

obs_sceneitem_t* obs_scene_add_group2(obs_scene_t* scene, const char* name, bool signal) {
    if (!scene)
        return nullptr;
    OBSSourceAutoRelease group = obs_source_create("group", name, nullptr, nullptr);
    // The creation reference ends here, leaving the item's own to keep the group. The flag
    // silences only item_add.
    return obs_group_from_source(group) ? addItem(scene, group, nullptr, 0, true, signal) : nullptr;
}

obs_sceneitem_t* obs_scene_add_group(obs_scene_t* scene, const char* name) {
    return obs_scene_add_group2(scene, name, true);
}

void obs_sceneitem_group_add_item(obs_sceneitem_t* group, obs_sceneitem_t* item) {
    obs_scene_t* groupScene = obs_sceneitem_group_get_scene(group);
    // Read once, so that the checks and the detach work on the same parent even if the item moves
    // meanwhile.
    obs_scene_t* parent = item ? item->parent.load() : nullptr;
    // As in the real host, only an item beside the group moves into it.
    if (!groupScene || !parent || item == group || parent != group->parent.load())
        return;
    if (wouldContainItself(groupScene, item->source)) {
        blog(LOG_WARNING, "Group '%s' cannot take '%s': it would contain itself",
             obs_source_get_name(groupScene->source), obs_source_get_name(item->source));
        return;
    }
    if (!detach(parent, item))
        return;
    // Handlers of item_remove see the item in no scene, those of item_add see it in the group. The
    // item keeps its id: one with id 9 moving into a group whose counter is 4 raises that to 9.
    raiseItemSignal(parent, "item_remove", item);
    attach(groupScene, item); // the reference moves with the item
    host::detail::programMayHaveChanged();
    raiseItemSignal(groupScene, "item_add", item);
}

void obs_scene_enum_items(obs_scene_t* scene,
                          bool (*callback)(obs_scene_t*, obs_sceneitem_t*, void*), void* param) {
    if (!scene || !callback)
        return;
    // The callback may add or remove items: the loop goes through the list as it was at the start,
    // including items removed since.
    for (const OBSSceneItem& item : itemsOf(scene)) {
        if (!callback(scene, item, param))
            break;
    }
}

void obs_sceneitem_group_enum_items(obs_sceneitem_t* group,
                                    bool (*callback)(obs_scene_t*, obs_sceneitem_t*, void*),
                                    void* param) {
    // An item that is no group gives a null scene, which the call ignores.
    obs_scene_enum_items(obs_sceneitem_group_get_scene(group), callback, param);
}

// Looks at this scene's own items only, not inside groups, and returns the first match in list
// order without a new reference.
obs_sceneitem_t* obs_scene_find_source(obs_scene_t* scene, const char* name) {
    if (!scene || !name)
        return nullptr;
    const std::lock_guard lock(scene->mutex);
    const auto found =
        std::find_if(scene->items.begin(), scene->items.end(), [name](const obs_sceneitem_t* item) {
            return std::strcmp(obs_source_get_name(item->source), name) == 0;
        });
    return found == scene->items.end() ? nullptr : *found;
}

void obs_sceneitem_addref(obs_sceneitem_t* item) {
    if (item)
        ++item->refs;
}

// The atomic decrement lets just one caller see 0, and that one frees the item. Releasing the
// source may destroy a nested scene, so no scene's mutex should be held here.
void obs_sceneitem_release(obs_sceneitem_t* item) {
    if (!item || --item->refs != 0)
        return;
    obs_source_release(item->source);
    delete item;
}

// An item already taken out has a null parent, so removing it again does nothing.
void obs_sceneitem_remove(obs_sceneitem_t* item) {
    if (obs_scene_t* scene = item ? item->parent.load() : nullptr)
        takeOut(scene, item);
}

// The scene that holds the item, not the one inside a group item, which
// obs_sceneitem_group_get_scene gives.
obs_scene_t* obs_sceneitem_get_scene(const obs_sceneitem_t* item) {
    return item ? item->parent.load() : nullptr;
}

obs_source_t* obs_sceneitem_get_source(const obs_sceneitem_t* item) {
    return item ? item->source : nullptr;
}

int64_t obs_sceneitem_get_id(const obs_sceneitem_t* item) {
    return item ? item->id : 0;
}

bool obs_sceneitem_visible(const obs_sceneitem_t* item) {
    return item && item->visible;
}

bool obs_sceneitem_is_group(obs_sceneitem_t* item) {
    return item && obs_source_is_group(item->source);
}

obs_scene_t* obs_sceneitem_group_get_scene(const obs_sceneitem_t* group) {
    return group ? obs_group_from_source(group->source) : nullptr;
}
