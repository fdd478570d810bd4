// Sources as the host keeps them: their types, references, names, settings, removal and
// destruction, enumeration and lookup, the updates and the (de)activation that the host's thread
// carries out as the real host's video tick does, media calls, and their form in a scene
// collection.
#include "data_model.hpp"
#include "source_internal.hpp"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct SourceType {
    obs_source_info info{};
    std::string id;            // versioned: "color_source_v3"
    std::string unversionedId; // as the type registered it: "color_source"
};

} // namespace

// The strong count lives here rather than in the source, so that a weak reference can tell
// that the source is gone without touching it.
struct obs_weak_source {
    std::atomic<long> strong{1};
    std::atomic<long> weak{1}; // the source's own, and one per weak reference handed out
    std::atomic<obs_source_t*> source{nullptr};
};

struct obs_source {
    obs_weak_source_t* control = nullptr;
    const SourceType* type = nullptr; // null for a type no module registered
    std::string id;
    std::string unversionedId;
    obs_source_type kind = OBS_SOURCE_TYPE_INPUT;
    uint32_t flags = 0;
    bool isPrivate = false;
    std::string uuid;
    mutable std::mutex nameMutex;
    std::string name;
    OBSDataAutoRelease settings;
    OBSDataAutoRelease privateSettings;
    OBSDataAutoRelease loaded; // what a collection gave it: keys the host does not own are kept
    signal_handler_t* handler = nullptr;
    void* instance = nullptr;
    std::atomic<bool> removed{false};
    std::atomic<bool> decoupled{false};
    // Updates asked for and not yet carried out by the host's thread: a source with video is
    // updated at the next tick, once for however many were asked before it.
    std::atomic<long> deferredUpdates{0};
    bool active = false; // as the type was last told; the host's thread alone touches it
};

namespace {

const char* sourceSignals[] = {
    "void destroy(ptr source)",
    "void remove(ptr source)",
    "void rename(ptr source, string new_name, string prev_name)",
    "void media_play(ptr source)",
    "void media_pause(ptr source)",
    "void media_restart(ptr source)",
    "void media_stopped(ptr source)",
    "void media_next(ptr source)",
    "void media_previous(ptr source)",
    "void media_started(ptr source)",
    "void media_ended(ptr source)",
    "void update(ptr source)",
    "void activate(ptr source)",
    "void deactivate(ptr source)",
    nullptr,
};

const char* globalSignals[] = {
    "void source_create(ptr source)",
    "void source_remove(ptr source)",
    "void source_destroy(ptr source)",
    "void source_rename(ptr source, string new_name, string prev_name)",
    "void source_update(ptr source)",
    "void source_activate(ptr source)",
    "void source_deactivate(ptr source)",
    nullptr,
};

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<SourceType>> types;
    std::vector<obs_source_t*> sources; // alive, in creation order
};

Registry& registry() {
    static Registry state;
    return state;
}

// "media_stopped" kept back while a test holds it, oldest first.
struct HeldStops {
    std::mutex mutex;
    bool holding = false;
    std::vector<OBSWeakSource> held;
};

HeldStops& heldStops() {
    static HeldStops state;
    return state;
}

const SourceType* findType(const char* id) {
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    for (const auto& type : state.types) {
        if (type->id == id)
            return type.get();
    }
    return nullptr;
}

// A file written before types had versions names only the unversioned id: the newest
// version of it is meant.
const SourceType* findNewestType(const char* unversionedId) {
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    const SourceType* newest = nullptr;
    for (const auto& type : state.types) {
        if (type->unversionedId == unversionedId &&
            (!newest || type->info.version > newest->info.version))
            newest = type.get();
    }
    return newest;
}

