// The WebSocket plug-in's side of its plug-in API, driven as a plug-in drives it, by a vendor of
// the test's own, and as a client calls a vendor's request; and the procedure handlers that
// plug-ins reach each other through.
#include "host_session.hpp"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using host::RequestStatus;

namespace {

// Bounds the waits inside callbacks, where nothing else would end them. Running out sets a flag to
// false for the test to check, or just lets the callback return, so a blocked call fails a case
// instead of hanging the run.
constexpr auto generous = std::chrono::seconds(5);

// As the plug-in's published header lays it out.
struct RequestCallback {
    // Must be set: the "no function" row expects a struct with a null function to be refused just
    // as a null struct is.
    void (*callback)(obs_data_t* request, obs_data_t* response, void* data);
    // Comes back as the callback's third argument. The tests pass the address of the struct that
    // records what the callback saw.
    void* data;
};

// One of the API's procedures with cd's arguments; whether it reports success.
bool callApi(const char* procedure, calldata_t* cd) {
    // Two answers are folded into one here. proc_handler_call only tells that a procedure of that
    // name exists; a refusal is found in "success", which is read only after the call was made.
    // Where the two must be told apart, as in handlesFromAnEarlierRunAreRefused, the handler is
    // called directly.
    return proc_handler_call(host::webSocketApi(), procedure, cd) && calldata_bool(cd, "success");
}

// The vendor handed out, or null when refused. A null name is left out.
void* registerVendor(const char* name) {
    calldata_t cd = {};
    // Leaving the argument out and passing an empty string are separate cases, the rows "none" and
    // "empty" of vendorRegistration.
    if (name)
        calldata_set_string(&cd, "name", name);
    // The pointer is taken out before calldata_free releases the storage it is read from.
    void* vendor = callApi("vendor_register", &cd) ? calldata_ptr(&cd, "vendor") : nullptr;
    calldata_free(&cd);
    return vendor;
}

// A procedure of the vendor's on a type of request or event, with one pointer argument if any.
bool vendorCall(const char* procedure, void* vendor, const char* type,
                const char* pointerName = nullptr, const void* pointer = nullptr) {
    calldata_t cd = {};
    calldata_set_ptr(&cd, "vendor", vendor);
    calldata_set_string(&cd, "type", type);
    // The name decides whether the argument is sent, not the pointer. A null pointer with a name
    // still goes out as a null argument, which is how the tests send an event without data and a
    // registration without a callback.
    if (pointerName)
        calldata_set_ptr(&cd, pointerName, const_cast<void*>(pointer));
    const bool success = callApi(procedure, &cd);
    calldata_free(&cd);
    return success;
}

// What travels is the address of the struct, not the function itself, so the struct has to exist
// when this is called.
bool registerRequest(void* vendor, const char* type, const RequestCallback* callback) {
    return vendorCall("vendor_request_register", vendor, type, "callback", callback);
}

bool unregisterRequest(void* vendor, const char* type) {
    return vendorCall("vendor_request_unregister", vendor, type);
}

// Null data is allowed and is recorded as an empty object; an empty type is refused.
bool emitEvent(void* vendor, const char* type, obs_data_t* data) {
    return vendorCall("vendor_event_emit", vendor, type, "data", data);
}

// CallVendorRequest's data for one of Fake's requests.
QByteArray vendorRequest(const char* requestType, const char* requestData = nullptr) {
    // The JSON text is parsed and nested as an object, and text that holds anything but an object
    // would turn into an empty one. The rows of requestAnswers that need malformed data therefore
    // spell out the whole request by hand.
    QJsonObject request{{"vendorName", "Fake"}, {"requestType", requestType}};
    if (requestData)
        request.insert("requestData", QJsonDocument::fromJson(requestData).object());
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

// What a request's callback saw while it ran.
struct Seen {
    // Keeps its default value, the id of no thread, until the callback runs; requestAnswers uses
    // that to tell whether a request reached the vendor.
    std::thread::id thread;
    QJsonObject request;
    // Another thread could go through the API meanwhile: the callback runs without its locks.
    bool apiFree = false;
    // The threads that tried, joined once the callback has returned: one that waits for a lock
    // the callback's caller holds would wait for the callback.
    std::vector<std::thread> probes;
};

// A host with "Fake" registered as a plug-in registers a vendor, and its request "Echo", which
// answers with what it was given.
class FakeVendor : public support::HostSession {
public:
    // The base class has started the host by the time this body runs, and the members below, echo
    // with its pointer to seen included, are initialised too. Failures are only stored, since a
    // constructor cannot end a test case; ready() reports them.
    FakeVendor() {
        vendor = registerVendor("Fake");
        echoRegistered = registerRequest(vendor, "Echo", &echo);
    }
    // Joining here, before the base class takes the host down, keeps a late probe from calling
    // into a host that is gone. A std::thread destroyed while still joinable would also end the
    // process.
    ~FakeVendor() override {
        for (std::thread& probe : seen.probes)
            probe.join();
    }

    void* vendor = nullptr;
    bool echoRegistered = false;
    Seen seen;
    const RequestCallback echo{answerEcho, &seen};

    // To be checked first in each case that uses this class: a null vendor makes the later calls
    // fail for reasons that have nothing to do with what is tested.
    bool ready() const { return started() && vendor && echoRegistered; }

private:
    // Writes to Seen without a lock, on the thread that made the request. Tests may read it once
    // that call has returned or its thread has been joined.
    static void answerEcho(obs_data_t* request, obs_data_t* response, void* data) {
        auto* seen = static_cast<Seen*>(data);
        seen->thread = std::this_thread::get_id();
        seen->request = QJsonDocument::fromJson(obs_data_get_json(request)).object();
        // The promise moves into the probe thread, so the probe can still fulfil it after this
        // function has stopped waiting and returned. The future shares its state, not this stack
        // frame.
        std::promise<bool> answered;
        std::future<bool> meanwhile = answered.get_future();
        // The probe asks for a vendor that does not exist: the request goes through the API's
        // lookup and is answered with ResourceNotFound, but never comes back into this callback,
        // which would start probes without end.
        seen->probes.emplace_back([answered = std::move(answered)]() mutable {
            answered.set_value(
                host::callRequest("CallVendorRequest",
                                  R"({"vendorName": "Nobody", "requestType": "Echo"})")
                    .answered);
        });
        // get() is reached only when the result is ready, as it would otherwise block without
        // limit. If the probe is stuck behind a lock, this gives up after five seconds, stores
        // false and returns, which lets the probe go on.
        seen->apiFree =
            meanwhile.wait_for(generous) == std::future_status::ready && meanwhile.get();
        obs_data_set_string(response, "answer", "echo");
        obs_data_set_obj(response, "echoed", request);
    }
};

// Lives on the user-interface thread, where a call queued to it runs once that thread runs its
// event loop. Queued by name, the call is the toolkit's to make and hand over, under its own locks,
// which ThreadSanitizer cannot see (tools/tsan.supp).
class UiThread : public QObject {
    Q_OBJECT

public:
    // Can be fulfilled once only, so each object serves a single call of reach(); a second one
    // would throw.
    std::promise<void> reached;

public slots:
    void reach() { reached.set_value(); }
};

} // namespace

// Each case builds its own session as a local variable, so vendors, requests and recorded events
// do not carry over from one case or data row to the next.
class TestWebSocket : public QObject {
    Q_OBJECT

private slots:
    void procedureHandlers();

