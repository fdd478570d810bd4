/*
 * Checks how the host opens, switches and saves OBS scene collections: tests write JSON files,
 * pass them to host::openCollection and host::saveCollection, and look at the outcome through
 * libobs and front-end calls. Helpers in the unnamed namespace put a file, link, pipe or folder in
 * place, read back what a save wrote, and record front-end events in the order they arrive. The
 * usual path is to start a support::HostSession, open a file, change something in memory, then
 * compare files, events or live sources. The session is declared before the source guards and
 * event recorders that depend on it, so they are destroyed first.
 */
#include "host_session.hpp"

#include <QtTest>

#include <functional>
#include <mutex>

#include <sys/stat.h>

namespace {

using support::itemNames;

// These three repeat UUIDs spelled out in showCollection below. A raw string cannot refer to them,
// so a change on one side has to be made on the other, or the lookups by UUID find nothing.
const char clipsUuid[] = "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000001";
const char introUuid[] = "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000002";
const char mainUuid[] = "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000003";

// A collection as the real host writes one, with keys the stand-in does not understand at every
// level: a VLC source shown in a scene (Intro) and in a group (Band), both inside scene Main.
const char showCollection[] = R"({
    "current_scene": "Main",
    "current_program_scene": "Main",
    "scene_order": [{"name": "Main"}, {"name": "Intro"}],
    "name": "Show",
    "groups": [
        {"prev_ver": 503316480, "name": "Band", "uuid": "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000004",
         "id": "group", "versioned_id": "group",
         "settings": {"custom_size": true, "cx": 640, "cy": 360, "id_counter": 1,
                      "items": [{"name": "Clips", "source_uuid": "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000001",
                                 "visible": true, "id": 1, "rot": 0.0, "align": 5}]},
         "mixers": 0, "flags": 0, "private_settings": {}}
    ],
    "sources": [
        {"prev_ver": 503316480, "name": "Clips", "uuid": "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000001",
         "id": "vlc_source", "versioned_id": "vlc_source",
         "settings": {"playlist": [{"value": "/media/a.mp4", "hidden": false, "selected": false}],
                      "loop": false, "shuffle": true},
         "mixers": 255, "sync": 0, "flags": 0, "volume": 0.25, "balance": 0.5, "enabled": true,
         "muted": false, "hotkeys": {"libobs.mute": [], "MediaSource.Play": [{"key": "OBS_KEY_P"}]},
         "private_settings": {"OBS-Velvane": {"current": "a-track-id",
                                              "observed": [{"value": "/media/a.mp4"}]}},
         "filters": [{"id": "gain_filter", "name": "Gain", "settings": {"db": -3.5}}]},
        {"prev_ver": 503316480, "name": "Intro", "uuid": "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000002",
         "id": "scene", "versioned_id": "scene",
         "settings": {"id_counter": 1, "custom_size": false,
                      "items": [{"name": "Clips", "source_uuid": "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000001",
                                 "visible": false, "locked": true, "id": 1,
                                 "pos": {"x": 10.5, "y": 20.0}, "scale_filter": "disable"}]},
         "mixers": 0, "private_settings": {}},
        {"prev_ver": 503316480, "name": "Main", "uuid": "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000003",
         "id": "scene", "versioned_id": "scene",
         "settings": {"id_counter": 2, "custom_size": false,
                      "items": [{"name": "Intro", "source_uuid": "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000002",
                                 "visible": true, "id": 1},
                                {"name": "Band", "source_uuid": "6f1d2c9e-3a55-4c1b-9d7e-0c2b7a000004",
                                 "visible": true, "id": 2, "group_item_backup": false}]},
         "private_settings": {}}
    ],
    "transitions": [],
    "quick_transitions": [{"name": "Cut", "duration": 300, "hotkeys": [], "id": 1,
                           "fade_to_black": false}],
    "modules": {"scripts-tool": [], "output-timer": {"streamTimerHours": 0},
                "auto-scene-switcher": {"active": false, "switches": []}},
    "preview_locked": false,
    "resolution": {"x": 1920, "y": 1080},
    "version": 2
})";

// One scene showing one VLC source.
QByteArray smallCollection(const QString& sceneName, const QString& sourceName) {
    // New UUIDs on each call keep two small collections from sharing a source, so a lookup after a
    // switch from one to the other cannot match by accident. It also means that two calls with the
    // same names give different bytes; a test that compares bytes has to keep the text it wrote.
    const QString sourceUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString sceneUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The scene's name doubles as the collection's name. The VLC source comes before the scene, so
    // smallCollection("A", "Old") lists its sources as Old, A, an order that later tests expect in
    // saved files. The single arg call fills all four places in one pass, so a name holding
    // something like %3 would not be filled in again.
    return QStringLiteral(R"({"current_scene": "%1", "current_program_scene": "%1",
        "scene_order": [{"name": "%1"}], "name": "%1", "groups": [],
        "sources": [
            {"name": "%2", "uuid": "%3", "id": "vlc_source", "versioned_id": "vlc_source",
             "settings": {}, "private_settings": {}},
            {"name": "%1", "uuid": "%4", "id": "scene", "versioned_id": "scene",
             "settings": {"items": [{"name": "%2", "source_uuid": "%3", "visible": true, "id": 1}]},
             "private_settings": {}}]})")
        .arg(sceneName, sourceName, sourceUuid, sceneUuid)
        .toUtf8();
}

