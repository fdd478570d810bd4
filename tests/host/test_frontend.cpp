// The stand-in host's core, modules, locale, hotkeys and front end, driven through the host's C
// interface with a small module that logs every call it receives.
#include <QtTest>

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "host_session.hpp"

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The id the test module registers its dock under; host::dockContent finds the dock's widget by
// it.
const QString testModuleDock = QStringLiteral("test-module-dock");

// The path and the data folder come from macros set by the build, which have to be string literals
// for QStringLiteral to accept them.
QString testModulePath() {
    return QStringLiteral(VELVANE_TEST_MODULE_PATH);
}
QString testModuleData() {
    return QStringLiteral(VELVANE_TEST_MODULE_DATA_DIR);
}

// Loads through the host's own path, so the module is opened, initialised and given its later
// calls together; openTestModule below only opens it.
bool loadTestModule() {
    return host::loadModule(testModulePath(), testModuleData());
}

// The module's own lines, without their prefix, in the order they were logged.
QStringList moduleCalls() {
    QStringList calls;
    // The prefix includes the level, so only lines the module logged as info are counted. Tests
    // clear the log before a step to see just the calls that step caused.
    const QString prefix = QStringLiteral("info: test-module: ");
    for (const QString& line : host::log()) {
        if (line.startsWith(prefix))
            calls << line.mid(prefix.size());
    }
    return calls;
}

// The test module as the host holds it: opening an open module answers the one already there.
obs_module_t* openTestModule() {
    obs_module_t* module = nullptr;
    const QByteArray path = QFile::encodeName(testModulePath());
    const QByteArray data = QFile::encodeName(testModuleData());
    return obs_open_module(&module, path.constData(), data.constData()) == MODULE_SUCCESS ? module
                                                                                          : nullptr;
}

// Takes over a string the host allocated: it is copied first and then freed with the host's own
// bfree. A null, the host's answer for "none", becomes an empty string.
QString takeHostString(char* text) {
    const QString result = text ? QString::fromUtf8(text) : QString();
    bfree(text);
    return result;
}

// Registers itself for as long as it exists. The host keeps its address, so it must not be copied
// or moved, and it is declared after the session so that it unregisters before the host stops.
struct EventRecorder {
    QList<int> events;

    static void record(obs_frontend_event event, void* data) {
        static_cast<EventRecorder*>(data)->events << event;
    }
    EventRecorder() { obs_frontend_add_event_callback(record, this); }
    // The same function and data pointer as in the constructor, since the host identifies a
    // callback by the pair.
    ~EventRecorder() { obs_frontend_remove_event_callback(record, this); }
};

// Builds the line the test module logs for a front-end event, so that expected lists can name
// events by their constants.
QString eventText(int event) {
    return QStringLiteral("event %1").arg(event);
}

QStringList sceneNames() {
    QStringList names;
    char** list = obs_frontend_get_scene_names();
    // The list has no count; a null pointer marks its end.
    for (char** name = list; *name; ++name)
        names << QString::fromUtf8(*name);
    // One call frees the array together with the names in it, so the names are copied out before.
    bfree(list);
    return names;
}

// The front end hands out a new reference; the wrapper takes it over and releases it, so a test
// can compare the pointer without leaking the scene.
OBSSourceAutoRelease currentScene() {
    return obs_frontend_get_current_scene();
}
OBSSourceAutoRelease previewScene() {
    return obs_frontend_get_current_preview_scene();
}

} // namespace

// A test that needs the host makes its own support::HostSession, which starts the host and stops
// it again when the session goes out of scope, so state does not pass from one test to the next.
class TestFrontend : public QObject {
    Q_OBJECT

private slots:
    void startRefusesASecondStart();
    void globalConnectionsEndWithTheSession();
    void versionsFollowOptions_data();
    void versionsFollowOptions();

    void logCapturesEveryLevel_data();
    void logCapturesEveryLevel();
    void logHandlerSeesWhatIsCaptured();
    void logCaptureIsThreadSafe();

    void moduleLoadSequence();
    void unloadWithoutExit();
    void stopSequence();
    void startAndExitWithACollection();
    void failedLoads_data();
    void failedLoads();
    void failingModuleLoadIsClosedAgain();
    void duplicateModuleDockIsRefused();

    void localeLookup_data();
    void localeLookup();
    void missingLocaleFiles();
    void configPath_data();
    void configPath();
    void moduleFiles();

    void docksById();
    void toolsMenuEntries();
    void eventCallbacks();
    void saveCallbacks();

    void hotkeyBindings();
    void hotkeysSavedInTheHostsFormat();
    void keyNames_data();
    void keyNames();
    void hotkeyPresses();

    void sceneList();
    void collectionFixesSceneOrder();
    void getScenesHandsOutReferences();
    void studioModeAndSceneChanges();
};

// ---- core

void TestFrontend::startRefusesASecondStart() {
    {
        // The inner block ends the session before the last two checks, which look at the host
        // after its stop.
        support::HostSession session;
        QVERIFY(session.started());
        QVERIFY(obs_initialized());
        QVERIFY(host::mainWindow());
        QCOMPARE(host::mainWindow()->objectName(), QStringLiteral("velvaneHostWindow"));
        // The second start is refused while the first is running and does not disturb it.
        QVERIFY(!host::start());
    }
    QVERIFY(!obs_initialized());
    QVERIFY(!host::mainWindow());
}

void TestFrontend::globalConnectionsEndWithTheSession() {
    int created = 0;
    // No captures, so that it converts to the host's C callback type; the counter arrives through
    // the data pointer.
    const signal_callback_t count = [](void* data, calldata_t*) { ++*static_cast<int*>(data); };
    {
        support::HostSession session;
        // Never disconnected: the host's shutdown lets it go with the handler.
        signal_handler_connect(obs_get_signal_handler(), "source_create", count, &created);
        // Creating a source emits source_create on the global handler, which raises the counter to
        // 1.
        OBSSourceAutoRelease first = obs_source_create("image_source", "first", nullptr, nullptr);
        QCOMPARE(created, 1);
    }
    // The new session creates a source too. A connection left over from the first session would
    // make the count 2.
    support::HostSession next;
    OBSSourceAutoRelease second = obs_source_create("image_source", "second", nullptr, nullptr);
    QCOMPARE(created, 1);
}

