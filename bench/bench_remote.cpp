// The remote control, as a client of the host's WebSocket reaches it: CallVendorRequest through
// the WebSocket plug-in's call_request, called on a thread of the benchmark's own, as the real
// server calls a request on a thread of its pool, while the user-interface thread runs its event
// loop, where the dock answers.
//
// GetQueue asks for a page of 100 tracks from the middle of the queue. Its baseline is the work it
// cannot avoid: the hop to the user-interface thread and back, and the same 100 entries' fields
// built into the host's settings objects there, as the plug-in takes a vendor's answer, and their
// JSON, as the plug-in hands it on.
//
// Next is timed from the request to the source's settings holding the next track. Its baseline is
// the same trip with the dock left out: the hop to the user-interface thread, the stop asked of
// the source there and the hop back with the answer, the source's "media_stopped" carried from the
// host's thread to the user-interface thread, and the next track's one-entry settings handed to
// the source, as the dock hands them, on a source the dock does not drive.
#include "fixture.hpp"
#include "rules/playlist_entry.hpp"
#include "rules/vlc_source.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace bench;

constexpr int pageLength = 100;
constexpr char getQueueRow[] = "remote GetQueue, a page of 100";
constexpr char nextRow[] = "remote Next, to the next track in the settings";
// Well past anything a trip takes; a trip that does not end by then fails the benchmark.
constexpr int tripLimitMs = 5000;

std::map<int, QString> queueOfSize; // plays the first track of its queue, driven by the dock
QString plainSource;                // the Next baseline's, which the dock does not drive

// A thread of the WebSocket plug-in's: it runs one call at a time, while the calling thread, the
// user-interface one, runs its event loop until the call has returned.
class PluginThread {
public:
    PluginThread()
        : thread([this] { serve(); }) {}
    ~PluginThread() {
        {
            const std::lock_guard held(lock);
            quitting = true;
        }
        changed.notify_all();
        thread.join();
    }

