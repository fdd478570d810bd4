// The host's WebSocket plug-in as other plug-ins reach it: the procedure handler of its plug-in
// API, found on the global one by "obs_websocket_api_get_ph", with the vendors that plug-ins
// register, their requests and events, and "call_request", which calls one of the plug-in's
// requests as a client would. The server and its clients are not here: host::callVendorRequest
// stands in for a client, and the events are kept for tests to read.
#include "data_model.hpp"
#include "internal.hpp"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

using host::RequestStatus;

namespace {

constexpr long long apiVersion = 2;
constexpr int rpcVersion = 1;

// What plug-ins hand to the API and take from it, laid out as the plug-in's published header lays
// them out.
struct RequestCallback {
    void (*callback)(obs_data_t* request, obs_data_t* response, void* data);
    void* data;
};
struct RequestResponse {
    unsigned int status_code;
    char* comment;
    char* response_data; // JSON
};

struct Vendor {
    const std::string name;
    // Guarded by the API's mutex:
    bool forgotten = false; // gone with the modules of its run
    std::map<std::string, RequestCallback> requests;
};

// The API's procedures and every vendor are kept for the process: a module's statics may outlive
// its unload and the host's run (a library that stays mapped), and a handle kept there from an
// earlier run then leads to something that refuses it, not to freed memory.
struct WebSocketApi {
    std::mutex mutex;
    std::condition_variable callbackReturned;
    // Guarded by mutex:
    bool running = false;
    std::deque<Vendor> everyVendor;
    std::map<std::string, Vendor*, std::less<>> vendors; // the run's, by name
    int callbacksRunning = 0;
    QList<host::VendorEvent> events;
};

WebSocketApi& api() {
    static WebSocketApi state;
    return state;
}

void answer(calldata_t* cd, bool success) {
    calldata_set_bool(cd, "success", success);
}

// The named string, or null when it is missing or empty.
const char* textOf(const calldata_t* cd, const char* name, const char* procedure) {
    const char* text = nullptr;
    if (calldata_get_string(cd, name, &text) && text && *text)
        return text;
    blog(LOG_WARNING, "[obs-websocket] %s: no `%s` given", procedure, name);
    return nullptr;
}

// A vendor's call about one type of its requests or events.
struct VendorCall {
    Vendor* vendor;
    const char* type;
};

enum class Outcome { Done, Refused, Forgotten };

// Who calls and about which type; nothing, and the call refused, when either is not given.
std::optional<VendorCall> vendorCall(calldata_t* cd, const char* procedure) {
    void* vendor = nullptr;
    if (!calldata_get_ptr(cd, "vendor", &vendor) || !vendor)
        blog(LOG_WARNING, "[obs-websocket] %s: no vendor given", procedure);
    const char* type = vendor ? textOf(cd, "type", procedure) : nullptr;
    if (!type) {
        answer(cd, false);
        return std::nullopt;
    }
    return VendorCall{static_cast<Vendor*>(vendor), type};
}

// Answers a vendor's call, with a warning for one that did nothing; refusal says why.
void conclude(calldata_t* cd, const char* procedure, const VendorCall& call, Outcome outcome,
              const char* refusal) {
    if (outcome == Outcome::Forgotten)
        blog(LOG_WARNING, "[obs-websocket] %s: '%s' is no vendor of this run of the host",
             procedure, call.vendor->name.c_str());
    else if (outcome == Outcome::Refused)
        blog(LOG_WARNING, "[obs-websocket] %s: '%s' of '%s' %s", procedure, call.type,
             call.vendor->name.c_str(), refusal);
    answer(cd, outcome == Outcome::Done);
}

// ---- the API's procedures

void getApiVersion(void*, calldata_t* cd) {
    calldata_set_int(cd, "version", apiVersion);
    answer(cd, true);
}

void registerVendor(void*, calldata_t* cd) {
    const char* name = textOf(cd, "name", "vendor_register");
    if (!name)
        return answer(cd, false);
    WebSocketApi& state = api();
    Vendor* added = nullptr;
    bool running;
    {
        const std::lock_guard lock(state.mutex);
        running = state.running;
        if (running && state.vendors.find(name) == state.vendors.end()) {
            added = &state.everyVendor.emplace_back(Vendor{name, false, {}});
            state.vendors.emplace(name, added);
        }
    }
    if (!added) {
        blog(LOG_WARNING, "[obs-websocket] vendor_register: '%s' %s", name,
             running ? "is already a vendor" : "comes after the plug-in stopped");
        return answer(cd, false);
    }
    calldata_set_ptr(cd, "vendor", added);
    answer(cd, true);
}

void registerRequest(void*, calldata_t* cd) {
    constexpr const char* procedure = "vendor_request_register";
    const auto call = vendorCall(cd, procedure);
    if (!call)
        return;
    // A callback without its function is refused here rather than called later.
    const auto* callback = static_cast<const RequestCallback*>(calldata_ptr(cd, "callback"));
    if (!callback || !callback->callback) {
        blog(LOG_WARNING, "[obs-websocket] %s: no callback given for '%s'", procedure, call->type);
        return answer(cd, false);
    }
    Outcome outcome;
    {
        const std::lock_guard lock(api().mutex);
        outcome = call->vendor->forgotten ? Outcome::Forgotten
                  : call->vendor->requests.emplace(call->type, *callback).second ? Outcome::Done
                                                                                 : Outcome::Refused;
    }
    conclude(cd, procedure, *call, outcome, "is registered already");
}

void unregisterRequest(void*, calldata_t* cd) {
    constexpr const char* procedure = "vendor_request_unregister";
    const auto call = vendorCall(cd, procedure);
    if (!call)
        return;
    Outcome outcome;
    {
        const std::lock_guard lock(api().mutex);
        outcome = call->vendor->forgotten                        ? Outcome::Forgotten
                  : call->vendor->requests.erase(call->type) > 0 ? Outcome::Done
                                                                 : Outcome::Refused;
    }
    conclude(cd, procedure, *call, outcome, "is not registered");
}

QJsonObject objectOf(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

void emitEvent(void*, calldata_t* cd) {
    constexpr const char* procedure = "vendor_event_emit";
    const auto call = vendorCall(cd, procedure);
    if (!call)
        return;
    void* data = nullptr;
    if (!calldata_get_ptr(cd, "data", &data)) {
        blog(LOG_WARNING, "[obs-websocket] %s: no data given for '%s'", procedure, call->type);
        return answer(cd, false);
    }
    // Read now, on the emitter's thread, as the plug-in reads it: the data stays the caller's.
    host::VendorEvent event{
        QString::fromStdString(call->vendor->name), QString::fromUtf8(call->type),
        data ? objectOf(host::data::jsonOf(static_cast<obs_data_t*>(data))) : QJsonObject()};
    Outcome outcome = Outcome::Forgotten;
    {
        WebSocketApi& state = api();
        const std::lock_guard lock(state.mutex);
        if (!call->vendor->forgotten) {
            state.events.push_back(std::move(event));
            outcome = Outcome::Done;
        }
    }
    conclude(cd, procedure, *call, outcome, nullptr);
}

// ---- the requests that call_request answers

struct Result {
    RequestStatus status;
    std::string comment;      // empty on success
    std::string responseData; // JSON; empty on failure
};

Result failure(RequestStatus status, std::string comment) {
    return {status, std::move(comment), {}};
}

// A string item that is "" or an object item without a key.
bool holdsNothing(obs_data_item_t* item) {
    if (obs_data_item_gettype(item) == OBS_DATA_STRING)
        return !*obs_data_item_get_string(item);
    const OBSDataAutoRelease object = obs_data_item_get_obj(item);
    obs_data_item_t* first = obs_data_first(object);
    const bool empty = !first;
    obs_data_item_release(&first);
    return empty;
}

// Why a field of the request's data does not hold the string or object a request needs, as the
// plug-in words it.
std::optional<Result> fieldFault(obs_data_t* request, const char* name, obs_data_type type) {
    if (!request)
        return failure(RequestStatus::MissingRequestData,
                       "Your request data is missing or invalid (non-object)");
    const std::string field = std::string("`") + name + '`';
    obs_data_item_t* item = obs_data_item_byname(request, name);
    if (!item)
        return failure(RequestStatus::MissingRequestField,
                       "Your request is missing the " + field + " field.");
    const bool typed = obs_data_item_gettype(item) == type;
    const bool empty = typed && holdsNothing(item);
    obs_data_item_release(&item);
    if (!typed)
        return failure(RequestStatus::InvalidRequestFieldType,
                       "The field value of " + field + " must be " +
                           (type == OBS_DATA_STRING ? "a string." : "an object."));
    if (empty)
        return failure(RequestStatus::RequestFieldEmpty,
                       "The field value of " + field + " must not be empty.");
    return std::nullopt;
}

// CallVendorRequest: its data checked as the plug-in checks it, then handed to the vendor's
// callback, whose answer comes back wrapped with the vendor's name and the request's type.
Result forwardToVendor(obs_data_t* request) {
    for (const char* name : {"vendorName", "requestType"}) {
        if (auto fault = fieldFault(request, name, OBS_DATA_STRING))
            return *fault;
    }
    // Without data the vendor gets an empty object; an empty one given is refused.
    const bool hasData = obs_data_has_user_value(request, "requestData");
    if (hasData) {
        if (auto fault = fieldFault(request, "requestData", OBS_DATA_OBJECT))
            return *fault;
    }
    const OBSDataAutoRelease requestData =
        hasData ? obs_data_get_obj(request, "requestData") : obs_data_create();
    const char* vendorName = obs_data_get_string(request, "vendorName");
    const char* requestType = obs_data_get_string(request, "requestType");

    WebSocketApi& state = api();
    RequestCallback callback;
    {
        const std::lock_guard lock(state.mutex);
        const auto vendor = state.vendors.find(vendorName);
        if (vendor == state.vendors.end())
            return failure(RequestStatus::ResourceNotFound, "No vendor was found by that name.");
        const auto& requests = vendor->second->requests;
        const auto found = requests.find(requestType);
        if (found == requests.end())
            return failure(RequestStatus::ResourceNotFound, "No request was found by that name.");
        callback = found->second;
        ++state.callbacksRunning;
    }
    // As the plug-in does: the callback taken under the lock runs without it, on the caller's
    // thread.
    const OBSDataAutoRelease responseData = obs_data_create();
    callback.callback(requestData, responseData, callback.data);
    {
        const std::lock_guard lock(state.mutex);
        --state.callbacksRunning;
    }
    state.callbackReturned.notify_all();

    const OBSDataAutoRelease reply = obs_data_create();
    obs_data_set_string(reply, "vendorName", vendorName);
    obs_data_set_string(reply, "requestType", requestType);
    obs_data_set_obj(reply, "responseData", responseData);
    return {RequestStatus::Success, {}, host::data::jsonOf(reply)};
}

Result getVersion(obs_data_t*);

struct Request {
    const char* type;
    Result (*answer)(obs_data_t* request);
};
constexpr Request requests[] = {
    {"CallVendorRequest", forwardToVendor},
    {"GetVersion", getVersion},
};

// What a host's own version request tells a client here: the host's version and what this
// stand-in answers.
Result getVersion(obs_data_t*) {
    QJsonArray available;
    for (const Request& request : requests)
        available.append(QString::fromLatin1(request.type));
    const QJsonObject reply{
        {QStringLiteral("obsVersion"), QString::fromUtf8(obs_get_version_string())},
        {QStringLiteral("rpcVersion"), rpcVersion},
        {QStringLiteral("availableRequests"), available},
        {QStringLiteral("platform"), QSysInfo::productType()},
        {QStringLiteral("platformDescription"), QSysInfo::prettyProductName()},
    };
    return {RequestStatus::Success,
            {},
            QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()};
}

Result answerRequest(const char* type, const char* json) {
    // Data that is given must be an object; the host's reader would take an array for an empty one.
    host::data::DataRef request;
    if (json) {
        request = host::data::DataRef::adopt(obs_data_create_from_json(json));
        if (!request.get() || json[std::strspn(json, " \t\r\n")] != '{')
            return failure(RequestStatus::InvalidRequestFieldType,
                           "Your request data is not an object.");
    }
    if (!*type)
        return failure(RequestStatus::MissingRequestType,
                       "Your request's `requestType` may not be empty.");
    for (const Request& known : requests) {
        if (std::strcmp(known.type, type) == 0)
            return known.answer(request.get());
    }
    return failure(RequestStatus::UnknownRequestType, "Your request type is not valid.");
}

bool running() {
    WebSocketApi& state = api();
    const std::lock_guard lock(state.mutex);
    return state.running;
}

void serveRequest(void*, calldata_t* cd) {
    const char* type = calldata_string(cd, "request_type");
    if (!type || !running())
        return answer(cd, false);
    const Result result = answerRequest(type, calldata_string(cd, "request_data"));
    // The caller frees each part with bfree.
    auto* response = static_cast<RequestResponse*>(bzalloc(sizeof(RequestResponse)));
    response->status_code = static_cast<unsigned int>(result.status);
    if (!result.comment.empty())
        response->comment = bstrdup(result.comment.c_str());
    if (!result.responseData.empty())
        response->response_data = bstrdup(result.responseData.c_str());
    calldata_set_ptr(cd, "response", response);
    answer(cd, true);
}

proc_handler_t* procedures() {
    static proc_handler_t* const handler = [] {
        proc_handler_t* made = proc_handler_create();
        proc_handler_add(made, "bool get_api_version(out int version)", getApiVersion, nullptr);
        proc_handler_add(made,
                         "bool call_request(in string request_type, in string request_data, "
                         "out ptr response)",
                         serveRequest, nullptr);
        proc_handler_add(made, "bool vendor_register(in string name, out ptr vendor)",
                         registerVendor, nullptr);
        proc_handler_add(made,
                         "bool vendor_request_register(in ptr vendor, in string type, "
                         "in ptr callback)",
                         registerRequest, nullptr);
        proc_handler_add(made, "bool vendor_request_unregister(in ptr vendor, in string type)",
                         unregisterRequest, nullptr);
        proc_handler_add(made, "bool vendor_event_emit(in ptr vendor, in string type, in ptr data)",
                         emitEvent, nullptr);
        return made;
    }();
    return handler;
}

// "obs_websocket_api_get_ph", on the global handler.
void getProcedures(void*, calldata_t* cd) {
    proc_handler_t* handler = running() ? procedures() : nullptr;
    calldata_set_ptr(cd, "ph", handler);
    answer(cd, handler != nullptr);
}

} // namespace

namespace host {

namespace detail {

void startWebSocketApi() {
    {
        WebSocketApi& state = api();
        const std::lock_guard lock(state.mutex);
        state.running = true;
    }
    // The global handler is the run's own.
    proc_handler_add(obs_get_proc_handler(), "bool obs_websocket_api_get_ph(out ptr ph)",
                     getProcedures, nullptr);
}

void stopWebSocketApi() {
    forgetVendors();
    WebSocketApi& state = api();
    const std::lock_guard lock(state.mutex);
    state.running = false;
}

void forgetVendors() {
    WebSocketApi& state = api();
    std::unique_lock lock(state.mutex);
    for (const auto& [name, vendor] : state.vendors) {
        vendor->forgotten = true;
        vendor->requests.clear();
    }
    state.vendors.clear();
    state.callbackReturned.wait(lock, [&] { return state.callbacksRunning == 0; });
}

} // namespace detail

proc_handler_t* webSocketApi() {
    calldata_t cd = {};
    proc_handler_t* handler = nullptr;
    if (proc_handler_call(obs_get_proc_handler(), "obs_websocket_api_get_ph", &cd))
        handler = static_cast<proc_handler_t*>(calldata_ptr(&cd, "ph"));
    calldata_free(&cd);
    return handler;
}

RequestReply callRequest(const char* requestType, const char* requestData) {
    RequestReply reply;
    proc_handler_t* handler = webSocketApi();
    if (!handler)
        return reply;
    calldata_t cd = {};
    calldata_set_string(&cd, "request_type", requestType);
    calldata_set_string(&cd, "request_data", requestData);
    proc_handler_call(handler, "call_request", &cd);
    auto* response = static_cast<RequestResponse*>(calldata_ptr(&cd, "response"));
    calldata_free(&cd);
    if (!response)
        return reply;
    reply.answered = true;
    reply.status = static_cast<RequestStatus>(response->status_code);
    reply.comment = QString::fromUtf8(response->comment);
    if (response->response_data)
        reply.responseData = QJsonDocument::fromJson(response->response_data).object();
    bfree(response->comment);
    bfree(response->response_data);
    bfree(response);
    return reply;
}

RequestReply callVendorRequest(const QString& vendorName, const QString& requestType,
                               const QJsonObject& requestData) {
    QJsonObject request{{QStringLiteral("vendorName"), vendorName},
                        {QStringLiteral("requestType"), requestType}};
    if (!requestData.isEmpty())
        request.insert(QStringLiteral("requestData"), requestData);
    const QByteArray json = QJsonDocument(request).toJson(QJsonDocument::Compact);

    RequestReply reply;
    QEventLoop waiting;
    std::thread server([&] {
        reply = callRequest("CallVendorRequest", json.constData());
        // By name: the toolkit then makes the queued call and hands it over, as it does a
        // signal's, under its own locks, which ThreadSanitizer cannot see (tools/tsan.supp).
        QMetaObject::invokeMethod(&waiting, "quit", Qt::QueuedConnection);
    });
    waiting.exec();
    server.join();
    return reply;
}

QList<VendorEvent> vendorEvents() {
    WebSocketApi& state = api();
    const std::lock_guard lock(state.mutex);
    return state.events;
}

void clearVendorEvents() {
    WebSocketApi& state = api();
    const std::lock_guard lock(state.mutex);
    state.events.clear();
}

} // namespace host