void TestFrontend::versionsFollowOptions_data() {
    QTest::addColumn<uint32_t>("version");
    QTest::addColumn<QByteArray>("toolkit");
    QTest::addColumn<QString>("versionString");

    // The default target comes from the build, as a number, as a toolkit version and as the text
    // the number has to turn into.
    QTest::newRow("target") << uint32_t(VELVANE_TARGET_OBS_NUMBER)
                            << QByteArray(VELVANE_TARGET_QT_VERSION) << VELVANE_TARGET_OBS_VERSION;
    QTest::newRow("older") << uint32_t(MAKE_SEMANTIC_VERSION(32, 0, 3)) << QByteArray("6.8.2")
                           << "32.0.3";
    // Two-digit parts, such as the patch 12 and the toolkit's 30, make sure that versions are not
    // handled one digit at a time.
    QTest::newRow("newer") << uint32_t(MAKE_SEMANTIC_VERSION(33, 1, 12)) << QByteArray("6.8.30")
                           << "33.1.12";
}

void TestFrontend::versionsFollowOptions() {
    QFETCH(uint32_t, version);
    QFETCH(QByteArray, toolkit);
    QFETCH(QString, versionString);

    // The options are read as the session starts, so they have to be filled in before it is made.
    host::Options options;
    options.version = version;
    options.toolkitVersion = toolkit;
    support::HostSession session(options);
    QVERIFY(session.started());
    QCOMPARE(obs_get_version(), version);
    QCOMPARE(QString::fromUtf8(obs_get_version_string()), versionString);

    QVERIFY(loadTestModule());
    // The module logs the qVersion it sees as it loads, which proves that the chosen toolkit
    // version reaches a module and not just the host's own functions.
    QVERIFY(moduleCalls().contains(QStringLiteral("load; qVersion ") + toolkit));
}

void TestFrontend::logCapturesEveryLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("line");

    QTest::newRow("error") << int(LOG_ERROR) << "error: 7 apples";
    QTest::newRow("warning") << int(LOG_WARNING) << "warning: 7 apples";
    QTest::newRow("info") << int(LOG_INFO) << "info: 7 apples";
    QTest::newRow("debug") << int(LOG_DEBUG) << "debug: 7 apples";
}

void TestFrontend::logCapturesEveryLevel() {
    QFETCH(int, level);
    QFETCH(QString, line);

    support::HostSession session;
    // Starting the host may log lines of its own; clearing them lets the comparison below expect
    // exactly one line.
    host::clearLog();
    // The arguments are formatted before capture: "%d %s" with 7 and "apples" is stored as "7
    // apples" behind the name of its level.
    blog(level, "%d %s", 7, "apples");
    QCOMPARE(host::log(), QStringList{line});
    host::clearLog();
    QVERIFY(host::log().isEmpty());
}

void TestFrontend::logHandlerSeesWhatIsCaptured() {
    support::HostSession session;
    struct Seen {
        int level = 0;
        QString text;
    } seen;
    // Handler and state are kept apart, as the C interface needs: the lambda captures nothing and
    // gets the address of seen as its parameter.
    const log_handler_t handler = [](int level, const char* format, va_list args, void* param) {
        auto* into = static_cast<Seen*>(param);
        into->level = level;
        // Formatting uses up the argument list. The captured line checked below therefore cannot
        // come from reading this same list again afterwards.
        into->text = QString::vasprintf(format, args);
    };
    log_handler_t previous = nullptr;
    void* previousParam = nullptr;
    // Both the handler and its parameter are saved, because they have to be put back as a pair.
    base_get_log_handler(&previous, &previousParam);
    base_set_log_handler(handler, &seen);

    host::clearLog();
    blog(LOG_WARNING, "Grüße %s", "✓");
    // Restored before the comparisons: a failing QCOMPARE leaves the function at once, and the
    // host would keep a pointer to the dead local seen.
    base_set_log_handler(previous, previousParam);

    QCOMPARE(seen.level, int(LOG_WARNING));
    QCOMPARE(seen.text, QStringLiteral("Grüße ✓"));
    QCOMPARE(host::log(), QStringList{QStringLiteral("warning: Grüße ✓")});
}

void TestFrontend::logCaptureIsThreadSafe() {
    support::HostSession session;
    // Captured whatever the handler does: this one keeps the lines off the console.
    base_set_log_handler([](int, const char*, va_list, void*) {}, nullptr);
    host::clearLog();
    constexpr int threads = 4;
    constexpr int lines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // The writer's number is captured by value, since the loop changes t while the threads are
        // running.
        writers.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                blog(LOG_DEBUG, "writer %d line %d", t, i);
        });
    }
    // All the writers have to finish before the log is read, or the count below would depend on
    // timing.
    for (std::thread& writer : writers)
        writer.join();

    base_set_log_handler(nullptr, nullptr); // the host's own again

    const QStringList log = host::log();
    // 4 writers with 500 lines each give 2000 lines; a lost or torn entry would change the count.
    QCOMPARE(log.size(), threads * lines);
    for (int t = 0; t < threads; ++t) {
        // The order between threads is open, so the first and last line of each writer are
        // searched for and not expected at a fixed place.
        QVERIFY(log.contains(QStringLiteral("debug: writer %1 line 0").arg(t)));
        QVERIFY(log.contains(QStringLiteral("debug: writer %1 line %2").arg(t).arg(lines - 1)));
    }
}

// ---- modules

void TestFrontend::moduleLoadSequence() {
    support::HostSession session;
    QVERIFY(loadTestModule());
    // The whole list is compared, so an export called twice, left out or called in another order
    // fails here. Missing.Key has no text and is answered with the key itself.
    QCOMPARE(moduleCalls(), (QStringList{
                                QStringLiteral("set_pointer"),
                                QStringLiteral("set_locale en-US"),
                                QStringLiteral("load; qVersion " VELVANE_TARGET_QT_VERSION),
                                QStringLiteral("Greeting is 'Hello', Missing.Key is 'Missing.Key'"),
                                QStringLiteral("post_load; vendor registered"),
                            }));

    // The cast gives null if the dock is missing or holds another kind of widget, and the next
    // check reports both cases.
    auto* label = qobject_cast<QLabel*>(host::dockContent(testModuleDock));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Hello"));
    // The content's parent is the frame the host put around it; the dock's id becomes the frame's
    // object name.
    auto* dock = qobject_cast<QDockWidget*>(label->parentWidget());
    QVERIFY(dock);
    QCOMPARE(dock->objectName(), testModuleDock);
    QCOMPARE(dock->windowTitle(), QStringLiteral("Test Dock"));
    QCOMPARE(host::mainWindow()->dockWidgetArea(dock), Qt::RightDockWidgetArea);

    // Registered once every module has loaded, its vendor answers a client.
    const host::RequestReply greeting = host::callVendorRequest("test-module", "Greeting");
    // The outer responseData belongs to the vendor call itself, and the inner one holds what the
    // vendor answered.
    QCOMPARE(greeting.responseData["responseData"]["text"].toString(), QStringLiteral("Hello"));

    // The module is open and loaded already: loading it again calls none of its exports.
    host::clearLog();
    QVERIFY(loadTestModule());
    QCOMPARE(moduleCalls(), QStringList());
}