// Hands the path back so that the call can sit inside host::openCollection(...). The file is
// closed, and so flushed, when the function returns, before the host reads it. A failed or short
// write ends the whole run through qFatal, since a test on a half-written file would prove
// nothing.
QString writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// What stands at the path a collection is opened from.
enum class Entry { Nothing, File, LinkToFile, Pipe, LinkToZeroes, Folder, Oversized };

// Puts entry at path; a file, or the file a link points to, holds text.
void make(Entry entry, const QString& path, const QByteArray& text) {
    // Stays true for the entries that cannot fail here: Nothing does no work, and writeFile ends
    // the run itself on failure.
    bool made = true;
    switch (entry) {
    case Entry::Nothing:
        break;
    case Entry::File:
        writeFile(path, text);
        break;
    case Entry::LinkToFile:
        // The text goes to path + ".target" and path itself becomes the link, so the host has to
        // follow the link to reach the collection.
        made = QFile::link(writeFile(path + ".target", text), path);
        break;
    case Entry::Pipe:
        // mkfifo takes the name in the file system's own encoding, which encodeName gives. With no
        // writer at the other end, an ordinary blocking open for reading would wait on this pipe.
        made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        break;
    case Entry::LinkToZeroes:
        made = QFile::link(QStringLiteral("/dev/zero"), path);
        break;
    case Entry::Folder:
        made = QDir().mkdir(path);
        break;
    case Entry::Oversized: {
        // Sparse: a gigabyte on disk costs nothing until it is read.
        QFile file(path);
        // 1 << 30 is 1,073,741,824 bytes, or 1024 MiB, four times the 256 MiB named in the warning
        // that the test expects.
        made = file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
        break;
    }
    }
    if (!made)
        qFatal("cannot make %s", qPrintable(path));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a contains() check on it gives false and
    // does not stop the run.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject readCollection(const QString& path) {
    // Text that does not parse, or whose top level is no object, gives an empty object. As the
    // saved side of firstLoss it then shows up as the first missing key.
    return QJsonDocument::fromJson(readFile(path)).object();
}

QString compact(const QJsonValue& value) {
    // A QJsonDocument holds only an array or an object at its top, so a plain value is wrapped in
    // an array to be printed: 0.25 comes out as [0.25].
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// Where saved lacks or changes something original holds; empty when it keeps everything. The
// host may add keys of its own.
QString firstLoss(const QJsonValue& original, const QJsonValue& saved, const QString& where = "$") {
    // Walks both values together and stops at the first difference, building the path in where as
    // it descends. With {"a": [{"b": 1}]} against {"a": [{}]} it goes through $.a and $.a[0] and
    // returns "$.a[0].b is missing".
    if (original.isObject() && saved.isObject()) {
        const QJsonObject kept = saved.toObject();
        const QJsonObject object = original.toObject();
        // Only the original's keys are visited, which is what lets the saved object hold more of
        // them.
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString at = where + '.' + it.key();
            // Checked before the values are compared, because value() on a missing key gives an
            // undefined value and the report would then speak of a changed value, not a missing
            // key.
            if (!kept.contains(it.key()))
                return at + " is missing";
            if (const QString loss = firstLoss(it.value(), kept.value(it.key()), at);
                !loss.isEmpty())
                return loss;
        }
        return {};
    }
    if (original.isArray() && saved.isArray()) {
        const QJsonArray kept = saved.toArray();
        const QJsonArray array = original.toArray();
        // Arrays get no such allowance: an extra entry counts as a loss too, and equal lengths
        // make kept[i] valid in the loop below.
        if (kept.size() != array.size())
            return QStringLiteral("%1 has %2 entries, saved %3")
                .arg(where)
                .arg(array.size())
                .arg(kept.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (const QString loss =
                    firstLoss(array[i], kept[i], QStringLiteral("%1[%2]").arg(where).arg(i));
                !loss.isEmpty())
                return loss;
        }
        return {};
    }
    // Reached by plain values and by pairs of different kinds, such as an object saved as an
    // array, which compare unequal. A changed volume would read "$.sources[0].volume: [0.25] saved
    // as [0.5]".
    return original == saved
               ? QString()
               : QStringLiteral("%1: %2 saved as %3").arg(where, compact(original), compact(saved));
}

QStringList keysOf(obs_data_t* object) {
    QStringList keys;
    // obs_data_item_next releases the item it leaves and sets the pointer to null after the last
    // one, so the loop has to run to its end: leaving early would keep a reference.
    for (obs_data_item_t* item = obs_data_first(object); item; obs_data_item_next(&item))
        keys << QString::fromUtf8(obs_data_item_get_name(item));
    return keys;
}

// The key order, in the file, of the collection, its first source and the first item of its
// second source (Intro's item in the show collection).
QList<QStringList> keyOrders(const QString& path) {
    // Parsed with libobs and not with Qt, because QJsonObject keeps its keys sorted and so loses
    // the order under test. The calls below return counted references, which the AutoRelease
    // guards give back.
    OBSDataAutoRelease collection = obs_data_create_from_json(readFile(path).constData());
    OBSDataArrayAutoRelease sources = obs_data_get_array(collection, "sources");
    OBSDataAutoRelease first = obs_data_array_item(sources, 0);
    OBSDataAutoRelease second = obs_data_array_item(sources, 1);
    OBSDataAutoRelease settings = obs_data_get_obj(second, "settings");
    OBSDataArrayAutoRelease items = obs_data_get_array(settings, "items");
    OBSDataAutoRelease item = obs_data_array_item(items, 0);
    return {keysOf(collection), keysOf(first), keysOf(item)};
}

QStringList namesIn(const QJsonArray& objects) {
    QStringList names;
    // An object without a name adds an empty string, so the list has as many entries as the array
    // and a nameless source shows up in a comparison.
    for (const QJsonValue& object : objects)
        names << object[QLatin1String("name")].toString();
    return names;
}

