/*
 * Builds what the dock's benchmarks run against and carries one benchmark program from start to
 * end. run starts the host session and fills the one Dock that the other functions reach through
 * dock(), so PlainList and the Dock methods work only from prepare onward. Sources added on the
 * way stay in a shared list that run empties while the session still lives. Queues take their
 * paths from the media library, whose files are made on first use.
 */
#include "fixture.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace bench {

namespace {

// Written last: a folder without it was left half made and is made again.
constexpr char completeMarker[] = ".complete";

// The size the host's window is shown at, so that the dock's list shows a screenful of rows.
const QSize windowSize(1280, 800);

bool writeEmptyFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Holds a reference to each source that addVlcSource made, since callers get only the UUID. run
// clears it before the session ends; the static's own destructor would come after that.
std::vector<OBSSourceAutoRelease>& keptSources() {
    static std::vector<OBSSourceAutoRelease> sources;
    return sources;
}

Dock& mutableDock() {
    static Dock found;
    return found;
}

} // namespace

const MediaLibrary& MediaLibrary::instance() {
    static const MediaLibrary library([] {
        QString root = qEnvironmentVariable("VELVANE_BENCH_FILES");
        if (root.isEmpty()) {
            // Static, because the folder is deleted with its QTemporaryDir: a plain local would
            // take it away as soon as the lambda returned its path.
            static QTemporaryDir scratch;
            root = scratch.path();
        }
        return QFileInfo(root).absoluteFilePath();
    }());
    return library;
}

MediaLibrary::MediaLibrary(const QString& folder)
    : root(folder) {
    const QString marker = root + QLatin1Char('/') + QLatin1String(completeMarker);
    // The marker alone decides: the files are not counted, so a folder made with other track
    // counts is kept as it stands.
    if (QFileInfo::exists(marker))
        return;
    // Covers a last, partly filled album too: 100,000 tracks in hundreds give albums 0 to 999, and
    // 250 tracks would give 0 to 2.
    for (int album = 0; album * tracksPerAlbum < libraryTracks; ++album)
        QDir().mkpath(albumFolder(album));
    QDir().mkpath(flatFolder());
    bool written = true;
    for (int track = 0; track < libraryTracks && written; ++track)
        written = writeEmptyFile(trackPath(track));
    for (int track = 0; track < flatFolderTracks && written; ++track)
        written = writeEmptyFile(QStringLiteral("%1/track %2.mp3").arg(flatFolder()).arg(track));
    if (!written || !writeEmptyFile(marker))
        qFatal("cannot write the benchmark's media files below %s", qPrintable(root));
}

QString MediaLibrary::trackPath(int track) const {
    return QStringLiteral("%1/track %2.mp3").arg(albumFolder(track / tracksPerAlbum)).arg(track);
}

QString MediaLibrary::albumFolder(int album) const {
    return QStringLiteral("%1/album %2").arg(root).arg(album);
}

QString MediaLibrary::flatFolder() const {
    return root + QStringLiteral("/flat");
}

QList<QString> MediaLibrary::tracks(int count) const {
    QList<QString> paths;
    paths.reserve(count);
    for (int track = 0; track < count; ++track)
        paths.append(trackPath(track));
    return paths;
}

Queue libraryQueue(int count) {
    // paths and ids run in parallel: recordText reads both at one index and takes the length from
    // paths. The ids are new on each call, even for the same tracks.
    Queue queue{MediaLibrary::instance().tracks(count), {}};
    queue.ids.reserve(count);
    for (int track = 0; track < count; ++track)
        queue.ids.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
    return queue;
}

QString addVlcSource(const QString& name, const QList<QString>& playlist) {
    keptSources().emplace_back(support::createVlcSource(name.toUtf8().constData(), playlist));
    return support::uuidOf(keptSources().back());
}

obs_source_t* sourceOf(const QString& uuid) {
    return obs_get_source_by_uuid(uuid.toUtf8().constData());
}

RecordText recordText(const Queue& queue, const QList<QString>& observed,
                      const QString& currentId) {
    // Converting to UTF-8 here leaves putRecord with host calls only, so that a timing of
    // putRecord holds no string conversion.
    RecordText record;
    for (qsizetype i = 0; i < queue.paths.size(); ++i) {
        record.paths.push_back(queue.paths[i].toUtf8());
        record.ids.push_back(queue.ids[i].toUtf8());
    }
    for (const QString& path : observed)
        record.observed.push_back(path.toUtf8());
    record.currentId = currentId.toUtf8();
    return record;
}

void putRecord(obs_data_t* privateSettings, const RecordText& record) {
    // The settings calls that take an array or object add their own reference, so these handles
    // can release theirs at scope end while the data lives on in privateSettings.
    OBSDataArrayAutoRelease tracks = obs_data_array_create();
    for (size_t i = 0; i < record.paths.size(); ++i) {
        OBSDataAutoRelease track = obs_data_create();
        obs_data_set_string(track, "value", record.paths[i].constData());
        obs_data_set_string(track, "id", record.ids[i].constData());
        obs_data_array_push_back(tracks, track);
    }
    OBSDataArrayAutoRelease observed = obs_data_array_create();
    for (const QByteArray& path : record.observed) {
        OBSDataAutoRelease entry = obs_data_create();
        obs_data_set_string(entry, "value", path.constData());
        obs_data_array_push_back(observed, entry);
    }
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_int(data, "version", 1);
    obs_data_set_array(data, "tracks", tracks);
    obs_data_set_array(data, "observed", observed);
    obs_data_set_string(data, "current", record.currentId.constData());
    obs_data_set_bool(data, "managed", !record.currentId.isEmpty());
    obs_data_set_bool(data, "originalLoop", true);
    obs_data_set_bool(data, "originalShuffle", false);
    obs_data_set_string(data, "originalBehavior", "stop_restart");
    obs_data_set_int(data, "endMode", 0);
    obs_data_set_obj(privateSettings, "OBS-Velvane", data);
}