bool tryRetain(obs_weak_source_t* control) {
    long count = control->strong.load();
    while (count > 0) {
        if (control->strong.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

void releaseControl(obs_weak_source_t* control) {
    if (--control->weak == 0)
        delete control;
}

// The host's global handler: made at start-up and destroyed at shutdown, so that a connection
// nobody took back does not reach into the next session.
std::atomic<signal_handler_t*> globalHandler{nullptr};

// Raises `signal` with the source as "source".
void raiseWithSource(signal_handler_t* handler, const char* signal, obs_source_t* source) {
    uint8_t stack[128];
    calldata_t data;
    calldata_init_fixed(&data, stack, sizeof stack);
    calldata_set_ptr(&data, "source", source);
    signal_handler_signal(handler, signal, &data);
}

void raiseGlobal(const char* signal, obs_source_t* source) {
    raiseWithSource(obs_get_signal_handler(), signal, source);
}

void raiseOnSource(obs_source_t* source, const char* signal) {
    raiseWithSource(source->handler, signal, source);
}

// As the real host signals what it did to a source: on the source, then globally unless private.
void raiseOnSourceAndGlobal(obs_source_t* source, const char* signal, const char* global) {
    raiseOnSource(source, signal);
    if (!source->isPrivate)
        raiseGlobal(global, source);
}

bool isValidUuid(const char* uuid) {
    return uuid && *uuid && !QUuid::fromString(QString::fromUtf8(uuid)).isNull();
}

std::string newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

obs_data_t* newRef(obs_data_t* data) {
    if (!data)
        return obs_data_create();
    obs_data_addref(data);
    return data;
}

// A UUID names one source. A collection that gives a second source the UUID of another (entries
// copied by hand) would make every lookup by it find either; a removed source that someone still
// holds is no longer in the way.
bool uuidTaken(const char* uuid) {
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    return std::any_of(
        state.sources.begin(), state.sources.end(),
        [uuid](const obs_source_t* source) { return !source->removed && source->uuid == uuid; });
}

std::string uuidFor(const char* requested, const char* name) {
    if (!isValidUuid(requested))
        return newUuid();
    if (!uuidTaken(requested))
        return requested;
    blog(LOG_WARNING, "Source '%s' has the UUID %s of another source and gets one of its own", name,
         requested);
    return newUuid();
}

struct NewSource {
    const SourceType* type;
    const char* id;            // versioned; for an unregistered type, as the caller named it
    const char* unversionedId; // for an unregistered type
    const char* name;
    obs_data_t* settings;
    obs_data_t* privateSettings;
    const char* uuid;
    obs_data_t* loaded;
    bool isPrivate;
};

obs_source_t* createSource(const NewSource& request) {
    const SourceType* type = request.type;
    const char* name = request.name ? request.name : "";
    if (!type)
        blog(LOG_WARNING,
             "Source type '%s' of '%s' is not registered: the source keeps its "
             "settings but does nothing",
             request.id, name);

    auto* source = new obs_source;
    source->control = new obs_weak_source;
    source->control->source = source;
    source->type = type;
    source->id = type ? type->id : request.id;
    source->unversionedId = type ? type->unversionedId : request.unversionedId;
    source->kind = type ? type->info.type : OBS_SOURCE_TYPE_INPUT;
    source->flags = type ? type->info.output_flags : 0;
    source->isPrivate = request.isPrivate;
    source->uuid = uuidFor(request.uuid, name);
    source->name = name;
    // The source keeps the object it was given, as the real host does: defaults go under it.
    source->settings = newRef(request.settings);
    source->privateSettings = newRef(request.privateSettings);
    if (request.loaded) {
        source->loaded = obs_data_create();
        obs_data_apply(source->loaded, request.loaded);
    }
    source->handler = signal_handler_create();
    signal_handler_add_array(source->handler, sourceSignals);

    if (type) {
        if (type->info.get_defaults)
            type->info.get_defaults(source->settings);
        else if (type->info.get_defaults2)
            type->info.get_defaults2(type->info.type_data, source->settings);
        source->instance = type->info.create(source->settings, source);
        if (!source->instance)
            blog(LOG_ERROR, "Source '%s' of type '%s' could not be created", name, request.id);
    }

    {
        Registry& state = registry();
        const std::lock_guard lock(state.mutex);
        state.sources.push_back(source);
    }
    if (!source->isPrivate)
        raiseGlobal("source_create", source);
    return source;
}

obs_source_t* createNamed(const char* id, const char* name, obs_data_t* settings, bool isPrivate) {
    if (!id)
        return nullptr;
    return createSource(
        {findType(id), id, id, name, settings, nullptr, nullptr, nullptr, isPrivate});
}

void destroySource(obs_source_t* source) {
    {
        Registry& state = registry();
        const std::lock_guard lock(state.mutex);
        state.sources.erase(std::find(state.sources.begin(), state.sources.end(), source));
    }
    raiseOnSource(source, "destroy");
    if (!source->isPrivate)
        raiseGlobal("source_destroy", source);
    if (source->type && source->instance)
        source->type->info.destroy(source->instance);
    signal_handler_destroy(source->handler);
    source->control->source = nullptr;
    releaseControl(source->control);
    delete source;
}

template <class Wanted>
void enumeratePublic(bool (*enum_proc)(void*, obs_source_t*), void* param, Wanted wanted) {
    if (!enum_proc)
        return;
    for (const OBSSource& source : host::detail::liveSources()) {
        if (!source.Get()->isPrivate && wanted(source) && !enum_proc(param, source))
            break;
    }
}

// The newest first: a collection loaded again may meet its predecessor still referenced, and
// the sources just loaded are the ones meant.
template <class Match>
obs_source_t* findNewest(Match match) {
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    for (auto it = state.sources.rbegin(); it != state.sources.rend(); ++it) {
        if (match(*it)) {
            if (obs_source_t* found = obs_source_get_ref(*it))
                return found;
        }
    }
    return nullptr;
}

bool hasInstance(const obs_source_t* source) {
    return source && source->type && source->instance;
}

void updateNow(obs_source_t* source) {
    if (!hasInstance(source) || !source->type->info.update)
        return;
    // On the host's thread the type reads its settings while the user-interface thread may apply
    // the next ones: it is handed them as they stood when the update began.
    OBSDataAutoRelease settings = host::data::snapshot(source->settings);
    source->type->info.update(source->instance, settings);
    raiseOnSourceAndGlobal(source, "update", "source_update");
}

void postDeferredUpdate(obs_source_t* source);

// The tick's update: one for every update asked before it began; one asked while it ran is left
// for the next tick, as the real host leaves its count.
void carryOutDeferredUpdate(obs_source_t* source) {
    long asked = source->deferredUpdates.load();
    updateNow(source);
    if (!source->deferredUpdates.compare_exchange_strong(asked, 0))
        postDeferredUpdate(source);
}

void postDeferredUpdate(obs_source_t* source) {
    host::detail::postToHostThread([weak = OBSGetWeakRef(source)] {
        if (OBSSourceAutoRelease held = obs_weak_source_get_source(weak))
            carryOutDeferredUpdate(held);
    });
}

// Updates asked on the user-interface thread, kept until it has done with what it is doing: the
// real host's tick comes a frame away, so what the caller asks right after an update, a media
// action say, comes before it.
struct UiUpdates {
    std::mutex mutex;
    std::vector<OBSWeakSource> waiting;
    bool handOverPosted = false;
};

UiUpdates& uiUpdates() {
    static UiUpdates state;
    return state;
}

bool onUiThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void handOverUiUpdates() {
    std::vector<OBSWeakSource> waiting;
    {
        UiUpdates& state = uiUpdates();
        const std::lock_guard lock(state.mutex);
        waiting.swap(state.waiting);
        state.handOverPosted = false;
    }
    for (const OBSWeakSource& weak : waiting) {
        if (OBSSourceAutoRelease source = obs_weak_source_get_source(weak))
            postDeferredUpdate(source);
    }
}

void deferUpdate(obs_source_t* source) {
    if (!onUiThread()) {
        postDeferredUpdate(source);
        return;
    }
    UiUpdates& state = uiUpdates();
    const std::lock_guard lock(state.mutex);
    state.waiting.push_back(OBSGetWeakRef(source));
    if (!std::exchange(state.handOverPosted, true))
        QMetaObject::invokeMethod(QCoreApplication::instance(), handOverUiUpdates,
                                  Qt::QueuedConnection);
}

// As the real host's tick tells a source that it came to be shown in the program or no longer
// is; a change that comes and goes between two ticks tells it nothing.
void settleActivation(obs_source_t* source, bool nowActive) {
    if (!hasInstance(source) || source->active == nowActive)
        return;
    source->active = nowActive;
    const obs_source_info& info = source->type->info;
    if (nowActive) {
        if (info.activate)
            info.activate(source->instance);
        raiseOnSourceAndGlobal(source, "activate", "source_activate");
    } else {
        if (info.deactivate)
            info.deactivate(source->instance);
        raiseOnSourceAndGlobal(source, "deactivate", "source_deactivate");
    }
}

std::atomic<bool> activationPosted{false};

// True when the stop is kept back for a test instead of being raised now.
bool holdStop(obs_source_t* source) {
    HeldStops& stops = heldStops();
    const std::lock_guard lock(stops.mutex);
    if (stops.holding)
        stops.held.push_back(OBSGetWeakRef(source));
    return stops.holding;
}

void announce(obs_source_t* source, const char* signal) {
    if (std::strcmp(signal, "media_stopped") == 0 && holdStop(source))
        return;
    raiseOnSource(source, signal);
}

// Carries out the type's media callback and then raises `signal` (if any): on the host's thread,
// as the real host's video tick does, or at once on the caller's, as hosts before 30 did.
template <class Callback, class... Args>
void carryOutMediaAction(obs_source_t* source, Callback obs_source_info::*callback,
                         const char* signal, Args... args) {
    if (!hasInstance(source) || !(source->type->info.*callback))
        return;
    if (host::detail::options().mediaActionsInsideCall) {
        (source->type->info.*callback)(source->instance, args...);
        if (signal)
            announce(source, signal);
        return;
    }
    host::detail::postToHostThread([weak = OBSGetWeakRef(source), callback, signal, args...] {
        OBSSourceAutoRelease held = obs_weak_source_get_source(weak);
        if (!held)
            return;
        const obs_source_t* source = held;
        (source->type->info.*callback)(source->instance, args...);
        if (signal)
            announce(held, signal);
    });
}

template <class Result, class Callback>
Result readMedia(obs_source_t* source, Callback obs_source_info::*callback, Result none) {
    if (!hasInstance(source) || !(source->type->info.*callback))
        return none;
    return (source->type->info.*callback)(source->instance);
}

// Raises the oldest `most` held stops on the host's thread, in order; returns how many that was.
int releaseHeldStops(bool keepHolding, int most) {
    host::flushSignals(); // stops already asked for are carried out, and held, first
    HeldStops& stops = heldStops();
    std::vector<OBSWeakSource> released;
    {
        const std::lock_guard lock(stops.mutex);
        stops.holding = keepHolding;
        const auto end = stops.held.begin() +
                         std::min(static_cast<size_t>(std::max(most, 0)), stops.held.size());
        std::move(stops.held.begin(), end, std::back_inserter(released));
        stops.held.erase(stops.held.begin(), end);
    }
    const int count = static_cast<int>(released.size());
    if (count) {
        host::detail::postToHostThread([released = std::move(released)] {
            for (const OBSWeakSource& weak : released) {
                if (OBSSourceAutoRelease source = obs_weak_source_get_source(weak))
                    raiseOnSource(source, "media_stopped");
            }
        });
    }
    return count;
}

// ---- plain inputs: nothing to play and nothing to keep, so the source is its own instance.

void* createPlainInput(obs_data_t*, obs_source_t* source) {
    return source;
}

void destroyPlainInput(void*) {}

void registerPlainInput(const char* id, uint32_t version, const char* (*name)(void*),
                        obs_icon_type icon) {
    obs_source_info info{};
    info.id = id;
    info.version = version;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
    info.get_name = name;
    info.create = createPlainInput;
    info.destroy = destroyPlainInput;
    info.icon_type = icon;
    obs_register_source(&info);
}

} // namespace

namespace host {

void holdStopSignals(bool hold) {
    if (hold) {
        const std::lock_guard lock(heldStops().mutex);
        heldStops().holding = true;
    } else {
        releaseHeldStops(false, std::numeric_limits<int>::max());
    }
}

int releaseStopSignals(int most) {
    return releaseHeldStops(true, most);
}

int heldStopSignals(obs_source_t* source) {
    host::flushSignals();
    HeldStops& stops = heldStops();
    const std::lock_guard lock(stops.mutex);
    return int(
        std::count_if(stops.held.begin(), stops.held.end(), [source](const OBSWeakSource& weak) {
            return obs_weak_source_references_source(weak, source);
        }));
}

namespace detail {

void handOverDeferredUpdates() {
    handOverUiUpdates();
}

void programMayHaveChanged() {
    if (activationPosted.exchange(true))
        return;
    postToHostThread([] {
        // Cleared first: a change made while this walks the program is settled by the next one.
        activationPosted = false;
        const std::unordered_set<obs_source_t*> onAir = shownInProgram();
        for (const OBSSource& source : liveSources())
            settleActivation(source, onAir.count(source) > 0);
    });
}

std::vector<OBSSource> liveSources() {
    std::vector<OBSSource> live;
    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    for (obs_source_t* source : state.sources) {
        if (OBSSource held = source)
            live.push_back(held);
    }
    return live;
}

void* sourceInstance(const obs_source_t* source) {
    return source ? source->instance : nullptr;
}

void registerSourceTypes() {
    signal_handler_t* handler = signal_handler_create();
    signal_handler_add_array(handler, globalSignals);
    globalHandler = handler;
    registerSceneTypes();
    registerVlcSourceType();
    registerPlainInput(
        "image_source", 0, [](void*) { return "Image"; }, OBS_ICON_TYPE_IMAGE);
    registerPlainInput(
        "color_source", 3, [](void*) { return "Color Source"; }, OBS_ICON_TYPE_COLOR);
}

void destroyAllSources() {
    {
        HeldStops& stops = heldStops();
        const std::lock_guard lock(stops.mutex);
        stops.holding = false;
        stops.held.clear();
    }
    forgetMediaDurations();
    {
        UiUpdates& updates = uiUpdates();
        const std::lock_guard lock(updates.mutex);
        updates.waiting.clear(); // for sources that the host's thread can no longer update
    }

    // A scene still held here holds what it shows: its items go first, so that only what was
    // itself leaked remains.
    for (const OBSSource& source : liveSources())
        clearItems(source);

    // What is still alive now is held by someone who never let it go.
    Registry& state = registry();
    for (;;) {
        obs_source_t* leaked;
        {
            const std::lock_guard lock(state.mutex);
            if (state.sources.empty())
                break;
            leaked = state.sources.front();
        }
        blog(LOG_WARNING, "Source '%s' was still referenced at shutdown",
             obs_source_get_name(leaked));
        leaked->control->strong = 0;
        destroySource(leaked);
    }

    {
        const std::lock_guard lock(state.mutex);
        state.types.clear();
    }
    signal_handler_destroy(globalHandler.exchange(nullptr));
}

} // namespace detail
} // namespace host

// ---- the host's C interface

void obs_register_source_s(const struct obs_source_info* info, size_t size) {
    if (!info || !info->id)
        return;
    if (!info->get_name || !info->create || !info->destroy) {
        blog(LOG_ERROR, "Source type '%s' lacks get_name, create or destroy", info->id);
        return;
    }
    auto type = std::make_unique<SourceType>();
    std::memcpy(&type->info, info, std::min(size, sizeof(obs_source_info)));
    type->unversionedId = info->id;
    type->id = type->info.version ? type->unversionedId + "_v" + std::to_string(type->info.version)
                                  : type->unversionedId;
    type->info.id = type->id.c_str();
    type->info.unversioned_id = type->unversionedId.c_str();

    Registry& state = registry();
    const std::lock_guard lock(state.mutex);
    for (const auto& known : state.types) {
        if (known->id == type->id) {
            blog(LOG_WARNING, "Source type '%s' is already registered", type->id.c_str());
            return;
        }
    }
    state.types.push_back(std::move(type));
}

const char* obs_source_get_display_name(const char* id) {
    const SourceType* type = id ? findType(id) : nullptr;
    return type ? type->info.get_name(type->info.type_data) : nullptr;
}

obs_source_t* obs_source_create(const char* id, const char* name, obs_data_t* settings,
                                obs_data_t*) {
    return createNamed(id, name, settings, false);
}

obs_source_t* obs_source_create_private(const char* id, const char* name, obs_data_t* settings) {
    return createNamed(id, name, settings, true);
}

obs_source_t* obs_source_get_ref(obs_source_t* source) {
    return source && tryRetain(source->control) ? source : nullptr;
}

void obs_source_release(obs_source_t* source) {
    if (source && --source->control->strong == 0)
        destroySource(source);
}

obs_weak_source_t* obs_source_get_weak_source(obs_source_t* source) {
    if (!source)
        return nullptr;
    ++source->control->weak;
    return source->control;
}

void obs_weak_source_addref(obs_weak_source_t* weak) {
    if (weak)
        ++weak->weak;
}

void obs_weak_source_release(obs_weak_source_t* weak) {
    if (weak)
        releaseControl(weak);
}

obs_source_t* obs_weak_source_get_source(obs_weak_source_t* weak) {
    return weak && tryRetain(weak) ? weak->source.load() : nullptr;
}

bool obs_weak_source_expired(obs_weak_source_t* weak) {
    return !weak || weak->strong.load() <= 0;
}

bool obs_weak_source_references_source(obs_weak_source_t* weak, obs_source_t* source) {
    return weak && source && weak->source.load() == source;
}

const char* obs_source_get_uuid(const obs_source_t* source) {
    return source ? source->uuid.c_str() : nullptr;
}

const char* obs_source_get_name(const obs_source_t* source) {
    if (!source)
        return nullptr;
    const std::lock_guard lock(source->nameMutex);
    return source->name.c_str();
}

void obs_source_set_name(obs_source_t* source, const char* name) {
    if (!source || !name)
        return;
    std::string previous;
    {
        const std::lock_guard lock(source->nameMutex);
        if (source->name == name)
            return;
        previous = std::exchange(source->name, name);
    }
    calldata_t data;
    calldata_init(&data);
    calldata_set_ptr(&data, "source", source);
    calldata_set_string(&data, "new_name", name);
    calldata_set_string(&data, "prev_name", previous.c_str());
    signal_handler_signal(source->handler, "rename", &data);
    if (!source->isPrivate)
        signal_handler_signal(obs_get_signal_handler(), "source_rename", &data);
    calldata_free(&data);
}

const char* obs_source_get_id(const obs_source_t* source) {
    return source ? source->id.c_str() : nullptr;
}

const char* obs_source_get_unversioned_id(const obs_source_t* source) {
    return source ? source->unversionedId.c_str() : nullptr;
}

enum obs_source_type obs_source_get_type(const obs_source_t* source) {
    return source ? source->kind : OBS_SOURCE_TYPE_INPUT;
}

uint32_t obs_source_get_output_flags(const obs_source_t* source) {
    return source ? source->flags : 0;
}

obs_data_t* obs_source_get_settings(const obs_source_t* source) {
    return source ? newRef(source->settings) : nullptr;
}

obs_data_t* obs_source_get_private_settings(obs_source_t* source) {
    return source ? newRef(source->privateSettings) : nullptr;
}

// The settings change at once, on the caller's thread; a source with video takes them at the
// host's next tick, as in the real host, whichever thread asked.
void obs_source_update(obs_source_t* source, obs_data_t* settings) {
    if (!source)
        return;
    if (settings)
        obs_data_apply(source->settings, settings);
    if (!(source->flags & OBS_SOURCE_VIDEO))
        updateNow(source);
    else if (source->deferredUpdates++ == 0)
        deferUpdate(source);
}

void obs_source_remove(obs_source_t* source) {
    const OBSSource held = source; // the signals below may drop the last other reference
    if (!held || source->removed.exchange(true))
        return;
    if (!source->isPrivate)
        raiseGlobal("source_remove", source);
    raiseOnSource(source, "remove");
    host::detail::removeItemsShowing(source);
}

bool obs_source_removed(const obs_source_t* source) {
    return source && source->removed;
}

signal_handler_t* obs_source_get_signal_handler(const obs_source_t* source) {
    return source ? source->handler : nullptr;
}

signal_handler_t* obs_get_signal_handler(void) {
    return globalHandler;
}

void obs_enum_sources(bool (*enum_proc)(void*, obs_source_t*), void* param) {
    enumeratePublic(enum_proc, param, [](const obs_source_t* source) {
        return source->kind == OBS_SOURCE_TYPE_INPUT || obs_source_is_group(source);
    });
}

void obs_enum_scenes(bool (*enum_proc)(void*, obs_source_t*), void* param) {
    enumeratePublic(enum_proc, param, [](const obs_source_t* source) {
        return source->kind == OBS_SOURCE_TYPE_SCENE;
    });
}

obs_source_t* obs_get_source_by_uuid(const char* uuid) {
    if (!uuid)
        return nullptr;
    return findNewest([uuid](const obs_source_t* source) { return source->uuid == uuid; });
}

obs_source_t* obs_get_source_by_name(const char* name) {
    if (!name)
        return nullptr;
    return findNewest([name](const obs_source_t* source) {
        const std::lock_guard lock(source->nameMutex);
        return !source->isPrivate && source->name == name;
    });
}

bool obs_source_is_scene(const obs_source_t* source) {
    return hasInstance(source) && source->id == "scene";
}

bool obs_source_is_group(const obs_source_t* source) {
    return hasInstance(source) && source->id == "group";
}

void obs_source_set_async_decoupled(obs_source_t* source, bool decouple) {
    if (source)
        source->decoupled = decouple;
}

bool obs_source_async_decoupled(const obs_source_t* source) {
    return source && source->decoupled;
}

// ---- media: actions are carried out as the options say (carryOutMediaAction); reading the state
// is immediate.

void obs_source_media_play_pause(obs_source_t* source, bool pause) {
    carryOutMediaAction(source, &obs_source_info::media_play_pause,
                        pause ? "media_pause" : "media_play", pause);
}

void obs_source_media_restart(obs_source_t* source) {
    carryOutMediaAction(source, &obs_source_info::media_restart, "media_restart");
}

void obs_source_media_stop(obs_source_t* source) {
    carryOutMediaAction(source, &obs_source_info::media_stop, "media_stopped");
}

void obs_source_media_next(obs_source_t* source) {
    carryOutMediaAction(source, &obs_source_info::media_next, "media_next");
}

void obs_source_media_previous(obs_source_t* source) {
    carryOutMediaAction(source, &obs_source_info::media_previous, "media_previous");
}

void obs_source_media_set_time(obs_source_t* source, int64_t ms) {
    carryOutMediaAction(source, &obs_source_info::media_set_time, nullptr, ms);
}

int64_t obs_source_media_get_duration(obs_source_t* source) {
    return readMedia(source, &obs_source_info::media_get_duration, int64_t{0});
}

int64_t obs_source_media_get_time(obs_source_t* source) {
    return readMedia(source, &obs_source_info::media_get_time, int64_t{0});
}

enum obs_media_state obs_source_media_get_state(obs_source_t* source) {
    return readMedia(source, &obs_source_info::media_get_state, OBS_MEDIA_STATE_NONE);
}

void obs_source_media_started(obs_source_t* source) {
    if (source)
        raiseOnSource(source, "media_started");
}

void obs_source_media_ended(obs_source_t* source) {
    if (source)
        raiseOnSource(source, "media_ended");
}

// ---- scene collections

obs_data_t* obs_save_source(obs_source_t* source) {
    if (!source)
        return nullptr;
    obs_data_t* saved = obs_data_create();
    if (source->loaded)
        obs_data_apply(saved, source->loaded);
    if (hasInstance(source) && source->type->info.save)
        source->type->info.save(source->instance, source->settings);
    obs_data_set_string(saved, "name", obs_source_get_name(source));
    obs_data_set_string(saved, "uuid", source->uuid.c_str());
    obs_data_set_string(saved, "id", source->unversionedId.c_str());
    obs_data_set_string(saved, "versioned_id", source->id.c_str());
    obs_data_set_obj(saved, "settings", source->settings);
    obs_data_set_obj(saved, "private_settings", source->privateSettings);
    return saved;
}

obs_source_t* obs_load_source(obs_data_t* data) {
    if (!data)
        return nullptr;
    const char* versionedId = obs_data_get_string(data, "versioned_id");
    const char* unversionedId = obs_data_get_string(data, "id");
    const char* name = obs_data_get_string(data, "name");
    if (!*versionedId && !*unversionedId) {
        blog(LOG_WARNING, "Source '%s' names no type and is not loaded", name);
        return nullptr;
    }
    // Without a versioned id the host takes "id" for one, so a file may name a version there. A
    // file from before types had versions names a first version so, which only the newest
    // version registered here can stand in for.
    const SourceType* type = findType(*versionedId ? versionedId : unversionedId);
    if (!type && !*versionedId)
        type = findNewestType(unversionedId);
    OBSDataAutoRelease settings = obs_data_get_obj(data, "settings");
    OBSDataAutoRelease privateSettings = obs_data_get_obj(data, "private_settings");
    return createSource({type, *versionedId ? versionedId : unversionedId,
                         *unversionedId ? unversionedId : versionedId, name, settings,
                         privateSettings, obs_data_get_string(data, "uuid"), data, false});
}

void obs_load_sources(obs_data_array_t* array, obs_load_source_cb cb, void* private_data) {
    // All first: a scene's items may name sources that come later in the array.
    std::vector<OBSSourceAutoRelease> loaded;
    for (size_t i = 0, count = obs_data_array_count(array); i < count; ++i) {
        OBSDataAutoRelease data = obs_data_array_item(array, i);
        if (obs_source_t* source = obs_load_source(data))
            loaded.emplace_back(source);
    }
    for (const OBSSourceAutoRelease& held : loaded) {
        const obs_source_t* source = held;
        if (hasInstance(source) && source->type->info.load)
            source->type->info.load(source->instance, source->settings);
    }
    if (cb) {
        for (const OBSSourceAutoRelease& source : loaded)
            cb(private_data, source);
    }
}

obs_data_array_t* obs_save_sources_filtered(obs_save_source_filter_cb cb, void* data) {
    obs_data_array_t* array = obs_data_array_create();
    for (const OBSSource& source : host::detail::liveSources()) {
        // A removed source belongs to no collection any more.
        if (source.Get()->isPrivate || obs_source_removed(source) || (cb && !cb(data, source)))
            continue;
        OBSDataAutoRelease saved = obs_save_source(source);
        obs_data_array_push_back(array, saved);
    }
    return array;
}

obs_data_array_t* obs_save_sources(void) {
    return obs_save_sources_filtered(nullptr, nullptr);
}