// The host's UTF-8, a leading byte-order mark kept as the character it is in a name.
QString keptBom(const char* text) {
    // By default the decoder drops a leading mark, as QString::fromUtf8 does; ConvertInitialBom
    // turns it into U+FEFF. Without the flag two scenes named "S" and mark plus "S" would look the
    // same here.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text));
}

QStringList frontendSceneNames() {
    // Must start zeroed, since obs_frontend_get_scenes adds to the array inside it. The names are
    // copied out before the free below, which releases the sources the list holds.
    obs_frontend_source_list scenes = {};
    obs_frontend_get_scenes(&scenes);
    QStringList names;
    for (size_t i = 0; i < scenes.sources.num; ++i)
        names << keptBom(obs_source_get_name(scenes.sources.array[i]));
    obs_frontend_source_list_free(&scenes);
    return names;
}

QString nameOf(obs_source_t* source) {
    // Null gives a null QString, which QCOMPARE treats as equal to an empty one. The tests use
    // that to say that no scene is set.
    return source ? QString::fromUtf8(obs_source_get_name(source)) : QString();
}

bool present(const char* name) {
    OBSSourceAutoRelease source = obs_get_source_by_name(name);
    // Being found is not enough: a removed source can still be looked up while someone holds a
    // reference to it, and here that counts as gone.
    return source && !obs_source_removed(source);
}

void setPrivateString(const char* sourceName, const char* key, const char* value) {
    OBSSourceAutoRelease source = obs_get_source_by_name(sourceName);
    // This is the source's own settings object, not a copy, so the string set below is part of the
    // source at once and reaches the file with the next save. The named source has to exist.
    OBSDataAutoRelease settings = obs_source_get_private_settings(source);
    obs_data_set_string(settings, key, value);
}

// The collection events the front end sends while it lives, each with what the probe saw then.
class EventRecorder {
public:
    // The callback is registered in the body, after both members are built, so an event cannot
    // reach a half-made recorder. An empty probe is allowed and leaves the bare event name.
    explicit EventRecorder(std::function<QString()> probe = {})
        : probe(std::move(probe)) {
        obs_frontend_add_event_callback(&EventRecorder::record, this);
    }
    // Removal needs the same function and data pointer as registration. That pointer is this
    // object's address, which is also why copying is deleted: a copy would not be registered, yet
    // its destructor would remove the original's callback.
    ~EventRecorder() { obs_frontend_remove_event_callback(&EventRecorder::record, this); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // In order of arrival. Tests read it directly and may clear it between two phases.
    QStringList entries;

private:
    // Static because the front end takes a plain function pointer; the recorder comes back through
    // data.
    static void record(obs_frontend_event event, void* data) {
        auto* self = static_cast<EventRecorder*>(data);
        QString name;
        switch (event) {
        case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
            name = "CHANGING";
            break;
        case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
            name = "CLEANUP";
            break;
        case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
            name = "CHANGED";
            break;
        case OBS_FRONTEND_EVENT_FINISHED_LOADING:
            name = "FINISHED_LOADING";
            break;
        case OBS_FRONTEND_EVENT_SCENE_CHANGED:
            name = "SCENE_CHANGED";
            break;
        case OBS_FRONTEND_EVENT_EXIT:
            name = "EXIT";
            break;
        default:
            // Other events are left out, so the expected lists hold only the steps of loading,
            // switching and exit.
            return;
        }
        // The probe runs inside the callback, while the host is still at that step, so the entry
        // shows the state at that moment and not the one after openCollection returns.
        self->entries << (self->probe ? name + ": " + self->probe() : name);
    }

    // Called on each recorded event, so whatever its lambda captures by reference has to outlive
    // the recorder.
    std::function<QString()> probe;
};

} // namespace

// Lets an Entry travel in a QVariant, as the values of a test table do. The macro specialises a Qt
// template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Entry)

class TestCollection : public QObject {
    Q_OBJECT

private slots:
    void roundTripKeepsEveryKeyInPlace();
    void restoresScenesGroupsAndItems();
    // QTest pairs slots by name: a slot ending in _data is not a test itself but fills the table
    // for the slot without the ending, which then runs once per row.
    void restoresCurrentScenes_data();
    void restoresCurrentScenes();
    void sceneOrderKeepsNamesAsWritten();
    void startUpAndExitInTheHostsOrder();
    void switchSavesOldBeforeClearingIt();
    void switchRunsPostedEventsAsTheOldIsFreed();
    void frontendSaveWritesTheOpenCollection();
    void savesDuringSwitchLeaveFilesWhole();
    void unusableFileChangesNothing_data();
    void unusableFileChangesNothing();
    void markedOrLinkedFileLoads_data();
    void markedOrLinkedFileLoads();
    void sourceHeldAcrossSwitchIsRemovedButFound();
    void uuidGivenTwiceNamesTheFirstSource();
    void savesWhatWasMadeWithoutCollection();
};