void TestFrontend::unloadWithoutExit() {
    support::HostSession session;
    QVERIFY(loadTestModule());
    // QPointer turns null when the widget is deleted, so the check after the unload shows that the
    // dock's content was really destroyed and not just hidden.
    const QPointer<QWidget> content = host::dockContent(testModuleDock);
    host::clearLog();

    // The window still exists here, so the dock goes after the module's unload call. When the host
    // stops, it goes before, as stopSequence shows.
    host::unloadModules();
    // Its vendor is still there for its unload.
    QCOMPARE(moduleCalls(),
             (QStringList{QStringLiteral("unload; Greeting unregistered"),
                          QStringLiteral("dock gone"), QStringLiteral("free_locale")}));
    QVERIFY(!content);
    QVERIFY(!host::dockContent(testModuleDock));

    // Unloaded means gone: the same file loads afresh, and registers its vendor again.
    host::clearLog();
    // This load has to run the exports again, unlike the second load in moduleLoadSequence, where
    // the module was still open.
    QVERIFY(loadTestModule());
    QVERIFY(host::dockContent(testModuleDock));
    QVERIFY(moduleCalls().contains(QStringLiteral("post_load; vendor registered")));
}

void TestFrontend::stopSequence() {
    support::HostSession session;
    QVERIFY(loadTestModule());
    host::clearLog();

    // Stopped by hand and not by the end of the scope, so that the log can be checked afterwards;
    // it remains readable once the host has stopped.
    session.stop();
    // As the real host exits: its scene data cleared, EXIT, then its window goes with the docks
    // in it, and only then the modules, before the WebSocket plug-in.
    QCOMPARE(moduleCalls(), (QStringList{
                                eventText(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP),
                                eventText(OBS_FRONTEND_EVENT_EXIT),
                                QStringLiteral("dock gone"),
                                QStringLiteral("unload; Greeting unregistered"),
                                QStringLiteral("free_locale"),
                            }));
    QVERIFY(!host::mainWindow());
}

void TestFrontend::startAndExitWithACollection() {
    support::HostSession session;
    const QString path = session.scratchPath(QStringLiteral("collection.json"));
    {
        // Writes a collection with one scene and then removes the scene again, so that the scene
        // found later has to come from the file.
        OBSSceneAutoRelease scene = obs_scene_create("Opening");
        QVERIFY(host::saveCollection(path));
        // Removing the source takes the scene out of the host; the wrapper releases the last
        // reference held here when the block ends.
        obs_source_remove(obs_scene_get_source(scene));
    }
    // As the host starts: the modules first, then the collection, loaded as every collection is
    // (the scene data cleared first, its scenes announced last), then FINISHED_LOADING.
    QVERIFY(loadTestModule());
    host::clearLog();
    QVERIFY(host::openCollection(path));
    // The scene list's changes come whenever the toolkit's posted events run.
    QStringList calls = moduleCalls();
    // Scene list events are posted and may arrive at any point or not yet, so they are left out
    // before the order of the rest is compared.
    calls.removeAll(eventText(OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED));
    QCOMPARE(calls, (QStringList{eventText(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP),
                                 eventText(OBS_FRONTEND_EVENT_SCENE_CHANGED),
                                 eventText(OBS_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED),
                                 eventText(OBS_FRONTEND_EVENT_FINISHED_LOADING)}));

    // The host saves the open collection as it exits, before anyone hears of the exit.
    obs_source_set_name(OBSSourceAutoRelease(obs_get_source_by_name("Opening")), "Renamed");
    host::clearLog();
    session.stop();
    calls = moduleCalls();
    calls.removeAll(eventText(OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED));
    // No event comes before the cleanup. The file still has the new name, so the save ran before
    // the scene data was cleared.
    QCOMPARE(calls.first(), eventText(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("Renamed"));
}

void TestFrontend::failedLoads_data() {
    QTest::addColumn<QString>("fileName");    // in the session's folder unless absolute
    QTest::addColumn<QByteArray>("contents"); // null: the file is not written
    QTest::addColumn<int>("result");

    QTest::newRow("missing file") << "absent.so" << QByteArray() << int(MODULE_FILE_NOT_FOUND);
    QTest::newRow("not a library") << "text.so" << QByteArray("not a library") << int(MODULE_ERROR);
    // The host's own library is a library, but no module.
    QTest::newRow("missing exports")
        << QFileInfo(testModulePath()).dir().filePath(QStringLiteral("libvelvane-standin.so"))
        << QByteArray() << int(MODULE_MISSING_EXPORTS);
}

void TestFrontend::failedLoads() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(int, result);

    support::HostSession session;
    // Relative names are placed in the session's scratch folder; the row for the missing exports
    // has an absolute path and is used as it is.
    const QString path =
        QFileInfo(fileName).isAbsolute() ? fileName : session.scratchPath(fileName);
    // Null and empty differ here: a null entry means that no file is written, which is what the
    // row for the missing file needs.
    if (!contents.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    obs_module_t* module = nullptr;
    // The same file is tried twice: the C function has to give the exact reason, and the host's
    // loader turns each reason into a plain false.
    QCOMPARE(obs_open_module(&module, QFile::encodeName(path).constData(), ""), result);
    QVERIFY(!host::loadModule(path, session.scratchPath(QString())));
}

void TestFrontend::failingModuleLoadIsClosedAgain() {
    support::HostSession session;
    // The test module reads this variable and makes its load call fail when it is set.
    qputenv("TEST_MODULE_FAIL_LOAD", "1");
    const bool loaded = loadTestModule();
    // Unset before the first check, because a failing check returns at once and the variable would
    // then make later tests' loads fail as well.
    qunsetenv("TEST_MODULE_FAIL_LOAD");
    QVERIFY(!loaded);
    QVERIFY(host::log().contains(
        QStringLiteral("warning: Failed to initialize module 'test-module.so'")));
    // Closed, not unloaded: a module that never loaded is not asked to unload.
    QCOMPARE(moduleCalls().last(), QStringLiteral("free_locale"));
    QVERIFY(!moduleCalls().contains(QStringLiteral("unload")));
}

void TestFrontend::duplicateModuleDockIsRefused() {
    support::HostSession session;
    QVERIFY(loadTestModule());
    QWidget* first = host::dockContent(testModuleDock);

    // A second copy of the module file is a second module with the same dock id.
    const QString copy = session.scratchPath(QStringLiteral("test-module-copy.so"));
    QVERIFY(QFile::copy(testModulePath(), copy));
    host::clearLog();
    QVERIFY(!host::loadModule(copy, testModuleData()));
    QVERIFY(moduleCalls().contains(QStringLiteral("dock refused")));
    // The refused dock makes the copy's load fail, and the host closes it like any other module
    // that failed to load.
    QCOMPARE(moduleCalls().last(), QStringLiteral("free_locale"));
    // The refusal must not touch the first module's dock: the same widget is still registered
    // under the id.
    QCOMPARE(host::dockContent(testModuleDock), first);
}

// ---- locale

void TestFrontend::localeLookup_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("text");

    QTest::newRow("default") << QByteArray("en-US") << QByteArray("Greeting") << true << "Hello";
    QTest::newRow("overridden") << QByteArray("de-DE") << QByteArray("Greeting") << true << "Hallo";
    // de-DE has no text for this key, so the lookup falls through to the default locale, key by
    // key and not file by file.
    QTest::newRow("not overridden")
        << QByteArray("de-DE") << QByteArray("DockTitle") << true << "Test Dock";
    // No file exists for fr-FR, which is not an error: the default texts alone make up the lookup.
    QTest::newRow("missing locale: the default")
        << QByteArray("fr-FR") << QByteArray("Greeting") << true << "Hello";
    QTest::newRow("missing key") << QByteArray("en-US") << QByteArray("Missing.Key") << false
                                 << QString();
    // The key is the text of a comment line in the ini file, which must not be taken for an entry.
    QTest::newRow("a comment is no key")
        << QByteArray("en-US") << QByteArray("# The test module's texts; de-DE overrides one")
        << false << QString();
    // The escapes inside a quoted value are decoded: the expected text holds a real line break, a
    // tab, quotes and a single backslash.
    QTest::newRow("escapes") << QByteArray("en-US") << QByteArray("Escapes") << true
                             << "line\nnext\ttab \"quoted\" back\\slash";
    QTest::newRow("unquoted") << QByteArray("en-US") << QByteArray("Plain") << true
                              << "unquoted text";
    QTest::newRow("UTF-8") << QByteArray("en-US") << QByteArray("Unicode") << true
                           << QStringLiteral("Grüße ✓");
}

