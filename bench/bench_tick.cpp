// The dock's 250 ms tick in a collection of 200 VLC sources shown by 50 scenes of 20 items. Three
// ticks out of four only poll the bound source: while the last track of a queue plays, such a
// tick costs the same at every queue size as with a queue of 100. The fourth also lists the
// host's sources and scenes and compares the source's playlist with the one the dock saw; that
// work is measured beside the same enumeration through the host's calls alone.
//
// The end of a track in the same collection, with the end mode "next": from the source's ENDED to
// the next track handed to it, which takes the host's "media_ended", a stop answered by its
// "media_stopped", and the completion that updates the source. It is measured beside the same
// trip made with the host's calls and queued calls alone, on a source the dock does not drive.
//
// Ticks are the dock timer's own events, sent one at a time, so that each is timed alone and no
// tick runs unseen between them. The end of a track is timed with the event loop running, the
// dock's timers included, as the dock meets it in the host, and each track ends at another point
// of the tick's period.
#include "fixture.hpp"
#include "dock/timing.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>

#include <cstring>
#include <memory>

namespace {

using namespace bench;

constexpr int vlcSources = 200;
constexpr int scenes = 50;
constexpr int itemsPerScene = 20;
constexpr int smallQueue = 100;
const QString playingStream = QStringLiteral("http://velvane-bench/stream");

std::map<int, QString> playingOfSize; // the last track plays
std::map<int, QString> idleOfSize;    // nothing plays; the playlist is the whole queue
std::vector<OBSSceneAutoRelease> keptScenes;
OBSSourceAutoRelease probe; // renamed to see which tick refreshes the source list
std::vector<double> smallQueueTicks;

// Spots the dock's tick timer, the one repeating 250 ms timer of the process, by its first event.
class TimerSpotter : public QObject {
public:
    QTimer* found = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* timer = event->type() == QEvent::Timer ? qobject_cast<QTimer*>(watched) : nullptr;
        if (timer && !timer->isSingleShot() && timer->interval() == 250)
            found = timer;
        return false;
    }
};

QTimer* tickTimer() {
    static QTimer* timer = [] {
        TimerSpotter spotter;
        QCoreApplication::instance()->installEventFilter(&spotter);
        while (!spotter.found)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::instance()->removeEventFilter(&spotter);
        return spotter.found;
    }();
    return timer;
}

double tick() {
    QTimer* timer = tickTimer();
    QTimerEvent event(timer->timerId());
    return secondsOf([&] { QCoreApplication::sendEvent(timer, &event); });
}

// Ticks until the source list is refreshed, which a renamed source shows in the selector: the
// next tick is the first of a round of four.
bool alignToRound() {
    static int renames = 0;
    const QString name = QStringLiteral("probe %1").arg(++renames);
    obs_source_set_name(probe, name.toUtf8().constData());
    for (int ticks = 0; ticks < 4; ++ticks) {
        tick();
        if (dock().selector->findText(name, Qt::MatchEndsWith) >= 0)
            return true;
    }
    return false;
}

// Binds the source and waits for a round of ticks to begin; false when it does not.
bool bindForTicks(benchmark::State& state, const QString& uuid) {
    dock().bind(uuid);
    if (!alignToRound()) {
        state.SkipWithError("no tick refreshed the source list");
        return false;
    }
    return true;
}

void plainTick(benchmark::State& state, int tracks) {
    if (!bindForTicks(state, playingOfSize.at(tracks)))
        return;
    Measured measured;
    for (auto _ : state) {
        double seconds = 0;
        for (int plain = 0; plain < 3; ++plain) {
            const double one = tick();
            measured.addCost("tick without the once-a-second work", one);
            if (tracks == smallQueue)
                smallQueueTicks.push_back(one);
            seconds += one;
        }
        tick();
        state.SetIterationTime(seconds / 3);
    }
    if (!dock().clock->accessibleDescription().startsWith(
            support::localeText(QStringLiteral("StatusPlaying"))))
        state.SkipWithError("the queue's last track does not play");
    measured.setBaseline(median(smallQueueTicks));
    measured.report(state, tracks, 1.2);
}

bool isVlc(obs_source_t* source) {
    const char* type = obs_source_get_unversioned_id(source);
    return type && std::strcmp(type, "vlc_source") == 0;
}