void TestCollection::roundTripKeepsEveryKeyInPlace() {
    support::HostSession session;
    QVERIFY(session.started());
    const QString original = writeFile(session.scratchPath("show.json"), showCollection);
    const QString copy = session.scratchPath("copy.json");
    QVERIFY(host::openCollection(original));
    QVERIFY(host::saveCollection(copy));

    // Contents first, order after: this compares values at every depth but is blind to key order,
    // which keyOrders covers below.
    const QString loss = firstLoss(readCollection(original), readCollection(copy));
    QVERIFY2(loss.isEmpty(), qPrintable(loss));

    const QList<QStringList> originalOrders = keyOrders(original);
    const QList<QStringList> savedOrders = keyOrders(copy);
    QCOMPARE(savedOrders.size(), originalOrders.size());
    for (qsizetype i = 0; i < originalOrders.size(); ++i) {
        QStringList shared = savedOrders[i];
        // Drops the keys the host added, then demands the rest in the file's order. With a, b in
        // the original, a saved a, x, b is reduced to a, b and passes, while b, x, a is reduced to
        // b, a and fails.
        shared.removeIf([&](const QString& key) { return !originalOrders[i].contains(key); });
        QCOMPARE(shared, originalOrders[i]);
    }
}

void TestCollection::restoresScenesGroupsAndItems() {
    support::HostSession session;
    QVERIFY(host::openCollection(writeFile(session.scratchPath("show.json"), showCollection)));

    OBSSourceAutoRelease main = obs_get_source_by_uuid(mainUuid);
    QVERIFY(main);
    // obs_scene_from_source lends the scene without a reference, so the guard on the source has to
    // stay alive while it is used. The round brackets around the list keep its comma from
    // splitting the macro's arguments.
    QCOMPARE(itemNames(obs_scene_from_source(main)), QStringList({"Intro", "Band"}));
    OBSSourceAutoRelease intro = obs_get_source_by_uuid(introUuid);
    QCOMPARE(itemNames(obs_scene_from_source(intro)), QStringList{"Clips"});
    OBSSourceAutoRelease band = obs_get_source_by_name("Band");
    // Band is looked up by name and must be a group, not a plain scene, before
    // obs_group_from_source is used on it.
    QVERIFY(obs_source_is_group(band));
    QCOMPARE(itemNames(obs_group_from_source(band)), QStringList{"Clips"});

    OBSSourceAutoRelease clips = obs_get_source_by_uuid(clipsUuid);
    QCOMPARE(nameOf(clips), QStringLiteral("Clips"));
    QCOMPARE(QString::fromUtf8(obs_source_get_unversioned_id(clips)), QStringLiteral("vlc_source"));
    QCOMPARE(support::playlistOf(clips), QStringList{"/media/a.mp4"});
    OBSDataAutoRelease settings = obs_source_get_settings(clips);
    QVERIFY(obs_data_get_bool(settings, "shuffle"));
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(clips);
    // A nested object below a plug-in's own key in the private settings has to come through the
    // load as well.
    OBSDataAutoRelease record = obs_data_get_obj(privateSettings, "OBS-Velvane");
    QCOMPARE(obs_data_get_string(record, "current"), "a-track-id");

    // The file's scene order, not the order the scenes were created in.
    QCOMPARE(frontendSceneNames(), QStringList({"Main", "Intro"}));
}

void TestCollection::restoresCurrentScenes_data() {
    QTest::addColumn<bool>("studioMode");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("savedProgram");
    QTest::addColumn<QString>("groupName");

    // The file names Main as the scene worked on and Intro, the first scene loaded, as the program.
    const QString main = QStringLiteral("Main");
    const QString intro = QStringLiteral("Intro");
    const QString band = QStringLiteral("Band");
    // Without studio mode the one scene shown is the one named by current_scene, so the file's
    // program scene Intro is passed over and the save writes Main for both keys.
    QTest::newRow("one scene on air") << false << main << QString() << main << band;
    QTest::newRow("studio mode") << true << intro << main << intro << band;
    // The group, loaded after the scenes, is the newest source of that name: no scene to show.
    QTest::newRow("a group with the scene's name") << false << main << QString() << main << main;
}

void TestCollection::restoresCurrentScenes() {
    QFETCH(bool, studioMode);
    QFETCH(QString, program);
    QFETCH(QString, preview);
    QFETCH(QString, savedProgram);
    QFETCH(QString, groupName);

    support::HostSession session;
    // Set before the file is opened, so that the load already decides between one scene and a
    // preview and program pair.
    obs_frontend_set_preview_program_mode(studioMode);
    QByteArray text(showCollection);
    text.replace(R"("current_program_scene": "Main")", R"("current_program_scene": "Intro")");
    // Replaces both places that hold the name: the group itself and the item in Main that shows
    // it. The item's source_uuid stays as it is and still points at the group.
    text.replace(R"("name": "Band")", QStringLiteral(R"("name": "%1")").arg(groupName).toUtf8());
    QVERIFY(host::openCollection(writeFile(session.scratchPath("show.json"), text)));

    // Both getters return a counted reference or null. With studio mode off the preview is
    // expected to be null, which nameOf turns into the empty string of the table.
    OBSSourceAutoRelease current = obs_frontend_get_current_scene();
    OBSSourceAutoRelease currentPreview = obs_frontend_get_current_preview_scene();
    QCOMPARE(nameOf(current), program);
    QCOMPARE(nameOf(currentPreview), preview);

    const QString copy = session.scratchPath("copy.json");
    QVERIFY(host::saveCollection(copy));
    const QJsonObject saved = readCollection(copy);
    QCOMPARE(saved["current_scene"].toString(), QStringLiteral("Main"));
    QCOMPARE(saved["current_program_scene"].toString(), savedProgram);
}