void TestFrontend::localeLookup() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, key);
    QFETCH(bool, found);
    QFETCH(QString, text);

    support::HostSession session;
    obs_module_t* module = openTestModule();
    QVERIFY(module);
    // The default locale is loaded first and the chosen one laid over it. The lookup belongs to
    // the caller, who destroys it below.
    lookup_t* lookup = obs_module_load_locale(module, "en-US", locale.constData());
    QVERIFY(lookup);
    // Starts as null, which QString::fromUtf8 turns into an empty string, the text the rows
    // without a match expect.
    const char* out = nullptr;
    QCOMPARE(text_lookup_getstr(lookup, key.constData(), &out), found);
    QCOMPARE(QString::fromUtf8(out), text);
    text_lookup_destroy(lookup);
}

void TestFrontend::missingLocaleFiles() {
    support::HostSession session;
    // A data folder without a locale folder in it.
    QTemporaryDir empty;
    obs_module_t* module = nullptr;
    const QByteArray path = QFile::encodeName(testModulePath());
    QCOMPARE(
        obs_open_module(&module, path.constData(), QFile::encodeName(empty.path()).constData()),
        MODULE_SUCCESS);
    // If not even the default locale can be read there is nothing to fall back to, so the answer
    // is null and not an empty lookup.
    QVERIFY(!obs_module_load_locale(module, "en-US", "en-US"));
    QVERIFY(!text_lookup_create(QFile::encodeName(empty.filePath("absent.ini")).constData()));

    // Without its texts the module still loads, and every text is its key.
    host::clearLog();
    // Only opened so far; this runs the module's own start, including its request for texts.
    QVERIFY(obs_init_module(module));
    QVERIFY(moduleCalls().contains(QStringLiteral("Greeting is 'Greeting', Missing.Key is "
                                                  "'Missing.Key'")));
}

void TestFrontend::configPath_data() {
    QTest::addColumn<bool>("withConfigDir");
    QTest::newRow("config folder") << true;
    QTest::newRow("no config folder") << false;
}

void TestFrontend::configPath() {
    QFETCH(bool, withConfigDir);

    QTemporaryDir config;
    host::Options options;
    // Without a config folder the option keeps its default value, and the second row expects the
    // host to answer no path at all.
    if (withConfigDir)
        options.configDir = config.path();
    support::HostSession session(options);
    obs_module_t* module = openTestModule();
    QVERIFY(module);
    const QString path = takeHostString(obs_module_get_config_path(module, "settings.json"));
    // The path is the config folder, then the module's name without its ".so", then the file asked
    // for, such as <config>/test-module/settings.json. Making the folder is left to the module.
    QCOMPARE(path, withConfigDir ? config.path() + QStringLiteral("/test-module/settings.json")
                                 : QString());
    QVERIFY(!QFileInfo::exists(config.filePath(QStringLiteral("test-module")))); // not made here
}

void TestFrontend::moduleFiles() {
    support::HostSession session;
    obs_module_t* module = openTestModule();
    QVERIFY(module);
    QCOMPARE(QString::fromUtf8(obs_get_module_file_name(module)), QStringLiteral("test-module.so"));
    // The file is looked up below the module's data folder, and the answer is its full path,
    // allocated for the caller.
    QCOMPARE(takeHostString(obs_find_module_file(module, "locale/de-DE.ini")),
             QDir(testModuleData()).filePath(QStringLiteral("locale/de-DE.ini")));
    // The function checks that the file exists: for a missing one it answers null, which
    // takeHostString turns into an empty string.
    QCOMPARE(takeHostString(obs_find_module_file(module, "locale/xx-XX.ini")), QString());
}

// ---- front end