void writeRecord(const QString& uuid, const Queue& queue, const QList<QString>& observed,
                 const QString& currentId) {
    OBSSourceAutoRelease source = sourceOf(uuid);
    // This is a counted reference to the source's own settings object, not a copy, so what
    // putRecord changes needs no writing back.
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    putRecord(privateSettings, recordText(queue, observed, currentId));
}

void forgetRecord(const QString& uuid) {
    OBSSourceAutoRelease source = sourceOf(uuid);
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    obs_data_erase(privateSettings, "OBS-Velvane");
}

QAction* Dock::action(const char* objectName) const {
    return list->findChild<QAction*>(QLatin1String(objectName));
}

void Dock::choose(const QString& uuid) const {
    selector->setCurrentIndex(selector->findData(uuid));
}

bool Dock::binds(const QString& uuid) const {
    return selector->currentData().toString() == uuid;
}

void Dock::bind(const QString& uuid) const {
    // The filter goes first, so that the new source's rows are not filled in under the old search
    // text. Clearing it can post work too, hence settle in either case.
    search->clear();
    if (!binds(uuid))
        choose(uuid);
    settle();
}

const Dock& dock() {
    return mutableDock();
}

void settle() {
    // Handling one event can post another, so one pass may leave work behind. Three is a fixed
    // bound, not a wait for an empty queue.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

PlainList::PlainList() {
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.setUniformItemSizes(true);
    list.resize(dock().list->size());
    list.show();
}

void PlainList::fill(const QList<QString>& paths, const QList<QString>& ids,
                     const QList<qint64>& sizes) {
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // A known size needs no stat, as fileName only parses the path. The three lists must be
        // equally long, and rows are added to those already there.
        if (sizes[i] == track_size::unknown)
            addRow(QFileInfo(paths[i]), ids[i], paths[i]);
        else
            addRow(QFileInfo(paths[i]).fileName(), ids[i], paths[i], sizes[i]);
    }
    makeCurrent(0);
}

void PlainList::addRow(const QString& label, const QString& id, const QString& path, qint64 size) {
    // The data is set before addItem, so the row arrives complete and the list signals no change
    // for each role. The list then owns the item.
    auto* item = new QListWidgetItem(label);
    item->setData(support::idRole, id);
    item->setData(support::pathRole, path);
    item->setData(support::sizeRole, size);
    list.addItem(item);
}

void PlainList::addRow(const QFileInfo& file, const QString& id, const QString& path) {
    addRow(file.fileName(), id, path, file.isFile() ? file.size() : track_size::missing);
}

void PlainList::makeCurrent(int row) {
    list.setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    if (row >= 0)
        list.scrollToItem(list.item(row), QAbstractItemView::EnsureVisible);
}

void registerPerSize(const char* name, const char* baselineLabel, const QList<int>& counts,
                     const std::function<int(int)>& iterations,
                     std::function<void(benchmark::State&, int)> run) {
    for (int tracks : counts) {
        const std::string label = baselineLabel;
        // The lambda copies what it needs, because it runs after this function has returned. With
        // manual time, run has to report each iteration's seconds through SetIterationTime, which
        // lets it leave the baseline out.
        benchmark::RegisterBenchmark((std::string(name) + '/' + std::to_string(tracks)).c_str(),
                                     [run, tracks, label](benchmark::State& state) {
                                         state.SetLabel(label);
                                         run(state, tracks);
                                     })
            ->Iterations(iterations(tracks))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

std::function<int(int)> linearIterations(double secondsAt100k) {
    return [secondsAt100k](int tracks) {
        // With 0.25 seconds at 100,000 tracks, that size gets 1.5 / 0.25 = 6 iterations; 10,000
        // tracks come to 60, cut to 40. One second gives 1, raised to 3. Both factors must be
        // above zero.
        const double seconds = secondsAt100k * tracks / libraryTracks;
        return std::clamp(int(1.5 / seconds), 3, 40);
    };
}

int run(int argc, char** argv, const std::function<void()>& prepare,
        const std::function<void()>& finish) {
    // Must come before QApplication, whose constructor picks the platform. A value already set
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has taken its own options out of argv by now and Initialize takes the benchmark
    // library's, so what is left is unknown to both.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    {
        support::HostSession session;
        if (!session.started() || !session.loadVelvane()) {
            qCritical("the host or the module did not start");
            return 1;
        }
        Dock& found = mutableDock();
        found.selector = session.find<QComboBox>(QStringLiteral("sourceSelector"));
        found.search = session.find<QLineEdit>(QStringLiteral("search"));
        found.list = session.find<QListWidget>(QStringLiteral("playlist"));
        found.endMode = session.find<QComboBox>(QStringLiteral("endMode"));
        found.playPause = session.find<QToolButton>(QStringLiteral("playPause"));
        found.clock = session.find<QLabel>(QStringLiteral("playbackTime"));
        if (!found.selector || !found.search || !found.list || !found.endMode || !found.playPause ||
            !found.clock) {
            qCritical("the dock's widgets were not found");
            return 1;
        }
        QMainWindow* window = host::mainWindow();
        window->resize(windowSize);
        window->show();
        settle();

        prepare();
        host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
        settle();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (finish)
            finish();

        // Deselecting comes first, so that the dock is off its source when the kept references go.
        // Both steps need the live session, which ends with this block, before app does.
        found.choose(QString());
        keptSources().clear();
    }
    return 0;
}

} // namespace bench