// Two scenes whose names differ only in a leading byte-order mark, listed in the file against the
// order they are created in: each name keeps its own scene, and a save writes them as they were.
void TestCollection::sceneOrderKeepsNamesAsWritten() {
    support::HostSession session;
    // U+FEFF followed by S. In UTF-8 the name starts with the bytes EF BB BF, which the check at
    // the end of the test looks for in the saved file.
    const QString marked = QStringLiteral("\uFEFFS");
    const QByteArray text =
        QStringLiteral(R"({"current_scene": "S", "scene_order": [{"name": "%1"}, {"name": "S"}],
            "sources": [{"name": "S", "id": "scene", "settings": {"items": []}},
                        {"name": "%1", "id": "scene", "settings": {"items": []}}]})")
            .arg(marked)
            .toUtf8();
    QVERIFY(host::openCollection(writeFile(session.scratchPath("marked.json"), text)));
    // The file creates S first and the marked scene second, so this order can only come from
    // scene_order.
    const QStringList order{marked, QStringLiteral("S")};
    QCOMPARE(frontendSceneNames(), order);

    const QString copy = session.scratchPath("copy.json");
    QVERIFY(host::saveCollection(copy));
    // Read as bytes: the toolkit's JSON reader drops a mark that leads a string.
    QVERIFY(readFile(copy).contains(R"("scene_order":[{"name":")"
                                    "\xef\xbb\xbf"
                                    R"(S"},{"name":"S"}])"));
}

void TestCollection::startUpAndExitInTheHostsOrder() {
    // A folder of its own, not the session's scratch folder, because the same file is opened by
    // two sessions one after the other.
    QTemporaryDir folder;
    const QString path = writeFile(folder.filePath("show.json"), showCollection);
    // Tells three states apart, since a removed source may still be found by name: during the exit
    // Clips is expected as removed at CLEANUP and as absent by EXIT.
    const auto clips = [] {
        OBSSourceAutoRelease source = obs_get_source_by_name("Clips");
        return !source                      ? "Clips absent"
               : obs_source_removed(source) ? "Clips removed"
                                            : "Clips loaded";
    };
    // The host started again after an exit starts up again: no switch from the collection before.
    for (int start = 0; start < 2; ++start) {
        support::HostSession session;
        // Made before the first open so that the start-up events are caught. The second round
        // expects the same list, without CHANGING or CHANGED.
        EventRecorder events(clips);
        QVERIFY(host::openCollection(path));
        // The scene shown changes as the collection loads, and is announced once it has.
        QCOMPARE(events.entries,
                 (QStringList{"CLEANUP: Clips absent", "SCENE_CHANGED: Clips loaded",
                              "SCENE_CHANGED: Clips loaded", "FINISHED_LOADING: Clips loaded"}));
        // Leaves only what stop() causes for the comparison that follows.
        events.entries.clear();
        session.stop();
        QCOMPARE(events.entries, (QStringList{"CLEANUP: Clips removed", "EXIT: Clips absent"}));
    }
}

void TestCollection::switchSavesOldBeforeClearingIt() {
    support::HostSession session;
    const QString first = writeFile(session.scratchPath("a.json"), smallCollection("A", "Old"));
    const QString second = writeFile(session.scratchPath("b.json"), smallCollection("B", "New"));
    QVERIFY(host::openCollection(first));
    // The note exists only in memory until something saves, so finding its text in a.json marks
    // the moment when the switch has written the old collection.
    setPrivateString("Old", "note", "edited before the switch");

    // Looks at the file and at both sources on each event. The expected order is: CHANGING with
    // nothing done yet, then the save and the removal of Old before CLEANUP, then New loaded
    // before SCENE_CHANGED and CHANGED.
    EventRecorder events([&] {
        return QStringLiteral("a.json %1, Old %2, New %3")
            .arg(readFile(first).contains("edited before the switch") ? "saved" : "as written",
                 present("Old") ? "present" : "gone", present("New") ? "present" : "absent");
    });
    QVERIFY(host::openCollection(second));
    QCOMPARE(events.entries, QStringList({"CHANGING: a.json as written, Old present, New absent",
                                          "CLEANUP: a.json saved, Old gone, New absent",
                                          "SCENE_CHANGED: a.json saved, Old gone, New present",
                                          "CHANGED: a.json saved, Old gone, New present"}));
    QCOMPARE(frontendSceneNames(), QStringList{"B"});
    OBSSourceAutoRelease current = obs_frontend_get_current_scene();
    QCOMPARE(nameOf(current), QStringLiteral("B"));
}

