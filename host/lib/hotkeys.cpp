// Front-end hotkeys and their key bindings: registering, binding, saving and loading them, and
// pressing them as the real host's main window and its WebSocket plug-in do.
#include "internal.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct obs_hotkey {
    obs_hotkey_id id;
    std::string name;
    std::string description;
    obs_hotkey_func func;
    void* data;
};

struct obs_hotkey_binding {
    obs_key_combination_t combination;
    obs_hotkey_id hotkeyId;
};

namespace {

// Recursive: an enumeration callback may ask about its hotkey, or register one, while the
// enumeration holds the lock. A list keeps the hotkeys handed out where they are.
struct HotkeyState {
    std::recursive_mutex mutex;
    obs_hotkey_id nextId = 0;
    std::list<obs_hotkey> hotkeys;
    std::vector<obs_hotkey_binding> bindings;
};

HotkeyState& state() {
    static HotkeyState hotkeys;
    return hotkeys;
}

obs_hotkey* findHotkey(obs_hotkey_id id) {
    auto& hotkeys = state().hotkeys;
    const auto found = std::find_if(hotkeys.begin(), hotkeys.end(),
                                    [id](const obs_hotkey& hotkey) { return hotkey.id == id; });
    return found == hotkeys.end() ? nullptr : &*found;
}

// The host's key names, in the order of its key codes.
const char* const keyNames[] = {
#define OBS_HOTKEY(key) #key,
#include <obs-hotkeys.h>
#undef OBS_HOTKEY
};
static_assert(std::size(keyNames) == OBS_KEY_LAST_VALUE);

// The real host's form of one binding: the key by name, and only the modifiers it holds.
struct ModifierName {
    uint32_t flag;
    const char* name;
};
constexpr ModifierName modifierNames[] = {{INTERACT_SHIFT_KEY, "shift"},
                                          {INTERACT_CONTROL_KEY, "control"},
                                          {INTERACT_ALT_KEY, "alt"},
                                          {INTERACT_COMMAND_KEY, "command"}};

obs_data_t* savedCombination(obs_key_combination_t combination) {
    obs_data_t* item = obs_data_create();
    for (const ModifierName& modifier : modifierNames) {
        if (combination.modifiers & modifier.flag)
            obs_data_set_bool(item, modifier.name, true);
    }
    obs_data_set_string(item, "key", obs_key_to_name(combination.key));
    return item;
}

obs_key_combination_t loadedCombination(obs_data_t* item) {
    obs_key_combination_t combination{0, obs_key_from_name(obs_data_get_string(item, "key"))};
    for (const ModifierName& modifier : modifierNames) {
        if (obs_data_get_bool(item, modifier.name))
            combination.modifiers |= modifier.flag;
    }
    return combination;
}

// Called with the lock held, as the real host calls a hotkey's function.
void callHotkey(obs_hotkey_id id, bool pressed) {
    if (const obs_hotkey* hotkey = findHotkey(id); hotkey && hotkey->func)
        hotkey->func(hotkey->data, id, const_cast<obs_hotkey*>(hotkey), pressed);
}

void dropBindings(obs_hotkey_id id) {
    auto& bindings = state().bindings;
    bindings.erase(
        std::remove_if(bindings.begin(), bindings.end(),
                       [id](const obs_hotkey_binding& binding) { return binding.hotkeyId == id; }),
        bindings.end());
}

} // namespace

namespace host::detail {
void clearHotkeys() {
    HotkeyState& hotkeys = state();
    const std::lock_guard lock(hotkeys.mutex);
    hotkeys.bindings.clear();
    hotkeys.hotkeys.clear();
    hotkeys.nextId = 0;
}
} // namespace host::detail

namespace host {
void triggerHotkey(obs_hotkey_id id, bool pressed) {
    // The real host's hotkey thread hands a key to its window, whose thread calls the function.
    obs_hotkey_trigger_routed_callback(id, pressed);
}

bool triggerHotkeyByName(const char* name) {
    bool found = false;
    // The WebSocket's own thread: it looks the hotkey up among all of them by name, then
    // presses it. It never lets go of it.
    std::thread webSocket([name, &found] {
        struct Search {
            const char* name;
            obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
        } search{name};
        obs_enum_hotkeys(
            [](void* data, obs_hotkey_id id, obs_hotkey_t* hotkey) {
                auto* search = static_cast<Search*>(data);
                if (std::strcmp(obs_hotkey_get_name(hotkey), search->name) != 0)
                    return true;
                search->id = id;
                return false;
            },
            &search);
        found = search.id != OBS_INVALID_HOTKEY_ID;
        if (found)
            obs_hotkey_trigger_routed_callback(search.id, true);
    });
    webSocket.join();
    return found;
}
} // namespace host

// ---- the host's C interface

obs_hotkey_id obs_hotkey_register_frontend(const char* name, const char* description,
                                           obs_hotkey_func func, void* data) {
    HotkeyState& hotkeys = state();
    const std::lock_guard lock(hotkeys.mutex);
    const obs_hotkey_id id = hotkeys.nextId++;
    hotkeys.hotkeys.push_back({id, name ? name : "", description ? description : "", func, data});
    return id;
}

