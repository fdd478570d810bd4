// The module as the host loads, drives and unloads it: the version gate, the dock's registration,
// the front-end events that suspend, resume and shut the dock down, and the two ways it goes away.
#include <dock_session.hpp>

#include <QtTest>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QJsonDocument>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QVersionNumber>

#include <algorithm>

namespace {

// Drives the module through a scripted host and judges it from outside: by the state of its
// widgets, the captured log and the host's save counter. Apart from the version gate and the
// refused id, the tests begin with BoundDock, whose start() must succeed before its other members
// are used. From there a test sends front-end events, unloads the module or stops the host.
// Deletion shows in guarded pointers that turn null, while name lookups tell whether the frame or
// stray content is left. Tests that compare the log clear it shortly before the step they check.
const QString dockId = QStringLiteral("OBS-Velvane");
const QString contentName = QStringLiteral("OBS-Velvane-content");

// The log lines the module wrote itself.
QStringList moduleLog() {
    return host::log().filter(QStringLiteral("[OBS-Velvane]"));
}

// The dock's frame in the host's window: it stays when only the content is deleted.
QDockWidget* dockFrame() {
    // Null means either that the host has no window or that the window holds no dock of this name.
    return host::mainWindow() ? host::mainWindow()->findChild<QDockWidget*>(dockId) : nullptr;
}

// Searches every widget of the application rather than the host's window, so content that was
// created but never docked, or left without a parent, is found too.
bool anyDockContentAlive() {
    const QList<QWidget*> widgets = QApplication::allWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](QWidget* widget) { return widget->objectName() == contentName; });
}

// The loaded module with one VLC source of two entries, the host's loading finished, and the
// source chosen by the user.
class BoundDock {
public:
    // Stops at the first failure. The widget pointers are taken once, before the source is chosen,
    // and not looked up again, so they later tell whether those same widgets still exist.
    bool start() {
        if (!session.load())
            return false;
        content = session.dock();
        selector = session.selector();
        list = session.list();
        source = support::createVlcSource("Clips", {session.scratchPath(QStringLiteral("a.mp4")),
                                                    session.scratchPath(QStringLiteral("b.mp4"))});
        uuid = support::uuidOf(source);
        return session.choose(source) && list->count() == 2;
    }

    // Idle means that the selector offers only its entry without a UUID and that the list has no
    // rows. The pointers are not checked here, so call this only while the content is alive.
    bool idle() const {
        return selector->count() == 1 && selector->currentData().toString().isEmpty() &&
               list->count() == 0;
    }

    // Compares the UUID instead of the selector's index, which could stay the same while pointing
    // at something else.
    bool boundToSource() const {
        return selector->currentData().toString() == uuid && list->count() == 2;
    }

    support::DockSession session;
    // Declared after the session: released while the host still runs.
    OBSSourceAutoRelease source;
    // Kept apart from the source so that the source can be released and its reloaded counterpart
    // found by the same UUID.
    QString uuid;
    QPointer<QWidget> content;
    QPointer<QComboBox> selector;
    QPointer<QListWidget> list;
};

} // namespace

class TestLifecycle : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs versionGate() once for each row that the function with the _data suffix adds.
    void versionGate_data();
    void versionGate();
    void refusedDockIdFailsQuietly();
    void configurationChangeSavesThroughHost();
    void collectionChangeSuspendsAndResumes();
    void resumeWhileActiveChangesNothing();
    void exitShutsDownForGoodAndUnloadDeletes();
    void unloadWithoutExitRemovesDock();
    void eventsAfterHostDestroyedDockAreIgnored();
    void hostExitDeletesTheDockBeforeTheModule();
};