// What modules queued runs mid-switch, after the cleanup and before the new collection, while the
// old sources are freed on another thread.
void TestCollection::switchRunsPostedEventsAsTheOldIsFreed() {
    support::HostSession session;
    QVERIFY(host::openCollection(
        writeFile(session.scratchPath("a.json"), smallCollection("A", "Old"))));
    struct Witness {
        // Guards seen, because source_destroy is expected to arrive on another thread while this
        // one runs the posted call.
        std::mutex mutex;
        QStringList seen;
        // Taken when the witness is built, on the test's thread, and compared in freed with the
        // thread that destroys a source.
        const Qt::HANDLE ownThread = QThread::currentThreadId();
        // Lives on the test's thread, so calls queued to it run there when events are processed.
        // If it is destroyed first, Qt drops the calls still waiting for it.
        QObject context;
        void note(const QString& line) {
            const std::lock_guard lock(mutex);
            seen << line;
        }
        static void event(obs_frontend_event event, void* data) {
            auto* self = static_cast<Witness*>(data);
            if (event == OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED) {
                self->note("CHANGED");
            } else if (event == OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP) {
                self->note("CLEANUP");
                // Queued, not called directly, so it runs only once events are processed after
                // this callback. If that happened after the new collection had loaded, the line
                // would read "posted, New loaded" and the comparison would fail.
                QMetaObject::invokeMethod(
                    &self->context,
                    [self] { self->note(present("New") ? "posted, New loaded" : "posted"); },
                    Qt::QueuedConnection);
            }
        }
        static void freed(void* data, calldata_t* call) {
            auto* self = static_cast<Witness*>(data);
            // The source is on its way out: its name is read during the signal and the pointer is
            // not kept.
            auto* source = static_cast<obs_source_t*>(calldata_ptr(call, "source"));
            self->note(QStringLiteral("%1 freed on %2")
                           .arg(obs_source_get_name(source),
                                QThread::currentThreadId() == self->ownThread ? "this thread"
                                                                              : "another"));
        }
    } witness;
    obs_frontend_add_event_callback(&Witness::event, &witness);
    signal_handler_connect(obs_get_signal_handler(), "source_destroy", &Witness::freed, &witness);
    QVERIFY(host::openCollection(
        writeFile(session.scratchPath("b.json"), smallCollection("B", "New"))));
    // The host's thread may hold an old source for a moment while it works out what is on air,
    // as the real host's tick holds the sources it ticks: that one is freed once it lets go.
    host::flushSignals();
    // Disconnected before seen is copied below without the mutex, so later frees cannot add to it,
    // and before the witness goes out of scope.
    signal_handler_disconnect(obs_get_signal_handler(), "source_destroy", &Witness::freed,
                              &witness);
    obs_frontend_remove_event_callback(&Witness::event, &witness);

    QStringList seen = witness.seen;
    // CLEANUP and CHANGED have fixed places at the ends. What is left is one line for each of the
    // two old sources, the scene A and Old, and one for the posted call.
    QCOMPARE(seen.takeFirst(), QStringLiteral("CLEANUP"));
    QCOMPARE(seen.takeLast(), QStringLiteral("CHANGED"));
    seen.sort(); // the posted event and the frees run side by side
    QCOMPARE(seen, (QStringList{"A freed on another", "Old freed on another", "posted"}));
}

void TestCollection::frontendSaveWritesTheOpenCollection() {
    support::HostSession session;
    const QString first = writeFile(session.scratchPath("a.json"), smallCollection("A", "Old"));
    const QString second = writeFile(session.scratchPath("b.json"), smallCollection("B", "New"));
    QVERIFY(host::openCollection(first));

    // Counts are compared with this starting value. If it is 5, the first save makes 6 and the
    // second 7, so the save that the switch itself makes is not part of this count.
    const int saves = host::saveCount();
    setPrivateString("Old", "note", "first save");
    obs_frontend_save();
    QCOMPARE(host::saveCount(), saves + 1);
    QVERIFY(readFile(first).contains("first save"));

    QVERIFY(host::openCollection(second));
    // Read after the switch, which saves a.json once more. From here on the file must not change,
    // since saves now belong to b.json.
    const QByteArray firstAfterSwitch = readFile(first);
    setPrivateString("New", "note", "second save");
    obs_frontend_save();
    QCOMPARE(host::saveCount(), saves + 2);
    QVERIFY(readFile(second).contains("second save"));
    QCOMPARE(readFile(first), firstAfterSwitch);
}

void TestCollection::savesDuringSwitchLeaveFilesWhole() {
    support::HostSession session;
    // Kept for the byte comparison at the end; building it again would give other UUIDs.
    const QByteArray secondText = smallCollection("B", "New");
    const QString first = writeFile(session.scratchPath("a.json"), smallCollection("A", "Old"));
    const QString second = writeFile(session.scratchPath("b.json"), secondText);
    QVERIFY(host::openCollection(first));

    // A plug-in that saves whenever a source comes or goes.
    const signal_callback_t save = [](void*, calldata_t*) { obs_frontend_save(); };
    signal_handler_t* global = obs_get_signal_handler();
    // source_create fires while the new collection is half loaded and source_remove while the old
    // one is half cleared, the two moments when a save would write an incomplete list.
    signal_handler_connect(global, "source_create", save, nullptr);
    signal_handler_connect(global, "source_remove", save, nullptr);
    QVERIFY(host::openCollection(second));
    signal_handler_disconnect(global, "source_create", save, nullptr);
    signal_handler_disconnect(global, "source_remove", save, nullptr);

    // a.json still lists both of its sources, so no save ran into it during clearing. b.json is
    // compared byte for byte, so even a complete save that only changed its formatting would fail.
    QCOMPARE(namesIn(readCollection(first)["sources"].toArray()), QStringList({"Old", "A"}));
    QCOMPARE(readFile(second), secondText);
}