    void vendorRegistration_data();
    void vendorRegistration();
    void requestRegistration_data();
    void requestRegistration();
    void requestAnswers_data();
    void requestAnswers();
    void vendorRequestRunsOnTheCallersThread();
    void clientRequestLetsTheCallersThreadAnswer();
    void unregisteredRequestIsGone();
    void eventsAreRecordedAsEmitted();
    void vendorsGoWithTheModules();
    void handlesFromAnEarlierRunAreRefused();
    void noApiWithoutThePlugin();
};

void TestWebSocket::procedureHandlers() {
    support::HostSession session;
    QVERIFY(session.started());
    // The callbacks are static functions, as the C interface takes plain function pointers; the
    // object they write to arrives through data.
    struct Calls {
        static void first(void* data, calldata_t* cd) {
            static_cast<Calls*>(data)->firstGot = calldata_int(cd, "x");
        }
        static void second(void* data, calldata_t*) {
            static_cast<Calls*>(data)->secondCalled = true;
        }
        long long firstGot = 0;
        bool secondCalled = false;
    } calls;

    proc_handler_t* handler = proc_handler_create();
    // The handler takes the procedure's name from the declaration text, here "twice", and calls
    // use that bare name.
    proc_handler_add(handler, "void twice(in int x)", Calls::first, &calls);
    // The first procedure of a name stays; a declaration that names none adds nothing.
    proc_handler_add(handler, "bool  twice (out bool y)", Calls::second, &calls);
    proc_handler_add(handler, "no_parentheses", Calls::second, &calls);
    QVERIFY(host::log().contains(
        QStringLiteral("error: Function declaration invalid: no_parentheses")));

    calldata_t cd = {};
    calldata_set_int(&cd, "x", 7);
    QVERIFY(proc_handler_call(handler, "twice", &cd));
    QCOMPARE(calls.firstGot, 7LL);
    QVERIFY(!proc_handler_call(handler, "no_parentheses", &cd));
    QVERIFY(!proc_handler_call(handler, "missing", &cd));
    // Checked after all three calls, so it covers both the second "twice" and the declaration
    // without parentheses: neither may have led to the second function.
    QVERIFY(!calls.secondCalled);
    calldata_free(&cd);
    proc_handler_destroy(handler);
}

// QByteArray("") is empty but not null, while QByteArray() is null. The test turns only the null
// one into a missing name.
void TestWebSocket::vendorRegistration_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("registered");
    QTest::newRow("new") << QByteArray("Other") << true;
    QTest::newRow("taken") << QByteArray("Fake") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("none") << QByteArray() << false;
}