void TestFrontend::docksById() {
    support::HostSession session;
    // Made with new and without a parent, because the host takes the widget over once the dock is
    // added and deletes it with the dock.
    auto* first = new QLabel(QStringLiteral("first"));
    QVERIFY(obs_frontend_add_dock_by_id("dock-a", "Dock A", first));
    QCOMPARE(host::dockContent(QStringLiteral("dock-a")), first);

    // As the real host's first start has a plug-in's dock: floating and hidden, until its entry
    // in the Docks menu opens it.
    auto* frame = qobject_cast<QDockWidget*>(first->parentWidget());
    QVERIFY(frame && frame->isFloating() && frame->isHidden());
    const auto* docksMenu = host::mainWindow()->menuBar()->findChild<QMenu*>("docksMenu");
    QVERIFY(docksMenu);
    // Finds a dock's entry in the Docks menu by its title, or null when there is none, so the same
    // helper can prove later that the entry has gone.
    const auto entryFor = [docksMenu](const QString& title) -> QAction* {
        for (QAction* action : docksMenu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    };
    QAction* entry = entryFor(QStringLiteral("Dock A"));
    QVERIFY(entry && entry->isCheckable() && !entry->isChecked());
    // Triggering the entry does what a user's click does: the dock is shown, still floating, and
    // the entry becomes checked.
    entry->trigger();
    QVERIFY(!frame->isHidden() && frame->isFloating() && entry->isChecked());

    // Lives on the stack on purpose: a refused widget stays the caller's. If the host gave it a
    // parent all the same, that parent would try to delete an object that was not made with new.
    QLabel second(QStringLiteral("second"));
    QVERIFY(!obs_frontend_add_dock_by_id("dock-a", "Dock A again", &second));
    QVERIFY(!second.parent());
    QCOMPARE(host::dockContent(QStringLiteral("dock-a")), first);

    const QPointer<QLabel> content = first;
    obs_frontend_remove_dock("dock-a");
    // The content, the frame and the menu entry have to be gone when the call returns; no events
    // are processed in between.
    QVERIFY(!content);
    QVERIFY(!host::dockContent(QStringLiteral("dock-a")));
    QVERIFY(host::mainWindow()->findChildren<QDockWidget*>().isEmpty());
    QVERIFY(!entryFor(QStringLiteral("Dock A")));
    obs_frontend_remove_dock("dock-a"); // gone already: nothing happens

    // A removed id is free again; docks still open at exit go with the window.
    auto* third = new QLabel(QStringLiteral("third"));
    QVERIFY(obs_frontend_add_dock_by_id("dock-a", "Dock A", third));
    const QPointer<QLabel> lastContent = third;
    session.stop();
    QVERIFY(!lastContent);
}

void TestFrontend::toolsMenuEntries() {
    support::HostSession session;
    // The Tools menu does not exist until the first entry is asked for.
    QVERIFY(!host::mainWindow()->findChild<QMenu*>(QStringLiteral("toolsMenu")));
    // The C interface returns the action as a void pointer, which has to be cast back to exactly
    // the type it was made from.
    auto* first = static_cast<QAction*>(obs_frontend_add_tools_menu_qaction("First…"));
    auto* second = static_cast<QAction*>(obs_frontend_add_tools_menu_qaction("Second"));
    auto* menu = host::mainWindow()->findChild<QMenu*>(QStringLiteral("toolsMenu"));
    QVERIFY(menu && first && second);
    // Both entries go into one menu, in the order they were added.
    QCOMPARE(menu->actions(), (QList<QAction*>{first, second}));
    QCOMPARE(first->text(), QStringLiteral("First…"));
    QVERIFY(host::mainWindow()->menuBar()->actions().contains(menu->menuAction()));

    // A module takes its entry away by deleting it; the rest go with the window.
    delete first;
    QCOMPARE(menu->actions(), QList<QAction*>{second});
    const QPointer<QAction> last = second;
    session.stop();
    QVERIFY(!last);
}

void TestFrontend::eventCallbacks() {
    // One listener writes its name into the shared list and may then run an action, which is how
    // the test changes the registrations in the middle of an event.
    struct Listener {
        QStringList* calls;
        QString name;
        std::function<void()> action;
        static void onEvent(obs_frontend_event, void* data) {
            auto* self = static_cast<Listener*>(data);
            *self->calls << self->name;
            if (self->action)
                self->action();
        }
    };
    QStringList calls;
    Listener late{&calls, QStringLiteral("late"), {}};
    Listener second{&calls, QStringLiteral("second"), {}};
    // The lambda refers to first inside first's own initialiser; this works because it captures by
    // reference and runs only once an event is sent.
    Listener first{&calls, QStringLiteral("first"), [&] {
                       // Removing itself and a later one, and adding one, during the event.
                       obs_frontend_remove_event_callback(Listener::onEvent, &first);
                       obs_frontend_remove_event_callback(Listener::onEvent, &second);
                       obs_frontend_add_event_callback(Listener::onEvent, &late);
                   }};
    Listener third{&calls, QStringLiteral("third"), {}};
    support::HostSession session; // stops first: the listeners hear EXIT while they exist
    // second is registered twice with the same function and data. The single removal made during
    // the event is enough to silence it.
    for (Listener* listener : {&first, &second, &third, &second})
        obs_frontend_add_event_callback(Listener::onEvent, listener);

    host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    // second is removed before its turn and is not called, although it was registered when the
    // event began; late joined during the event and has to wait for the next one.
    QCOMPARE(calls, (QStringList{"first", "third"}));

    calls.clear();
    host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    // The event reaches the remaining listeners in the order they registered, so late, added last,
    // comes after third.
    QCOMPARE(calls, (QStringList{"third", "late"}));
}

void TestFrontend::saveCallbacks() {
    // What a module keeps with the collection: written into it as it is saved, read back from
    // it as it is loaded.
    struct Keeper {
        QStringList heard;
        // One callback serves both directions, told apart by saving: it may add its own data as
        // the collection is written and finds that data as it is read.
        static void onSave(obs_data_t* collection, bool saving, void* data) {
            auto* self = static_cast<Keeper*>(data);
            // Only the save writes the value, so finding it during the load proves that it went
            // through the file.
            if (saving)
                obs_data_set_string(collection, "kept", "by the module");
            self->heard << QStringLiteral("%1 %2").arg(saving ? "saving" : "loading",
                                                       obs_data_get_string(collection, "kept"));
        }
    } keeper;
    support::HostSession session;
    const QString path = session.scratchPath(QStringLiteral("collection.json"));
    obs_frontend_add_save_callback(Keeper::onSave, &keeper);
    obs_frontend_add_save_callback(Keeper::onSave, &keeper); // once per pair
    QVERIFY(host::saveCollection(path));
    QVERIFY(host::openCollection(path));
    // Two calls in total and not four, since registering the same pair a second time had no
    // effect.
    QCOMPARE(keeper.heard, (QStringList{"saving by the module", "loading by the module"}));

    obs_frontend_remove_save_callback(Keeper::onSave, &keeper);
    QVERIFY(host::saveCollection(path));
    // The save still succeeds, but the removed callback hears nothing of it and the count stays at
    // 2.
    QCOMPARE(keeper.heard.size(), 2);
}

void TestFrontend::hotkeyBindings() {
    support::HostSession session;
    // A hotkey may be registered without a callback, which is enough here as none is pressed.
    const obs_hotkey_id play = obs_hotkey_register_frontend("play", "Play", nullptr, nullptr);
    const obs_hotkey_id stop = obs_hotkey_register_frontend("stop", "Stop", nullptr, nullptr);
    QVERIFY(play != stop);
    // Each combination is a set of modifiers and a key: play gets Ctrl+P as well as the space bar
    // without modifiers.
    obs_key_combination_t playKeys[] = {{INTERACT_CONTROL_KEY, OBS_KEY_P}, {0, OBS_KEY_SPACE}};
    obs_key_combination_t stopKeys[] = {{0, OBS_KEY_ESCAPE}};
    obs_hotkey_load_bindings(play, playKeys, 2);
    obs_hotkey_load_bindings(stop, stopKeys, 1);

    // limit sets how many bindings the callback accepts before it asks the host to stop.
    struct Seen {
        int limit;
        std::vector<std::pair<obs_hotkey_id, obs_key_combination_t>> bindings;
    };
    const auto enumerate = [](int limit) {
        Seen seen{limit, {}};
        obs_enum_hotkey_bindings(
            [](void* data, size_t, obs_hotkey_binding_t* binding) {
                auto* into = static_cast<Seen*>(data);
                into->bindings.emplace_back(obs_hotkey_binding_get_hotkey_id(binding),
                                            obs_hotkey_binding_get_key_combination(binding));
                // True asks for the next binding. With a limit of 1 the first call already gives 1
                // < 1, which is false, so the enumeration ends after one.
                return int(into->bindings.size()) < into->limit;
            },
            &seen);
        return seen.bindings;
    };

    // 100 is more than the three bindings made above, so the callback does not cut this
    // enumeration short.
    auto all = enumerate(100);
    QCOMPARE(all.size(), size_t(3));
    // The bindings come in the order the hotkeys were loaded, and within a hotkey in the order of
    // its array.
    QCOMPARE(all[0].first, play);
    QCOMPARE(all[0].second.modifiers, uint32_t(INTERACT_CONTROL_KEY));
    QCOMPARE(all[0].second.key, OBS_KEY_P);
    QCOMPARE(all[1].second.key, OBS_KEY_SPACE);
    QCOMPARE(all[2].first, stop);
    QCOMPARE(all[2].second.key, OBS_KEY_ESCAPE);
    QCOMPARE(enumerate(1).size(), size_t(1)); // a false answer ends the enumeration

    // Loading replaces a hotkey's bindings; unregistering drops them.
    obs_hotkey_load_bindings(play, playKeys, 1);
    // play now has one binding instead of two and stop still has its own, which makes two.
    QCOMPARE(enumerate(100).size(), size_t(2));
    obs_hotkey_unregister(stop);
    all = enumerate(100);
    QCOMPARE(all.size(), size_t(1));
    QCOMPARE(all[0].first, play);

    session.stop();
    // Bindings belong to the session: a freshly started host has none.
    support::HostSession next;
    QVERIFY(enumerate(100).empty());
}

namespace {

// Turns each element into a QJsonObject, so that two arrays compare equal whatever order their
// keys were written in.
QJsonArray jsonOf(obs_data_array_t* array) {
    QJsonArray items;
    for (size_t i = 0; i < obs_data_array_count(array); ++i) {
        OBSDataAutoRelease item = obs_data_array_item(array, i);
        items.append(QJsonDocument::fromJson(obs_data_get_json(item)).object());
    }
    return items;
}

} // namespace

void TestFrontend::hotkeysSavedInTheHostsFormat() {
    support::HostSession session;
    const obs_hotkey_id play = obs_hotkey_register_frontend("play", "Play", nullptr, nullptr);
    const obs_hotkey_id stop = obs_hotkey_register_frontend("stop", "Stop", nullptr, nullptr);
    // The first combination has two modifiers and the second has none, to show how each case is
    // written.
    obs_key_combination_t keys[] = {{INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY, OBS_KEY_F1},
                                    {0, OBS_KEY_A}};
    obs_hotkey_load_bindings(play, keys, 2);

    OBSDataArrayAutoRelease saved = obs_hotkey_save(play);
    const QJsonArray expected = QJsonDocument::fromJson(R"([
        {"shift": true, "control": true, "key": "OBS_KEY_F1"},
        {"key": "OBS_KEY_A"}])")
                                    .array();
    // Only the modifiers that are held appear, with the value true; the second binding has just
    // its key, without any false entries.
    QCOMPARE(jsonOf(saved), expected);
    // A hotkey without bindings saves as nothing to load, so the array counts no elements.
    OBSDataArrayAutoRelease none = obs_hotkey_save(stop);
    QCOMPARE(obs_data_array_count(none), size_t(0));

    // Loaded onto another hotkey it replaces what that had; a key the host does not know binds
    // nothing.
    obs_key_combination_t escape{0, OBS_KEY_ESCAPE};
    obs_hotkey_load_bindings(stop, &escape, 1);
    OBSDataArrayAutoRelease loading = obs_data_array_create();
    // Three items: a valid one, one with an unknown key name and one without a key. Only the first
    // may become a binding.
    for (const char* json : {R"({"alt": true, "command": true, "key": "OBS_KEY_F1"})",
                             R"({"key": "OBS_KEY_NO_SUCH_KEY"})", R"({"shift": false})"}) {
        OBSDataAutoRelease item = obs_data_create_from_json(json);
        obs_data_array_push_back(loading, item);
    }
    obs_hotkey_load(stop, loading);
    OBSDataArrayAutoRelease reloaded = obs_hotkey_save(stop);
    // The Escape binding set above is gone as well, so loading replaces the old bindings and does
    // not add to them.
    QCOMPARE(jsonOf(reloaded),
             QJsonDocument::fromJson(R"([{"alt": true, "command": true, "key": "OBS_KEY_F1"}])")
                 .array());
}