void TestCollection::unusableFileChangesNothing_data() {
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("warning"); // how the one line logged starts; %1: the path

    const QString notFile = QStringLiteral("Scene collection '%1' is not a regular file");
    // Rows fill %2 now and the path later: arg("%1", "illegal value at offset 0") puts the text %1
    // back in its own place, which leaves it open for the test's own arg call.
    const QString notJson = QStringLiteral("Scene collection '%1' is not valid JSON: %2");
    const QString notHostJson =
        QStringLiteral("Scene collection '%1' is not JSON the host reads: a control character or "
                       "a NUL in a string, a key named twice in an object, or nesting too deep");
    // The system's words for the error follow, in the user's language.
    QTest::newRow("missing") << Entry::Nothing << QByteArray()
                             << "Could not open scene collection '%1': ";
    // A pipe would block the host, and /dev/zero feed it without end.
    QTest::newRow("named pipe") << Entry::Pipe << QByteArray() << notFile;
    QTest::newRow("link to /dev/zero") << Entry::LinkToZeroes << QByteArray() << notFile;
    QTest::newRow("folder") << Entry::Folder << QByteArray() << notFile;
    QTest::newRow("over the size cap")
        << Entry::Oversized << QByteArray() << "Scene collection '%1' is larger than 256 MiB";

    QTest::newRow("empty") << Entry::File << QByteArray()
                           << notJson.arg("%1", "illegal value at offset 0");
    // The text is 29 bytes long, so offset 29 is its end, where the array should have gone on.
    QTest::newRow("cut short") << Entry::File << QByteArray(R"({"name": "Show", "sources": [)")
                               << notJson.arg("%1", "unterminated array at offset 29");
    QTest::newRow("not JSON") << Entry::File << QByteArray("scene collection")
                              << notJson.arg("%1", "illegal value at offset 1");
    // The object takes bytes 0 to 15 and a space is allowed at 16, so the complaint is about the x
    // at 17.
    QTest::newRow("garbage after the object")
        << Entry::File << QByteArray(R"({"name": "Show"} x)")
        << notJson.arg("%1", "garbage at the end of the document at offset 17");
    // The host's reader would stop at the NUL and a save would drop what follows it.
    QTest::newRow("NUL after the first object")
        << Entry::File << QByteArrayLiteral("{\"name\": \"Show\"}\0{\"sources\": []}")
        << notJson.arg("%1", "a NUL byte at offset 16");
    // This row and the next expect the message about the host's reader and not a parse error with
    // an offset.
    QTest::newRow("control character in a string")
        << Entry::File << QByteArray("{\"name\": \"Sh\x01ow\"}") << notHostJson;
    QTest::newRow("a key named twice")
        << Entry::File << QByteArray(R"({"name": "Show", "sources": [], "name": "Other"})")
        << notHostJson;
    // Well-formed JSON whose top level is not an object gets a message of its own.
    QTest::newRow("an array") << Entry::File << QByteArray("[]")
                              << "Scene collection '%1' is not a JSON object";
}

void TestCollection::unusableFileChangesNothing() {
    QFETCH(Entry, entry);
    QFETCH(QByteArray, text);
    QFETCH(QString, warning);

    support::HostSession session;
    const QString bad = session.scratchPath("bad.json");
    make(entry, bad, text);
    const QString good = writeFile(session.scratchPath("a.json"), smallCollection("A", "Old"));
    // The path is known only once the session has a scratch folder, so the table leaves %1 open
    // until here.
    const QString warned = "warning: " + warning.arg(bad);
    // Takes the log and empties it for the next phase. One line that starts as expected is cut to
    // that start, because the rest may be the system's own words. No line, two lines or another
    // text is returned unchanged and shows up in the comparison.
    const auto lines = [&] {
        QStringList logged = host::log();
        host::clearLog();
        if (logged.size() == 1 && logged[0].startsWith(warned))
            logged[0] = warned;
        return logged;
    };
    EventRecorder events;

    // At start-up: nothing loaded, and start-up is still to come.
    host::clearLog();
    // Refusing the file must not use up the start-up: the good file opened next still brings
    // FINISHED_LOADING, not the CHANGING and CHANGED of a switch.
    QVERIFY(!host::openCollection(bad));
    QCOMPARE(lines(), QStringList{warned});
    QVERIFY(events.entries.isEmpty());
    QVERIFY(host::openCollection(good));
    QCOMPARE(events.entries, (QStringList{"CLEANUP", "SCENE_CHANGED", "FINISHED_LOADING"}));

    // With a collection open: no switch starts, the open one is neither saved nor cleared.
    const QByteArray goodText = readFile(good);
    host::clearLog();
    QVERIFY(!host::openCollection(bad));
    QCOMPARE(lines(), QStringList{warned});
    // The same three entries as before, so the refused open sent no recorded event.
    QCOMPARE(events.entries, (QStringList{"CLEANUP", "SCENE_CHANGED", "FINISHED_LOADING"}));
    QCOMPARE(readFile(good), goodText);
    QVERIFY(present("Old"));
    // Shows that a.json is still the file that a front-end save writes to, not the path that was
    // refused.
    setPrivateString("Old", "note", "still open");
    obs_frontend_save();
    QVERIFY(readFile(good).contains("still open"));
}

void TestCollection::markedOrLinkedFileLoads_data() {
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QByteArray>("text");

    const QByteArray text = smallCollection("A", "Old");
    // Left by an editor; the host's own reader skips it.
    QTest::newRow("byte order mark") << Entry::File << "\xef\xbb\xbf" + text;
    QTest::newRow("link to a collection") << Entry::LinkToFile << text;
}

void TestCollection::markedOrLinkedFileLoads() {
    QFETCH(Entry, entry);
    QFETCH(QByteArray, text);

    support::HostSession session;
    const QString path = session.scratchPath("a.json");
    make(entry, path, text);
    host::clearLog();
    QVERIFY(host::openCollection(path));
    // Only warnings are ruled out; other log lines may appear.
    QVERIFY(host::log().filter("warning:").isEmpty());
    QVERIFY(present("Old"));
    OBSSourceAutoRelease scene = obs_get_source_by_name("A");
    QCOMPARE(itemNames(obs_scene_from_source(scene)), QStringList{"Old"});
}

