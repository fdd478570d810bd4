// Procedure handlers: named calls that one part of the host or a plug-in offers another, which
// reaches them by name without linking to it. The host's global handler lives from its start to
// its stop.
#include "internal.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Procedure {
    std::string name;
    proc_handler_proc_t callback = nullptr;
    void* data = nullptr;
};

std::atomic<proc_handler_t*> globalHandler{nullptr};

} // namespace

struct proc_handler {
    std::mutex mutex;
    std::vector<Procedure> procedures; // guarded by mutex
};

namespace host::detail {

void createGlobalProcHandler() {
    globalHandler = proc_handler_create();
}

void destroyGlobalProcHandler() {
    proc_handler_destroy(globalHandler.exchange(nullptr));
}

} // namespace host::detail

// ---- the host's C interface

proc_handler_t* proc_handler_create(void) {
    return new proc_handler;
}

void proc_handler_destroy(proc_handler_t* handler) {
    delete handler;
}

void proc_handler_add(proc_handler_t* handler, const char* decl_string, proc_handler_proc_t proc,
                      void* data) {
    if (!handler || !decl_string || !proc)
        return;
    std::string name = host::detail::declaredName(decl_string);
    if (name.empty()) {
        blog(LOG_ERROR, "Function declaration invalid: %s", decl_string);
        return;
    }
    {
        const std::lock_guard lock(handler->mutex);
        auto& procedures = handler->procedures;
        const bool exists =
            std::any_of(procedures.begin(), procedures.end(),
                        [&](const Procedure& procedure) { return procedure.name == name; });
        if (!exists) {
            procedures.push_back({std::move(name), proc, data});
            return;
        }
    }
    // The first one stays, as in the real host.
    blog(LOG_WARNING, "Procedure '%s' already exists", name.c_str());
}

bool proc_handler_call(proc_handler_t* handler, const char* name, calldata_t* params) {
    if (!handler || !name)
        return false;
    Procedure found;
    {
        const std::lock_guard lock(handler->mutex);
        const auto& procedures = handler->procedures;
        const auto it =
            std::find_if(procedures.begin(), procedures.end(),
                         [&](const Procedure& procedure) { return procedure.name == name; });
        if (it == procedures.end())
            return false;
        found = *it;
    }
    // Outside the lock: a procedure may take its time, call others or add some.
    found.callback(found.data, params);
    return true;
}

proc_handler_t* obs_get_proc_handler(void) {
    return globalHandler;
}
