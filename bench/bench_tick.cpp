// The dock's 250 ms tick in a collection of 200 VLC sources shown by 50 scenes of 20 items. Three
// ticks out of four only poll the bound source: while the last track of a queue plays, such a
// tick costs the same at every queue size as with a queue of 100. The fourth also lists the
// host's sources and scenes and compares the source's playlist with the one the dock saw; that
// work is measured beside the same enumeration through the host's calls alone.
//
// Ticks are the dock timer's own events, sent one at a time, so that each is timed alone and no
// tick runs unseen between them.
#include "fixture.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QTimerEvent>

#include <cstring>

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
        },
        [] {
            keptScenes.clear();
            probe = nullptr;
        });
}
