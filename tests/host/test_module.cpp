// A module for the host's own tests: it logs every export the host calls, so that a test reads
// the load sequence from the log, registers one label as a dock, and registers itself with the
// WebSocket plug-in as the vendor "test-module" with one request, "Greeting".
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

// The WebSocket plug-in's API as its published header reaches it.
proc_handler_t* webSocketApi = nullptr;
void* vendor = nullptr;

struct RequestCallback {
    void (*callback)(obs_data_t* request, obs_data_t* response, void* data);
    void* data;
};

void greet(obs_data_t*, obs_data_t* response, void*) {
    obs_data_set_string(response, "text", obs_module_text("Greeting"));
}

RequestCallback greeting{greet, nullptr};

proc_handler_t* findWebSocketApi() {
    calldata_t cd = {};
    proc_handler_call(obs_get_proc_handler(), "obs_websocket_api_get_ph", &cd);
    auto* api = static_cast<proc_handler_t*>(calldata_ptr(&cd, "ph"));
    calldata_free(&cd);
    return api;
}

// One of the vendor's calls, on the "Greeting" request; whether it succeeded.
bool onGreeting(const char* procedure) {
    calldata_t cd = {};
    calldata_set_ptr(&cd, "vendor", vendor);
    calldata_set_string(&cd, "type", "Greeting");
    calldata_set_ptr(&cd, "callback", &greeting);
    proc_handler_call(webSocketApi, procedure, &cd);
    const bool success = calldata_bool(&cd, "success");
    calldata_free(&cd);
    return success;
}

void registerVendor() {
    webSocketApi = findWebSocketApi();
    if (!webSocketApi) {
        blog(LOG_INFO, "test-module: post_load; no WebSocket API");
        return;
    }
    calldata_t cd = {};
    calldata_set_string(&cd, "name", "test-module");
    proc_handler_call(webSocketApi, "vendor_register", &cd);
    vendor = calldata_ptr(&cd, "vendor");
    calldata_free(&cd);
    blog(LOG_INFO, "test-module: post_load; vendor %s",
         vendor && onGreeting("vendor_request_register") ? "registered" : "refused");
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

EXPORT void obs_module_post_load(void) {
    registerVendor();
}

EXPORT void obs_module_unload(void) {
    if (vendor)
        blog(LOG_INFO, "test-module: unload; Greeting %s",
             onGreeting("vendor_request_unregister") ? "unregistered" : "not unregistered");
    else
        blog(LOG_INFO, "test-module: unload");
    vendor = nullptr;
    obs_frontend_remove_event_callback(onFrontendEvent, nullptr);
    if (dockRegistered)
        obs_frontend_remove_dock(dockId);
    dockRegistered = false;
}

} // extern "C"
