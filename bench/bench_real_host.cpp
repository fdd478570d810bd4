// The end of a track to the start of the next, with the end mode "Play next", in the host's real
// program: from the bound VLC source's "media_ended" to its "media_started" for the next track,
// as the host's WebSocket reports them (MediaInputPlaybackEnded, MediaInputPlaybackStarted), each
// timed as it comes in. Beside it, in turns within the same iterations, the same trip on a VLC
// source the dock does not drive: its own playlist of two tones, the end of the first to the
// start of the second, which libVLC's list player makes with no call from anyone.
//
//   VELVANE_REAL_HOST_MODULE=build-real-host/obs-velvane-test-host.so bench_real_host [options]
//
// It writes its fixture (twelve tones of about 4 s for the dock's queue, two of 2 s for the
// other source, a collection whose scene on air shows the dock's source, and a config folder that
// chooses it), then becomes tools/real-host session -- <itself>. There a first start lets the dock
// take the playlist as its queue and save its record; the record is then given "Play next" with
// no current track, and the host is started for the benchmark. Each repetition presses Next once
// and follows the queue to its end: an iteration is one of its eleven ends. While a track of the
// queue plays, the other source (in a scene off air) plays its first tone into its second and is
// stopped, well before the dock's track ends, so that the two trips never overlap.
//
// The tracks are told apart by the duration the source reports: their lengths differ by 37 ms.
// An end after which the source raises "media_started" twice is counted ("doubled:<row>"), and
// the later start timed: the one after which the source plays on.
// The source's settings are never asked for: the WebSocket reads them on its own thread while the
// host replaces them as the dock hands the source the next track. Every wait is bounded, so a
// host that freezes fails the repetition instead of hanging it. Without VELVANE_REAL_HOST_MODULE
// it skips; with it, a missing piece fails it.
#include "measured.hpp"
#include "real_host_client.hpp"
#include "real_host_fixture.hpp"
#include "real_host_process.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using realhost::answerBoundMs;
using realhost::exitBoundMs;
using realhost::startBoundMs;

using Clock = std::chrono::steady_clock;

const QString queueSource = QStringLiteral("Music");
const QString plainSource = QStringLiteral("Plain");
const QString collectionName = QStringLiteral("Velvane");
constexpr int queueTracks = 12;
constexpr int transitions = queueTracks - 1;
// About 4 s, each 37 ms longer than the one before, so that the ends fall at every point of the
// host's video tick and of the dock's; libVLC reports a track's end about a second before its
// last samples are due, which leaves the other source's trip two seconds in the middle.
constexpr int firstTrackMs = 4000;
constexpr int trackStepMs = 37;
int trackMs(int index) {
    return firstTrackMs + trackStepMs * index;
}
constexpr int plainTrackMs = 2000;
// The other source starts this long after the dock's track, out of the way of its switch.
constexpr int plainDelayMs = 250;

// obs-websocket's subscription to the events of media inputs.
constexpr int mediaInputEvents = 1 << 8;
// A start or the end of a track, with room for a slow machine.
constexpr int startedBoundMs = 3000;
constexpr int endedBoundMs = firstTrackMs + trackStepMs * transitions + 3000;

constexpr char rowName[] = "end of a track to the next started, in the host's real program";
constexpr char baselineLabel[] = "a source's own playlist, the end of one tone to the next";

QString fixtureFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench_real_host_fixture");
}

