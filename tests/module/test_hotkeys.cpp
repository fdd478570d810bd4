// The transport's hotkeys as the host knows them: registered under fixed names, pressed as keys in
// the host's window or by name over its WebSocket, and their bindings kept in a file of their own.
#include "dock_session.hpp"

#include <QtTest>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include <map>
#include <mutex>

namespace {

using support::localeText;

const QString playPauseName = QStringLiteral("OBS-Velvane.PlayPause");
const QString previousName = QStringLiteral("OBS-Velvane.Previous");
const QString nextName = QStringLiteral("OBS-Velvane.Next");
const QString stopName = QStringLiteral("OBS-Velvane.Stop");
const QString playSelectedName = QStringLiteral("OBS-Velvane.PlaySelected");

struct Registered {
    obs_hotkey_id id;
    QString description;
};

// The host's hotkeys by name.
std::map<QString, Registered> hostHotkeys() {
    std::map<QString, Registered> hotkeys;
    obs_enum_hotkeys(
        [](void* data, obs_hotkey_id id, obs_hotkey_t* hotkey) {
            (*static_cast<std::map<QString, Registered>*>(data))[obs_hotkey_get_name(hotkey)] = {
                id, QString::fromUtf8(obs_hotkey_get_description(hotkey))};
            return true;
        },
        &hotkeys);
    return hotkeys;
}

obs_hotkey_id hotkeyId(const QString& name) {
    const auto hotkeys = hostHotkeys();
    const auto found = hotkeys.find(name);
    return found == hotkeys.end() ? OBS_INVALID_HOTKEY_ID : found->second.id;
}

// What the host would save of the hotkey's bindings, as JSON.
QJsonArray bindingsOf(const QString& name) {
    OBSDataArrayAutoRelease saved = obs_hotkey_save(hotkeyId(name));
    QJsonArray bindings;
    for (size_t i = 0; i < obs_data_array_count(saved); ++i) {
        OBSDataAutoRelease binding = obs_data_array_item(saved, i);
        bindings.append(QJsonDocument::fromJson(obs_data_get_json(binding)).object());
    }
    return bindings;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList velvaneWarnings() {
    return host::log().filter(QRegularExpression(QStringLiteral("^warning: \\[OBS-Velvane\\] ")));
}

// The threads on which the source paused or resumed, one entry for each: with a host that carries
// out media actions inside the call, the threads that asked for them.
class PlayPauseRecorder {
public:
    explicit PlayPauseRecorder(obs_source_t* source)
        : handler(obs_source_get_signal_handler(source)) {
        for (const char* signal : toggleSignals)
            signal_handler_connect(handler, signal, &PlayPauseRecorder::toggled, this);
    }
    ~PlayPauseRecorder() {
        for (const char* signal : toggleSignals)
            signal_handler_disconnect(handler, signal, &PlayPauseRecorder::toggled, this);
    }
    PlayPauseRecorder(const PlayPauseRecorder&) = delete;
    PlayPauseRecorder& operator=(const PlayPauseRecorder&) = delete;

    QList<QThread*> threads() const {
        const std::lock_guard lock(mutex);
        return seen;
    }

private:
    static constexpr const char* toggleSignals[] = {"media_pause", "media_play"};
    static void toggled(void* data, calldata_t*) {
        auto* self = static_cast<PlayPauseRecorder*>(data);
        const std::lock_guard lock(self->mutex);
        self->seen << QThread::currentThread();
    }

    signal_handler_t* handler;
    mutable std::mutex mutex;
    QList<QThread*> seen;
};

class Dock : public support::DockSession {
public:
    using DockSession::DockSession;

    // Three files, the first playing.
    bool openPlaying() {
        paths = {mediaFile("a.mp4", 60000), mediaFile("b.mp4", 60000), mediaFile("c.mp4", 60000)};
        source = support::createVlcSource("Music", paths);
        if (!activate() || !showWindow({1100, 700}) || !refreshAndChoose(source))
            return false;
        doubleClickRow(0);
        return waitStarted(source, paths[0]);
    }

    // The hotkey pressed as a key the user presses, then what that handed the dock's thread.
    void press(const QString& name, bool pressed = true) const {
        host::triggerHotkey(hotkeyId(name), pressed);
        QCoreApplication::sendPostedEvents();
        host::flushSignals();
    }

    // The file names the source plays and its state, such as "b.mp4 playing".
    QString playing() const {
        QStringList names;
        for (const QString& path : support::playlistOf(source))
            names << QFileInfo(path).fileName();
        static const std::map<obs_media_state, QString> states{
            {OBS_MEDIA_STATE_PLAYING, "playing"},
            {OBS_MEDIA_STATE_PAUSED, "paused"},
            {OBS_MEDIA_STATE_STOPPED, "stopped"}};
        const auto state = states.find(obs_source_media_get_state(source));
        return names.join(QLatin1Char(',')) + QLatin1Char(' ') +
               (state == states.end() ? QStringLiteral("other") : state->second);
    }

    QStringList paths;
    OBSSourceAutoRelease source;
};

} // namespace

class TestHotkeys : public QObject {
    Q_OBJECT

private slots:
    void registeredByNameWithTheirDescriptions();
    void actAsTheirButtons_data();
    void actAsTheirButtons();
    void actionRunsOnTheDocksThread_data();
    void actionRunsOnTheDocksThread();
    void pressesWithoutReleaseActOnceEach_data();
    void pressesWithoutReleaseActOnceEach();
    void bindingsKeptAcrossARestart_data();
    void bindingsKeptAcrossARestart();
    void bindingsSavedWithTheHost();
    void unusableBindingsFile_data();
    void unusableBindingsFile();
    void nothingCalledAfterUnload();
};

void TestHotkeys::registeredByNameWithTheirDescriptions() {
    Dock dock;
    QVERIFY(dock.load());
    std::map<QString, QString> velvane;
    for (const auto& [name, hotkey] : hostHotkeys()) {
        if (name.startsWith(QLatin1String("OBS-Velvane")))
            velvane[name] = hotkey.description;
    }
    const std::map<QString, QString> expected{{playPauseName, localeText("HotkeyPlayPause")},
                                              {previousName, localeText("HotkeyPrevious")},
                                              {nextName, localeText("HotkeyNext")},
                                              {stopName, localeText("HotkeyStop")},
                                              {playSelectedName, localeText("HotkeyPlaySelected")}};
    QCOMPARE(velvane, expected);
    // Texts of the locale, not its keys.
    QCOMPARE(velvane[playPauseName], QStringLiteral("Velvane: Play/Pause"));
}

void TestHotkeys::actAsTheirButtons_data() {
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<int>("chosenRow"); // chosen before the press; -1: a.mp4's, as it started
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("switchWaits"); // pressed while a start of b.mp4 waits for the host
    QTest::addColumn<QString>("playing");  // afterwards

    // a.mp4 plays.
    QTest::newRow("play/pause") << playPauseName << true << -1 << "" << false << "a.mp4 paused";
    QTest::newRow("previous from the first")
        << previousName << true << -1 << "" << false << "c.mp4 playing";
    QTest::newRow("next") << nextName << true << -1 << "" << false << "b.mp4 playing";
    QTest::newRow("stop") << stopName << true << -1 << "" << false << " stopped";
    QTest::newRow("play selected, b chosen")
        << playSelectedName << true << 1 << "" << false << "b.mp4 playing";
    QTest::newRow("key-up of next") << nextName << false << -1 << "" << false << "a.mp4 playing";
    QTest::newRow("key-up of stop") << stopName << false << -1 << "" << false << "a.mp4 playing";
    // Disabled: the play/pause button while a switch waits, the chosen row hidden by the filter.
    QTest::newRow("play/pause while a switch waits")
        << playPauseName << true << -1 << "" << true << "b.mp4 playing";
    QTest::newRow("play selected, b chosen and filtered out")
        << playSelectedName << true << 1 << "none of them" << false << "a.mp4 playing";
}

void TestHotkeys::actAsTheirButtons() {
    QFETCH(QString, hotkey);
    QFETCH(bool, pressed);
    QFETCH(int, chosenRow);
    QFETCH(QString, filter);
    QFETCH(bool, switchWaits);
    QFETCH(QString, playing);

    Dock dock;
    QVERIFY(dock.openPlaying());
    if (chosenRow >= 0)
        dock.list()->setCurrentRow(chosenRow, QItemSelectionModel::ClearAndSelect);
    dock.search()->setText(filter);

    if (switchWaits) {
        support::HeldStopSignals held;
        dock.find<QToolButton>("next")->click();
        dock.press(hotkey, pressed);
        // Pressed, the button would have started b.mp4 over: a second stop asked of the source.
        QCOMPARE(host::heldStopSignals(dock.source), 1);
        held.release();
        QVERIFY(dock.waitStarted(dock.source, dock.paths[1]));
    } else {
        dock.press(hotkey, pressed);
    }
    QTRY_COMPARE(dock.playing(), playing);
}

void TestHotkeys::actionRunsOnTheDocksThread_data() {
    QTest::addColumn<bool>("fromWebSocket"); // else injected by the host's window

    QTest::newRow("the WebSocket's thread") << true;
    QTest::newRow("the host's window") << false;
}

void TestHotkeys::actionRunsOnTheDocksThread() {
    QFETCH(bool, fromWebSocket);

    // The pause raised on the thread that asks for it, inside the call.
    host::Options options;
    options.mediaActionsInsideCall = true;
    Dock dock(options);
    QVERIFY(dock.openPlaying());
    const obs_key_combination_t f5{INTERACT_CONTROL_KEY, OBS_KEY_F5};
    obs_hotkey_load_bindings(hotkeyId(playPauseName), const_cast<obs_key_combination_t*>(&f5), 1);
    const PlayPauseRecorder toggles(dock.source);

    if (fromWebSocket) {
        QVERIFY(host::triggerHotkeyByName(qPrintable(playPauseName)));
    } else {
        obs_hotkey_inject_event(f5, true);
        obs_hotkey_inject_event(f5, false);
    }
    // Handed over, not run inside the host's call, which holds the host's hotkey lock.
    QVERIFY(toggles.threads().isEmpty());
    QTRY_COMPARE(toggles.threads(), QList<QThread*>{dock.dock()->thread()});
    QTRY_COMPARE(dock.playing(), QStringLiteral("a.mp4 paused"));
}

void TestHotkeys::pressesWithoutReleaseActOnceEach_data() {
    QTest::addColumn<int>("webSocketPresses"); // by name, never released
    QTest::addColumn<bool>("keyPressed");      // then a key down and up
    QTest::addColumn<QString>("playing");

    QTest::newRow("one press over the WebSocket") << 1 << false << "a.mp4 paused";
    QTest::newRow("two presses over the WebSocket") << 2 << false << "a.mp4 playing";
    QTest::newRow("a press over the WebSocket, then a key") << 1 << true << "a.mp4 playing";
}

void TestHotkeys::pressesWithoutReleaseActOnceEach() {
    QFETCH(int, webSocketPresses);
    QFETCH(bool, keyPressed);
    QFETCH(QString, playing);

    Dock dock;
    QVERIFY(dock.openPlaying());
    const PlayPauseRecorder toggles(dock.source);
    for (int i = 0; i < webSocketPresses; ++i) {
        QVERIFY(host::triggerHotkeyByName(qPrintable(playPauseName)));
        // Each toggle reaches the source before the next press, as a user's presses would.
        QTRY_COMPARE(toggles.threads().size(), i + 1);
        host::flushSignals();
        QCoreApplication::sendPostedEvents();
    }
    if (keyPressed) {
        dock.press(playPauseName, true);
        dock.press(playPauseName, false);
    }
    QTRY_COMPARE(dock.playing(), playing);
    host::flushSignals();
    QCOMPARE(toggles.threads().size(), webSocketPresses + int(keyPressed));
}

void TestHotkeys::bindingsKeptAcrossARestart_data() {
    QTest::addColumn<bool>("hostExits"); // else the module alone is unloaded

    QTest::newRow("the host exits") << true;
    QTest::newRow("the module is unloaded") << false;
}

void TestHotkeys::bindingsKeptAcrossARestart() {
    QFETCH(bool, hostExits);
    const support::ConfigFolder config;
    const QString file = config.moduleFolder + QStringLiteral("/hotkeys.json");
    const QJsonArray ctrlF5 =
        QJsonDocument::fromJson(R"([{"control":true,"key":"OBS_KEY_F5"}])").array();
    const QJsonArray f6 = QJsonDocument::fromJson(R"([{"key":"OBS_KEY_F6"}])").array();
    // Stop's binding is replaced; a hotkey that a later version may have, kept as it is.
    const QJsonArray f9 = QJsonDocument::fromJson(R"([{"key":"OBS_KEY_F9"}])").array();
    const QByteArray before =
        R"({"OBS-Velvane.Stop":[{"key":"OBS_KEY_F7"}],"OBS-Velvane.Shuffle":[{"key":"OBS_KEY_F9"}]})";
    QVERIFY(writeFile(file, before));
    {
        Dock dock(config.options);
        QVERIFY(dock.load());
        {
            OBSSourceAutoRelease source = support::createVlcSource("Music");
            QVERIFY(dock.choose(source)); // writes the settings file
        }
        obs_key_combination_t keys[] = {{INTERACT_CONTROL_KEY, OBS_KEY_F5}, {0, OBS_KEY_F6}};
        obs_hotkey_load_bindings(hotkeyId(nextName), &keys[0], 1);
        obs_hotkey_load_bindings(hotkeyId(stopName), &keys[1], 1);
        QCOMPARE(readFile(file), before); // kept until the module goes
        if (hostExits)
            dock.stop();
        else
            host::unloadModules();
    }

    const QJsonObject saved = QJsonDocument::fromJson(readFile(file)).object();
    QCOMPARE(saved, (QJsonObject{{playPauseName, QJsonArray()},
                                 {previousName, QJsonArray()},
                                 {nextName, ctrlF5},
                                 {stopName, f6},
                                 {playSelectedName, QJsonArray()},
                                 {"OBS-Velvane.Shuffle", f9}}));
    const QJsonObject settings = QJsonDocument::fromJson(readFile(config.settingsFile)).object();
    QCOMPARE(settings.keys(), (QStringList{"remainingTime", "sourceUuid"}));

    Dock dock(config.options);
    QVERIFY(dock.load());
    QCOMPARE(bindingsOf(nextName), ctrlF5);
    QCOMPARE(bindingsOf(stopName), f6);
    QCOMPARE(bindingsOf(playPauseName), QJsonArray());
}

// Kept as the host saves, not only if it gets to exit.
void TestHotkeys::bindingsSavedWithTheHost() {
    const support::ConfigFolder config;
    const QString file = config.moduleFolder + QStringLiteral("/hotkeys.json");
    Dock dock(config.options);
    QVERIFY(dock.load());
    const QString collection = dock.scratchPath(QStringLiteral("collection.json"));
    obs_key_combination_t f6{0, OBS_KEY_F6};
    obs_hotkey_load_bindings(hotkeyId(stopName), &f6, 1);
    QVERIFY(host::saveCollection(collection));
    QCOMPARE(QJsonDocument::fromJson(readFile(file)).object().value(stopName).toArray(),
             QJsonDocument::fromJson(R"([{"key":"OBS_KEY_F6"}])").array());

    // Not written again while they stay the same.
    QVERIFY(writeFile(file, "(untouched)"));
    QVERIFY(host::saveCollection(collection));
    QCOMPARE(readFile(file), QByteArray("(untouched)"));

    // Bindings that cannot be written are told of once, not at every save.
    QVERIFY(QFile::remove(file) && QDir().mkpath(file));
    host::clearLog();
    obs_key_combination_t f7{0, OBS_KEY_F7};
    obs_hotkey_load_bindings(hotkeyId(nextName), &f7, 1);
    QVERIFY(host::saveCollection(collection));
    QVERIFY(host::saveCollection(collection));
    dock.stop();
    const QStringList warnings = velvaneWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains("Could not save the hotkey bindings"), qPrintable(warnings[0]));
}

