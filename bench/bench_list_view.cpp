// The track list at the sizes users reach with whole music folders: choosing a source with a
// large queue, and one keystroke in the search field. Each case is reported beside a baseline
// measured in the same run, the bare cost of appending as many items to a list widget, so that
// the ratio shows what the dock adds and, across sizes, that nothing grows faster than the rows.
// The dock's 250 ms tick while the last track of a queue plays is reported beside the same tick
// with a queue of 100: it must not grow with the queue.
#include <benchmark/benchmark.h>
#include <dock_session.hpp>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const QList<int> queueSizes{10000, 100000};
const QList<int> tickQueueSizes{100, 100000};
// The stream the last track of a playing queue names: streams need no file on disk to play.
const QString playingStream = QStringLiteral("http://velvane-bench/stream");

// Paths of files that do not exist: every rebuild still asks the file system once per path,
// without the run depending on a hundred thousand files on disk.
QString trackPath(int i) {
    return QStringLiteral("/velvane-bench/album %1/track %2.mp3").arg(i / 100).arg(i);
}

double bareAddItemSeconds(int rows) {
    static QMap<int, double> measured;
    if (measured.contains(rows))
        return measured.value(rows);
    QStringList labels;
    for (int i = 0; i < rows; ++i)
        labels << QStringLiteral("track %1.mp3").arg(i);
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < 3; ++run) {
        QListWidget list;
        QElapsedTimer timer;
        timer.start();
        for (const QString& label : std::as_const(labels))
            list.addItem(new QListWidgetItem(label));
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    measured.insert(rows, best);
    return best;
}

enum class Queue { Idle, PlayingLast };

// A VLC source whose queue record holds rows tracks, so that binding it loads them as they are.
// A playing queue's last track is the current one, and the source already plays it.
obs_source_t* createQueuedSource(int rows, Queue queue = Queue::Idle) {
    QStringList paths;
    for (int i = 0; i < rows; ++i)
        paths << trackPath(i);
    const bool playing = queue == Queue::PlayingLast;
    if (playing)
        paths.last() = playingStream;
    obs_source_t* source = support::createVlcSource(QStringLiteral("%1 queue %2")
                                                        .arg(playing ? "playing" : "idle")
                                                        .arg(rows)
                                                        .toUtf8()
                                                        .constData(),
                                                    playing ? QStringList{playingStream} : paths);
    OBSDataAutoRelease record = obs_data_create();
    obs_data_set_int(record, "version", 1);
    OBSDataArrayAutoRelease tracks = obs_data_array_create();
    OBSDataArrayAutoRelease observed = obs_data_array_create();
    QByteArray id;
    for (int i = 0; i < rows; ++i) {
        const QByteArray path = paths[i].toUtf8();
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        OBSDataAutoRelease track = obs_data_create();
        obs_data_set_string(track, "value", path.constData());
        obs_data_set_string(track, "id", id.constData());
        obs_data_array_push_back(tracks, track);
        if (playing && i + 1 < rows)
            continue;
        OBSDataAutoRelease entry = obs_data_create();
        obs_data_set_string(entry, "value", path.constData());
        obs_data_array_push_back(observed, entry);
    }
    obs_data_set_array(record, "tracks", tracks);
    obs_data_set_array(record, "observed", observed);
    if (playing) {
        obs_data_set_string(record, "current", id.constData());
        obs_data_set_bool(record, "managed", true);
    }
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    obs_data_set_obj(privateSettings, "OBS-Velvane", record);
    return source;
}

struct Dock {
    QComboBox* selector = nullptr;
    QLineEdit* search = nullptr;
    QListWidget* list = nullptr;
    QLabel* clock = nullptr;
    QMap<int, QString> sourceOfSize;        // queue size -> source UUID
    QMap<int, QString> playingSourceOfSize; // the same, playing its last track

    void choose(const QString& uuid) { selector->setCurrentIndex(selector->findData(uuid)); }
};
Dock dock;

void reportAgainstBaseline(benchmark::State& state, double seconds, int rows) {
    const double perIteration = seconds / double(state.iterations());
    state.counters["rows"] = rows;
    state.counters["baseline_ms"] = bareAddItemSeconds(rows) * 1e3;
    state.counters["x_baseline"] = perIteration / bareAddItemSeconds(rows);
}

// Drops the queue record the dock keeps in the source, so that the next binding builds the queue
// from the playlist as it does for a source it has never seen.
void forgetQueue(const QString& uuid) {
    OBSSourceAutoRelease source = obs_get_source_by_uuid(uuid.toUtf8().constData());
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    obs_data_erase(privateSettings, "OBS-Velvane");
}

// Binding the source loads its queue (from its record, or built from its playlist), rebuilds the
// list and applies the (empty) filter.
void chooseSource(benchmark::State& state, bool fromPlaylist) {
    const int rows = int(state.range(0));
    const QString uuid = dock.sourceOfSize.value(rows);
    dock.search->clear();
    double total = 0;
    for (auto _ : state) {
        dock.choose(QString());
        if (fromPlaylist)
            forgetQueue(uuid);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        dock.choose(uuid);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        if (dock.list->count() != rows)
            state.SkipWithError("the queue did not load");
    }
    reportAgainstBaseline(state, total, rows);
}