void TestFrontend::keyNames_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::newRow("none") << int(OBS_KEY_NONE) << "OBS_KEY_NONE";
    QTest::newRow("escape") << int(OBS_KEY_ESCAPE) << "OBS_KEY_ESCAPE";
    QTest::newRow("a function key") << int(OBS_KEY_F13) << "OBS_KEY_F13";
    QTest::newRow("a mouse button") << int(OBS_KEY_MOUSE1) << "OBS_KEY_MOUSE1";
    // OBS_KEY_LAST_VALUE lies one past the last key, hence the minus one. Together with
    // OBS_KEY_NONE, the rows test both ends of the table.
    QTest::newRow("the last key") << int(OBS_KEY_LAST_VALUE - 1) << "OBS_KEY_VK_OEM_CLEAR";
}

void TestFrontend::keyNames() {
    QFETCH(int, key);
    QFETCH(QString, name);
    // Both directions are checked with the same row, so a name that is written into a saved
    // collection can also be read from it.
    QCOMPARE(QString::fromLatin1(obs_key_to_name(obs_key_t(key))), name);
    QCOMPARE(int(obs_key_from_name(name.toLatin1().constData())), key);
}

void TestFrontend::hotkeyPresses() {
    support::HostSession session;
    // One call as the callback saw it. The thread is kept because the routes tested below differ
    // in the thread they call on.
    struct Press {
        obs_hotkey_id id;
        bool pressed;
        std::thread::id thread;
    };
    struct Recorder {
        std::vector<Press> presses;
        static void record(void* data, obs_hotkey_id id, obs_hotkey_t* hotkey, bool pressed) {
            // The hotkey pointer and the id passed next to it have to name the same hotkey.
            QCOMPARE(obs_hotkey_get_id(hotkey), id);
            static_cast<Recorder*>(data)->presses.push_back(
                {id, pressed, std::this_thread::get_id()});
        }
    } recorder;
    const obs_hotkey_id play =
        obs_hotkey_register_frontend("play", "Play it", Recorder::record, &recorder);
    const obs_hotkey_id stop =
        obs_hotkey_register_frontend("stop", "Stop it", Recorder::record, &recorder);
    obs_key_combination_t ctrlP{INTERACT_CONTROL_KEY, OBS_KEY_P};
    // Both hotkeys get the same combination, so a single key press has to reach two callbacks.
    obs_hotkey_load_bindings(play, &ctrlP, 1);
    obs_hotkey_load_bindings(stop, &ctrlP, 1);

    QStringList described;
    obs_enum_hotkeys(
        [](void* data, obs_hotkey_id, obs_hotkey_t* hotkey) {
            *static_cast<QStringList*>(data)
                << QString::fromUtf8(obs_hotkey_get_description(hotkey));
            // True keeps the enumeration going, so both descriptions are collected, in the order
            // of registration.
            return true;
        },
        &described);
    QCOMPARE(described, (QStringList{"Play it", "Stop it"}));

    // The window's injection: every binding of exactly that combination, on the caller's thread.
    const std::thread::id self = std::this_thread::get_id();
    // P alone has too few modifiers and Ctrl+Shift+P too many; neither matches Ctrl+P, as the
    // modifiers have to be equal and not just included.
    obs_hotkey_inject_event({0, OBS_KEY_P}, true);
    obs_hotkey_inject_event({INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY, OBS_KEY_P}, true);
    QVERIFY(recorder.presses.empty());
    obs_hotkey_inject_event(ctrlP, true);
    obs_hotkey_inject_event(ctrlP, false);
    // Two hotkeys, each pressed and released, make four calls: both presses at indexes 0 and 1,
    // then both releases at 2 and 3.
    QCOMPARE(recorder.presses.size(), size_t(4));
    QCOMPARE(recorder.presses[0].id, play);
    QCOMPARE(recorder.presses[1].id, stop);
    QVERIFY(recorder.presses[0].pressed && !recorder.presses[2].pressed);
    for (const Press& press : recorder.presses)
        QVERIFY(press.thread == self);

    // A key the user presses: routed to the window's thread, the caller's, bound or not.
    recorder.presses.clear();
    // Loading zero combinations clears the bindings, so the calls that follow can only come from
    // naming the hotkey by its id.
    obs_hotkey_load_bindings(stop, nullptr, 0);
    host::triggerHotkey(stop, true);
    host::triggerHotkey(stop, false);
    QCOMPARE(recorder.presses.size(), size_t(2));
    QCOMPARE(recorder.presses[0].id, stop);
    QVERIFY(recorder.presses[0].pressed && !recorder.presses[1].pressed);
    for (const Press& press : recorder.presses)
        QVERIFY(press.thread == self);

    // Over the WebSocket, by name: pressed on its own thread and never let go, done on return.
    recorder.presses.clear();
    QVERIFY(host::triggerHotkeyByName("stop"));
    // The callback ran on another thread, but it has finished by the time the call returns, so the
    // list can be read here without a lock.
    QCOMPARE(recorder.presses.size(), size_t(1));
    QCOMPARE(recorder.presses[0].id, stop);
    QVERIFY(recorder.presses[0].pressed);
    QVERIFY(recorder.presses[0].thread != self);
    // No hotkey has this name: the call answers false, and the count below stays at one.
    QVERIFY(!host::triggerHotkeyByName("pause"));
    QCOMPARE(recorder.presses.size(), size_t(1));

    // Unregistered, a hotkey is called no more.
    recorder.presses.clear();
    obs_hotkey_unregister(play);
    // stop lost its bindings above and play is unregistered, so Ctrl+P has nobody left to call.
    // The id and the name are tried as well, to cover all three routes.
    obs_hotkey_inject_event(ctrlP, true);
    host::triggerHotkey(play, true);
    QVERIFY(!host::triggerHotkeyByName("play"));
    QVERIFY(recorder.presses.empty());
}