void TestHotkeys::unusableBindingsFile_data() {
    QTest::addColumn<bool>("folder"); // a folder where the file goes; else a file of contents
    QTest::addColumn<QByteArray>("contents");

    // Each also binds stop, which must not be loaded either.
    QTest::newRow("not JSON") << false
                              << QByteArray(R"({"OBS-Velvane.Stop": [{"key": "OBS_KEY_F6"})");
    QTest::newRow("no object") << false << QByteArray(R"([{"key": "OBS_KEY_F6"}])");
    QTest::newRow("a number for the bindings")
        << false
        << QByteArray(R"({"OBS-Velvane.Stop": [{"key": "OBS_KEY_F6"}], "OBS-Velvane.Next": 5})");
    QTest::newRow("a binding without its key")
        << false << QByteArray(R"({"OBS-Velvane.Stop": [{"key": "OBS_KEY_F6"}, {"shift": true}]})");
    QTest::newRow("a modifier as text")
        << false
        << QByteArray(
               R"({"OBS-Velvane.Stop": [{"key": "OBS_KEY_F6"}], "OBS-Velvane.Next": [{"key": "OBS_KEY_F5", "control": "yes"}]})");
    QTest::newRow("a folder") << true << QByteArray();
}

void TestHotkeys::unusableBindingsFile() {
    QFETCH(bool, folder);
    QFETCH(QByteArray, contents);
    const support::ConfigFolder config;
    const QString file = config.moduleFolder + QStringLiteral("/hotkeys.json");
    QVERIFY(folder ? QDir().mkpath(file) : writeFile(file, contents));

    {
        Dock dock(config.options);
        host::clearLog();
        QVERIFY(dock.load());
        QCOMPARE(bindingsOf(stopName), QJsonArray());
        QCOMPARE(bindingsOf(nextName), QJsonArray());
        const QStringList warnings = velvaneWarnings();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains("hotkeys.json"), qPrintable(warnings[0]));
    }
    // Nothing was bound meanwhile: the user's file stays for the user to mend.
    if (folder)
        QVERIFY(QFileInfo(file).isDir());
    else
        QCOMPARE(readFile(file), contents);

    // A binding made now replaces it.
    if (!folder) {
        {
            Dock dock(config.options);
            QVERIFY(dock.load());
            obs_key_combination_t f7{0, OBS_KEY_F7};
            obs_hotkey_load_bindings(hotkeyId(stopName), &f7, 1);
        }
        Dock dock(config.options);
        host::clearLog();
        QVERIFY(dock.load());
        QCOMPARE(bindingsOf(stopName),
                 QJsonDocument::fromJson(R"([{"key":"OBS_KEY_F7"}])").array());
        QVERIFY(velvaneWarnings().isEmpty());
    }
}

void TestHotkeys::nothingCalledAfterUnload() {
    Dock dock;
    QVERIFY(dock.openPlaying());
    const obs_hotkey_id next = hotkeyId(nextName);
    obs_key_combination_t f5{0, OBS_KEY_F5};
    obs_hotkey_load_bindings(next, &f5, 1);

    // Pressed, then the module goes before the dock's thread gets to the press.
    host::triggerHotkey(next, true);
    host::unloadModules();
    QCoreApplication::processEvents();
    host::flushSignals();
    const QStringList left = support::playlistOf(dock.source);
    for (const auto& [name, hotkey] : hostHotkeys())
        QVERIFY2(!name.startsWith(QLatin1String("OBS-Velvane")), qPrintable(name));

    // Neither path reaches the module's code any more.
    host::triggerHotkey(next, true);
    obs_hotkey_inject_event(f5, true);
    QCoreApplication::processEvents();
    host::flushSignals();
    QCOMPARE(support::playlistOf(dock.source), left);
}

QTEST_MAIN(TestHotkeys)
#include "test_hotkeys.moc"
