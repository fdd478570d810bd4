// What the host shows after the dock starts a track: the scene that shows the dock's source, when
// one alone does and the user's scene does not; and which ways of starting a track ask for it.
#include "dock_session.hpp"
#include "watchdog.hpp"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QListWidget>
#include <QMainWindow>
#include <QToolButton>
#include <QtTest>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

namespace {

const QStringList streams{"http://example.invalid/first", "http://example.invalid/second"};

// The name of the scene the host answers with, its reference released; empty for none.
QString nameOf(obs_source_t* answer) {
    const OBSSourceAutoRelease scene = answer;
    return scene ? QString::fromUtf8(obs_source_get_name(scene)) : QString();
}

QStringList listedSceneNames() {
    char** names = obs_frontend_get_scene_names();
    QStringList listed;
    for (char** name = names; name && *name; ++name)
        listed << QString::fromUtf8(*name);
    bfree(names);
    return listed;
}

// The real host's scene list can still name a scene whose removal it has not caught up with; the
// stand-in's list lets go of it at once, so the scene is announced to the list again.
void listAgain(obs_source_t* scene) {
    uint8_t stack[128];
    calldata_t data;
    calldata_init_fixed(&data, stack, sizeof stack);
    calldata_set_ptr(&data, "source", scene);
    signal_handler_signal(obs_get_signal_handler(), "source_create", &data);
}

// The dock with its VLC source "Song" chosen, among the scenes of one case. A scene is written
// "Name: item …" and a group inside it "Scene/Group: item …"; an item names a scene or Song.
// The scenes enter the host's list in the order written.
class Stage : public support::DockSession {
public:
    bool build(const QStringList& layout) {
        if (!load())
            return false;
        song = support::createVlcSource("Song", streams);
        for (const QString& entry : layout) {
            const QString name = entry.section(QLatin1Char(':'), 0, 0);
            if (!name.contains(QLatin1Char('/')))
                scenes.emplace(name, obs_scene_create(name.toUtf8().constData()));
        }
        for (const QString& entry : layout) {
            const QStringList path = entry.section(QLatin1Char(':'), 0, 0).split(QLatin1Char('/'));
            obs_scene_t* parent = scenes.at(path.first());
            obs_sceneitem_t* group =
                path.size() > 1
                    ? obs_scene_add_group2(parent, path.last().toUtf8().constData(), true)
                    : nullptr;
            const QStringList items =
                entry.section(QLatin1Char(':'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& item : items) {
                obs_sceneitem_t* added =
                    obs_scene_add(parent, item == QLatin1String("Song") ? song.Get() : scene(item));
                if (!added)
                    return false;
                if (group)
                    obs_sceneitem_group_add_item(group, added);
            }
        }
        if (!choose(song) || !showWindow({900, 500}))
            return false;
        // For the list's own keys, the window must be the active one.
        host::mainWindow()->activateWindow();
        return QTest::qWaitForWindowActive(host::mainWindow()) && list()->count() == 2;
    }

    obs_source_t* scene(const QString& name) const { return obs_scene_get_source(scenes.at(name)); }

    // Waits until the song plays its first stream alone and the dock has ended the switch to it:
    // the play/pause button, which stays disabled meanwhile, takes clicks again. A scene switch
    // comes from that same step, so once this holds no other wait is needed to see there is none.
    bool firstStreamStarted() const {
        host::flushSignals();
        return QTest::qWaitFor([this] {
            return support::playlistOf(song) == QStringList{streams.first()} &&
                   find<QToolButton>(QStringLiteral("playPause"))->isEnabled();
        });
    }

    // Lets go of the scenes and the song and stops the host as it exits; the host's warnings
    // about sources that something still held then.
    QStringList stopAndListHeld() {
        scenes.clear();
        song = nullptr;
        stop();
        return host::log().filter(QStringLiteral("still referenced"));
    }

    OBSSourceAutoRelease song;

private:
    std::map<QString, OBSSceneAutoRelease> scenes;
};

// A collection file of one scene that shows one VLC source with this playlist; its path.
QString writeCollection(const QString& path, const QString& sourceName, const char* uuid,
                        const QStringList& playlist) {
    const QString scene = QStringLiteral("Stage ") + sourceName;
    const QJsonObject collection{
        {"current_scene", scene},
        {"scene_order", QJsonArray{QJsonObject{{"name", scene}}}},
        {"sources",
         QJsonArray{
             QJsonObject{{"id", "vlc_source"},
                         {"versioned_id", "vlc_source"},
                         {"name", sourceName},
                         {"uuid", uuid},
                         {"settings", QJsonObject{{"playlist", support::valueArray(playlist)}}}},
             QJsonObject{{"id", "scene"},
                         {"versioned_id", "scene"},
                         {"name", scene},
                         {"settings", QJsonObject{{"items", QJsonArray{QJsonObject{
                                                                {"name", sourceName}}}}}}}}}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(collection).toJson()) < 0)
        return {};
    return path;
}

QJsonObject savedRecord(const QString& collectionPath, const QString& sourceName) {
    QFile file(collectionPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QJsonValue& source :
         QJsonDocument::fromJson(file.readAll()).object().value("sources").toArray()) {
        if (source["name"].toString() == sourceName)
            return source["private_settings"]["OBS-Velvane"].toObject();
    }
    return {};
}

// What reaches a source after the host has removed it in a collection switch: the media actions
// asked of it, and its playlist as it was removed and as it was freed.
class RemovedSourceWitness {
public:
    explicit RemovedSourceWitness(obs_source_t* watched)
        : source(OBSGetWeakRef(watched)) {
        signal_handler_t* handler = obs_source_get_signal_handler(watched);
        for (const char* action : actions)
            signal_handler_connect(handler, action, &RemovedSourceWitness::acted, this);
        signal_handler_connect(handler, "destroy", &RemovedSourceWitness::freed, this);
        obs_frontend_add_event_callback(&RemovedSourceWitness::event, this);
    }
    ~RemovedSourceWitness() {
        obs_frontend_remove_event_callback(&RemovedSourceWitness::event, this);
    }
    RemovedSourceWitness(const RemovedSourceWitness&) = delete;
    RemovedSourceWitness& operator=(const RemovedSourceWitness&) = delete;

