// Long random sessions of what a streamer and the host do, checked after every step against a
// reference model of the dock (session_model.hpp): adding, removing, undoing, moving and dragging
// tracks, searching, the transport, tracks playing to their end, seeking, the source's playlist
// edited in its properties, other sources chosen or removed, the scene collection switched, the
// module reloaded and the host restarted with its collection saved and opened again.
//
// Every session starts from the same two collection files in a host of its own. Its seed alone
// decides its steps: VELVANE_SESSION_SEED replays one session (or VELVANE_SESSIONS of them from
// that seed on), VELVANE_SESSIONS sets how many run. A failure prints the seed and the steps.
#include "dock_session.hpp"
#include "session_model.hpp"
#include "dock/timing.hpp"

#include <QtTest>
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QSlider>
#include <QToolButton>

#include <memory>
#include <optional>

namespace {

using session::Collection;
using session::Options;
using session::Record;
using session::Source;
using session::Track;
using support::jsonValues;
using support::valueArray;

// Session i of a run takes this seed plus i, so a default run of 500 sessions covers 20261219 to
// 20261718. A failure names the seed of the session that failed, not this one.
constexpr quint32 defaultSeed = 20261219;
constexpr int defaultSessions = 500;
// The first of the 40 steps is a choice of source, so 39 are drawn at random. A session whose
// check fails ends at that step.
constexpr int stepsPerSession = 40;
// A wait on the dock's own timers this long is twenty ticks: a dock that is stuck, not slow.
constexpr int waitLimitMs = 20 * timing::tickMs;

// The play sign, the variation selector that asks for its text form instead of the emoji, and a
// space. All of them have to match, since the tests look for this with startsWith.
const QString currentMarker = QStringLiteral("\u25B6\uFE0E ");

// Drops the fraction of a second and does not wrap at an hour: 61999 ms gives "1:01", 3600000 ms
// gives "60:00". A negative time gives "0:00".
QString clockText(qint64 ms) {
    const qint64 seconds = qMax<qint64>(ms / 1000, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The counterpart of recordFrom: a key changed here has to change there too. The tracks form an
// array because their order is the order of the queue, and a track's path goes under "value".
QJsonObject recordJson(const Record& record) {
    QJsonArray tracks;
    for (const Track& track : record.tracks)
        tracks.append(QJsonObject{{"value", track.path}, {"id", track.id}});
    return {{"version", 1},
            {"tracks", tracks},
            {"observed", valueArray(record.observed)},
            {"current", record.current},
            {"managed", record.managed},
            {"originalLoop", record.original.loop},
            {"originalShuffle", record.original.shuffle},
            {"originalBehavior", record.original.behavior},
            {"endMode", record.endMode}};
}

// The record as the dock wrote it; nothing when there is none, or it is not of version 1.
std::optional<Record> recordFrom(const QJsonObject& json) {
    // A missing version reads as 0 and is refused as well. Callers test for an empty object
    // beforehand, so that "no record" and "a record of another version" stay two different
    // findings in the report.
    if (json.value("version").toInt() != 1)
        return std::nullopt;
    Record record;
    // Paths and ids are read from the same array and paired by index, which rests on jsonValues
    // giving an entry per track for either key.
    const QStringList paths = jsonValues(json.value("tracks"), "value");
    const QStringList ids = jsonValues(json.value("tracks"), "id");
    for (qsizetype i = 0; i < paths.size(); ++i)
        record.tracks.append(Track{ids.at(i), paths.at(i)});
    record.observed = jsonValues(json.value("observed"), "value");
    record.current = json.value("current").toString();
    record.managed = json.value("managed").toBool();
    record.original =
        Options{json.value("originalLoop").toBool(), json.value("originalShuffle").toBool(),
                json.value("originalBehavior").toString()};
    record.endMode = json.value("endMode").toInt();
    return record;
}

Options optionsOf(obs_source_t* source) {
    // The settings are a counted reference, dropped on return. The behavior string belongs to
    // them, so it is copied into a QString while they are still held. The values follow the order
    // of the fields of Options: loop, shuffle, behavior.
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return {obs_data_get_bool(settings, "loop"), obs_data_get_bool(settings, "shuffle"),
            QString::fromUtf8(obs_data_get_string(settings, "playback_behavior"))};
}

// A collection file as the host writes one: one scene that shows each of the sources.
QByteArray collectionJson(const Collection& collection, const QString& sceneName,
                          const QString& sceneUuid) {
    // A source ends up in two places: as an item of the scene, by name and UUID, and as an entry
    // of its own with its settings.
    QJsonArray items;
    QJsonArray sources;
    for (const Source& source : collection.sources) {
        items.append(QJsonObject{{"name", source.name}, {"source_uuid", source.uuid}});
        QJsonObject privateSettings;
        // A source without a record keeps its private settings empty instead of getting a record
        // with blank fields. The checks tell these two cases apart, the first being "none".
        if (source.record)
            privateSettings.insert("OBS-Velvane", recordJson(*source.record));
        sources.append(
            QJsonObject{{"id", "vlc_source"},
                        {"versioned_id", "vlc_source"},
                        {"name", source.name},
                        {"uuid", source.uuid},
                        {"settings", QJsonObject{{"playlist", valueArray(source.playlist)},
                                                 {"loop", source.options.loop},
                                                 {"shuffle", source.options.shuffle},
                                                 {"playback_behavior", source.options.behavior}}},
                        {"private_settings", privateSettings}});
    }
    // Added after the loop because the JSON object takes a copy of items, which has to be complete
    // by then.
    sources.prepend(QJsonObject{{"id", "scene"},
                                {"versioned_id", "scene"},
                                {"name", sceneName},
                                {"uuid", sceneUuid},
                                {"settings", QJsonObject{{"items", items}}}});
    // The scene is referred to by name here, so current_scene, current_program_scene and
    // scene_order have to repeat the name given to the scene's own entry.
    const QJsonObject document{{"name", sceneName},
                               {"current_scene", sceneName},
                               {"current_program_scene", sceneName},
                               {"scene_order", QJsonArray{QJsonObject{{"name", sceneName}}}},
                               {"sources", sources},
                               {"groups", QJsonArray()}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// The media files, and the two collections every session starts from: "Show" with a source that
// the dock has never seen and one it left playing with ids of its own, "Late" with a source whose
// record no longer matches its playlist.
class Fixture {
public:
    // Runs once, before the first session. The sessions get the fixture as a const reference and
    // change copies of its collections, so one session leaves nothing behind for the next.
    bool make() {
        if (!media.isValid())
            return false;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.ogg", "e.wav", "f.mp4"})
            files << write(QString::fromLatin1(name));
        folder = media.filePath(QStringLiteral("album"));
        // The folder's media in name order, whatever their case; the rest is left out.
        folderFiles = {write(QStringLiteral("album/a.wav")), write(QStringLiteral("album/B.mp3"))};
        // What an expansion of the folder has to leave out: a file that is no media, a hidden one
        // and one in a subfolder. The model is told that the folder stands for folderFiles, so
        // taking in any of these three would show as an extra track.
        write(QStringLiteral("album/notes.txt"));
        write(QStringLiteral("album/.hidden.mp3"));
        write(QStringLiteral("album/sub/c.mp3"));
        // write gives an empty path when it fails, so one search per list finds a failure among
        // the files that the sessions use.
        if (files.contains(QString()) || folderFiles.contains(QString()))
            return false;
        // This file is never written. The model gets the path as the one that is missing, which is
        // how it knows when to expect the message about a missing file.
        missing = media.filePath(QStringLiteral("gone.mp3"));
        // The host name ends in a top-level domain that is reserved never to resolve, so a session
        // does not depend on a network.
        stream = QStringLiteral("http://radio.invalid/live");
        // Ten entries: the six files, the folder, B.mp3 from inside that folder, the stream and
        // the missing file. With the folder and B.mp3 in one playlist, the same file can come in
        // twice by different ways.
        pool = files + QStringList{folder, folderFiles.at(1), stream, missing};

        // Fixed UUIDs, so that a seed meets the same sources on each replay. The scenes take UUIDs
        // ending in 100 and 101, clear of these.
        const QString music = QStringLiteral("7b3c1d2e-0000-4000-8000-000000000001");
        const QString jingles = QStringLiteral("7b3c1d2e-0000-4000-8000-000000000002");
        const QString ambient = QStringLiteral("7b3c1d2e-0000-4000-8000-000000000003");
        Source musicSource{QStringLiteral("Music"), music,
                           QStringList{files.at(0), files.at(1), folder, stream}, Options{},
                           std::nullopt};
        // A source that the dock manages: its playlist holds just the current track, c.mp3, while
        // the queue in the record has three. The record is usable because observed equals that
        // playlist. The original options differ from the present ones in shuffle and behavior, so
        // a restore has something to change.
        Record left;
        left.tracks = {{QStringLiteral("jingle-1"), files.at(2)},
                       {QStringLiteral("jingle-2"), stream},
                       {QStringLiteral("jingle-3"), missing}};
        left.observed = {files.at(2)};
        left.current = QStringLiteral("jingle-1");
        left.managed = true;
        left.original = Options{false, true, QStringLiteral("pause_unpause")};
        left.endMode = 1;
        Source jinglesSource{QStringLiteral("Jingles"),
                             jingles,
                             {files.at(2)},
                             Options{false, false, QStringLiteral("always_play")},
                             left};
        // The record observes f.mp4 while the source holds d.ogg and the folder, so the two
        // disagree and this queue must not be loaded.
        Record stale;
        stale.tracks = {{QStringLiteral("ambient-1"), files.at(5)}};
        stale.observed = {files.at(5)};
        stale.endMode = 2;
        Source ambientSource{
            QStringLiteral("Ambient"), ambient, {files.at(3), folder}, Options{}, stale};
        // collections and scenes are matched by index. There have to be exactly two, because
        // switchCollection works out the other one as 1 minus the open one.
        collections = {Collection{QStringLiteral("show.json"), {musicSource, jinglesSource}},
                       Collection{QStringLiteral("late.json"), {ambientSource}}};
        scenes = {QStringLiteral("Show"), QStringLiteral("Late")};
        return true;
    }

    // Writes the collection files into folder, as they stand before any session.
    bool writeCollections(const QString& into) const {
        // Called at the start of a session for a directory of its own. The files are not written
        // again during the session, so after a restart or a switch the host reads back what it
        // saved itself.
        for (int i = 0; i < collections.size(); ++i) {
            QFile file(into + QLatin1Char('/') + collections[i].file);
            const QByteArray json =
                collectionJson(collections[i], scenes[i],
                               QStringLiteral("7b3c1d2e-0000-4000-8000-00000000010%1").arg(i));
            // A write cut short counts as a failure too, since half a collection would surface
            // later as a puzzling difference from the model.
            if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
                return false;
        }
        return true;
    }

    // A path as a step shows it.
    QString name(const QString& path) const {
        // Cuts the media directory and the slash after it, so ".../album/a.wav" reads
        // "album/a.wav". The stream lies outside the directory and stays whole. The temporary
        // directory's name changes from run to run; without it, two reports of one seed can be
        // compared.
        return path.startsWith(media.path()) ? path.mid(media.path().size() + 1) : path;
    }

    QStringList files; // the local media files a drop may add
    QStringList pool;  // what an edit in the source's properties may put into its playlist
    QString folder;
    QStringList folderFiles;
    QString missing;
    QString stream;
    QList<Collection> collections;
    QStringList scenes;

private:
    // Makes the parent folders as needed and returns the absolute path, or an empty string when a
    // folder, the opening or the writing failed.
    QString write(const QString& name) {
        QFile file(media.filePath(name));
        if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
            file.write("velvane") != 7)
            return {};
        return QFileInfo(file).absoluteFilePath();
    }

    // The directory is deleted together with the fixture, which therefore has to outlive the
    // sessions that use its paths.
    QTemporaryDir media;
};

// One session: a host of its own, the dock in it, the model beside it, the steps so far.
class Session {
public:
    // ends counts the tracks played to their end, the one step that waits on the dock's clock.
    Session(const Fixture& fixture, quint32 seed, int& ends)
        : fixture(fixture)
        , ends(ends)
        , random(seed)
        , seed(seed)
        , model(fixture.collections, {{fixture.folder, fixture.folderFiles}}, {fixture.missing}) {
        // The ids already in the records count as seen before the first step. Otherwise the model
        // could not object if the dock gave one of them to a new track, since nameNewTracks
        // reports an id that was seen before.
        for (const Collection& collection : fixture.collections) {
            for (const Source& source : collection.sources) {
                for (const Track& track : source.record ? source.record->tracks : QList<Track>())
                    model.noteIds({track.id});
            }
        }
        // The config folder lies on the session's own disk, not in the host object, so it is still
        // there when restartHost builds the next host.
        options.configDir = disk.filePath(QStringLiteral("config"));
    }

    // Empty when every check held; otherwise what failed, the seed and the steps.
    QString run() {
        // A failure here leaves a problem behind, so the loop below is skipped and the report says
        // step 0, with no steps listed.
        if (!disk.isValid() || !fixture.writeCollections(disk.path()) || !startHost())
            fail(QStringLiteral("the host did not start with the session's collection"));
        for (int step = 0; step < stepsPerSession && problems.isEmpty(); ++step) {
            // The step's line has to exist before the step runs: note writes to the last line of
            // the list.
            steps.append(QString());
            // With no source bound, many steps find their controls disabled, so the session begins
            // by binding one. Later steps may let it go again.
            if (step == 0)
                chooseFirst();
            else
                act();
            // Settling comes before checking. A click can leave work queued in the host and calls
            // posted back to the dock, and a check made in between would compare a dock that is
            // only halfway there.
            settle();
            check();
        }
        // After a failure just the host is taken down. The model has already parted from it, so
        // there is no use in telling the model of an exit.
        if (problems.isEmpty())
            exitHost();
        else
            host.reset();
        return problems.isEmpty() ? QString() : report();
    }

private:
    using Step = void (Session::*)();

    // ---- the host

    bool startHost() {
        // The order matters: the module is loaded before the collection is opened, and the model
        // is told last, once the real start has succeeded. Asking the model for the open
        // collection makes a restart return to the one that was open at the exit.
        host.emplace(options);
        if (!host->load() || !host::openCollection(collectionPath(model.openCollection())) ||
            !watchDock())
            return false;
        model.startHost();
        return true;
    }

    void exitHost() {
        // The spy goes before the dock that it listens to, which dies with the host.
        switches.reset();
        host.reset();
        model.exitHost();
    }

    // The dock that the module has just registered, in a window where its rows take clicks.
    bool watchDock() {
        // A new spy counts from 0, while the model counts scene switches over the whole session.
        // The model's count is kept here as the base: if it was 5 when this dock was made and is 7
        // now, the spy must hold 2.
        switches =
            std::make_unique<QSignalSpy>(host->dock(), SIGNAL(sceneSwitchRequested(QString)));
        sceneSwitchesBefore = model.sceneSwitches();
        if (!host->showWindow({1100, 700}))
            return false;
        // Rows need their geometry for a click, not their pixels: painting the window after
        // every step would cost most of the run.
        host::mainWindow()->setUpdatesEnabled(false);
        return true;
    }

    QString collectionPath(int index) const {
        return disk.filePath(fixture.collections[index].file);
    }

    // The caller gets a counted reference that is released when the returned object goes out of
    // scope. An empty UUID gives null. A null is not the sole sign of a removed source:
    // checkSources also asks obs_source_removed.
    OBSSourceAutoRelease hostSource(const QString& uuid) const {
        return uuid.isEmpty() ? nullptr : obs_get_source_by_uuid(uuid.toUtf8().constData());
    }

    // What the host has queued is carried out, and what it posted back to the dock has run.
    void settle() {
        // Whether a switch is pending has to be asked before hostAnswersStops, with which the
        // model settles it. The signals are delivered first, so sinceStart begins after the real
        // start and never overstates how long a track has been playing.
        support::deliverSignals();
        if (model.switchPending())
            sinceStart.restart();
        model.hostAnswersStops();
    }

    // ---- the steps

    void act() {
        // The weights add up to 142, so a double-click comes up in about 11% of the draws and a
        // track played to its end in fewer than 1%. Steps that wait on real time or tear much down
        // are kept rare. Changing a weight or the order of the entries changes what an existing
        // seed does.
        struct Weighted {
            int weight;
            Step step;
        };
        static const Weighted steps[] = {
            {16, &Session::doubleClick},     {12, &Session::clickRow},
            {4, &Session::pressReturn},      {10, &Session::nextOrPrevious},
            {8, &Session::playPause},        {6, &Session::stop},
            {1, &Session::trackEnds},        {3, &Session::seek},
            {6, &Session::chooseEndMode},    {8, &Session::dropFiles},
            {10, &Session::remove},          {8, &Session::undo},
            {8, &Session::moveAction},       {6, &Session::dragRow},
            {10, &Session::search},          {2, &Session::restore},
            {6, &Session::editPlaylist},     {6, &Session::chooseSource},
            {2, &Session::refresh},          {1, &Session::removeSource},
            {2, &Session::switchCollection}, {2, &Session::restartHost},
            {1, &Session::reloadModule},     {4, &Session::heldStart},
        };
        int total = 0;
        for (const Weighted& entry : steps)
            total += entry.weight;
        // Walks the table until the roll is used up. A roll of 30 leaves 14 after the
        // double-click, 2 after the click and -2 after Return, so Return is the step. The roll is
        // below the total, so some entry is reached.
        int roll = int(random.bounded(total));
        for (const Weighted& entry : steps) {
            roll -= entry.weight;
            if (roll < 0)
                return (this->*entry.step)();
        }
    }

    void chooseFirst() {
        // Both collections start with at least one source and nothing has been removed yet, so the
        // list to draw from is not empty.
        const QStringList listed = model.dock().listedUuids;
        choose(listed.at(int(random.bounded(int(listed.size())))));
    }

    void doubleClick() {
        // The row is picked from those that the search leaves showing, as a hidden one cannot be
        // clicked. When none shows, the step is noted and passes without an action, and the checks
        // still follow.
        const QString id = pickVisible();
        if (id.isEmpty())
            return note(QStringLiteral("double-click: no row shows"));
        const int row = rowOf(id);
        note(QStringLiteral("double-click row %1").arg(describeRow(row)));
        showRow(row);
        host->doubleClickRow(row);
        model.doubleClick(id);
    }

    void clickRow() {
        const QString id = pickVisible();
        if (id.isEmpty())
            return note(QStringLiteral("click: no row shows"));
        const int row = rowOf(id);
        const bool control = random.bounded(3) == 0;
        note(QStringLiteral("%1 row %2")
                 .arg(control ? QStringLiteral("control-click") : QStringLiteral("click"),
                      describeRow(row)));
        // The row becomes the current one in both cases. A plain click makes it the sole selected
        // row; a control-click, one time in three, flips its selection and leaves the other rows
        // as they are. Selections of several rows come about this way.
        host->list()->setCurrentRow(row, control ? QItemSelectionModel::Toggle
                                                 : QItemSelectionModel::ClearAndSelect);
        if (control)
            model.toggleRow(id);
        else
            model.clickRow(id);
    }

    void pressReturn() {
        // There is no control here whose state could be compared first. Whether Return plays
        // something is left to the model, and the check after the step settles it.
        note(QStringLiteral("Return in the search field"));
        QTest::keyClick(host->search(), Qt::Key_Return);
        model.playSelected();
    }

    void nextOrPrevious() {
        const bool next = random.bounded(2) == 0;
        // The whole queue counts, not the rows that the search leaves showing: a search that hides
        // all of them must not disable these buttons.
        if (click(next ? "next" : "previous", model.active() && !model.dock().tracks.isEmpty()))
            model.playRelative(next ? 1 : -1);
    }

    void playPause() {
        // The state is read before the click, because the click may change it. The model keeps no
        // media state of its own and is handed these two facts instead.
        OBSSourceAutoRelease source = hostSource(model.dock().boundUuid);
        const obs_media_state state =
            source ? obs_source_media_get_state(source) : OBS_MEDIA_STATE_NONE;
        // Either one is enough: a current row that shows, or a current track, even if the search
        // hides its row.
        const bool enabled = model.active() && (!model.visibleCurrentId().isEmpty() ||
                                                !model.dock().currentId.isEmpty());
        if (click("playPause", enabled))
            model.togglePlay(state == OBS_MEDIA_STATE_PLAYING, state == OBS_MEDIA_STATE_PAUSED);
    }

    void stop() {
        // Stop is expected to be enabled whenever the dock is active, whether or not something
        // plays.
        if (click("stop", model.active()))
            model.stop();
    }

    // The bound source plays its track to the end, and its "media_ended" has the dock apply the
    // end mode. The end counts once the dock has seen the track play: the source's start of a
    // track the dock handed it shows that, but not for a track it found playing when it bound the
    // source, so a tick must read it playing later than the arming delay after it started. The
    // clock's description, which every tick writes, tells when one has.
    void trackEnds() {
        OBSSourceAutoRelease source = hostSource(model.dock().boundUuid);
        if (!source || obs_source_media_get_state(source) != OBS_MEDIA_STATE_PLAYING ||
            obs_source_media_get_duration(source) <= 0)
            return note(QStringLiteral("track ends: nothing with an end plays"));
        note(QStringLiteral("the track plays to its end"));
        // Measured from after the switch ended: the dock's own measure is longer still.
        if (sinceStart.isValid() && sinceStart.elapsed() <= timing::armingDelayMs)
            QTest::qWait(int(timing::armingDelayMs + 1 - sinceStart.elapsed()));
        // At least three seconds must remain, as up to two are used below to make a tick visible.
        // With 2 s left of a 10 s track it goes back to the start; with 3 s left it stays, and
        // after two steps still has one second before its end.
        const qint64 duration = obs_source_media_get_duration(source);
        if (duration - obs_source_media_get_time(source) < 3000) {
            obs_source_media_set_time(source, 0);
            host::flushSignals();
        }
        // A second on, or two when the clock shows that time already: then only a tick can make
        // the clock say what the source now reports.
        const QLabel* clock = host->find<QLabel>(QStringLiteral("playbackTime"));
        host::advanceMedia(1000);
        if (describe(source) == clock->accessibleDescription())
            host::advanceMedia(1000);
        if (!waitForClock(describe(source)))
            return fail(QStringLiteral("no tick read the track playing"));
        // Advances by exactly what is left, read again because the time has moved since the
        // duration was taken.
        host::advanceMedia(duration - obs_source_media_get_time(source));
        // Raised on the host's thread and acted on at once, with no tick.
        support::deliverSignals();
        model.trackEnded();
        // A count shared by all sessions. The summary prints it, which shows whether a run reached
        // this rare step at all.
        ++ends;
    }

    void seek() {
        QSlider* slider = host->find<QSlider>(QStringLiteral("seek"));
        // From 0 to 99, so the click stays inside the slider: at 99% of a width of 400 it lands at
        // 396. The model is not told of it, so the checks also show that seeking changes nothing
        // that the model holds.
        const int percent = int(random.bounded(100));
        note(QStringLiteral("click the seek bar at %1%").arg(percent));
        QTest::mouseClick(slider, Qt::LeftButton, {},
                          QPoint(slider->width() * percent / 100, slider->height() / 2));
        host::flushSignals();
    }

    void chooseEndMode() {
        QComboBox* box = host->find<QComboBox>(QStringLiteral("endMode"));
        // The index in the selector is the number stored as endMode in a record: 0 stops, 1 goes
        // on to the next track, 2 repeats.
        const int mode = int(random.bounded(3));
        static const char* const names[] = {"stop", "next", "repeat"};
        if (!box->isEnabled())
            return note(QStringLiteral("end mode: the selector takes no choice"));
        note(QStringLiteral("end mode %1").arg(QLatin1String(names[mode])));
        box->setCurrentIndex(mode);
        model.chooseEndMode(mode);
    }

    void dropFiles() {
        QStringList paths;
        QStringList shown;
        // One to three files, drawn without regard to earlier draws, so a single drop can hold the
        // same file twice.
        for (int n = 1 + int(random.bounded(3)); n > 0; --n) {
            paths << fixture.files.at(int(random.bounded(int(fixture.files.size()))));
            shown << fixture.name(paths.constLast());
        }
        note(QStringLiteral("drop %1 on the list").arg(shown.join(QStringLiteral(", "))));
        // The viewport is the widget that takes drops in an item view. The list should accept them
        // exactly while the dock is active. The model hears of the drop either way and has to
        // ignore a refused one.
        const bool taken = support::dropFiles(host->list()->viewport(), paths);
        if (taken != model.active())
            fail(QStringLiteral("the drop was %1").arg(taken ? "taken" : "refused"));
        model.drop(paths);
    }

    void remove() {
        // A selected row that the search hides does not count: with nothing but hidden rows
        // selected, the action is expected to be disabled.
        if (trigger("remove", model.active() && !model.visibleSelectedIds().isEmpty()))
            model.removeSelected();
    }

    void undo() {
        if (trigger("undoRemove", model.canUndo()))
            model.undoRemove();
    }

    void moveAction() {
        static const char* const names[] = {"moveUp", "moveDown", "moveTop", "moveBottom"};
        const int which = int(random.bounded(4));
        const int row = model.currentRow();
        // Distances from the current row, not target rows. For row 2 of 5, counted from 0, they
        // are -1, 1, -2 and 2. The even entries go up and the odd ones down, which the test of
        // which % 2 below relies on. A distance is used just when the action was enabled.
        const int deltas[] = {-1, 1, -row, int(model.dock().rows.size()) - 1 - row};
        if (trigger(names[which], which % 2 == 0 ? model.canMoveUp() : model.canMoveDown()))
            model.move(deltas[which]);
    }

    // A row dragged to another place, as the list's own drop moves it in its model.
    void dragRow() {
        const int rows = int(model.dock().rows.size());
        if (!model.active() || !model.dragEnabled() || rows < 2)
            return note(QStringLiteral("drag: no row to drag"));
        const int from = int(random.bounded(rows));
        // The target is the row in front of which the dragged one lands, as moveRow counts it
        // before the move. With 4 rows and from = 1 the draw is 0, 1 or 2 and becomes 0, 3 or 4,
        // where 4 is the end. The two targets that would move nothing, 1 and 2, cannot come up.
        int to = int(random.bounded(rows - 1));
        if (to >= from)
            to += 2; // in front of the row itself or the next one is no move
        note(to < rows ? QStringLiteral("drag row %1 in front of row %2")
                             .arg(describeRow(from), describeRow(to))
                       : QStringLiteral("drag row %1 to the end").arg(describeRow(from)));
        // The id is taken before the move, while from still points at the row. A real drag begins
        // with a press that selects the row, so both sides get that click first.
        const QString id = model.dock().rows.at(from).track.id;
        host->list()->setCurrentRow(from, QItemSelectionModel::ClearAndSelect);
        model.clickRow(id);
        if (!host->list()->model()->moveRow(QModelIndex(), from, QModelIndex(), to))
            return fail(QStringLiteral("the list did not move the row"));
        model.dragRow(from, to);
    }

    void search() {
        const QList<Track>& tracks = model.dock().tracks;
        QString text;
        switch (random.bounded(8)) {
        case 0:
        case 1:
            break; // cleared
        case 2:
            // Runs from #0 to one more than the number of tracks: with 5 tracks, #0 to #6. Numbers
            // past the end of the queue are searched for as well.
            text = QStringLiteral("#%1").arg(random.bounded(int(tracks.size()) + 2));
            break;
        case 3:
            // A number sign without a number, or text that no file name of the fixture contains.
            text = random.bounded(2) ? QStringLiteral("#x") : QStringLiteral("zzz");
            break;
        case 4:
            text = QStringLiteral("  ");
            break;
        default:
            // The first few letters of some track's file name, so there is usually something to
            // find. Half of the time they are put in capitals between spaces: "b.m" becomes " B.M
            // ". With an empty queue the text stays empty and the step clears the search.
            if (!tracks.isEmpty()) {
                const QString name =
                    QFileInfo(tracks.at(int(random.bounded(int(tracks.size())))).path).fileName();
                text = name.left(1 + int(random.bounded(int(name.size()))));
                if (random.bounded(2))
                    text = QStringLiteral(" %1 ").arg(text.toUpper());
            }
            break;
        }
        note(QStringLiteral("search \"%1\"").arg(text));
        host->search()->setText(text);
        model.setSearch(text);
    }

    void restore() {
        if (trigger("restorePlaylist", model.canRestore()))
            model.restorePlaylist();
    }

    // Someone edits a source's playlist in its properties; the refresh button or the periodic
    // check notices.
    void editPlaylist() {
        const QStringList live = liveUuids();
        if (live.isEmpty())
            return note(QStringLiteral("edit a playlist: no source"));
        // Three times in four the bound source is edited, since that is the one whose playlist the
        // dock has to follow. The other draws may also reach a source that is not bound.
        const QString uuid = model.bound() && random.bounded(4) != 0
                                 ? model.dock().boundUuid
                                 : live.at(int(random.bounded(int(live.size()))));
        const Source& source = *model.source(uuid);
        QStringList playlist;
        QStringList shown;
        for (int n = 1 + int(random.bounded(4)); n > 0; --n) {
            playlist << fixture.pool.at(int(random.bounded(int(fixture.pool.size()))));
            shown << fixture.name(playlist.constLast());
        }
        // One edit in five also turns loop over. The present value comes from the model, so it has
        // to be read before the model learns of the edit.
        const bool loop = random.bounded(5) == 0 ? !source.options.loop : source.options.loop;
        // Waiting for the periodic check takes real time, so one edit in 80 does it and the others
        // click refresh.
        const bool byTick = random.bounded(80) == 0;
        note(QStringLiteral("edit the playlist of %1 to %2%3, then %4")
                 .arg(source.name, shown.join(QStringLiteral(", ")),
                      loop == source.options.loop ? QString()
                                                  : QStringLiteral(" with loop %1").arg(loop),
                      byTick ? QStringLiteral("wait for the periodic check")
                             : QStringLiteral("refresh")));
        {
            OBSSourceAutoRelease edited = hostSource(uuid);
            OBSDataAutoRelease settings = support::playlistSettings(playlist);
            obs_data_set_bool(settings, "loop", loop);
            // The host applies these settings on top of those that the source has, so shuffle and
            // playback behavior, which are not named here, keep their values.
            obs_source_update(edited, settings);
        }
        // Taken before the model changes. The record gives something to wait for just when the
        // source is the bound one and the new playlist differs from what was observed last. In the
        // other cases waiting would prove nothing.
        const bool noticed = uuid == model.dock().boundUuid && playlist != model.dock().observed;
        model.editPlaylist(uuid, playlist, loop);
        if (!byTick) {
            host->refresh();
            model.refreshClicked();
            return;
        }
        if (noticed && !QTest::qWaitFor([&] { return observedOf(uuid) == playlist; }, waitLimitMs))
            return fail(QStringLiteral("the periodic check did not notice the edit"));
        model.tick();
    }

    void chooseSource() {
        QStringList choices = model.dock().listedUuids;
        // The source already shown is left out, as choosing it again would change nothing. One
        // time in eight, while a source is shown, the entry for no source is chosen instead.
        choices.removeAll(model.dock().shownUuid);
        if (!model.dock().shownUuid.isEmpty() && random.bounded(8) == 0)
            choices = {QString()};
        if (choices.isEmpty())
            return note(QStringLiteral("choose a source: no other one"));
        choose(choices.at(int(random.bounded(int(choices.size())))));
    }

    void choose(const QString& uuid) {
        const Source* source = model.source(uuid);
        note(source ? QStringLiteral("choose %1").arg(source->name)
                    : QStringLiteral("choose no source"));
        // Entry 0 of the selector stands for no source, so it is chosen by its index. The others
        // are found by the UUID that they carry as data.
        host->selector()->setCurrentIndex(uuid.isEmpty() ? 0 : host->selector()->findData(uuid));
        model.choose(uuid);
    }

    void refresh() {
        note(QStringLiteral("refresh"));
        host->refresh();
        model.refreshClicked();
    }

    void removeSource() {
        const QStringList live = liveUuids();
        if (live.isEmpty())
            return note(QStringLiteral("remove a source: none left"));
        // Half of the draws go to the bound source, where the removal takes the queue away from
        // under the dock. The rest may also hit one in the background.
        const QString uuid = model.bound() && random.bounded(2) == 0
                                 ? model.dock().boundUuid
                                 : live.at(int(random.bounded(int(live.size()))));
        const bool byTick = random.bounded(20) == 0;
        note(QStringLiteral("remove %1 from the host, then %2")
                 .arg(model.source(uuid)->name, byTick
                                                    ? QStringLiteral("wait for the periodic check")
                                                    : QStringLiteral("refresh")));
        obs_source_remove(hostSource(uuid));
        model.removeSource(uuid);
        if (!byTick) {
            host->refresh();
            model.refreshClicked();
            return;
        }
        // The source vanishing from the selector is the visible sign that a tick has run. After
        // that the model may tick too.
        if (!QTest::qWaitFor([&] { return host->selector()->findData(uuid) < 0; }, waitLimitMs))
            return fail(QStringLiteral("the periodic check did not notice the removal"));
        model.tick();
    }

    void switchCollection() {
        // The model's own index is read before switchCollection moves it.
        const int other = 1 - model.openCollection();
        note(QStringLiteral("switch to the collection %1").arg(fixture.scenes[other]));
        if (!host::openCollection(collectionPath(other)))
            return fail(QStringLiteral("the host did not open the collection"));
        model.switchCollection();
    }

    void restartHost() {
        note(QStringLiteral("exit the host and start it again"));
        // The two halves share the session's disk and nothing is written in between, so the new
        // host starts from what the old one saved.
        exitHost();
        if (!startHost())
            fail(QStringLiteral("the host did not start again with its collection"));
    }

    void reloadModule() {
        note(QStringLiteral("unload the module and load it again"));
        // The host and its collection stay open while the module goes, so the model is told of an
        // unload and not of an exit. The spy is dropped first, because the unload takes its dock
        // away.
        switches.reset();
        host::unloadModules();
        model.unloadModule();
        if (!host->load() || !watchDock())
            return fail(QStringLiteral("the module did not load again"));
        // Sent by hand: this host finished loading long ago and opens no collection here, so the
        // new module would otherwise not hear that loading is over.
        host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
        model.loadModule();
    }

    // A start the host is slow to answer, and what the user or the host does before it has.
    void heldStart() {
        // Holds for the two steps below. Since settle runs after the whole step, the second act
        // meets a start that is still waiting for its answer, on both sides. Three starts and six
        // acts give 18 pairs. All the acts join in one line of the report.
        support::HeldStopSignals held;
        note(QStringLiteral("the host holds its stop signals back"));
        const Step starts[] = {&Session::doubleClick, &Session::nextOrPrevious,
                               &Session::pressReturn};
        (this->*starts[random.bounded(3)])();
        const Step meanwhile[] = {&Session::doubleClick,  &Session::nextOrPrevious,
                                  &Session::stop,         &Session::chooseSource,
                                  &Session::removeSource, &Session::switchCollection};
        (this->*meanwhile[random.bounded(6)])();
        // The stops are let go before the step ends, so that settle and the model's
        // hostAnswersStops deal with the same answers.
        note(QStringLiteral("the host answers %1 stops").arg(held.release()));
    }

    // ---- acting on the dock

    // Clicks the button; whether it took the click, which the model must have expected.
    bool click(const char* name, bool expected) {
        note(QStringLiteral("click %1").arg(QLatin1String(name)));
        return use(host->find<QToolButton>(QString::fromLatin1(name)), expected);
    }

    // Triggers one of the list's actions, as its context menu does; whether it acted.
    bool trigger(const char* name, bool expected) {
        note(QStringLiteral("%1 from the list's menu").arg(QLatin1String(name)));
        return use(host->action(QString::fromLatin1(name)), expected);
    }

    template <class Control>
    bool use(Control* control, bool expected) {
        // Read before the control is used, as using it may disable it. A control in the wrong
        // state is used all the same: Qt ignores a click or a trigger on a disabled one. The
        // result is the state that the dock really had, so the model follows the dock and the
        // mismatch is already on record.
        const bool enabled = control->isEnabled();
        if (enabled != expected)
            fail(QStringLiteral("%1 is %2")
                     .arg(control->objectName(), enabled ? "enabled" : "disabled"));
        activate(control);
        return enabled;
    }
    static void activate(QToolButton* button) { button->click(); }
    static void activate(QAction* action) { action->trigger(); }

    // Picks from the model and not from the list. That works because the checks hold the two equal
    // after each step and nameNewTracks has given the model the dock's real ids.
    QString pickVisible() {
        const QStringList visible = model.visibleIds();
        return visible.isEmpty() ? QString() : visible.at(int(random.bounded(int(visible.size()))));
    }

    // Hidden rows count too, as the model keeps them in place with a flag. The number therefore
    // fits the real list even during a search.
    int rowOf(const QString& id) const {
        const QList<session::Row>& rows = model.dock().rows;
        for (int row = 0; row < rows.size(); ++row) {
            if (rows.at(row).track.id == id)
                return row;
        }
        return -1;
    }

    QString describeRow(int row) const {
        const QList<session::Row>& rows = model.dock().rows;
        // Counted from 1 for the reader: row 0 of a list that starts with b.mp3 reads "1 (b.mp3)".
        return row < rows.size() ? QStringLiteral("%1 (%2)").arg(row + 1).arg(
                                       fixture.name(rows.at(row).track.path))
                                 : QString::number(row + 1);
    }

    void showRow(int row) {
        QListWidget* list = host->list();
        list->scrollToItem(list->item(row));
        // A list that has just changed may not have laid out its rows yet, and a click needs a
        // real rectangle, so this waits for one.
        if (!QTest::qWaitFor([&] { return list->visualItemRect(list->item(row)).isValid(); }))
            fail(QStringLiteral("the row has no place in the list"));
    }

    QStringList liveUuids() const {
        QStringList uuids;
        for (const Source& source : model.collection().sources) {
            // A removed source stays in the model's collection with a flag, so that the checks can
            // still ask whether it is gone from the host. A step must not act on it.
            if (!source.removed)
                uuids << source.uuid;
        }
        return uuids;
    }

    QStringList observedOf(const QString& uuid) const {
        OBSSourceAutoRelease source = hostSource(uuid);
        return source ? jsonValues(support::recordOf(source).value("observed"), "value")
                      : QStringList();
    }

    // The clock's description as a tick would write it for the source as it is now.
    QString describe(obs_source_t* source) const {
        static const QHash<int, QString> texts = {
            {OBS_MEDIA_STATE_PLAYING, support::localeText(QStringLiteral("StatusPlaying"))},
            {OBS_MEDIA_STATE_ENDED, support::localeText(QStringLiteral("StatusEnded"))},
            {OBS_MEDIA_STATE_ERROR, support::localeText(QStringLiteral("StatusError"))},
            {OBS_MEDIA_STATE_STOPPED, support::localeText(QStringLiteral("StatusStopped"))}};
        const qint64 duration = obs_source_media_get_duration(source);
        // A duration under one millisecond, as when none is known, shows as dashes, in the form
        // the dock uses.
        return support::clockDescription(texts.value(obs_source_media_get_state(source)),
                                         clockText(obs_source_media_get_time(source)),
                                         duration >= 1 ? clockText(duration)
                                                       : QStringLiteral("\u2014:\u2014"));
    }

    bool waitForClock(const QString& expected) const {
        const QLabel* clock = host->find<QLabel>(QStringLiteral("playbackTime"));
        return QTest::qWaitFor([&] { return clock->accessibleDescription() == expected; },
                               waitLimitMs);
    }

    // ---- the checks

    void check() {
        // A step that has already failed leaves the dock and the model apart, and comparing them
        // would bury the cause under its effects. Within one check, on the other hand, all the
        // differences are collected.
        if (!problems.isEmpty())
            return;
        // Has to come first: until then the model's new tracks carry placeholder ids, and any
        // comparison of rows or records with them would fail.
        nameNewTracks();
        checkDock();
        checkSources();
    }

    // The ids the dock gave the tracks it made, as its list shows them; a record holds those of
    // a source left since, and a record that disagrees with the list fails its own check.
    void nameNewTracks() {
        // Maps placeholders to real ids by position, so lists of different length are left alone
        // and fail in the comparison that follows. The first id found for a placeholder stands,
        // and the list is read before the records: if a record has another id for the same track,
        // it is the record that gets reported.
        QHash<QString, QString> ids;
        const auto take = [&](const QList<Track>& expected, const QStringList& actual) {
            if (expected.size() != actual.size())
                return;
            for (qsizetype i = 0; i < expected.size(); ++i) {
                if (expected.at(i).id.startsWith(QLatin1String("new:")) &&
                    !ids.contains(expected.at(i).id))
                    ids.insert(expected.at(i).id, actual.at(i));
            }
        };
        if (host && host->dock()) {
            QList<Track> rows;
            for (const session::Row& row : model.dock().rows)
                rows << row.track;
            take(rows, host->rowIds());
        }
        for (const Source& source : model.collection().sources) {
            OBSSourceAutoRelease held = hostSource(source.uuid);
            if (source.record && held)
                take(source.record->tracks,
                     jsonValues(support::recordOf(held).value("tracks"), "id"));
        }
        if (!model.rename(ids))
            fail(QStringLiteral("a new track's id is no fresh UUID, or one seen before: %1")
                     .arg(QStringList(ids.values()).join(QStringLiteral(", "))));
    }

    void checkDock() {
        const session::Dock& expected = model.dock();
        if (!host || !host->dock())
            return;
        QListWidget* list = host->list();
        const QList<session::Row>& rows = expected.rows;
        QStringList shownRows;
        QStringList expectedRows;
        // Runs to the end of the longer list, so rows that are missing or too many show up in the
        // message as well. The marker is compared with the current track, which is a different
        // thing from the current row checked below.
        for (int row = 0; row < qMax<int>(list->count(), int(rows.size())); ++row) {
            if (row < list->count()) {
                const QListWidgetItem* item = list->item(row);
                shownRows << describeItem(item->data(support::idRole).toString(),
                                          item->data(support::pathRole).toString(),
                                          item->isHidden(), item->text().startsWith(currentMarker));
            }
            if (row < rows.size())
                expectedRows << describeItem(rows.at(row).track.id, rows.at(row).track.path,
                                             rows.at(row).hidden,
                                             rows.at(row).track.id == expected.currentId);
        }
        compare(QStringLiteral("the list's rows"), shownRows, expectedRows);

        const QListWidgetItem* currentItem = list->currentItem();
        compare(QStringLiteral("the list's current row"),
                currentItem ? shortId(currentItem->data(support::idRole).toString()) : QString(),
                shortId(expected.currentRowId));
        QStringList selected;
        for (const QListWidgetItem* item : list->selectedItems())
            selected << shortId(item->data(support::idRole).toString());
        QStringList expectedSelected;
        for (const QString& id : expected.selectedIds)
            expectedSelected << shortId(id);
        // Qt promises no order for the selected items, so both sides are sorted and compared as
        // sets.
        selected.sort();
        expectedSelected.sort();
        compare(QStringLiteral("the selected rows"), selected, expectedSelected);
        compare(QStringLiteral("the search text"), host->search()->text(), expected.searchText);

        QStringList listed;
        // Starts at 1 to pass over the entry for no source. The order is compared too, not just
        // which sources are listed.
        for (int i = 1; i < host->selector()->count(); ++i)
            listed << sourceName(host->selector()->itemData(i).toString());
        QStringList expectedListed;
        for (const QString& uuid : expected.listedUuids)
            expectedListed << sourceName(uuid);
        compare(QStringLiteral("the sources listed"), listed, expectedListed);
        compare(QStringLiteral("the source shown"),
                sourceName(host->selector()->currentData().toString()),
                sourceName(expected.shownUuid));

        const QComboBox* endMode = host->find<QComboBox>(QStringLiteral("endMode"));
        compare(QStringLiteral("the end mode shown"), endMode->currentIndex(), expected.endMode);
        compare(QStringLiteral("the end mode selector enabled"), endMode->isEnabled(),
                model.active());
        compare(QStringLiteral("undo enabled"), host->action("undoRemove")->isEnabled(),
                model.canUndo());
        compare(QStringLiteral("restore enabled"), host->action("restorePlaylist")->isEnabled(),
                model.canRestore());
        compare(QStringLiteral("dragging enabled"), list->dragEnabled(), model.dragEnabled());

        const QLabel* message = host->find<QLabel>(QStringLiteral("message"));
        // A hidden label may still hold an old text, so it counts as no message. Asking isHidden
        // instead of isVisible keeps the answer free of whether the parents are shown.
        compare(QStringLiteral("the message shown"),
                message->isHidden() ? QString() : message->text(),
                expected.message.isEmpty()
                    ? QString()
                    : QStringLiteral("\u26A0 ") +
                          support::localeText(QStringLiteral("FileMissing")).arg(expected.message));
        compare(QStringLiteral("scene switches asked for"), int(switches->count()),
                model.sceneSwitches() - sceneSwitchesBefore);
    }

    // Every source of the open collection holds the playlist, the options and the queue record
    // the model expects; the bound one's record would load this very queue again.
    void checkSources() {
        for (const Source& expected : model.collection().sources) {
            OBSSourceAutoRelease source = hostSource(expected.uuid);
            // A removed source can still be found while something holds a reference to it, so both
            // signs are asked.
            const bool removed = !source || obs_source_removed(source);
            compare(QStringLiteral("%1 removed").arg(expected.name), removed, expected.removed);
            if (removed)
                continue;
            compare(QStringLiteral("the playlist of %1").arg(expected.name),
                    describePaths(support::playlistOf(source)), describePaths(expected.playlist));
            const Options options = optionsOf(source);
            compare(QStringLiteral("the options of %1").arg(expected.name),
                    describeOptions(options), describeOptions(expected.options));
            const QJsonObject json = support::recordOf(source);
            // Three outcomes are told apart: no record, a record of another version, and one that
            // is compared field by field. Comparing the descriptions instead of the records gives
            // the report its readable text at once.
            compare(QStringLiteral("the record of %1").arg(expected.name),
                    json.isEmpty() ? QStringLiteral("none") : describeRecord(recordFrom(json)),
                    expected.record ? describeRecord(expected.record) : QStringLiteral("none"));
        }
        // This check needs no expectation from the model: it sets what the real source holds
        // against what its own record says it held.
        if (const Source* bound = model.bound()) {
            OBSSourceAutoRelease source = hostSource(bound->uuid);
            const QStringList observed =
                jsonValues(support::recordOf(source).value("observed"), "value");
            if (observed != support::playlistOf(source))
                fail(QStringLiteral("the bound source's record observes %1 while it holds %2: "
                                    "reopened, it would not load this queue")
                         .arg(show(describePaths(observed)),
                              show(describePaths(support::playlistOf(source)))));
        }
    }

    // Both sides must be of the same type T, and show needs an overload for it: QString,
    // QStringList, int or bool. That is why the count of the spy is cast to int before it comes
    // here.
    template <class T>
    void compare(const QString& what, const T& actual, const T& expected) {
        if (actual != expected)
            fail(QStringLiteral("%1:\n        %2\n      where the model expects\n        %3")
                     .arg(what, show(actual), show(expected)));
    }

    static QString show(const QString& text) {
        return text.isEmpty() ? QStringLiteral("(none)") : text;
    }
    static QString show(const QStringList& list) { return show(list.join(QStringLiteral(" | "))); }
    static QString show(int value) { return QString::number(value); }
    static QString show(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

    // 36 characters is the length of a UUID without braces, of which the first 8 are shown.
    // Made-up ids such as "jingle-1" stay whole.
    QString shortId(const QString& id) const { return id.size() == 36 ? id.left(8) : id; }

    QString sourceName(const QString& uuid) const {
        const Source* source = model.source(uuid);
        return source ? source->name : uuid;
    }

    QString describeItem(const QString& id, const QString& path, bool hidden, bool marked) const {
        return QStringLiteral("%1%2 %3%4")
            .arg(marked ? QStringLiteral("> ") : QString(), fixture.name(path), shortId(id),
                 hidden ? QStringLiteral(" hidden") : QString());
    }

    QStringList describePaths(const QStringList& paths) const {
        QStringList names;
        for (const QString& path : paths)
            names << fixture.name(path);
        return names;
    }

    static QString describeOptions(const Options& options) {
        // The behavior goes in last, so that a percent sign in it cannot be taken for one of the
        // places still to be filled.
        return QStringLiteral("loop %1, shuffle %2, %3")
            .arg(options.loop)
            .arg(options.shuffle)
            .arg(options.behavior);
    }

    QString describeRecord(const std::optional<Record>& record) const {
        if (!record)
            return QStringLiteral("not of version 1");
        QStringList tracks;
        for (const Track& track : record->tracks)
            tracks << fixture.name(track.path) + QLatin1Char(' ') + shortId(track.id);
        return QStringLiteral("tracks [%1], observed [%2], current %3, managed %4, original %5, "
                              "end mode %6")
            .arg(tracks.join(QStringLiteral(", ")),
                 describePaths(record->observed).join(QStringLiteral(", ")),
                 show(shortId(record->current)), show(record->managed),
                 describeOptions(record->original))
            .arg(record->endMode);
    }

    // ---- the report

    // What the step does, readable; a step made of several acts lists them in order.
    void note(const QString& what) {
        // The acts of one step are joined with commas: a held start might read "the host holds its
        // stop signals back, double-click row 2 (b.mp3), click stop, the host answers 1 stops".
        QString& line = steps.last();
        line += line.isEmpty() ? what : QStringLiteral(", ") + what;
    }
    // Records the problem and lets the code run on, so a step that cannot continue has to return
    // by itself. The loop in run stops at the first step that leaves something here.
    void fail(const QString& problem) { problems << problem; }

    QString report() const {
        // The seed fills both places marked %1. There is one line per step, so the number of lines
        // is also the number of the failing step.
        QStringList lines{QStringLiteral("session seed %1 failed at step %2 of %3 "
                                         "(VELVANE_SESSION_SEED=%1 replays it):")
                              .arg(seed)
                              .arg(steps.size())
                              .arg(stepsPerSession)};
        for (const QString& problem : problems)
            lines << QStringLiteral("  ") + problem;
        lines << QStringLiteral("  steps:");
        for (qsizetype i = 0; i < steps.size(); ++i)
            lines << QStringLiteral("  %1. %2").arg(i + 1, 3).arg(steps.at(i));
        return lines.join(QLatin1Char('\n'));
    }

    const Fixture& fixture;
    int& ends;
    QRandomGenerator random;
    const quint32 seed;
    QTemporaryDir disk; // the config folder and the collection files
    host::Options options;
    session::Model model;
    // Its place among the members counts, as they are destroyed in reverse order: the spy first,
    // then the host, and later the disk that the host saves to.
    std::optional<support::DockSession> host;
    std::unique_ptr<QSignalSpy> switches; // of the dock in the host now
    int sceneSwitchesBefore = 0;
    // Stays invalid until a first start was answered, which trackEnds tests before it reads the
    // time.
    QElapsedTimer sinceStart; // since the last start was answered
    QStringList steps;        // one line a step
    QStringList problems;
};

} // namespace

class TestSessionModel : public QObject {
    Q_OBJECT

private slots:
    void randomSessions();
    // What the sessions found, each as its smallest case.
    void cancelledStartMarksNoRow();
    void goneSourceIsLetGoWithEmptyQueue();
};

void TestSessionModel::randomSessions() {
    // Setting the seed at all, even to its default value, makes this a replay of one session
    // unless a number of sessions is given too.
    const bool replay = qEnvironmentVariableIsSet("VELVANE_SESSION_SEED");
    const auto first = quint32(support::environmentNumber("VELVANE_SESSION_SEED", defaultSeed));
    const int count =
        int(support::environmentNumber("VELVANE_SESSIONS", replay ? 1 : defaultSessions));
    Fixture fixture;
    QVERIFY2(fixture.make(), "the media files could not be written");

    QElapsedTimer clock;
    clock.start();
    int ends = 0;
    for (int i = 0; i < count; ++i) {
        // The session is a temporary, so its host and its disk are gone before the next one is
        // made. The seed is unsigned and wraps around past its largest value, so a high first seed
        // is fine as well.
        const QString problem = Session(fixture, first + quint32(i), ends).run();
        if (!problem.isEmpty())
            QFAIL(qPrintable(problem));
    }
    qInfo("%d sessions of %d steps from seed %u, %d tracks played to their end, in %lld ms", count,
          stepsPerSession, first, ends, clock.elapsed());
}

// A start that the host had not answered when the user stopped never reached the source, so no
// track is current afterwards; the row the start marked as playing must say so too.
void TestSessionModel::cancelledStartMarksNoRow() {
    support::DockSession dock;
    obs_source_t* source = dock.bind({dock.mediaFile("a.mp4", 0), dock.mediaFile("b.mp4", 0)});
    QVERIFY(source);
    QVERIFY(dock.showWindow({900, 600}));
    {
        // The braces set how long the stops are held. The click on stop has to fall inside them,
        // while the start is still unanswered; after them the host may answer.
        support::HeldStopSignals held;
        dock.doubleClickRow(1);
        // Shows that the start did mark the row. Without this, the loop at the end would also pass
        // if no mark had ever been set.
        QVERIFY(dock.list()->item(1)->text().startsWith(currentMarker));
        dock.find<QToolButton>(QStringLiteral("stop"))->click();
    }
    // First the host carries out what it has queued, then the event loop runs what was posted back
    // to the dock. In the other order, the dock would be checked before it had heard the answer.
    host::flushSignals();
    QCoreApplication::processEvents();

    QCOMPARE(support::recordOf(source).value("current").toString(), QString());
    QCOMPARE(support::playlistOf(source), QStringList());
    // All rows are looked at, not just the one that was double-clicked, since the mark must not
    // have moved to another row either.
    for (int row = 0; row < dock.list()->count(); ++row)
        QVERIFY2(!dock.list()->item(row)->text().startsWith(currentMarker),
                 qPrintable(dock.list()->item(row)->text()));
}

// The host removes the bound source after its last track was removed: the refresh lets it go
// all the same, and none of its controls stays enabled to act on a source that is gone.
void TestSessionModel::goneSourceIsLetGoWithEmptyQueue() {
    support::DockSession dock;
    obs_source_t* source = dock.bind({dock.scratchFile("a.mp3", 10)});
    QVERIFY(source);
    dock.list()->setCurrentRow(0);
    // Leaves the dock bound to a source with nothing in its queue, the state in which the removal
    // has to be noticed.
    dock.action(QStringLiteral("remove"))->trigger();
    QCOMPARE(dock.list()->count(), 0);
    // Undo being available here shows that the dock still holds the source and the removed track.
    // That it is disabled further down is then due to the source being gone.
    QVERIFY(dock.action(QStringLiteral("undoRemove"))->isEnabled());

    obs_source_remove(source);
    // The refresh stands in for the periodic check, so this case does not wait on a timer. The
    // source pointer is not used again after the removal.
    dock.refresh();
    QVERIFY(!dock.action(QStringLiteral("undoRemove"))->isEnabled());
    QVERIFY(!dock.action(QStringLiteral("restorePlaylist"))->isEnabled());
    QVERIFY(!dock.find<QToolButton>(QStringLiteral("stop"))->isEnabled());
    QVERIFY(!dock.find<QComboBox>(QStringLiteral("endMode"))->isEnabled());
}

QTEST_MAIN(TestSessionModel)
#include "test_session_model.moc"
