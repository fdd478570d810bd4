// A module for the host's own tests: it logs every export the host calls, so that a test reads
// the load sequence from the log, and registers one label as a dock.
//
// Read in obs_module_load: TEST_MODULE_FAIL_LOAD=1 makes the load fail before the dock exists.
#include <QLabel>

#include <obsapi/obsapi.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* dockId = "test-module-dock";

obs_module_t* module = nullptr;
bool dockRegistered = false;

void onFrontendEvent(obs_frontend_event event, void*) {
    blog(LOG_INFO, "test-module: event %d", static_cast<int>(event));
}

} // namespace

extern "C" {

// The host's copy of the module text lookup, as every module exports it.
EXPORT lookup_t* obs_module_lookup = nullptr;

EXPORT void obs_module_set_pointer(obs_module_t* pointer) {
    blog(LOG_INFO, "test-module: set_pointer");
    module = pointer;
}

EXPORT obs_module_t* obs_current_module(void) {
    return module;
}

EXPORT uint32_t obs_module_ver(void) {
    return VELVANE_TARGET_OBS_NUMBER;
}

EXPORT void obs_module_set_locale(const char* locale) {
    blog(LOG_INFO, "test-module: set_locale %s", locale);
    text_lookup_destroy(obs_module_lookup);
    obs_module_lookup = obs_module_load_locale(module, "en-US", locale);
}

EXPORT void obs_module_free_locale(void) {
    blog(LOG_INFO, "test-module: free_locale");
    text_lookup_destroy(obs_module_lookup);
    obs_module_lookup = nullptr;
}

EXPORT const char* obs_module_text(const char* key) {
    const char* text = key;
    text_lookup_getstr(obs_module_lookup, key, &text);
    return text;
}

EXPORT bool obs_module_load(void) {
    blog(LOG_INFO, "test-module: load; qVersion %s", qVersion());
    blog(LOG_INFO, "test-module: Greeting is '%s', Missing.Key is '%s'",
         obs_module_text("Greeting"), obs_module_text("Missing.Key"));
    const char* fail = std::getenv("TEST_MODULE_FAIL_LOAD");
    if (fail && std::strcmp(fail, "1") == 0)
        return false;

    auto* label = new QLabel(QString::fromUtf8(obs_module_text("Greeting")));
    if (!obs_frontend_add_dock_by_id(dockId, obs_module_text("DockTitle"), label)) {
        blog(LOG_INFO, "test-module: dock refused");
        delete label;
        return false;
    }
    // The host may take the dock away itself, as it does at its exit before unloading modules.
    QObject::connect(label, &QObject::destroyed, [] { blog(LOG_INFO, "test-module: dock gone"); });
    dockRegistered = true;
    obs_frontend_add_event_callback(onFrontendEvent, nullptr);
    return true;
}

EXPORT void obs_module_unload(void) {
    blog(LOG_INFO, "test-module: unload");
    obs_frontend_remove_event_callback(onFrontendEvent, nullptr);
    if (dockRegistered)
        obs_frontend_remove_dock(dockId);
    dockRegistered = false;
}

} // extern "C"