    QStringList seen() const {
        const std::lock_guard lock(mutex);
        return lines;
    }

private:
    static constexpr const char* actions[] = {"media_play", "media_pause", "media_restart",
                                              "media_next", "media_previous"};

    void note(const QString& line) {
        const std::lock_guard lock(mutex);
        lines << line;
    }
    static QString playlistOf(obs_source_t* source) {
        return support::playlistOf(source).join(QLatin1Char(','));
    }
    // The stop the dock asked before the switch is answered mid-switch, as a host slow to stop
    // the source would answer it; what that posts runs with the host's posted events.
    static void event(obs_frontend_event event, void* data) {
        auto* self = static_cast<RemovedSourceWitness*>(data);
        if (event != OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP || self->cleanedUp)
            return;
        self->cleanedUp = true;
        const OBSSourceAutoRelease source = obs_weak_source_get_source(self->source);
        self->note(QStringLiteral("removed with ") + playlistOf(source));
        host::releaseStopSignals();
        host::holdStopSignals(false);
        host::flushSignals();
    }
    static void acted(void* data, calldata_t*) {
        static_cast<RemovedSourceWitness*>(data)->note(QStringLiteral("asked to act"));
    }
    static void freed(void* data, calldata_t* call) {
        auto* source = static_cast<obs_source_t*>(calldata_ptr(call, "source"));
        static_cast<RemovedSourceWitness*>(data)->note(QStringLiteral("freed with ") +
                                                       playlistOf(source));
    }

    OBSWeakSourceAutoRelease source;
    bool cleanedUp = false;
    mutable std::mutex mutex;
    QStringList lines;
};

} // namespace

class TestSceneSwitch : public QObject {
    Q_OBJECT

private slots:
    void doubleClickShowsTheOneSceneWithTheSource_data();
    void doubleClickShowsTheOneSceneWithTheSource();
    void onlyAStartFromTheListSwitches_data();
    void onlyAStartFromTheListSwitches();
    void collectionSwitchLeavesNothingStale();
};

