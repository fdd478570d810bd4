#include "remote/websocket_vendor.hpp"

#include "remote/remote_control.hpp"
#include "rules/remote_protocol.hpp"

#include <obsapi/obsapi.h>

#include <QJsonDocument>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace websocket_vendor {

namespace {

// How long a plug-in's thread waits for the dock's thread to take a request up. Past it the
// client hears "busy" and the request is dropped, rather than the plug-in's threads piling up.
constexpr std::chrono::seconds takeUpBound{2};

// The plug-in API's calls take and give their arguments in call data.
class CallData {
public:
    CallData() = default;
    CallData(const CallData&) = delete;
    CallData& operator=(const CallData&) = delete;
    ~CallData() { calldata_free(&data); }
    calldata_t* get() { return &data; }

private:
    calldata_t data = {};
};

// The plug-in copies this on registering a request; its layout is the plug-in's.
struct RequestCallback {
    void (*callback)(obs_data_t* request, obs_data_t* response, void* data);
    void* data;
};

// One request on its way to the dock's thread and back, under the gateway's lock.
struct Exchange {
    enum class Stage { Waiting, Taken, Answered, Abandoned };
    Stage stage = Stage::Waiting;
    OBSDataAutoRelease answer; // made on the dock's thread, read on the plug-in's once handed over
};

// Shared with the plug-in's threads, which may call a request the module could not take back
// until the host stops them: it lasts as long as the module's code.
struct Gateway {
    std::mutex lock;
    std::condition_variable changed;
    RemoteControl* control = nullptr; // answering while set
};

Gateway& gateway() {
    static Gateway shared;
    return shared;
}

// The plug-in's handler and the vendor it made for us; used on the user-interface thread only.
struct Registration {
    proc_handler_t* handler = nullptr;
    void* vendor = nullptr;
    QMetaObject::Connection events;
};
Registration registration;

// Hands the request to the dock's thread and waits for its answer there.
OBSDataAutoRelease exchange(remote::RequestKind kind, const QJsonObject& data) {
    Gateway& shared = gateway();
    std::unique_lock held(shared.lock);
    RemoteControl* const control = shared.control;
    if (!control) {
        held.unlock();
        return remote::refused(remote::Refusal::Closed);
    }
    // Another plug-in may call a request on the dock's thread itself: nothing to wait for.
    if (control->thread() == QThread::currentThread()) {
        held.unlock();
        return control->answer(kind, data);
    }
    auto pending = std::make_shared<Exchange>();
    // Posted under the lock, so that close, which takes it too, cannot let control go meanwhile.
    QMetaObject::invokeMethod(
        control,
        [control, pending, kind, data] {
            Gateway& shared = gateway();
            {
                const std::lock_guard taking(shared.lock);
                if (pending->stage == Exchange::Stage::Abandoned)
                    return;
                pending->stage = Exchange::Stage::Taken;
            }
            OBSDataAutoRelease answer = control->answer(kind, data);
            {
                const std::lock_guard giving(shared.lock);
                pending->answer = std::move(answer);
                pending->stage = Exchange::Stage::Answered;
            }
            shared.changed.notify_all();
        },
        Qt::QueuedConnection);

    shared.changed.wait_for(held, takeUpBound, [&] {
        return pending->stage != Exchange::Stage::Waiting || !shared.control;
    });
    // Once taken up it is carried out: a client told "busy" can trust that nothing was done.
    shared.changed.wait(held, [&] { return pending->stage != Exchange::Stage::Taken; });
    if (pending->stage == Exchange::Stage::Answered)
        return std::move(pending->answer);
    pending->stage = Exchange::Stage::Abandoned;
    const remote::Refusal refusal =
        shared.control ? remote::Refusal::Busy : remote::Refusal::Closed;
    held.unlock();
    return remote::refused(refusal);
}

// Called by the plug-in on a thread of its own; data names the request's kind. The two data
// objects are the caller's for the length of the call and touched on its thread alone.
void answerRequest(obs_data_t* request, obs_data_t* response, void* data) {
    const auto kind = *static_cast<const remote::RequestKind*>(data);
    const char* json = request ? obs_data_get_json(request) : nullptr;
    const QJsonObject fields = json ? QJsonDocument::fromJson(json).object() : QJsonObject();
    const OBSDataAutoRelease answer = exchange(kind, fields);
    obs_data_apply(response, answer);
}

proc_handler_t* pluginHandler() {
    CallData call;
    if (!proc_handler_call(obs_get_proc_handler(), "obs_websocket_api_get_ph", call.get()))
        return nullptr;
    return static_cast<proc_handler_t*>(calldata_ptr(call.get(), "ph"));
}

void* registerVendor(proc_handler_t* handler) {
    CallData call;
    calldata_set_string(call.get(), "name", remote::vendorName);
    if (!proc_handler_call(handler, "vendor_register", call.get()))
        return nullptr;
    return calldata_ptr(call.get(), "vendor");
}

// One of the vendor's calls, true where the plug-in reports success.
bool vendorCall(const char* name, const char* type, CallData& call) {
    calldata_set_ptr(call.get(), "vendor", registration.vendor);
    calldata_set_string(call.get(), "type", type);
    return proc_handler_call(registration.handler, name, call.get()) &&
           calldata_bool(call.get(), "success");
}

void emitEvent(const char* type, obs_data_t* data) {
    if (!registration.vendor)
        return;
    CallData call;
    calldata_set_ptr(call.get(), "data", data);
    vendorCall("vendor_event_emit", type, call);
}

} // namespace

bool open(RemoteControl* control) {
    proc_handler_t* handler = pluginHandler();
    if (!handler) {
        blog(LOG_INFO, "[OBS-Velvane] The host's WebSocket plug-in is not loaded: no remote "
                       "control.");
        return false;
    }
    void* vendor = registerVendor(handler);
    if (!vendor) {
        blog(LOG_WARNING,
             "[OBS-Velvane] The host's WebSocket plug-in turned the vendor \"%s\" "
             "down: no remote control.",
             remote::vendorName);
        return false;
    }
    registration = {handler, vendor, {}};
    for (const remote::RequestKind& kind : remote::requestKinds) {
        RequestCallback callback{&answerRequest, const_cast<remote::RequestKind*>(&kind)};
        CallData call;
        calldata_set_ptr(call.get(), "callback", &callback);
        if (!vendorCall("vendor_request_register", remote::requestType(kind), call))
            blog(LOG_WARNING,
                 "[OBS-Velvane] The host's WebSocket plug-in turned the request %s "
                 "down.",
                 remote::requestType(kind));
    }
    {
        const std::lock_guard opening(gateway().lock);
        gateway().control = control;
    }
    registration.events =
        QObject::connect(control, &RemoteControl::eventRaised, control, &emitEvent);
    return true;
}

void close() {
    Gateway& shared = gateway();
    {
        const std::lock_guard closing(shared.lock);
        shared.control = nullptr;
    }
    shared.changed.notify_all();
    QObject::disconnect(registration.events);
    registration = {};
}

} // namespace websocket_vendor