// The refusal column also selects the expected outcome: an empty text means that the module must
// load.
void TestLifecycle::versionGate_data() {
    QTest::addColumn<uint>("hostVersion");
    QTest::addColumn<QByteArray>("toolkit");
    QTest::addColumn<QString>("refusal");

    const QString hostRefusal = QStringLiteral(
        "error: [OBS-Velvane] This build requires OBS " VELVANE_TARGET_OBS_VERSION ".");
    const auto toolkitRefusal = [](const QByteArray& runtime) {
        return QStringLiteral(
                   "error: [OBS-Velvane] This build requires Qt " VELVANE_TARGET_QT_VERSION
                   "; runtime is %1.")
            .arg(QLatin1String(runtime));
    };
    // The versions next to the target's, which a loose comparison would take for it.
    const uint host = VELVANE_TARGET_OBS_NUMBER;
    // The macro keeps the patch in the low 16 bits and the minor number above them, so these sums
    // add 1 and 65536 to the packed version.
    const uint hostNextPatch = host + MAKE_SEMANTIC_VERSION(0, 0, 1);
    const uint hostNextMinor = host + MAKE_SEMANTIC_VERSION(0, 1, 0);
    const QByteArray toolkit = VELVANE_TARGET_QT_VERSION;
    const QVersionNumber toolkitParts = QVersionNumber::fromString(QLatin1String(toolkit));
    // If the target were 1.2.3, this would be 1.2.4, the extra digit would make 1.2.30 and the cut
    // would leave 1.2. The last two catch a comparison by prefix in either direction.
    const QByteArray toolkitOtherPatch =
        QVersionNumber(toolkitParts.majorVersion(), toolkitParts.minorVersion(),
                       toolkitParts.microVersion() + 1)
            .toString()
            .toLatin1();
    const QByteArray toolkitDigitMore = toolkit + '0';
    const QByteArray toolkitNoPatch = toolkit.left(toolkit.lastIndexOf('.'));

    // A newer host with a wrong toolkit too: only the host is named.
    QTest::newRow("host next patch") << hostNextPatch << toolkit << hostRefusal;
    QTest::newRow("host next minor") << hostNextMinor << toolkitOtherPatch << hostRefusal;
    QTest::newRow("toolkit other patch")
        << host << toolkitOtherPatch << toolkitRefusal(toolkitOtherPatch);
    QTest::newRow("toolkit digit more")
        << host << toolkitDigitMore << toolkitRefusal(toolkitDigitMore);
    QTest::newRow("toolkit no patch") << host << toolkitNoPatch << toolkitRefusal(toolkitNoPatch);
    QTest::newRow("toolkit empty") << host << QByteArray() << toolkitRefusal({});
    QTest::newRow("both right") << host << toolkit << QString();
}

void TestLifecycle::versionGate() {
    QFETCH(uint, hostVersion);
    QFETCH(QByteArray, toolkit);
    QFETCH(QString, refusal);

    // Declared before the session, so the directory is removed only after the host using it is
    // gone.
    QTemporaryDir config;
    host::Options options;
    options.configDir = config.path();
    options.version = hostVersion;
    options.toolkitVersion = toolkit;
    support::HostSession session(options);
    QVERIFY(session.started());
    host::clearLog();

    const bool loaded = session.loadVelvane();
    if (refusal.isEmpty()) {
        QVERIFY(loaded);
        QVERIFY(session.dock());
        QCOMPARE(session.dock()->objectName(), contentName);
        // Comparing the whole list also fails on any additional line from the module, such as a
        // warning beside the success message.
        QCOMPARE(moduleLog(), QStringList{QStringLiteral(
                                  "info: [OBS-Velvane] 1.2.0 loaded; Qt " VELVANE_TARGET_QT_VERSION
                                  "; dock registered.")});
    } else {
        // A refusal must leave neither a dock nor loose content behind, and must log its reason
        // exactly once.
        QVERIFY(!loaded);
        QVERIFY(!session.dock());
        QVERIFY(!anyDockContentAlive());
        QCOMPARE(moduleLog(), QStringList{refusal});
    }
}

void TestLifecycle::refusedDockIdFailsQuietly() {
    support::HostSession session;
    QVERIFY(session.started());
    // This widget takes the id first, so the module's own registration is the one refused.
    auto* other = new QWidget;
    QVERIFY(obs_frontend_add_dock_by_id("OBS-Velvane", "Another dock", other));
    host::clearLog();

    QVERIFY(!session.loadVelvane());
    // The earlier owner of the id keeps its dock.
    QCOMPARE(session.dock(), other);
    QVERIFY(!anyDockContentAlive());
    QCOMPARE(moduleLog(), QStringList());
}

void TestLifecycle::configurationChangeSavesThroughHost() {
    BoundDock dock;
    QVERIFY(dock.start());
    auto* endMode = dock.session.find<QComboBox>(QStringLiteral("endMode"));
    QVERIFY(endMode);
    // The counter is cumulative, so only the difference from this value counts.
    const int saves = host::saveCount();

    // Both changes happen without returning to the event loop, so a timer cannot run out between
    // them.
    endMode->setCurrentIndex(1);
    endMode->setCurrentIndex(2);
    // One save for the burst, once the dock's save timer runs out.
    QTRY_COMPARE(host::saveCount(), saves + 1);
}

void TestLifecycle::collectionChangeSuspendsAndResumes() {
    BoundDock dock;
    QVERIFY(dock.start());

    // The dock has to let go at the first event already; the second must find it idle and leave it
    // so. The test's own reference keeps the source alive meanwhile, which lets the same UUID be
    // bound again.
    host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
    QVERIFY(dock.idle());
    host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);
    QVERIFY(dock.idle());

    // The choice outlives the idle time: once the collection is back, its source is bound again.
    host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
    QVERIFY(dock.boundToSource());
}