void TestWebSocket::vendorRegistration() {
    QFETCH(QByteArray, name);
    QFETCH(bool, registered);
    FakeVendor session;
    QVERIFY(session.ready());

    calldata_t cd = {};
    QVERIFY(callApi("get_api_version", &cd));
    QCOMPARE(calldata_int(&cd, "version"), 2LL);
    calldata_free(&cd);

    // The null check is needed because constData() of a null QByteArray still points to an empty
    // string, which would make the row "none" a repeat of "empty".
    QCOMPARE(registerVendor(name.isNull() ? nullptr : name.constData()) != nullptr, registered);
    // A refused name leaves the vendor that has it as it was.
    QCOMPARE(host::callRequest("CallVendorRequest", vendorRequest("Echo")).status,
             RequestStatus::Success);
}

// Each refused row departs from "new" in a single respect, so a refusal can be put down to that
// one argument.
void TestWebSocket::requestRegistration_data() {
    QTest::addColumn<bool>("withVendor");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("callback"); // "silent", "without function" or "none"
    QTest::addColumn<bool>("registered");
    QTest::newRow("new") << true << QByteArray("Other") << QByteArray("silent") << true;
    QTest::newRow("taken") << true << QByteArray("Echo") << QByteArray("silent") << false;
    QTest::newRow("empty type") << true << QByteArray("") << QByteArray("silent") << false;
    QTest::newRow("no callback") << true << QByteArray("Other") << QByteArray("none") << false;
    QTest::newRow("no function") << true << QByteArray("Other") << QByteArray("without function")
                                 << false;
    QTest::newRow("no vendor") << false << QByteArray("Other") << QByteArray("silent") << false;
}