// What the once-a-second work reads from the host: every VLC source's name and UUID, every
// scene's name and the VLC sources its items show, and the bound source's playlist, compared
// entry by entry with the one the dock saw.
void enumerateThroughHost(obs_source_t* bound, const std::vector<QByteArray>& observed) {
    obs_enum_sources(
        [](void*, obs_source_t* source) {
            if (!obs_source_removed(source) && isVlc(source)) {
                benchmark::DoNotOptimize(obs_source_get_name(source));
                benchmark::DoNotOptimize(obs_source_get_uuid(source));
            }
            return true;
        },
        nullptr);
    obs_enum_scenes(
        [](void*, obs_source_t* source) {
            benchmark::DoNotOptimize(obs_source_get_name(source));
            obs_scene_t* scene = obs_scene_from_source(source);
            obs_scene_enum_items(
                scene ? scene : obs_group_from_source(source),
                [](obs_scene_t*, obs_sceneitem_t* item, void*) {
                    obs_source_t* shown = obs_sceneitem_get_source(item);
                    if (isVlc(shown))
                        benchmark::DoNotOptimize(obs_source_get_uuid(shown));
                    return true;
                },
                nullptr);
            return true;
        },
        nullptr);
    OBSDataAutoRelease settings = obs_source_get_settings(bound);
    OBSDataArrayAutoRelease playlist = obs_data_get_array(settings, "playlist");
    const size_t count = obs_data_array_count(playlist);
    bool same = count == observed.size();
    for (size_t i = 0; same && i < count; ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(playlist, i);
        same = std::strcmp(obs_data_get_string(entry, "value"), observed[i].constData()) == 0;
    }
    benchmark::DoNotOptimize(same);
}

void onceASecond(benchmark::State& state, int tracks) {
    const QString uuid = idleOfSize.at(tracks);
    if (!bindForTicks(state, uuid))
        return;
    OBSSourceAutoRelease bound = sourceOf(uuid);
    std::vector<QByteArray> observed;
    for (const QString& path : support::playlistOf(bound))
        observed.push_back(path.toUtf8());

    Measured measured;
    std::vector<double> plainTicks;
    std::vector<double> fourthTicks;
    for (auto _ : state) {
        for (int plain = 0; plain < 3; ++plain)
            plainTicks.push_back(tick());
        fourthTicks.push_back(tick());
        measured.addBaseline(secondsOf([&] { enumerateThroughHost(bound, observed); }));
        state.SetIterationTime(fourthTicks.back());
    }
    // The fourth tick does the plain tick's work too.
    const double plain = median(plainTicks);
    for (double fourth : fourthTicks)
        measured.addCost("once-a-second work", fourth - plain);
    measured.report(state, tracks);
}

// The length of the library's files, which are no WAV files: the source's default.
constexpr qint64 libraryTrackMs = 60000;
constexpr int endLimitMs = 5000;

std::map<int, QString> endingOfSize; // plays the queue's tracks one after the other
QString plainRelaySource;            // the baseline's, which the dock does not drive