void TestLifecycle::resumeWhileActiveChangesNothing() {
    BoundDock dock;
    QVERIFY(dock.start());
    // The second row is made current because a rebuild that fell back to the first would then be
    // noticed.
    dock.list->setCurrentRow(1);

    host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    // Two entries are the one without a UUID and the source; filling the selector again without
    // clearing it would give more.
    QCOMPARE(dock.selector->count(), 2);
    QVERIFY(dock.boundToSource());
    QCOMPARE(dock.list->currentRow(), 1);
}

void TestLifecycle::exitShutsDownForGoodAndUnloadDeletes() {
    BoundDock dock;
    QVERIFY(dock.start());

    host::sendEvent(OBS_FRONTEND_EVENT_EXIT);
    QVERIFY(dock.content);
    QVERIFY(dock.idle());
    // Neither a repeated exit nor the two events that otherwise resume the dock may wake it after
    // shutdown.
    host::sendEvent(OBS_FRONTEND_EVENT_EXIT);
    host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
    QVERIFY(dock.idle());

    host::unloadModules();
    // The module deleted the content itself and left the exiting host's window alone.
    QVERIFY(!dock.content);
    QVERIFY(dockFrame());
}

void TestLifecycle::unloadWithoutExitRemovesDock() {
    BoundDock dock;
    QVERIFY(dock.start());

    // Without a preceding exit event the frame must go along with the content, unlike in the test
    // above.
    host::unloadModules();
    QVERIFY(!dock.content);
    QVERIFY(!dockFrame());
    QVERIFY(!anyDockContentAlive());
}

void TestLifecycle::eventsAfterHostDestroyedDockAreIgnored() {
    BoundDock dock;
    QVERIFY(dock.start());

    obs_frontend_remove_dock("OBS-Velvane");
    QVERIFY(!dock.content);
    host::clearLog();
    // The content is already deleted, so no handler may touch it, and the unload that follows must
    // not delete it again.
    for (const obs_frontend_event event :
         {OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING, OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP,
          OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED, OBS_FRONTEND_EVENT_FINISHED_LOADING,
          OBS_FRONTEND_EVENT_EXIT})
        host::sendEvent(event);
    host::unloadModules();
    QCOMPARE(moduleLog(), QStringList());
}

void TestLifecycle::hostExitDeletesTheDockBeforeTheModule() {
    BoundDock dock;
    QVERIFY(dock.start());
    const QString collection = dock.session.scratchPath(QStringLiteral("show.json"));
    {
        // The scene's reference ends with this block, before the collection is opened again.
        OBSSceneAutoRelease stage = obs_scene_create("Stage");
        obs_scene_add(stage, dock.source);
        QVERIFY(host::saveCollection(collection));
    }
    // Started again from the file, as the host starts: the dock binds the source it chose.
    dock.source = nullptr;
    // The test's reference was dropped first; held on to, the old source would survive with the
    // UUID that is about to be loaded.
    QVERIFY(host::openCollection(collection));
    // The lookup returns a new reference, which the member takes over and releases.
    dock.source = obs_get_source_by_uuid(dock.uuid.toUtf8().constData());
    QVERIFY(dock.boundToSource());
    // Taken before the shutdown as the reference for the saved file, after checking that its track
    // ids match the rows in order.
    const QJsonObject record = support::recordOf(dock.source);
    QCOMPARE(support::jsonValues(record["tracks"], "id"), dock.session.rowIds());

    // The host's window, and the dock with it, goes before the module does.
    bool dockGoneBeforeUnload = false;
    // Runs while the content is being destroyed, so the flag records whether the window was
    // already unavailable at that moment. It stays false if the signal never arrives.
    connect(dock.content, &QObject::destroyed, this,
            [&] { dockGoneBeforeUnload = obs_frontend_get_main_window() == nullptr; });
    dock.source = nullptr;
    host::clearLog();
    // Stopped explicitly rather than by the destructor, so that the result can still be examined.
    dock.session.stop();
    QVERIFY(!dock.content);
    QVERIFY(dockGoneBeforeUnload);
    // Covers warnings and errors from the host as well as those from the module.
    QCOMPARE(host::log().filter(QRegularExpression(QStringLiteral("^(warning|error): "))),
             QStringList());

    QFile saved(collection);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    for (const QJsonValue& source :
         QJsonDocument::fromJson(saved.readAll()).object().value("sources").toArray()) {
        if (source["name"].toString() == QLatin1String("Clips"))
            QCOMPARE(source["private_settings"]["OBS-Velvane"].toObject(), record);
    }
}

// Supplies main() with the QApplication that widgets need. The moc include follows because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