void obs_hotkey_unregister(obs_hotkey_id id) {
    HotkeyState& hotkeys = state();
    const std::lock_guard lock(hotkeys.mutex);
    dropBindings(id);
    hotkeys.hotkeys.remove_if([id](const obs_hotkey& hotkey) { return hotkey.id == id; });
}

void obs_hotkey_load_bindings(obs_hotkey_id id, obs_key_combination_t* combinations, size_t num) {
    HotkeyState& hotkeys = state();
    const std::lock_guard lock(hotkeys.mutex);
    if (!findHotkey(id))
        return;
    // Loading replaces what the hotkey had, as the real host does.
    dropBindings(id);
    for (size_t i = 0; i < num; ++i)
        hotkeys.bindings.push_back({combinations[i], id});
}

void obs_hotkey_load(obs_hotkey_id id, obs_data_array_t* data) {
    std::vector<obs_key_combination_t> combinations;
    for (size_t i = 0, count = obs_data_array_count(data); i < count; ++i) {
        OBSDataAutoRelease item = obs_data_array_item(data, i);
        const obs_key_combination_t combination = loadedCombination(item);
        if (!obs_key_combination_is_empty(combination))
            combinations.push_back(combination);
    }
    obs_hotkey_load_bindings(id, combinations.data(), combinations.size());
}

obs_data_array_t* obs_hotkey_save(obs_hotkey_id id) {
    obs_data_array_t* array = obs_data_array_create();
    const std::lock_guard lock(state().mutex);
    for (const obs_hotkey_binding& binding : state().bindings) {
        if (binding.hotkeyId == id) {
            OBSDataAutoRelease item = savedCombination(binding.combination);
            obs_data_array_push_back(array, item);
        }
    }
    return array;
}

void obs_hotkey_trigger_routed_callback(obs_hotkey_id id, bool pressed) {
    const std::lock_guard lock(state().mutex);
    callHotkey(id, pressed);
}

void obs_hotkey_inject_event(obs_key_combination_t hotkey, bool pressed) {
    HotkeyState& hotkeys = state();
    const std::lock_guard lock(hotkeys.mutex);
    // Ids, not bindings: a callback may change the bindings while the others wait.
    std::vector<obs_hotkey_id> matching;
    for (const obs_hotkey_binding& binding : hotkeys.bindings) {
        if (binding.combination.key == hotkey.key &&
            binding.combination.modifiers == hotkey.modifiers)
            matching.push_back(binding.hotkeyId);
    }
    for (const obs_hotkey_id id : matching)
        callHotkey(id, pressed);
}

void obs_enum_hotkeys(obs_hotkey_enum_func func, void* data) {
    HotkeyState& hotkeys = state();
    const std::lock_guard lock(hotkeys.mutex);
    std::vector<obs_hotkey_id> ids;
    for (const obs_hotkey& hotkey : hotkeys.hotkeys)
        ids.push_back(hotkey.id);
    // A callback may unregister a hotkey that is still to come.
    for (const obs_hotkey_id id : ids) {
        if (obs_hotkey* hotkey = findHotkey(id); hotkey && !func(data, id, hotkey))
            break;
    }
}

void obs_enum_hotkey_bindings(obs_hotkey_binding_enum_func func, void* data) {
    HotkeyState& hotkeys = state();
    const std::lock_guard lock(hotkeys.mutex);
    // A copy: the callback may load or drop bindings while it runs.
    std::vector<obs_hotkey_binding> bindings = hotkeys.bindings;
    for (size_t i = 0; i < bindings.size(); ++i) {
        if (!func(data, i, &bindings[i]))
            break;
    }
}

obs_key_combination_t obs_hotkey_binding_get_key_combination(obs_hotkey_binding_t* binding) {
    return binding->combination;
}

obs_hotkey_id obs_hotkey_binding_get_hotkey_id(obs_hotkey_binding_t* binding) {
    return binding->hotkeyId;
}

obs_hotkey_t* obs_hotkey_binding_get_hotkey(obs_hotkey_binding_t* binding) {
    const std::lock_guard lock(state().mutex);
    return findHotkey(binding->hotkeyId);
}

obs_hotkey_id obs_hotkey_get_id(const obs_hotkey_t* key) {
    return key->id;
}

const char* obs_hotkey_get_name(const obs_hotkey_t* key) {
    return key->name.c_str();
}

const char* obs_hotkey_get_description(const obs_hotkey_t* key) {
    return key->description.c_str();
}

const char* obs_key_to_name(obs_key_t key) {
    return key >= 0 && key < OBS_KEY_LAST_VALUE ? keyNames[key] : keyNames[OBS_KEY_NONE];
}

obs_key_t obs_key_from_name(const char* name) {
    if (!name)
        return OBS_KEY_NONE;
    const auto found =
        std::find_if(std::begin(keyNames), std::end(keyNames),
                     [name](const char* known) { return std::strcmp(known, name) == 0; });
    return found == std::end(keyNames) ? OBS_KEY_NONE
                                       : obs_key_t(std::distance(std::begin(keyNames), found));
}