void TestWebSocket::requestRegistration() {
    QFETCH(bool, withVendor);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, callback);
    QFETCH(bool, registered);
    FakeVendor session;
    QVERIFY(session.ready());

    // A lambda without captures converts to the plain function pointer the struct holds. It leaves
    // the response untouched, which sets it apart from Echo's callback.
    const RequestCallback silent{[](obs_data_t*, obs_data_t*, void*) {}, nullptr};
    const RequestCallback withoutFunction{nullptr, nullptr};
    // Any other text, in practice "none", gives a null pointer in place of the struct.
    const RequestCallback* given = callback == "silent"             ? &silent
                                   : callback == "without function" ? &withoutFunction
                                                                    : nullptr;
    QCOMPARE(registerRequest(withVendor ? session.vendor : nullptr, type.constData(), given),
             registered);
    // Every row asks for "Other", whichever type it tried to register. It is found only after the
    // row "new"; after "taken", for one, the vendor still has nothing but Echo.
    QCOMPARE(host::callRequest("CallVendorRequest", vendorRequest("Other")).status,
             registered ? RequestStatus::Success : RequestStatus::ResourceNotFound);
    // A refused registration leaves the one before it as it was.
    const host::RequestReply echo = host::callRequest("CallVendorRequest", vendorRequest("Echo"));
    // Had the silent callback replaced Echo in the row "taken", the request would still succeed,
    // but "answer" would be missing and read as an empty string.
    QCOMPARE(echo.responseData["responseData"]["answer"].toString(), QStringLiteral("echo"));
}

void TestWebSocket::requestAnswers_data() {
    QTest::addColumn<QByteArray>("requestType"); // null: none given
    QTest::addColumn<QByteArray>("requestData"); // null: none given
    QTest::addColumn<RequestStatus>("status");

    // A null pointer becomes a null QByteArray, so the test can later tell an argument that was
    // not given from one given as "".
    const auto row = [](const char* name, const char* type, const char* data,
                        RequestStatus status) {
        QTest::newRow(name) << QByteArray(type) << QByteArray(data) << status;
    };
    row("vendor request", "CallVendorRequest",
        R"({"vendorName": "Fake", "requestType": "Echo", "requestData": {"track": 3}})",
        RequestStatus::Success);
    row("vendor request without data", "CallVendorRequest",
        R"({"vendorName": "Fake", "requestType": "Echo"})", RequestStatus::Success);
    row("version", "GetVersion", nullptr, RequestStatus::Success);
    row("no data", "CallVendorRequest", nullptr, RequestStatus::MissingRequestData);
    row("data not JSON", "CallVendorRequest", "{", RequestStatus::InvalidRequestFieldType);
    row("data an array", "CallVendorRequest", "[]", RequestStatus::InvalidRequestFieldType);
    row("no vendor name", "CallVendorRequest", R"({"requestType": "Echo"})",
        RequestStatus::MissingRequestField);
    row("vendor name a number", "CallVendorRequest", R"({"vendorName": 5, "requestType": "Echo"})",
        RequestStatus::InvalidRequestFieldType);
    row("empty vendor name", "CallVendorRequest", R"({"vendorName": "", "requestType": "Echo"})",
        RequestStatus::RequestFieldEmpty);
    row("no vendor's request type", "CallVendorRequest", R"({"vendorName": "Fake"})",
        RequestStatus::MissingRequestField);
    row("vendor's data not an object", "CallVendorRequest",
        R"({"vendorName": "Fake", "requestType": "Echo", "requestData": [{"a": 1}]})",
        RequestStatus::InvalidRequestFieldType);
    // The vendor's data may be left out, as a row above shows, but if it is given it has to be an
    // object with something in it.
    row("vendor's data empty", "CallVendorRequest",
        R"({"vendorName": "Fake", "requestType": "Echo", "requestData": {}})",
        RequestStatus::RequestFieldEmpty);
    row("unknown vendor", "CallVendorRequest", R"({"vendorName": "Nobody", "requestType": "Echo"})",
        RequestStatus::ResourceNotFound);
    row("unknown vendor's request", "CallVendorRequest",
        R"({"vendorName": "Fake", "requestType": "Nope"})", RequestStatus::ResourceNotFound);
    // An empty type still gets an answer, with a status that names the problem. A null type, in
    // the last row, gets no answer at all, so the status there stays at its zero value.
    row("empty request type", "", nullptr, RequestStatus::MissingRequestType);
    row("unknown request type", "Nope", nullptr, RequestStatus::UnknownRequestType);
    row("no request type", nullptr, nullptr, RequestStatus{});
}