// Runs the event loop, the dock's timers and the host's answers included, until done() holds;
// false when it does not within endLimitMs.
template <class Done>
bool runUntil(Done done) {
    const QDeadlineTimer deadline(endLimitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

QString firstEntry(obs_source_t* source) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    OBSDataArrayAutoRelease playlist = obs_data_get_array(settings, "playlist");
    OBSDataAutoRelease entry = obs_data_array_item(playlist, 0);
    return QString::fromUtf8(obs_data_get_string(entry, "value"));
}

// Seconds from the source's ENDED, one millisecond before the end of its track, to its settings
// holding `next`; a negative number when they do not come to hold it.
double secondsToNext(obs_source_t* source, const QString& next) {
    obs_source_media_set_time(source, libraryTrackMs - 1);
    host::flushSignals(); // the seek is carried out on the host's thread
    QElapsedTimer timer;
    timer.start();
    host::advanceMedia(1);
    if (!runUntil([&] { return firstEntry(source) == next; }))
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// The trip the dock cannot avoid, with the host's calls alone: "media_ended" carried from the
// host's thread to this one, the stop that a switch asks before it hands the source a playlist,
// its "media_stopped" carried back the same way, and the next track's one-entry settings.
class PlainRelay {
public:
    void connect(obs_source_t* watched) {
        source = OBSGetWeakRef(watched);
        signal_handler_t* handler = obs_source_get_signal_handler(watched);
        ended.Connect(handler, "media_ended", &PlainRelay::onEnded, this);
        stopped.Connect(handler, "media_stopped", &PlainRelay::onStopped, this);
    }
    void handNext(const QString& path) { next = path.toUtf8(); }

private:
    static void onEnded(void* data, calldata_t*) {
        auto* self = static_cast<PlainRelay*>(data);
        QMetaObject::invokeMethod(
            &self->context,
            [self] {
                if (OBSSourceAutoRelease held = obs_weak_source_get_source(self->source))
                    obs_source_media_stop(held);
            },
            Qt::QueuedConnection);
    }
    static void onStopped(void* data, calldata_t*) {
        auto* self = static_cast<PlainRelay*>(data);
        QMetaObject::invokeMethod(
            &self->context,
            [self] {
                OBSSourceAutoRelease held = obs_weak_source_get_source(self->source);
                if (!held)
                    return;
                OBSDataAutoRelease settings = obs_data_create();
                OBSDataArrayAutoRelease playlist = obs_data_array_create();
                OBSDataAutoRelease entry = obs_data_create();
                obs_data_set_string(entry, "value", self->next.constData());
                obs_data_array_push_back(playlist, entry);
                obs_data_set_array(settings, "playlist", playlist);
                obs_data_set_bool(settings, "loop", false);
                obs_data_set_bool(settings, "shuffle", false);
                obs_data_set_string(settings, "playback_behavior", "always_play");
                obs_source_update(held, settings);
            },
            Qt::QueuedConnection);
    }

    QObject context; // on this thread, where the queued calls run
    OBSWeakSource source;
    QByteArray next; // written on this thread between trips only
    OBSSignal ended;
    OBSSignal stopped;
};
std::unique_ptr<PlainRelay> plainRelay; // made once the application is

// Waits until a tick has read the dock's track playing past the arming delay, as the dock needs
// before it counts an ENDED; false when none does. The clock, which only a tick writes, shows the
// track at its start once a tick after the switch has come, and a second in once the next one
// has, a tick's length later.
bool armedByTick() {
    const QString atStart = support::clockDescription(
        QStringLiteral("StatusPlaying"), QStringLiteral("0:00"), QStringLiteral("1:00"));
    if (!runUntil([&] { return dock().clock->accessibleDescription() == atStart; }))
        return false;
    host::advanceMedia(1000);
    return runUntil([&] { return dock().clock->accessibleDescription() != atStart; });
}

// Waits this long with the event loop running, so that the tracks end at every point of the
// tick's period in turn.
bool runFor(qint64 ms) {
    QElapsedTimer timer;
    timer.start();
    return runUntil([&] { return timer.elapsed() >= ms; });
}

void endToNext(benchmark::State& state, int tracks) {
    const QString uuid = endingOfSize.at(tracks);
    dock().bind(uuid);
    dock().endMode->setCurrentIndex(1); // next
    OBSSourceAutoRelease source = sourceOf(uuid);
    // The media time that the other sizes moved on has taken its track on, or to its end: back
    // to its start, or play starts it again.
    if (obs_source_media_get_state(source) == OBS_MEDIA_STATE_PLAYING) {
        obs_source_media_set_time(source, 0);
        host::flushSignals();
    } else {
        dock().playPause->click();
    }
    OBSSourceAutoRelease plain = sourceOf(plainRelaySource);
    const QList<QString> paths = MediaLibrary::instance().tracks(tracks);
    const QList<QString> plainPaths{paths[0], paths[1]};
    Measured measured;
    int phase = 0;
    for (auto _ : state) {
        const qsizetype at = paths.indexOf(firstEntry(source));
        if (at < 0 || at + 1 >= paths.size() || !armedByTick()) {
            state.SkipWithError("the dock's track did not play to be armed");
            return;
        }
        phase = (phase + 37) % timing::tickMs;
        runFor(phase);
        const double cost = secondsToNext(source, paths[at + 1]);

        const QString plainNext = plainPaths[firstEntry(plain) == plainPaths[0] ? 1 : 0];
        plainRelay->handNext(plainNext);
        const double base = secondsToNext(plain, plainNext);
        if (cost < 0 || base < 0 || !runUntil([&] {
                return obs_source_media_get_state(plain) == OBS_MEDIA_STATE_PLAYING;
            })) {
            state.SkipWithError("the next track was not handed to the source");
            return;
        }
        measured.addCost("end of a track to the next handed", cost);
        measured.addBaseline(base);
        state.SetIterationTime(cost);
    }
    measured.report(state, tracks);
}

// A source that plays its one entry once, as the dock's switch leaves it.
QString addPlayingOnce(const QString& name, const QString& path) {
    const QString uuid = addVlcSource(name, {path});
    OBSSourceAutoRelease source = sourceOf(uuid);
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_bool(settings, "loop", false);
    obs_data_set_string(settings, "playback_behavior", "always_play");
    obs_source_update(source, settings);
    return uuid;
}

// Queues whose first track plays, and the baseline's source; their UUIDs.
QList<QString> addEndingQueues() {
    QList<QString> uuids;
    for (int tracks : trackCounts) {
        const Queue queue = libraryQueue(tracks);
        uuids.append(endingOfSize[tracks] = addPlayingOnce(
                         QStringLiteral("ending queue of %1").arg(tracks), queue.paths[0]));
        writeRecord(uuids.last(), queue, {queue.paths[0]}, queue.ids[0]);
    }
    uuids.append(plainRelaySource = addPlayingOnce(QStringLiteral("plain relay"),
                                                   MediaLibrary::instance().trackPath(0)));
    OBSSourceAutoRelease plain = sourceOf(plainRelaySource);
    plainRelay = std::make_unique<PlainRelay>();
    plainRelay->connect(plain);
    return uuids;
}

// A queue of tracks from the library with a record that restores it: playing its last track, a
// stream, or idle with the whole queue as the source's playlist.
QString addQueue(int tracks, bool playing) {
    Queue queue = libraryQueue(tracks);
    if (playing)
        queue.paths.last() = playingStream;
    const QList<QString> playlist = playing ? QList<QString>{playingStream} : queue.paths;
    const QString uuid = addVlcSource(
        QStringLiteral("%1 queue of %2").arg(playing ? "playing" : "idle").arg(tracks), playlist);
    writeRecord(uuid, queue, playlist, playing ? queue.ids.last() : QString());
    // As the dock leaves a source it plays: its one entry set to play always.
    if (playing && !support::playsItsOwnPlaylist(OBSSourceAutoRelease(sourceOf(uuid))))
        qFatal("the stream of %s does not play", qPrintable(uuid));
    return uuid;
}

void addCollection() {
    QList<QString> uuids;
    for (int tracks : QList<int>{smallQueue} + trackCounts)
        uuids.append(playingOfSize[tracks] = addQueue(tracks, true));
    for (int tracks : trackCounts)
        uuids.append(idleOfSize[tracks] = addQueue(tracks, false));
    uuids.append(addEndingQueues());
    probe = support::createVlcSource("probe 0", {playingStream});
    uuids.append(support::uuidOf(probe));
    while (uuids.size() < vlcSources)
        uuids.append(addVlcSource(QStringLiteral("source %1").arg(uuids.size()), {playingStream}));

    // Each source shows in five scenes.
    for (int s = 0; s < scenes; ++s) {
        keptScenes.emplace_back(obs_scene_create(("scene " + QByteArray::number(s)).constData()));
        for (int item = 0; item < itemsPerScene; ++item) {
            OBSSourceAutoRelease source = sourceOf(uuids[(s * itemsPerScene + item) % vlcSources]);
            obs_scene_add(keptScenes.back(), source);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return bench::run(
        argc, argv,
        [] {
            addCollection();
            const auto iterations = [](int) { return 100; };
            registerPerSize("tick without the once-a-second work", "the same tick, queue of 100",
                            QList<int>{smallQueue} + trackCounts, iterations, plainTick);
            registerPerSize("once-a-second work",
                            "the same sources, scenes and playlist through host calls", trackCounts,
                            iterations, onceASecond);
            registerPerSize(
                "end of a track to the next handed",
                "the same signals carried, stop asked, settings handed", trackCounts,
                [](int) { return 20; }, endToNext);
        },
        [] {
            plainRelay.reset();
            keptScenes.clear();
            probe = nullptr;
        });
}