// One keystroke that turns the search text before into after, on a bound source.
void filterKeystroke(benchmark::State& state, const QString& before, const QString& after) {
    const int rows = int(state.range(0));
    dock.search->clear();
    dock.choose(dock.sourceOfSize.value(rows));
    double total = 0;
    for (auto _ : state) {
        dock.search->setText(before);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        dock.search->setText(after);
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    dock.search->clear();
    reportAgainstBaseline(state, total, rows);
}

// Times every run of the dock's tick: the one repeating 250 ms timer in the process.
class TickTimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::vector<double> tickSeconds;

    bool notify(QObject* receiver, QEvent* event) override {
        const auto* timer =
            event->type() == QEvent::Timer ? qobject_cast<QTimer*>(receiver) : nullptr;
        if (!timer || timer->isSingleShot() || timer->interval() != 250)
            return QApplication::notify(receiver, event);
        QElapsedTimer elapsed;
        elapsed.start();
        const bool handled = QApplication::notify(receiver, event);
        tickSeconds.push_back(elapsed.nsecsElapsed() / 1e9);
        return handled;
    }
};

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Each iteration is one tick. Every fourth also refreshes the source list and compares the
// playlist, so the median stands for the plain tick that runs three times out of four.
void tickWhilePlaying(benchmark::State& state) {
    static QMap<int, double> medians;
    auto* app = static_cast<TickTimingApplication*>(QCoreApplication::instance());
    const int rows = int(state.range(0));
    dock.choose(dock.playingSourceOfSize.value(rows));
    app->tickSeconds.clear();
    for (auto _ : state) {
        const size_t before = app->tickSeconds.size();
        while (app->tickSeconds.size() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(app->tickSeconds.back());
    }
    if (!dock.clock->accessibleDescription().startsWith(
            support::localeText(QStringLiteral("StatusPlaying"))))
        state.SkipWithError("the queue's last track does not play");
    const double plain = median(app->tickSeconds);
    medians.insert(rows, plain);
    state.counters["rows"] = rows;
    state.counters["median_us"] = plain * 1e6;
    state.counters["x_queue_of_100"] = plain / medians.value(tickQueueSizes.first(), plain);
}

void registerPerSize(benchmark::internal::Benchmark* benchmark) {
    for (int rows : queueSizes)
        benchmark->Arg(rows);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TickTimingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    support::HostSession session;
    if (!session.started() || !session.loadVelvane()) {
        qCritical("the host or the module did not start");
        return 1;
    }
    std::vector<OBSSourceAutoRelease> sources;
    for (int rows : queueSizes) {
        sources.emplace_back(createQueuedSource(rows));
        dock.sourceOfSize.insert(rows, QString::fromUtf8(obs_source_get_uuid(sources.back())));
    }
    for (int rows : tickQueueSizes) {
        sources.emplace_back(createQueuedSource(rows, Queue::PlayingLast));
        dock.playingSourceOfSize.insert(rows,
                                        QString::fromUtf8(obs_source_get_uuid(sources.back())));
    }
    host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    dock.selector = session.find<QComboBox>(QStringLiteral("sourceSelector"));
    dock.search = session.find<QLineEdit>(QStringLiteral("search"));
    dock.list = session.find<QListWidget>(QStringLiteral("playlist"));
    dock.clock = session.find<QLabel>(QStringLiteral("playbackTime"));
    if (!dock.selector || !dock.search || !dock.list || !dock.clock) {
        qCritical("the dock's list widgets were not found");
        return 1;
    }

    registerPerSize(benchmark::RegisterBenchmark(
        "choose source", [](benchmark::State& state) { chooseSource(state, false); }));
    registerPerSize(benchmark::RegisterBenchmark(
        "choose new source", [](benchmark::State& state) { chooseSource(state, true); }));
    // Typing a digit that keeps part of the rows, a "#" that hides every row, and erasing it.
    const QList<QPair<QString, QString>> keystrokes{{QString(), QStringLiteral("7")},
                                                    {QString(), QStringLiteral("#")},
                                                    {QStringLiteral("#"), QString()}};
    for (const auto& [before, after] : keystrokes) {
        const QByteArray name = "filter \"" + before.toUtf8() + "\" -> \"" + after.toUtf8() + '"';
        registerPerSize(benchmark::RegisterBenchmark(
            name.constData(), [before = before, after = after](benchmark::State& state) {
                filterKeystroke(state, before, after);
            }));
    }
    auto* tick = benchmark::RegisterBenchmark("tick while playing", tickWhilePlaying);
    for (int rows : tickQueueSizes)
        tick->Arg(rows);
    tick->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(24);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    dock.choose(QString());
    sources.clear();
    return 0;
}