void TestWebSocket::requestAnswers() {
    QFETCH(QByteArray, requestType);
    QFETCH(QByteArray, requestData);
    QFETCH(RequestStatus, status);
    FakeVendor session;
    QVERIFY(session.ready());

    // Counted once the session is ready, so that only the request's own allocations are compared.
    // Echo waits for its probe's request to be answered before it returns, which keeps that
    // request from being counted halfway.
    const long allocations = bnum_allocs();
    const host::RequestReply reply =
        host::callRequest(requestType.isNull() ? nullptr : requestType.constData(),
                          requestData.isNull() ? nullptr : requestData.constData());
    // Freed as the API's callers free what it hands them.
    QCOMPARE(bnum_allocs(), allocations);
    QCOMPARE(reply.answered, !requestType.isNull());
    QCOMPARE(reply.status, status);
    const bool success = status == RequestStatus::Success;
    // A comment explains a failure, so it is expected exactly when there was an answer and the
    // answer was not a success.
    QCOMPARE(reply.comment.isEmpty(), success || !reply.answered);
    QCOMPARE(reply.responseData.isEmpty(), !success);
    // Only a vendor request that passes every check reaches the vendor.
    QCOMPARE(session.seen.thread != std::thread::id(),
             success && requestType == "CallVendorRequest");
    if (requestType == "GetVersion")
        QCOMPARE(reply.responseData["obsVersion"].toString(),
                 QString::fromLatin1(obs_get_version_string()));
}

void TestWebSocket::vendorRequestRunsOnTheCallersThread() {
    FakeVendor session;
    QVERIFY(session.ready());

    // Mixes an integer, a fraction, a path with slashes and a space, and a nested object, so that
    // a value changed on its way to the vendor or back shows in the comparison.
    const char* data =
        R"({"track": 3, "path": "/music/a b.wav", "ratio": 0.5, "tags": {"x": "y"}})";
    host::RequestReply reply;
    std::thread::id client;
    std::thread thread([&] {
        client = std::this_thread::get_id();
        reply = host::callRequest("CallVendorRequest", vendorRequest("Echo", data));
    });
    // After the join, client, reply and the session's Seen can be read here without a lock.
    thread.join();

    QCOMPARE(session.seen.thread, client);
    QVERIFY(session.seen.apiFree);
    // Compared as parsed objects, so neither the order of the keys nor the spacing of the text
    // matters.
    const QJsonObject request = QJsonDocument::fromJson(data).object();
    QCOMPARE(session.seen.request, request);
    QCOMPARE(reply.status, RequestStatus::Success);
    // The vendor's own response sits one level down, under "responseData", beside the names that
    // the API adds.
    QCOMPARE(reply.responseData,
             (QJsonObject{{"vendorName", "Fake"},
                          {"requestType", "Echo"},
                          {"responseData", QJsonObject{{"answer", "echo"}, {"echoed", request}}}}));
}

// Would time out if the request ran on this thread, or if this thread just blocked for the reply:
// the queued call needs its event loop to run.
void TestWebSocket::clientRequestLetsTheCallersThreadAnswer() {
    FakeVendor session;
    QVERIFY(session.ready());
    // As a vendor that answers on the user-interface thread: it queues a call there and waits.
    struct Asked {
        // Created on the test's thread, and so living there, which is where the queued call will
        // run. It has to stand before reached, whose initialiser takes the future from it.
        UiThread ui;
        std::future<void> reached = ui.reached.get_future();
        std::thread::id thread;
        bool answered = false;
    } asked;
    const RequestCallback askUi{
        [](obs_data_t*, obs_data_t* response, void* data) {
            auto* asked = static_cast<Asked*>(data);
            asked->thread = std::this_thread::get_id();
            // Queued explicitly: the call is posted to the object's thread and returns at once,
            // leaving the wait below to show whether that thread gets round to it.
            QMetaObject::invokeMethod(&asked->ui, "reach", Qt::QueuedConnection);
            asked->answered = asked->reached.wait_for(generous) == std::future_status::ready;
            obs_data_set_bool(response, "answered", asked->answered);
        },
        &asked};
    QVERIFY(registerRequest(session.vendor, "AskUi", &askUi));

    const host::RequestReply reply = host::callVendorRequest("Fake", "AskUi");
    QCOMPARE(reply.status, RequestStatus::Success);
    // The callback has to be off this thread, which must stay free to run reach() while the
    // request is under way.
    QVERIFY(asked.thread != std::this_thread::get_id());
    QVERIFY(asked.answered);
    QCOMPARE(reply.responseData["responseData"].toObject(), QJsonObject({{"answered", true}}));
}