// ---- scenes

void TestFrontend::sceneList() {
    support::HostSession session;
    OBSSceneAutoRelease a = obs_scene_create("A");
    OBSSceneAutoRelease b = obs_scene_create("B");
    // A private scene is kept out of the list of names, like the group below.
    OBSSceneAutoRelease hidden = obs_scene_create_private("hidden");
    obs_scene_add_group2(b, "G", true); // a group is no scene of the list
    OBSSceneAutoRelease c = obs_scene_create("C");
    QCOMPARE(sceneNames(), (QStringList{"A", "B", "C"}));
    QCOMPARE(currentScene().Get(), obs_scene_get_source(a)); // the first scene is shown

    // The wrapper still holds the scene, but a removed scene leaves the list at once, without
    // waiting for its last reference.
    obs_source_remove(obs_scene_get_source(a));
    QCOMPARE(sceneNames(), (QStringList{"B", "C"}));
    QVERIFY(!currentScene()); // a removed scene is shown no longer

    // Listeners hear of the changes once, later, on the user-interface thread.
    EventRecorder recorder;
    QVERIFY(recorder.events.isEmpty());
    // Runs the event loop until the event arrives or the time is up. Several changes were made
    // before it, but they are announced by a single event.
    QTRY_COMPARE(recorder.events, QList<int>{OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED});
}