void TestCollection::sourceHeldAcrossSwitchIsRemovedButFound() {
    support::HostSession session;
    QVERIFY(host::openCollection(
        writeFile(session.scratchPath("a.json"), smallCollection("A", "Old"))));
    // This reference is held across the switch on purpose. It keeps the source in existence after
    // the collection has let go of it.
    OBSSourceAutoRelease old = obs_get_source_by_name("Old");
    // Copied, because libobs returns a pointer into the source and the text is still needed after
    // the source is gone.
    const QByteArray uuid = obs_source_get_uuid(old);
    QVERIFY(host::openCollection(
        writeFile(session.scratchPath("b.json"), smallCollection("B", "New"))));

    QVERIFY(obs_source_removed(old));
    {
        // The inner block gives this second reference back at its end. Otherwise old would not be
        // the last holder when it is released below.
        OBSSourceAutoRelease found = obs_get_source_by_uuid(uuid.constData());
        QCOMPARE(found.Get(), old.Get());
    }
    // Held by someone, it still belongs to no collection.
    const QString copy = session.scratchPath("copy.json");
    QVERIFY(host::saveCollection(copy));
    QCOMPARE(namesIn(readCollection(copy)["sources"].toArray()), QStringList({"New", "B"}));

    // Assigning null releases the last reference, so the source can go and the UUID must no longer
    // find anything.
    old = nullptr;
    OBSSourceAutoRelease gone = obs_get_source_by_uuid(uuid.constData());
    QVERIFY(!gone);
}

void TestCollection::uuidGivenTwiceNamesTheFirstSource() {
    support::HostSession session;
    // A source copied by hand, UUID and all; the scene shows the first by name.
    const QByteArray text = QStringLiteral(R"({"sources": [
        {"name": "First", "uuid": "%1", "id": "vlc_source"},
        {"name": "Copy", "uuid": "%1", "id": "vlc_source"},
        {"name": "S", "id": "scene", "settings": {"items": [{"name": "First"}]}}]})")
                                .arg(clipsUuid)
                                .toUtf8();
    const QString path = writeFile(session.scratchPath("copied.json"), text);
    // Clears what the session logged while starting, since the whole log is compared after the
    // open.
    host::clearLog();
    QVERIFY(host::openCollection(path));
    QCOMPARE(host::log(),
             QStringList{QStringLiteral("warning: Source 'Copy' has the UUID %1 of another source "
                                        "and gets one of its own")
                             .arg(clipsUuid)});
    const auto uuidOf = [](const char* name) {
        OBSSourceAutoRelease source = obs_get_source_by_name(name);
        return QByteArray(obs_source_get_uuid(source));
    };
    // The replacement UUID is not known in advance, so it is kept here to be compared after the
    // second open.
    const QByteArray copyUuid = uuidOf("Copy");
    QVERIFY(copyUuid != clipsUuid);

    // Saved and opened again, every UUID still names the source it named, and the scene shows
    // what it showed.
    const QString saved = session.scratchPath("saved.json");
    QVERIFY(host::saveCollection(saved));
    QVERIFY(host::openCollection(saved));
    OBSSourceAutoRelease first = obs_get_source_by_uuid(clipsUuid);
    QCOMPARE(nameOf(first), QStringLiteral("First"));
    // The sources were built anew from the file, so an equal UUID means the replacement was saved
    // and read back and not made up again.
    QCOMPARE(uuidOf("Copy"), copyUuid);
    OBSSourceAutoRelease scene = obs_get_source_by_name("S");
    QCOMPARE(itemNames(obs_scene_from_source(scene)), QStringList{"First"});
}

void TestCollection::savesWhatWasMadeWithoutCollection() {
    QTemporaryDir folder;
    const QString path = folder.filePath("made.json");
    // Declared outside the block so that it outlives the first session; the second one looks the
    // source up by it.
    QByteArray clipsId;
    {
        support::HostSession session;
        OBSSourceAutoRelease clips = support::createVlcSource("Clips", {"/media/a.mp4"});
        clipsId = obs_source_get_uuid(clips);
        setPrivateString("Clips", "note", "kept");
        OBSSceneAutoRelease stage = obs_scene_create("Stage");
        obs_scene_add(stage, clips);
        // No collection was opened before this save. The name expected in the file below, "made",
        // is the file's name without its ending, and the only scene becomes the current one.
        QVERIFY(host::saveCollection(path));
        // The folders do not exist, and the save reports that by returning false.
        QVERIFY(!host::saveCollection(folder.filePath("no/such/folder/made.json")));
    }

    const QJsonObject saved = readCollection(path);
    QCOMPARE(saved["name"].toString(), QStringLiteral("made"));
    QCOMPARE(saved["current_scene"].toString(), QStringLiteral("Stage"));
    QCOMPARE(namesIn(saved["scene_order"].toArray()), QStringList{"Stage"});
    QCOMPARE(namesIn(saved["sources"].toArray()), QStringList({"Clips", "Stage"}));
    QVERIFY(saved["groups"].toArray().isEmpty());

    // A new session, after the first ended with its block, so what is found below can only have
    // come from made.json.
    support::HostSession restarted;
    QVERIFY(host::openCollection(path));
    OBSSourceAutoRelease clips = obs_get_source_by_uuid(clipsId.constData());
    QCOMPARE(nameOf(clips), QStringLiteral("Clips"));
    QCOMPARE(support::playlistOf(clips), QStringList{"/media/a.mp4"});
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(clips);
    QCOMPARE(obs_data_get_string(privateSettings, "note"), "kept");
    OBSSourceAutoRelease stage = obs_get_source_by_name("Stage");
    QCOMPARE(itemNames(obs_scene_from_source(stage)), QStringList{"Clips"});
}

// Supplies main, which sets up the application object and runs the private slots. The .moc file
// included after it holds the meta-object code for a Q_OBJECT class defined in a .cpp file;
// without it the class does not link.
QTEST_MAIN(TestCollection)
#include "test_collection.moc"