void TestWebSocket::unregisteredRequestIsGone() {
    FakeVendor session;
    QVERIFY(session.ready());

    QVERIFY(unregisterRequest(session.vendor, "Echo"));
    const host::RequestReply reply = host::callRequest("CallVendorRequest", vendorRequest("Echo"));
    QCOMPARE(reply.status, RequestStatus::ResourceNotFound);
    QCOMPARE(reply.comment, QStringLiteral("No request was found by that name."));
    // A second removal has nothing left to remove and is refused.
    QVERIFY(!unregisterRequest(session.vendor, "Echo"));

    // Removal frees the type for use again, whereas registering "Echo" while it is still there is
    // refused, as the row "taken" has it.
    QVERIFY(registerRequest(session.vendor, "Echo", &session.echo));
    QCOMPARE(host::callRequest("CallVendorRequest", vendorRequest("Echo")).status,
             RequestStatus::Success);
}

void TestWebSocket::eventsAreRecordedAsEmitted() {
    FakeVendor session;
    QVERIFY(session.ready());
    QVERIFY(host::vendorEvents().isEmpty());

    // The same object serves several events with its number changed in between, so an event that
    // kept a reference instead of the contents would show the wrong number.
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_int(data, "sequence", 1);
    QVERIFY(emitEvent(session.vendor, "TrackStarted", data));
    obs_data_set_int(data, "sequence", 2); // after the emit: not what was emitted
    // Events may come from any thread. The join fixes the order of the list, and the emit's result
    // is judged by the list below.
    std::thread emitter([&] { emitEvent(session.vendor, "QueueChanged", data); });
    emitter.join();
    QVERIFY(emitEvent(session.vendor, "PlaybackStopped", nullptr));
    QVERIFY(!emitEvent(session.vendor, "", data));

    // Four emits were made on this vendor, but the one with an empty type was refused and must
    // leave no entry.
    const QList<host::VendorEvent> events = host::vendorEvents();
    QCOMPARE(events.size(), 3);
    const QStringList types{"TrackStarted", "QueueChanged", "PlaybackStopped"};
    const QList<QJsonObject> eventData{QJsonObject{{"sequence", 1}}, QJsonObject{{"sequence", 2}},
                                       QJsonObject()};
    for (int i = 0; i < events.size(); ++i) {
        QCOMPARE(events[i].vendorName, QStringLiteral("Fake"));
        QCOMPARE(events[i].eventType, types[i]);
        QCOMPARE(events[i].eventData, eventData[i]);
    }
    host::clearVendorEvents();
    QVERIFY(host::vendorEvents().isEmpty());
}