void TestFrontend::collectionFixesSceneOrder() {
    support::HostSession session;
    const QString path = session.scratchPath(QStringLiteral("order.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Scenes named in the order come first, in that order; unknown names are skipped; the rest
    // keep the order they were made in.
    file.write(R"({
        "name": "Order",
        "current_scene": "B",
        "current_program_scene": "B",
        "scene_order": [{"name": "C"}, {"name": "nowhere"}, {"name": "A"}],
        "sources": [
            {"id": "scene", "versioned_id": "scene", "name": "A", "settings": {"items": []}},
            {"id": "scene", "versioned_id": "scene", "name": "B", "settings": {"items": []}},
            {"id": "scene", "versioned_id": "scene", "name": "C", "settings": {"items": []}},
            {"id": "scene", "versioned_id": "scene", "name": "D", "settings": {"items": []}}
        ]
    })");
    file.close();
    QVERIFY(host::openCollection(path));
    // C and A come from the order; B and D follow in the order of the sources.
    QCOMPARE(sceneNames(), (QStringList{"C", "A", "B", "D"}));
    // The temporary wrapper keeps the scene until the end of the statement, which is long enough
    // for its name to be copied.
    QCOMPARE(QString::fromUtf8(obs_source_get_name(currentScene())), QStringLiteral("B"));
}

void TestFrontend::getScenesHandsOutReferences() {
    support::HostSession session;
    OBSSceneAutoRelease a = obs_scene_create("A");
    // Held as a raw pointer, so that the test can release it before the scope ends.
    obs_scene_t* b = obs_scene_create("B");
    // A weak reference does not keep the scene alive, so it can be used later to ask whether the
    // scene still exists.
    OBSWeakSourceAutoRelease weakB = obs_source_get_weak_source(obs_scene_get_source(b));

    // The list has to start zeroed: the call fills its array, and the matching free function
    // releases it.
    obs_frontend_source_list list = {};
    obs_frontend_get_scenes(&list);
    QCOMPARE(list.sources.num, size_t(2));
    QCOMPARE(list.sources.array[0], obs_scene_get_source(a));
    QCOMPARE(list.sources.array[1], obs_scene_get_source(b));

    // The list's reference keeps B alive after its last other one goes; freeing the list ends it.
    obs_scene_release(b);
    // While the source lives, this gives a new strong reference, which the temporary wrapper drops
    // at once, so the check itself does not keep B alive.
    QVERIFY(OBSSourceAutoRelease(obs_weak_source_get_source(weakB)));
    obs_frontend_source_list_free(&list);
    // The host's thread may hold B for a moment while it works out what is on air, as the real
    // host's tick holds the sources it ticks: B goes once it has let go.
    host::flushSignals();
    // Null now, because the list held the last lasting reference and freeing it gave that up.
    QVERIFY(!OBSSourceAutoRelease(obs_weak_source_get_source(weakB)));
    QCOMPARE(sceneNames(), QStringList{"A"});
}

void TestFrontend::studioModeAndSceneChanges() {
    support::HostSession session;
    OBSSceneAutoRelease a = obs_scene_create("A");
    OBSSceneAutoRelease b = obs_scene_create("B");
    OBSSceneAutoRelease c = obs_scene_create("C");
    // These pointers add no reference of their own; the wrappers a, b and c keep the scenes alive
    // for the whole test.
    obs_source_t* sceneA = obs_scene_get_source(a);
    obs_source_t* sceneB = obs_scene_get_source(b);
    obs_source_t* sceneC = obs_scene_get_source(c);
    EventRecorder recorder;
    // Swapping empties the recorder, so each check sees only the events since the last one. Scene
    // list events are dropped because the moment they arrive is not fixed.
    const auto takeEvents = [&recorder] {
        QList<int> events;
        std::swap(events, recorder.events);
        events.removeAll(OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED);
        return events;
    };

    obs_frontend_set_current_scene(sceneA);         // shown already
    obs_frontend_set_current_preview_scene(sceneB); // no preview outside studio mode
    QVERIFY(!previewScene());
    // Neither call changed anything, so neither may announce anything: listeners can take an event
    // as a sign of a real change.
    QVERIFY(takeEvents().isEmpty());

    obs_frontend_set_current_scene(sceneB);
    QCOMPARE(currentScene().Get(), sceneB);
    QCOMPARE(takeEvents(), QList<int>{OBS_FRONTEND_EVENT_SCENE_CHANGED});

    obs_frontend_set_preview_program_mode(true);
    QVERIFY(obs_frontend_preview_program_mode_active());
    QCOMPARE(previewScene().Get(), sceneB); // studio mode opens on the program scene
    obs_frontend_set_current_preview_scene(sceneC);
    QCOMPARE(previewScene().Get(), sceneC);
    QCOMPARE(currentScene().Get(), sceneB);
    // In studio mode the program scene and the preview are separate: putting A on program leaves C
    // in the preview.
    obs_frontend_set_current_scene(sceneA);
    QCOMPARE(currentScene().Get(), sceneA);
    QCOMPARE(previewScene().Get(), sceneC);
    obs_frontend_set_preview_program_mode(true); // on already
    // Three real changes give three events, in the order they were made. Switching studio mode on
    // a second time adds none.
    QCOMPARE(takeEvents(), (QList<int>{OBS_FRONTEND_EVENT_STUDIO_MODE_ENABLED,
                                       OBS_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED,
                                       OBS_FRONTEND_EVENT_SCENE_CHANGED}));

    obs_frontend_set_preview_program_mode(false);
    QVERIFY(!obs_frontend_preview_program_mode_active());
    QVERIFY(!previewScene());
    // Leaving studio mode drops the preview scene C and does not put it on program; A stays where
    // it was, so no scene change is announced.
    QCOMPARE(currentScene().Get(), sceneA);
    QCOMPARE(takeEvents(), QList<int>{OBS_FRONTEND_EVENT_STUDIO_MODE_DISABLED});
}

// As widgets are used, the generated main function has to create a QApplication. QTEST_MAIN does
// so when the program is built with Qt Widgets.
QTEST_MAIN(TestFrontend)
#include "test_frontend.moc"
