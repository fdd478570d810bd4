// Front-end hotkeys and their key bindings, as far as a module registers and enumerates them.
#include "internal.hpp"

#include <algorithm>
#include <list>
#include <mutex>
#include <string>
#include <vector>

struct obs_hotkey {
    obs_hotkey_id id;
    std::string name;
    std::string description;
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

// ---- the host's C interface

obs_hotkey_id obs_hotkey_register_frontend(const char* name, const char* description,
                                           obs_hotkey_func, void*) {
    HotkeyState& hotkeys = state();
    const std::lock_guard lock(hotkeys.mutex);
    const obs_hotkey_id id = hotkeys.nextId++;
    hotkeys.hotkeys.push_back({id, name ? name : "", description ? description : ""});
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