void TestWebSocket::vendorsGoWithTheModules() {
    FakeVendor session;
    QVERIFY(session.ready());
    // A request in progress, held until the test lets it go.
    struct Held {
        // Atomic, as the client's thread sets it while the test's thread polls it.
        std::atomic<bool> entered{false};
        std::promise<void> release;
    } held;
    const RequestCallback hold{[](obs_data_t*, obs_data_t*, void* data) {
                                   auto* held = static_cast<Held*>(data);
                                   held->entered = true;
                                   // The result is ignored: the wait ends when the test fulfils
                                   // the promise, or after five seconds at the latest, so a unload
                                   // that waits for this callback ends too.
                                   held->release.get_future().wait_for(generous);
                               },
                               &held};
    QVERIFY(registerRequest(session.vendor, "Hold", &hold));
    std::thread client([] { host::callRequest("CallVendorRequest", vendorRequest("Hold")); });
    std::thread unloader;
    // Runs on an early return from a failed check as well, and before the threads and the session
    // are destroyed. The release comes first, as both joins depend on the callback returning. The
    // unloader is joined only if it was started.
    const auto letGo = qScopeGuard([&] {
        held.release.set_value();
        client.join();
        if (unloader.joinable())
            unloader.join();
    });
    // The unload may start only once the callback is running; otherwise it could find nothing to
    // wait for and finish at once.
    QTRY_VERIFY(held.entered);

    // The modules' next load is a new run of the host, which knows no vendor yet; their code goes
    // only once no callback of theirs runs.
    std::atomic<bool> unloaded{false};
    // On a thread of its own, because the call is expected to block until the held callback
    // returns, and that is up to this thread.
    unloader = std::thread([&] {
        host::unloadModules();
        unloaded = true;
    });
    // "Fake" is refused as taken until the unload has dropped the old vendors, so the first
    // success shows that they are gone while the held request is still running.
    QVERIFY(QTest::qWaitFor([] { return registerVendor("Fake") != nullptr; }));
    // Expects the wait to run out: for 200 ms the unload must not return, since the callback is
    // still held.
    QVERIFY(!QTest::qWaitFor([&] { return unloaded.load(); }, 200));
    // What a module kept of its vendor leads to one that refuses it.
    QVERIFY(!registerRequest(session.vendor, "Late", &session.echo));
}

void TestWebSocket::handlesFromAnEarlierRunAreRefused() {
    // A module's statics can outlive a run of the host, as its library stays mapped.
    proc_handler_t* api;
    void* vendor;
    {
        FakeVendor earlier;
        QVERIFY(earlier.ready());
        api = host::webSocketApi();
        vendor = earlier.vendor;
    }
    {
        support::HostSession later;
        // The handler's address stays the same from run to run, which is why a pointer kept from
        // the earlier one can still be called below.
        QCOMPARE(host::webSocketApi(), api);
        const RequestCallback silent{[](obs_data_t*, obs_data_t*, void*) {}, nullptr};
        QVERIFY(!registerRequest(vendor, "Echo", &silent));
        // Null data is accepted from a current vendor, so the refusal here comes from the old
        // handle.
        QVERIFY(!emitEvent(vendor, "TrackStarted", nullptr));
        QVERIFY(host::vendorEvents().isEmpty());
        QVERIFY(registerVendor("Fake"));
    }
    host::Options withoutThePlugin;
    withoutThePlugin.webSocket = false;
    support::HostSession later(withoutThePlugin);
    calldata_t cd = {};
    calldata_set_string(&cd, "name", "Fake");
    // The procedure is still found, so the call itself returns true; the refusal is in "success".
    // callApi would merge the two into one false.
    QVERIFY(proc_handler_call(api, "vendor_register", &cd));
    QVERIFY(!calldata_bool(&cd, "success"));
    calldata_set_string(&cd, "request_type", "GetVersion");
    QVERIFY(proc_handler_call(api, "call_request", &cd));
    // A request gets no response object at all, rather than one with an error status.
    QVERIFY(!calldata_ptr(&cd, "response"));
    calldata_free(&cd);
}

void TestWebSocket::noApiWithoutThePlugin() {
    host::Options options;
    options.webSocket = false;
    support::HostSession session(options);
    QVERIFY(session.started());

    calldata_t cd = {};
    // Plug-ins get the API's handler by asking the host's global one for it. Without the plug-in
    // that procedure is not there, so the call itself fails, unlike calls through a handler kept
    // from before.
    QVERIFY(!proc_handler_call(obs_get_proc_handler(), "obs_websocket_api_get_ph", &cd));
    calldata_free(&cd);
    QVERIFY(!host::callRequest("GetVersion").answered);
}

// Supplies main() with an application object, which the event processing in the waits above relies
// on. The include after it brings in the generated code that the Q_OBJECT classes defined in this
// source need.
QTEST_MAIN(TestWebSocket)
#include "test_websocket.moc"