bool writeFixture() {
    const QString folder = fixtureFolder();
    if (!realhost::makeFixtureFolder(folder))
        return false;
    QStringList queue;
    for (int i = 0; i < queueTracks; ++i) {
        queue << folder + QStringLiteral("/track%1.wav").arg(i + 1);
        if (!realhost::writeTone(queue.last(), 220.0 + 55.0 * i, trackMs(i)))
            return false;
    }
    const QStringList plainTones{folder + QStringLiteral("/plain1.wav"),
                                 folder + QStringLiteral("/plain2.wav")};
    for (int i = 0; i < plainTones.size(); ++i) {
        if (!realhost::writeTone(plainTones.at(i), 330.0 + 110.0 * i, plainTrackMs))
            return false;
    }
    // Played only when asked, and through its list once, as the dock's source plays its one entry.
    QJsonObject plain = realhost::vlcSource(plainSource, plainTones);
    QJsonObject plainSettings = plain.value("settings").toObject();
    plainSettings.insert("loop", false);
    plain.insert("settings", plainSettings);
    // The other source in a scene off air, which the host keeps as it keeps every used source.
    const auto item = [](const QString& name) {
        return QJsonObject{{"name", name}, {"id", 1}, {"visible", true}};
    };
    const QJsonArray scenes{realhost::sceneShowing(QStringLiteral("Scene"), {item(queueSource)}),
                            realhost::sceneShowing(QStringLiteral("Off air"), {item(plainSource)})};
    return realhost::writeJson(
               folder + QStringLiteral("/collection.json"),
               realhost::collection(collectionName, scenes,
                                    {realhost::vlcSource(queueSource, queue), plain})) &&
           realhost::writeJson(folder + QStringLiteral("/config/obs-velvane/settings.json"),
                               {{"sourceUuid", queueSource}});
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The media events of both sources as they come in, and waits for them.
class MediaEvents {
public:
    enum class Kind { Started, Ended };
    struct Event {
        QString input;
        Kind kind;
        Clock::time_point at;
    };

    void record(const QString& type, const QJsonObject& data, Clock::time_point at) {
        const Kind kind =
            type == QLatin1String("MediaInputPlaybackStarted") ? Kind::Started : Kind::Ended;
        if (kind == Kind::Ended && type != QLatin1String("MediaInputPlaybackEnded"))
            return;
        events.push_back({data.value("inputName").toString(), kind, at});
        loop.quit();
    }

    // Where the next event comes in.
    size_t end() const { return events.size(); }
    const Event& at(size_t index) const { return events.at(index); }

    // The first event of that input and kind from index on, waited for within boundMs; end()
    // when none came.
    size_t await(const QString& input, Kind kind, size_t from, int boundMs) {
        size_t found = from;
        const auto seen = [&] {
            for (; found < events.size(); ++found) {
                if (events[found].input == input && events[found].kind == kind)
                    return true;
            }
            return false;
        };
        return runUntil(seen, boundMs) ? found : events.size();
    }

    // Lets the events come in for that long.
    void pass(int ms) {
        runUntil([] { return false; }, ms);
    }

    // The starts of that input from index on.
    std::vector<size_t> starts(const QString& input, size_t from) const {
        std::vector<size_t> found;
        for (size_t i = from; i < events.size(); ++i) {
            if (events[i].input == input && events[i].kind == Kind::Started)
                found.push_back(i);
        }
        return found;
    }

private:
    bool runUntil(const std::function<bool()>& done, int boundMs) {
        const QDeadlineTimer deadline(boundMs);
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            bound.start(std::chrono::milliseconds(deadline.remainingTime()));
            loop.exec();
        }
        return true;
    }

    std::vector<Event> events;
    QEventLoop loop;
};

// The host, started and ended for the benchmark, and what it is asked over its WebSocket.
class Host {
public:
    Host() {
        client.onEvent([this](const QString& type, const QJsonObject& data, Clock::time_point at) {
            media.record(type, data, at);
        });
    }

    // The first start, at which the dock makes its record of the source's playlist; then that
    // record given "Play next" and no current track, and the host started for the benchmark.
    bool prepare() {
        if (!start(0))
            return false;
        quit();
        if (queueSaved() != queueTracks) {
            std::fprintf(stderr, "the host saved no record of the queue\n");
            return false;
        }
        return realhost::savePlayNextStopped(realhost::collectionFile(collectionName),
                                             queueSource) &&
               start(mediaInputEvents);
    }

    // How the host ended, when it did not end cleanly; empty when it did.
    QString quit() {
        client.close();
        const QString outcome = process.quit(exitBoundMs);
        return outcome == QLatin1String("exit 0") ? QString() : outcome;
    }

    bool ask(const QString& type, const QJsonObject& data) {
        if (client.request(type, data, answerBoundMs).value("ok").toBool())
            return true;
        error = client.lastError();
        return false;
    }

    bool press(const char* hotkey) {
        return ask(QStringLiteral("TriggerHotkeyByName"),
                   {{"hotkeyName", QStringLiteral("OBS-Velvane.") + QLatin1String(hotkey)}});
    }

    bool mediaAction(const QString& input, const char* action) {
        return ask(QStringLiteral("TriggerMediaInputAction"),
                   {{"inputName", input},
                    {"mediaAction",
                     QStringLiteral("OBS_WEBSOCKET_MEDIA_INPUT_ACTION_") + QLatin1String(action)}});
    }

    // The index of the queue's track that the source has open, by its duration; -1 when it
    // reports none of theirs.
    int trackOpen(const QString& input) {
        const QJsonObject status = client.request(QStringLiteral("GetMediaInputStatus"),
                                                  {{"inputName", input}}, answerBoundMs);
        const double duration = status.value("mediaDuration").toDouble(-1);
        const int index = int(std::lround((duration - firstTrackMs) / trackStepMs));
        if (index < 0 || index >= queueTracks ||
            std::abs(duration - trackMs(index)) > trackStepMs / 2.0)
            return -1;
        return index;
    }

    MediaEvents media;
    QString error;

private:
    bool start(int eventSubscriptions) {
        if (!process.start() ||
            !client.open(realhost::serverUrl(), startBoundMs, eventSubscriptions)) {
            error = QStringLiteral("the host did not start: %1 %2")
                        .arg(process.lastError(), client.lastError());
            return false;
        }
        // The WebSocket may listen before the dock is there.
        const QDeadlineTimer deadline(startBoundMs);
        while (!realhost::hostLog().contains(QLatin1String("dock registered"))) {
            if (deadline.hasExpired()) {
                error = QStringLiteral("the dock did not register");
                return false;
            }
            media.pass(100);
        }
        return true;
    }