void TestSceneSwitch::doubleClickShowsTheOneSceneWithTheSource_data() {
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("preview"); // empty: studio mode is off
    QTest::addColumn<QString>("removed"); // a scene removed while the host's list still names it
    QTest::addColumn<QString>("becomes"); // the preview scene in studio mode, the program otherwise

    const auto row = [](const char* name, const QStringList& layout, const char* program,
                        const char* preview, const char* removed, const char* becomes) {
        QTest::newRow(name) << layout << QString::fromLatin1(program)
                            << QString::fromLatin1(preview) << QString::fromLatin1(removed)
                            << QString::fromLatin1(becomes);
    };
    // Other shows Song as well: a walk that left out groups would find Other alone.
    row("in a group of the scene in use", {"Main:", "Other: Song", "Main/Band: Song"}, "Main", "",
        "", "Main");
    // Inner shows Song as well: a walk that stopped short of any level would find Inner alone.
    row("three deep in the scene in use",
        {"Main: Outer", "Outer:", "Inner: Song", "Outer/Band: Inner"}, "Main", "", "", "Main");
    row("in one other scene", {"Main:", "Other: Song"}, "Main", "", "", "Other");
    row("in two other scenes", {"Main:", "First: Song", "Second: Song"}, "Main", "", "", "Main");
    // Outer shows Song through Inner: two scenes.
    row("in a scene that another shows", {"Main:", "Outer: Inner", "Inner: Song"}, "Main", "", "",
        "Main");
    row("in a group that one scene holds", {"Main:", "Stage:", "Stage/Band: Song"}, "Main", "", "",
        "Stage");
    row("studio mode, in one other scene", {"Stage:", "Blank:", "Cue: Song"}, "Stage", "Blank", "",
        "Cue");
    // The preview is the scene in use, so the program scene that shows Song comes to it.
    row("studio mode, on the program alone", {"Stage: Song", "Blank:"}, "Stage", "Blank", "",
        "Stage");
    row("beside a removed scene", {"Main:", "Gone: Song", "Live: Song"}, "Main", "", "Gone",
        "Live");

    // The stand-in refuses a scene that would come to show itself, so no cycle can be built;
    // sharing can: each rung shows the one below twice, and a walk that took every path through
    // the 40 rungs would not end.
    QStringList ladder{"Other: Song"};
    for (int rung = 0; rung < 40; ++rung)
        ladder << QStringLiteral("L%1: L%2 L%2").arg(rung).arg(rung + 1);
    ladder << QStringLiteral("L40:");
    row("scene in use shares its scenes 40 deep", ladder, "L0", "", "", "Other");
}

void TestSceneSwitch::doubleClickShowsTheOneSceneWithTheSource() {
    QFETCH(QStringList, layout);
    QFETCH(QString, program);
    QFETCH(QString, preview);
    QFETCH(QString, removed);
    QFETCH(QString, becomes);

    Stage stage;
    QVERIFY(stage.build(layout));
    obs_frontend_set_current_scene(stage.scene(program));
    if (!preview.isEmpty()) {
        obs_frontend_set_preview_program_mode(true);
        obs_frontend_set_current_preview_scene(stage.scene(preview));
        QCOMPARE(nameOf(obs_frontend_get_current_preview_scene()), preview);
    }
    QCOMPARE(nameOf(obs_frontend_get_current_scene()), program);
    if (!removed.isEmpty()) {
        obs_source_t* scene = stage.scene(removed);
        obs_source_remove(scene);
        listAgain(scene);
        QVERIFY(obs_source_removed(scene));
        QVERIFY(listedSceneNames().contains(removed));
    }

    {
        // A walk of the scenes that never ends cannot be interrupted by a wait for a condition.
        const support::Watchdog watchdog(std::chrono::seconds(20),
                                         "the start and its scene switch");
        stage.doubleClickRow(0);
        QVERIFY(stage.firstStreamStarted());
    }
    if (preview.isEmpty()) {
        QCOMPARE(nameOf(obs_frontend_get_current_scene()), becomes);
    } else {
        QCOMPARE(nameOf(obs_frontend_get_current_preview_scene()), becomes);
        QCOMPARE(nameOf(obs_frontend_get_current_scene()), program);
    }
    QCOMPARE(stage.stopAndListHeld(), QStringList());
}

