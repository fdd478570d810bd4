// The track list at the sizes users reach with whole music folders: choosing a source with a
// large queue, and one keystroke in the search field. Each case is reported beside a baseline
// measured in the same run, the bare cost of appending as many items to a list widget, so that
// the ratio shows what the dock adds and, across sizes, that nothing grows faster than the rows.
#include <benchmark/benchmark.h>
#include <host_session.hpp>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

const QList<int> queueSizes{10000, 100000};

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

// A VLC source whose queue record holds rows tracks, so that binding it loads them as they are.
obs_source_t* createQueuedSource(int rows) {
    QStringList paths;
    for (int i = 0; i < rows; ++i)
        paths << trackPath(i);
    obs_source_t* source =
        support::createVlcSource(QStringLiteral("queue %1").arg(rows).toUtf8().constData(), paths);
    OBSDataAutoRelease record = obs_data_create();
    obs_data_set_int(record, "version", 1);
    OBSDataArrayAutoRelease tracks = obs_data_array_create();
    OBSDataArrayAutoRelease observed = obs_data_array_create();
    for (int i = 0; i < rows; ++i) {
        const QByteArray path = paths[i].toUtf8();
        OBSDataAutoRelease track = obs_data_create();
        obs_data_set_string(track, "value", path.constData());
        obs_data_set_string(
            track, "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8().constData());
        obs_data_array_push_back(tracks, track);
        OBSDataAutoRelease entry = obs_data_create();
        obs_data_set_string(entry, "value", path.constData());
        obs_data_array_push_back(observed, entry);
    }
    obs_data_set_array(record, "tracks", tracks);
    obs_data_set_array(record, "observed", observed);
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    obs_data_set_obj(privateSettings, "OBS-Velvane", record);
    return source;
}

struct Dock {
    QComboBox* selector = nullptr;
    QLineEdit* search = nullptr;
    QListWidget* list = nullptr;
    QMap<int, QString> sourceOfSize; // queue size -> source UUID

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

void registerPerSize(benchmark::internal::Benchmark* benchmark) {
    for (int rows : queueSizes)
        benchmark->Arg(rows);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    dock.selector = session.find<QComboBox>(QStringLiteral("sourceSelector"));
    dock.search = session.find<QLineEdit>(QStringLiteral("search"));
    dock.list = session.find<QListWidget>(QStringLiteral("playlist"));
    if (!dock.selector || !dock.search || !dock.list) {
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    dock.choose(QString());
    sources.clear();
    return 0;
}