    // The tracks in the queue's saved record.
    int queueSaved() const {
        const QJsonArray sources =
            realhost::readJson(realhost::collectionFile(collectionName)).value("sources").toArray();
        for (const QJsonValue& source : sources) {
            const QJsonObject object = source.toObject();
            if (object.value("name").toString() == queueSource)
                return int(object.value("private_settings")
                               .toObject()
                               .value("OBS-Velvane")
                               .toObject()
                               .value("tracks")
                               .toArray()
                               .size());
        }
        return 0;
    }

    RealHostProcess process;
    RealHostClient client;
};

Host* host = nullptr;

// The other source's trip: it plays its first tone into its second, and is stopped there. Seconds
// from the first's end to the second's start; negative when it does not come.
double plainTrip() {
    MediaEvents& media = host->media;
    const size_t from = media.end();
    if (!host->mediaAction(plainSource, "PLAY"))
        return -1;
    const size_t ended = media.await(plainSource, MediaEvents::Kind::Ended, from, endedBoundMs);
    const size_t started =
        media.await(plainSource, MediaEvents::Kind::Started, ended, startedBoundMs);
    if (started == media.end() || !host->mediaAction(plainSource, "STOP"))
        return -1;
    return secondsBetween(media.at(ended).at, media.at(started).at);
}

void endToNext(benchmark::State& state) {
    MediaEvents& media = host->media;
    const auto fail = [&](const QString& what) {
        state.SkipWithError(
            qPrintable(what + (host->error.isEmpty() ? QString() : ": ") + host->error));
    };
    // Next starts the queue's first track: in the first repetition over the source's own
    // playlist, which it plays from the host's start, and in the others from the queue's end.
    size_t started = media.end();
    if (!host->press("Next") || (started = media.await(queueSource, MediaEvents::Kind::Started,
                                                       started, startedBoundMs)) == media.end())
        return fail(QStringLiteral("Next started no track"));
    // Kept apart from the switch that started the track.
    media.pass(plainDelayMs);

    bench::Measured measured;
    int doubled = 0;
    int playing = 0;
    for (auto _ : state) {
        const double base = plainTrip();
        if (base < 0)
            return fail(QStringLiteral("the other source did not play into its second tone"));
        if (host->trackOpen(queueSource) != playing)
            return fail(QStringLiteral("the source does not play track %1").arg(playing + 1));

        const size_t ended =
            media.await(queueSource, MediaEvents::Kind::Ended, started, endedBoundMs);
        if (ended == media.end())
            return fail(QStringLiteral("track %1 did not end").arg(playing + 1));
        started = media.await(queueSource, MediaEvents::Kind::Started, ended, startedBoundMs);
        if (started == media.end())
            return fail(QStringLiteral("track %1 ended into no start").arg(playing + 1));
        ++playing;
        // A second "media_started" soon after the first is counted, and the last timed: the
        // start after which the source plays on.
        media.pass(plainDelayMs);
        const std::vector<size_t> starts = media.starts(queueSource, ended);
        if (starts.size() > 1)
            ++doubled;
        const double seconds = secondsBetween(media.at(ended).at, media.at(starts.back()).at);
        measured.addBaseline(base);
        measured.addCost(rowName, seconds);
        state.SetIterationTime(seconds);
    }
    if (host->trackOpen(queueSource) != playing)
        return fail(QStringLiteral("the source does not play track %1").arg(playing + 1));
    // The next repetition starts from the queue's end.
    if (media.await(queueSource, MediaEvents::Kind::Ended, started, endedBoundMs) == media.end())
        return fail(QStringLiteral("the queue's last track did not end"));
    measured.report(state, queueTracks);
    state.counters[std::string("doubled:") + rowName] = doubled;
    state.counters[std::string("ends:") + rowName] = transitions;
}

int runInSession(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    Host started;
    host = &started;
    if (!started.prepare()) {
        std::fprintf(stderr, "%s\n", qPrintable(started.error));
        return 1;
    }
    benchmark::RegisterBenchmark(rowName,
                                 [](benchmark::State& state) {
                                     state.SetLabel(baselineLabel);
                                     endToNext(state);
                                 })
        ->Iterations(transitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const QString outcome = started.quit();
    if (!outcome.isEmpty())
        std::fprintf(stderr, "the host ended with %s\n", qPrintable(outcome));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VELVANE_REAL_HOST_START"))
        return runInSession(argc, argv);
    if (qEnvironmentVariableIsEmpty("VELVANE_REAL_HOST_MODULE")) {
        std::printf("bench_real_host: skipped: no test module named in VELVANE_REAL_HOST_MODULE "
                    "(tools/bench --real-host builds one)\n");
        return 0;
    }
    if (!writeFixture()) {
        std::fprintf(stderr, "cannot write the fixture in %s\n", qPrintable(fixtureFolder()));
        return 1;
    }
    return realhost::becomeSession(fixtureFolder(), argc, argv);
}