    // Seconds from handing call over to its return there with done() holding here; negative
    // when they do not within tripLimitMs.
    template <class Done>
    double time(std::function<void()> call, Done done) {
        QElapsedTimer timer;
        timer.start();
        {
            const std::lock_guard held(lock);
            job = std::move(call);
        }
        changed.notify_all();
        const QDeadlineTimer deadline(tripLimitMs);
        while (!returned() || !done()) {
            if (deadline.hasExpired())
                return -1;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return double(timer.nsecsElapsed()) / 1e9;
    }

private:
    bool returned() {
        const std::lock_guard held(lock);
        return !job;
    }
    void serve() {
        std::unique_lock held(lock);
        while (true) {
            changed.wait(held, [this] { return job || quitting; });
            if (quitting)
                return;
            held.unlock();
            job();
            held.lock();
            job = nullptr;
            // Wakes the event loop of the user-interface thread, which then looks again.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> job; // the call under way, until it has returned
    bool quitting = false;
    std::thread thread;
};

// The plug-in API's answer to call_request; its layout is the plug-in's.
struct RequestResponse {
    unsigned int statusCode;
    char* comment;
    char* responseData;
};

proc_handler_t* pluginHandler() {
    calldata_t call = {};
    proc_handler_call(obs_get_proc_handler(), "obs_websocket_api_get_ph", &call);
    auto* handler = static_cast<proc_handler_t*>(calldata_ptr(&call, "ph"));
    calldata_free(&call);
    return handler;
}

// CallVendorRequest of the dock's vendor through the plug-in, as a client's request reaches it:
// the JSON the plug-in answers with, empty where it gave none.
QByteArray callVendor(const char* requestType, const QJsonObject& requestData = {}) {
    static proc_handler_t* const handler = pluginHandler();
    // The plug-in turns down an empty requestData: a request without fields goes without it.
    QJsonObject fields{{"vendorName", "Velvane"}, {"requestType", requestType}};
    if (!requestData.isEmpty())
        fields.insert("requestData", requestData);
    const QByteArray request = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    calldata_t call = {};
    calldata_set_string(&call, "request_type", "CallVendorRequest");
    calldata_set_string(&call, "request_data", request.constData());
    proc_handler_call(handler, "call_request", &call);
    auto* response = static_cast<RequestResponse*>(calldata_ptr(&call, "response"));
    calldata_free(&call);
    if (!response)
        return {};
    QByteArray answer(response->responseData);
    bfree(response->comment);
    bfree(response->responseData);
    bfree(response);
    return answer;
}

// The vendor's answer carried out, read from the plug-in's JSON (outside any timing).
bool vendorAccepted(const QByteArray& json) {
    return QJsonDocument::fromJson(json)
        .object()
        .value("responseData")
        .toObject()
        .value("ok")
        .toBool();
}

// Runs work on the user-interface thread and waits here, on the plug-in's thread, until it has.
void onUserInterfaceThread(const std::function<void()>& work) {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            work();
            {
                const std::lock_guard held(lock);
                done = true;
            }
            changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock held(lock);
    changed.wait(held, [&] { return done; });
}

// One iteration's trips: the request's and its baseline's seconds (negative for a trip that did
// not end), and whether the request did what it asks.
struct Trips {
    double cost;
    double base;
    bool answered;
};

// The iteration's samples; false, with the benchmark failed, when a trip went wrong.
bool recorded(benchmark::State& state, Measured& measured, const char* row, const Trips& trips,
              const char* fault) {
    if (trips.cost < 0 || trips.base < 0 || !trips.answered) {
        state.SkipWithError(fault);
        return false;
    }
    measured.addCost(row, trips.cost);
    measured.addBaseline(trips.base);
    state.SetIterationTime(trips.cost);
    return true;
}

// The page the dock answers with, as the dock holds its tracks.
struct Page {
    qsizetype offset = 0;
    qsizetype total = 0;
    QString currentId;
    QList<QString> ids;
    QList<QString> paths;
    QList<qint64> sizes;
};

// The page's fields in the host's settings objects, as the plug-in takes a vendor's answer.
obs_data_t* pageData(const Page& page) {
    obs_data_t* data = obs_data_create();
    obs_data_set_bool(data, "ok", true);
    obs_data_set_int(data, "offset", page.offset);
    obs_data_set_int(data, "total", page.total);
    obs_data_set_string(data, "currentId", page.currentId.toUtf8().constData());
    OBSDataArrayAutoRelease tracks = obs_data_array_create();
    for (qsizetype i = 0; i < page.ids.size(); ++i) {
        OBSDataAutoRelease track = obs_data_create();
        obs_data_set_string(track, "id", page.ids[i].toUtf8().constData());
        obs_data_set_int(track, "position", page.offset + i + 1);
        obs_data_set_string(track, "label",
                            QFileInfo(page.paths[i]).fileName().toUtf8().constData());
        obs_data_set_string(track, "path", page.paths[i].toUtf8().constData());
        obs_data_set_int(track, "size", page.sizes[i]);
        obs_data_set_bool(track, "current", page.ids[i] == page.currentId);
        obs_data_array_push_back(tracks, track);
    }
    obs_data_set_array(data, "tracks", tracks);
    return data;
}

// The bare GetQueue: the answer built on the user-interface thread, and the plug-in's JSON of
// the reply around it here.
QByteArray plainGetQueue(const Page& page) {
    OBSDataAutoRelease answer;
    onUserInterfaceThread([&] { answer = pageData(page); });
    OBSDataAutoRelease reply = obs_data_create();
    obs_data_set_string(reply, "vendorName", "Velvane");
    obs_data_set_string(reply, "requestType", "GetQueue");
    obs_data_set_obj(reply, "responseData", answer);
    return obs_data_get_json(reply);
}

void getQueue(benchmark::State& state, int tracks) {
    const QString uuid = queueOfSize.at(tracks);
    dock().bind(uuid);
    const Page page = [&] {
        OBSSourceAutoRelease source = sourceOf(uuid);
        const QJsonObject record = support::recordOf(source);
        Page made{tracks / 2, tracks, record.value("current").toString(), {}, {}, {}};
        const QJsonArray all = record.value("tracks").toArray();
        for (qsizetype i = made.offset; i < made.offset + pageLength; ++i) {
            made.ids << all.at(i).toObject().value("id").toString();
            made.paths << all.at(i).toObject().value("value").toString();
            made.sizes << QFileInfo(made.paths.last()).size();
        }
        return made;
    }();
    const QJsonObject request{{"offset", page.offset}, {"limit", pageLength}};
    PluginThread plugin;
    Measured measured;
    for (auto _ : state) {
        QByteArray answer;
        const double cost =
            plugin.time([&] { answer = callVendor("GetQueue", request); }, [] { return true; });
        QByteArray plain;
        const double base = plugin.time([&] { plain = plainGetQueue(page); }, [] { return true; });
        const QJsonArray returned = QJsonDocument::fromJson(answer)
                                        .object()
                                        .value("responseData")
                                        .toObject()
                                        .value("tracks")
                                        .toArray();
        const bool answered =
            returned.size() == pageLength &&
            returned.first().toObject().value("id").toString() == page.ids.first();
        if (!recorded(state, measured, getQueueRow, {cost, base, answered},
                      "the dock did not answer with the page"))
            return;
    }
    measured.report(state, tracks);
}

QString firstEntry(obs_source_t* source) {
    return support::playlistOf(source).value(0);
}

// The settings the dock hands a source for one track.
obs_data_t* oneTrackSettings(const QString& path) {
    obs_data_t* settings = obs_data_create();
    OBSDataArrayAutoRelease playlist = pathArray({path});
    obs_data_set_array(settings, key::playlist, playlist);
    obs_data_set_bool(settings, key::loop, false);
    obs_data_set_bool(settings, key::shuffle, false);
    obs_data_set_string(settings, key::playbackBehavior, fixed::alwaysPlay);
    return settings;
}

// The Next baseline's source: stopped on the user-interface thread, and handed the next track
// there once its "media_stopped" has come from the host's thread.
class PlainSwitch {
public:
    explicit PlainSwitch(obs_source_t* switched)
        : source(switched) {
        stopped.Connect(obs_source_get_signal_handler(switched), "media_stopped",
                        &PlainSwitch::onStopped, this);
    }
    // On the plug-in's thread: the stop asked and answered, as a request would be.
    void start(const QString& path) {
        onUserInterfaceThread([&] {
            next = path;
            obs_source_media_stop(source);
        });
    }

private:
    static void onStopped(void* data, calldata_t*) {
        auto* self = static_cast<PlainSwitch*>(data);
        QMetaObject::invokeMethod(
            &self->context,
            [self] {
                if (self->next.isEmpty())
                    return;
                OBSDataAutoRelease settings = oneTrackSettings(self->next);
                obs_source_update(self->source, settings);
                self->next.clear();
            },
            Qt::QueuedConnection);
    }

    QObject context;      // on the user-interface thread; what it was handed goes with it
    obs_source_t* source; // kept by the fixture until the host stops
    QString next;         // on the user-interface thread: the track to hand once stopped
    OBSSignal stopped;
};
std::unique_ptr<PlainSwitch> plainSwitch; // made once the host is

// Runs the event loop until the source plays what it holds, as it does between two requests.
bool settlesPlaying(obs_source_t* source) {
    const QDeadlineTimer deadline(tripLimitMs);
    while (obs_source_media_get_state(source) != OBS_MEDIA_STATE_PLAYING) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

void next(benchmark::State& state, int tracks) {
    const QString uuid = queueOfSize.at(tracks);
    dock().bind(uuid);
    OBSSourceAutoRelease source = sourceOf(uuid);
    OBSSourceAutoRelease plain = sourceOf(plainSource);
    const QList<QString> paths = MediaLibrary::instance().tracks(tracks);
    PluginThread plugin;
    Measured measured;
    for (auto _ : state) {
        const qsizetype at = paths.indexOf(firstEntry(source));
        if (at < 0 || !settlesPlaying(source) || !settlesPlaying(plain)) {
            state.SkipWithError("the source does not play a track of its queue");
            return;
        }
        const QString expected = paths[(at + 1) % paths.size()];
        QByteArray answer;
        const double cost = plugin.time([&] { answer = callVendor("Next"); },
                                        [&] { return firstEntry(source) == expected; });

        const QString plainNext = paths[firstEntry(plain) == paths[0] ? 1 : 0];
        const double base = plugin.time([&] { plainSwitch->start(plainNext); },
                                        [&] { return firstEntry(plain) == plainNext; });
        if (!recorded(state, measured, nextRow, {cost, base, vendorAccepted(answer)},
                      "the next track was not handed to the source"))
            return;
    }
    measured.report(state, tracks);
}

// A source that plays the first track of its queue, which the dock drives.
QString addQueue(int tracks) {
    const Queue queue = libraryQueue(tracks);
    const QString uuid =
        addVlcSource(QStringLiteral("remote queue of %1").arg(tracks), {queue.paths[0]});
    OBSSourceAutoRelease source = sourceOf(uuid);
    OBSDataAutoRelease settings = oneTrackSettings(queue.paths[0]);
    obs_source_update(source, settings);
    writeRecord(uuid, queue, {queue.paths[0]}, queue.ids[0]);
    return uuid;
}

} // namespace

int main(int argc, char** argv) {
    return bench::run(
        argc, argv,
        [] {
            for (int tracks : trackCounts)
                queueOfSize[tracks] = addQueue(tracks);
            const QString first = MediaLibrary::instance().trackPath(0);
            plainSource = addVlcSource(QStringLiteral("plain switch"), {first});
            OBSSourceAutoRelease plain = sourceOf(plainSource);
            OBSDataAutoRelease settings = oneTrackSettings(first);
            obs_source_update(plain, settings);
            plainSwitch = std::make_unique<PlainSwitch>(plain);
            registerPerSize(
                getQueueRow,
                "the hop and back, the same 100 entries into settings objects and JSON",
                trackCounts, [](int) { return 200; }, getQueue);
            registerPerSize(
                nextRow, "the same stop and update asked of a source, with the same hops and waits",
                trackCounts, [](int) { return 100; }, next);
        },
        [] { plainSwitch.reset(); });
}