void TestSceneSwitch::onlyAStartFromTheListSwitches_data() {
    QTest::addColumn<QString>("control"); // pressed with the key, or clicked when there is none
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("switches");

    QTest::newRow("Return in the list") << "playlist" << int(Qt::Key_Return) << true;
    QTest::newRow("Enter in the list") << "playlist" << int(Qt::Key_Enter) << true;
    QTest::newRow("Return in the search field") << "search" << int(Qt::Key_Return) << true;
    QTest::newRow("play/pause") << "playPause" << 0 << false;
    QTest::newRow("next") << "next" << 0 << false;
}

void TestSceneSwitch::onlyAStartFromTheListSwitches() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(bool, switches);

    Stage stage;
    QVERIFY(stage.build({"Main:", "Other: Song"}));
    obs_frontend_set_current_scene(stage.scene(QStringLiteral("Main")));
    stage.list()->setCurrentRow(0);

    auto* widget = stage.find<QWidget>(control);
    QVERIFY(widget);
    if (key) {
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key(key));
    } else {
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    QVERIFY(stage.firstStreamStarted());
    QCOMPARE(nameOf(obs_frontend_get_current_scene()),
             switches ? QStringLiteral("Other") : QStringLiteral("Main"));
    QCOMPARE(stage.stopAndListHeld(), QStringList());
}

void TestSceneSwitch::collectionSwitchLeavesNothingStale() {
    support::DockSession dock;
    QVERIFY(dock.load());
    const QStringList musicFiles{dock.mediaFile("a.mp4", 60000), dock.mediaFile("b.mp4", 60000)};
    const QStringList talkFiles{dock.mediaFile("talk.mp4", 60000)};
    const char musicUuid[] = "5a0c3e9e-21a4-4b8f-9d0e-7f1b2c3d4e5f";
    const char talkUuid[] = "6b1d4f0f-32b5-4c90-8e1f-8a2c3d4e5f60";
    const QString music =
        writeCollection(dock.scratchPath("music.json"), "Music", musicUuid, musicFiles);
    const QString talk =
        writeCollection(dock.scratchPath("talk.json"), "Talk", talkUuid, talkFiles);
    QVERIFY(!music.isEmpty() && !talk.isEmpty());
    QVERIFY(host::openCollection(music));
    QVERIFY(dock.choose(QString::fromLatin1(musicUuid)));
    QVERIFY(dock.showWindow({900, 500}));
    dock.doubleClickRow(0);
    {
        OBSSourceAutoRelease source = obs_get_source_by_uuid(musicUuid);
        QVERIFY(dock.waitStarted(source, musicFiles[0]));
    }
    const QStringList ids = dock.rowIds();

    // A start whose stop the host has not answered, and a hotkey pressed over the WebSocket:
    // both reach the dock only once the switch is under way.
    std::optional<RemovedSourceWitness> witness;
    {
        OBSSourceAutoRelease source = obs_get_source_by_uuid(musicUuid);
        witness.emplace(source);
    }
    host::holdStopSignals(true);
    dock.find<QToolButton>("next")->click();
    QVERIFY(host::triggerHotkeyByName("OBS-Velvane.PlayPause"));
    QVERIFY(host::openCollection(talk));

    QCOMPARE(witness->seen(),
             (QStringList{"removed with " + musicFiles[0], "freed with " + musicFiles[0]}));
    // Nothing of the old queue stays; the new collection's source, chosen, comes with no track
    // current and its playlist as it was.
    QCOMPARE(dock.selector()->currentData().toString(), QString());
    QCOMPARE(dock.list()->count(), 0);
    QVERIFY(dock.choose(QString::fromLatin1(talkUuid)));
    QCOMPARE(dock.rowPaths(), talkFiles);
    for (int row = 0; row < dock.list()->count(); ++row)
        QVERIFY(!dock.list()->item(row)->text().startsWith(support::currentMarker));
    {
        OBSSourceAutoRelease source = obs_get_source_by_uuid(talkUuid);
        QCOMPARE(support::playlistOf(source), talkFiles);
    }

    // The old queue went out with its collection, and comes back with it.
    QCOMPARE(support::jsonValues(savedRecord(music, "Music")["tracks"], "id"), ids);
    witness.reset();
    QVERIFY(host::openCollection(music));
    QVERIFY(dock.choose(QString::fromLatin1(musicUuid)));
    QCOMPARE(dock.rowIds(), ids);
}

QTEST_MAIN(TestSceneSwitch)
#include "test_scene_switch.moc"
