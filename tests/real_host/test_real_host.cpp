// The dock inside the host's real program (Debian's OBS 29.0.2 rebuilt with Qt 6), driven as a
// user and a remote control drive it: hotkeys pressed by name over the host's WebSocket and by
// real keys on the host's display, the VLC source and the host's scenes watched over the
// WebSocket, and the host ended and started again as a user, or a crash, ends it. That host raises
// "media_stopped" inside obs_source_media_stop, on the caller's thread, so a module that asks for
// a stop while holding its own lock freezes it at the first start.
//
// The suite runs in two roles. Started by ctest, it writes the tracks, the scene collection and
// the dock's config folder, then becomes tools/real-host session ... -- <itself>: the cases run in
// the session's namespaces, where the host's WebSocket listens, and start the host themselves.
#include "real_host_client.hpp"
#include "real_host_process.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <unistd.h>

namespace {

const QString sourceName = QStringLiteral("Music");
const QString musicScene = QStringLiteral("Scene");
const QString otherScene = QStringLiteral("Elsewhere");
const QString otherCollection = QStringLiteral("Other");
constexpr int trackCount = 3;
// Bounds: the host starts in some seconds under Xvfb with software rendering; once it runs, a
// hotkey answered takes well under a second, so a frozen host fails each case within seconds.
constexpr int startBoundMs = 30000;
constexpr int answerBoundMs = 3000;
// The tracks last 3, 4 and 5 s: long enough to be still playing when a case looks, and apart
// enough for the length that the source reports to tell which one it plays.
int trackMs(int index) {
    return 3000 + 1000 * index;
}
// The longest track, and the answer's bound on top.
constexpr int trackBoundMs = 5000 + answerBoundMs;
// The host looks at the keyboard every 25 ms.
constexpr int pollGapMs = 100;
// A clean exit takes about a second.
constexpr int exitBoundMs = 5000;

QString fixtureFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/real_host_fixture");
}

QString trackFile(int index) {
    return QStringLiteral("track%1.wav").arg(index + 1);
}

QString trackPath(int index) {
    return fixtureFolder() + QLatin1Char('/') + trackFile(index);
}

// A mono 16-bit tone, a different pitch for each track.
bool writeTone(const QString& path, double frequency, int ms) {
    constexpr quint32 rate = 44100;
    const quint32 samples = rate * quint32(ms) / 1000;
    QByteArray data(int(samples * 2), Qt::Uninitialized);
    for (quint32 i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * frequency * i / rate)),
                                data.data() + 2 * i);
    // PCM, one channel; the RIFF size is filled in once the rest is there.
    QByteArray header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24);
    auto append32 = [&header](quint32 value) {
        char bytes[4];
        qToLittleEndian<quint32>(value, bytes);
        header.append(bytes, 4);
    };
    auto append16 = [&header](quint16 value) {
        char bytes[2];
        qToLittleEndian<quint16>(value, bytes);
        header.append(bytes, 2);
    };
    append32(rate);
    append32(rate * 2);
    append16(2);
    append16(16);
    header.append("data");
    append32(quint32(data.size()));
    qToLittleEndian<quint32>(quint32(header.size() + data.size() - 8), header.data() + 4);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(header + data) == header.size() + data.size();
}

bool writeJson(const QString& path, const QJsonObject& object) {
    QFile file(path);
    const QByteArray json = QJsonDocument(object).toJson();
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size();
}

QJsonObject sceneShowing(const QString& name, const QJsonArray& items) {
    return {{"id", "scene"},
            {"versioned_id", "scene"},
            {"name", name},
            {"settings", QJsonObject{{"items", items}}}};
}

// A collection of scenes, the first on air, and sources beside them.
QJsonObject collection(const QString& name, const QJsonArray& scenes, const QJsonArray& sources) {
    QJsonArray order;
    QJsonArray all = sources;
    for (const QJsonValue& scene : scenes) {
        order.append(QJsonObject{{"name", scene.toObject().value("name")}});
        all.append(scene);
    }
    const QString first = scenes.first().toObject().value("name").toString();
    return {{"name", name},
            {"current_scene", first},
            {"current_program_scene", first},
            {"scene_order", order},
            {"sources", all}};
}

// Two scenes, the one off air showing a VLC source with the three tracks, and a second collection
// with no VLC source to switch to; the dock's config folder chooses that source by name, which
// serves as its UUID in the test build, and binds PlayPause to F9.
bool writeFixture() {
    QDir(fixtureFolder()).removeRecursively();
    if (!QDir().mkpath(fixtureFolder() + QStringLiteral("/config/obs-velvane")))
        return false;
    QJsonArray playlist;
    for (int i = 0; i < trackCount; ++i) {
        if (!writeTone(trackPath(i), 330.0 * (i + 2) / 2, trackMs(i)))
            return false;
        playlist.append(
            QJsonObject{{"value", trackPath(i)}, {"hidden", false}, {"selected", false}});
    }
    const QJsonObject music{{"id", "vlc_source"},
                            {"versioned_id", "vlc_source"},
                            {"name", sourceName},
                            {"settings", QJsonObject{{"playlist", playlist}}}};
    // Off air at the start, the source plays nothing of its own accord: what plays is what the
    // dock started.
    const QJsonArray scenes{
        sceneShowing(otherScene, {}),
        sceneShowing(musicScene,
                     {QJsonObject{{"name", sourceName}, {"id", 1}, {"visible", true}}})};
    const QString config = fixtureFolder() + QStringLiteral("/config/obs-velvane");
    return writeJson(fixtureFolder() + QStringLiteral("/collection.json"),
                     collection(QStringLiteral("Velvane"), scenes, {music})) &&
           writeJson(fixtureFolder() + QStringLiteral("/other.json"),
                     collection(otherCollection, {sceneShowing(otherScene, {})}, {})) &&
           writeJson(config + QStringLiteral("/settings.json"), {{"sourceUuid", sourceName}}) &&
           writeJson(config + QStringLiteral("/hotkeys.json"),
                     {{"OBS-Velvane.PlayPause", QJsonArray{QJsonObject{{"key", "OBS_KEY_F9"}}}}});
}

// What tools/real-host prepare leaves once the program is built (its cache_dir and build_stamp).
QString hostBuildStamp() {
    QProcess query;
    query.start(
        QStringLiteral("dpkg-query"),
        {QStringLiteral("-W"), QStringLiteral("-f=${source:Version}"), QStringLiteral("libobs0")});
    if (!query.waitForFinished(10000) || query.exitCode() != 0)
        return QString();
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + "/.cache");
    return cache + QStringLiteral("/velvane/real-host/") + QString::fromUtf8(query.readAll()) +
           QStringLiteral("/build/velvane-real-host.stamp");
}

// What the suite lacks to run here, or nothing when it has it all.
QString missingPiece() {
    const QString module = qEnvironmentVariable("VELVANE_REAL_HOST_MODULE");
    if (!QFile::exists(module))
        return QStringLiteral("no test module at %1: build build-real-host").arg(module);
    const QString stamp = hostBuildStamp();
    if (stamp.isEmpty() || !QFile::exists(stamp))
        return QStringLiteral("the host's real program is not built: run tools/real-host prepare");
    return QString();
}

QString skipReason;

QString hostHome() {
    return qEnvironmentVariable("VELVANE_REAL_HOST_HOME");
}

QString collectionFile(const QString& name) {
    return hostHome() + QStringLiteral("/.config/obs-studio/basic/scenes/") + name +
           QStringLiteral(".json");
}

QString hostLog() {
    const QDir logs(hostHome() + QStringLiteral("/.config/obs-studio/logs"));
    const QStringList files = logs.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return QString();
    QFile file(logs.filePath(files.first()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonObject readJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// The dock's record in the source's private settings, as the host last saved the collection.
QJsonObject savedRecord() {
    const QJsonArray sources = readJson(collectionFile("Velvane")).value("sources").toArray();
    for (const QJsonValue& source : sources) {
        const QJsonObject object = source.toObject();
        if (object.value("name").toString() == sourceName)
            return object.value("private_settings").toObject().value("OBS-Velvane").toObject();
    }
    return {};
}

// The saved queue, one "id path" line per track, in queue order.
QStringList savedQueue() {
    QStringList queue;
    for (const QJsonValue& track : savedRecord().value("tracks").toArray()) {
        const QJsonObject object = track.toObject();
        queue << object.value("id").toString() + QLatin1Char(' ') +
                     object.value("value").toString();
    }
    return queue;
}

// The saved record with "Play next" as its end mode and no current track, as a session where the
// user chose it and stopped would leave it.
bool savePlayNextStopped() {
    QJsonObject saved = readJson(collectionFile("Velvane"));
    QJsonArray sources = saved.value("sources").toArray();
    for (int i = 0; i < sources.size(); ++i) {
        QJsonObject source = sources.at(i).toObject();
        if (source.value("name").toString() != sourceName)
            continue;
        QJsonObject privateSettings = source.value("private_settings").toObject();
        QJsonObject record = privateSettings.value("OBS-Velvane").toObject();
        record.insert("endMode", 1);
        record.insert("current", QString());
        privateSettings.insert("OBS-Velvane", record);
        source.insert("private_settings", privateSettings);
        sources.replace(i, source);
    }
    saved.insert("sources", sources);
    return writeJson(collectionFile("Velvane"), saved);
}

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A real key on the host's display while no window of the host has the keyboard, as when the
// streamer is in a game: only the host's hotkey thread, polling the keyboard, sees it (with the
// host's window in focus, the window's key events press the hotkey too). The focus moves in a
// call of its own: keys sent in the same call would go to the window found, as events that the
// keyboard's state never shows.
bool keyDown(const QString& key) {
    return xdotool({QStringLiteral("search"), QStringLiteral("--maxdepth"), QStringLiteral("0"),
                    QStringLiteral("--name"), QString(), QStringLiteral("windowfocus")}) &&
           xdotool({QStringLiteral("keydown"), key});
}

bool keyUp(const QString& key) {
    return xdotool({QStringLiteral("keyup"), key});
}

QStringList trackPaths() {
    QStringList paths;
    for (int i = 0; i < trackCount; ++i)
        paths << trackPath(i);
    return paths;
}

QStringList pathsOf(const QStringList& queue) {
    QStringList paths;
    for (const QString& line : queue)
        paths << line.section(QLatin1Char(' '), 1);
    return paths;
}

} // namespace

// The cases share one line of host runs: each goes on from where the one before left the host
// and its saved collection, as a user's sessions follow each other.
class TestRealHost : public QObject {
    Q_OBJECT

private:
    RealHostProcess host;
    RealHostClient client;
    bool sessionBroken = false;
    QStringList firstQueue; // the queue as saved at the first exit

    // A host started and answering on its WebSocket.
    void startHost() {
        QVERIFY2(host.start(), qPrintable(host.lastError()));
        QVERIFY2(client.open(QUrl(QStringLiteral("ws://127.0.0.1:4455")), startBoundMs),
                 qPrintable(client.lastError()));
    }
    // Exit as the user's Controls -> Exit: a clean end.
    void quitHost() {
        client.close();
        QCOMPARE(host.quit(exitBoundMs), QStringLiteral("exit 0"));
    }
    QJsonObject ask(const QString& type, const QJsonObject& data = {}) {
        return client.request(type, data, answerBoundMs);
    }
    void request(const QString& type, const QJsonObject& data) {
        QVERIFY2(ask(type, data).value("ok").toBool(), qPrintable(client.lastError()));
    }
    void press(const char* hotkey) {
        request(QStringLiteral("TriggerHotkeyByName"), {{"hotkeyName", QLatin1String(hotkey)}});
    }
    // The source's state and, while it has one, the track its length names, in one line that a
    // failure prints. The source's playlist is not read here: the WebSocket reads a source's
    // settings on its own thread, unguarded, and the host frees them under it when the dock
    // hands the source the next track.
    QString sourceState() {
        const QJsonObject status =
            ask(QStringLiteral("GetMediaInputStatus"), {{"inputName", sourceName}});
        QStringList state{status.value("mediaState").toString()};
        const int duration = status.value("mediaDuration").toInt(-1);
        for (int i = 0; i < trackCount; ++i)
            if (std::abs(duration - trackMs(i)) < 300)
                state << trackFile(i);
        return state.join(' ');
    }
    static QString state(const char* mediaState, const QStringList& files = {}) {
        return (QStringList{QLatin1String("OBS_MEDIA_STATE_") + QLatin1String(mediaState)} + files)
            .join(' ');
    }
    // The source playing that track.
    static QString playing(int index) { return state("PLAYING", {trackFile(index)}); }
    // The track the source plays, or -1.
    int playingIndex() {
        for (int i = 0; i < trackCount; ++i)
            if (sourceState() == playing(i))
                return i;
        return -1;
    }
    QString currentScene(const char* request, const char* field) {
        return ask(QLatin1String(request)).value(QLatin1String(field)).toString();
    }
    QString programScene() {
        return currentScene("GetCurrentProgramScene", "currentProgramSceneName");
    }
    QString previewScene() {
        return currentScene("GetCurrentPreviewScene", "currentPreviewSceneName");
    }
    QString sceneCollection() {
        return currentScene("GetSceneCollectionList", "currentSceneCollectionName");
    }

private slots:
    void initTestCase() {
        if (!skipReason.isEmpty())
            QSKIP(qPrintable(skipReason));
        // A collection with no VLC source, beside the dock's, to switch to and back.
        QVERIFY(QFile::copy(fixtureFolder() + QStringLiteral("/other.json"),
                            collectionFile(otherCollection)));
    }

    // After a failure the rest would only fail again, each after its whole bound.
    void init() {
        if (sessionBroken)
            QSKIP("an earlier case failed: this one would start where it left the host");
    }
    void cleanup() {
        if (QTest::currentTestFailed())
            sessionBroken = true;
    }

    // Run 1: the first start.
    void firstStartRegistersTheDock() {
        startHost();
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains(QLatin1String("[OBS-Velvane]")) &&
                                     hostLog().contains(QLatin1String("dock registered")),
                                 startBoundMs);
    }

    // A first start asks the source to stop first: the host answers that stop inside the call.
    void hotkeysDriveTheTransport() {
        press("OBS-Velvane.PlayPause");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
        press("OBS-Velvane.PlayPause");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), state("PAUSED", {trackFile(0)}), answerBoundMs);
        press("OBS-Velvane.PlayPause");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
        press("OBS-Velvane.Next");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(1), answerBoundMs);
        press("OBS-Velvane.Previous");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
        // Previous wraps to the last track, and Next back to the first.
        press("OBS-Velvane.Previous");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(2), answerBoundMs);
        press("OBS-Velvane.Next");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
    }

    // F9, bound in the dock's bindings file, pressed on the host's display; held until the
    // source answers, and let go for longer than the host takes between two looks.
    void realKeysPressTheBoundHotkey() {
        for (const QString& expected : {state("PAUSED", {trackFile(0)}), playing(0)}) {
            QVERIFY(keyDown(QStringLiteral("F9")));
            QTRY_COMPARE_WITH_TIMEOUT(sourceState(), expected, answerBoundMs);
            QVERIFY(keyUp(QStringLiteral("F9")));
            QTest::qWait(pollGapMs);
        }
    }

    void stopLeavesNothingPlaying() {
        press("OBS-Velvane.Stop");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), state("STOPPED"), answerBoundMs);
    }

    // The dock's record, with every track, is in the collection the host saved at its exit.
    void exitWhilePlayingSavesTheQueue() {
        press("OBS-Velvane.Next");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(1), answerBoundMs);
        quitHost();
        firstQueue = savedQueue();
        QCOMPARE(pathsOf(firstQueue), trackPaths());
    }

    // Run 2: the same queue, its ids and its current track.
    void restartKeepsTheQueue() {
        startHost();
        press("OBS-Velvane.Next");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(2), answerBoundMs);
        quitHost();
        QCOMPARE(savedQueue(), firstQueue);
    }

    // Run 3 ends in a kill while a track plays; run 4 starts from what was saved before.
    void killedHostRestartsWithTheQueue() {
        startHost();
        press("OBS-Velvane.Next");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
        client.close();
        host.kill();
        QCOMPARE(savedQueue(), firstQueue);
        startHost();
        press("OBS-Velvane.Next");
        QTRY_VERIFY_WITH_TIMEOUT(playingIndex() != -1, answerBoundMs);
    }

    // Away to a collection without the dock's source and back: the dock binds its source again,
    // and leaves the other collection as it was.
    void collectionSwitchAndBack() {
        request(QStringLiteral("SetCurrentSceneCollection"),
                {{"sceneCollectionName", otherCollection}});
        QTRY_COMPARE_WITH_TIMEOUT(sceneCollection(), otherCollection, answerBoundMs);
        request(QStringLiteral("SetCurrentSceneCollection"), {{"sceneCollectionName", "Velvane"}});
        QTRY_COMPARE_WITH_TIMEOUT(sceneCollection(), QStringLiteral("Velvane"), answerBoundMs);
        press("OBS-Velvane.Stop");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), state("STOPPED"), answerBoundMs);
        press("OBS-Velvane.PlayPause");
        QTRY_VERIFY_WITH_TIMEOUT(playingIndex() != -1, answerBoundMs);
        QVERIFY(!readJson(collectionFile(otherCollection)).isEmpty());
        QVERIFY(!QJsonDocument(readJson(collectionFile(otherCollection)))
                     .toJson()
                     .contains("OBS-Velvane"));
    }

    // Play selected brings the one scene that shows the source on air, or into the preview in
    // studio mode, where the program stays as it was.
    void playSelectedSwitchesTheScene() {
        request(QStringLiteral("SetCurrentProgramScene"), {{"sceneName", otherScene}});
        QTRY_COMPARE_WITH_TIMEOUT(programScene(), otherScene, answerBoundMs);
        press("OBS-Velvane.PlaySelected");
        QTRY_COMPARE_WITH_TIMEOUT(programScene(), musicScene, answerBoundMs);

        request(QStringLiteral("SetStudioModeEnabled"), {{"studioModeEnabled", true}});
        request(QStringLiteral("SetCurrentProgramScene"), {{"sceneName", otherScene}});
        request(QStringLiteral("SetCurrentPreviewScene"), {{"sceneName", otherScene}});
        QTRY_COMPARE_WITH_TIMEOUT(previewScene(), otherScene, answerBoundMs);
        press("OBS-Velvane.PlaySelected");
        QTRY_COMPARE_WITH_TIMEOUT(previewScene(), musicScene, answerBoundMs);
        QCOMPARE(programScene(), otherScene);
        request(QStringLiteral("SetStudioModeEnabled"), {{"studioModeEnabled", false}});
        quitHost();
        QCOMPARE(savedQueue(), firstQueue);
    }

    // Run 5, with "Play next" saved as the end mode and no current track: Next starts the first
    // track, and the queue plays to the last, then nothing.
    void endModeNextPlaysToTheEnd() {
        QVERIFY(savePlayNextStopped());
        startHost();
        press("OBS-Velvane.Next");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(1), trackBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(2), trackBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!sourceState().startsWith(state("PLAYING")), trackBoundMs);
        // Four of the dock's ticks, in which nothing starts again.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 1000) {
            QVERIFY2(!sourceState().startsWith(state("PLAYING")), qPrintable(sourceState()));
            QTest::qWait(100);
        }
        quitHost();
        QCOMPARE(savedRecord().value("endMode").toInt(), 1);
    }

    void cleanupTestCase() {
        client.close();
        if (host.running())
            host.quit(exitBoundMs);
    }
};

// Writes the fixture and becomes tools/real-host session ... -- <this program>, which runs the
// cases; returns only when it cannot.
int runInSession(int argc, char** argv) {
    if (const QString missing = missingPiece(); !missing.isEmpty()) {
        qCritical("%s", qPrintable(missing));
        return 1;
    }
    if (!writeFixture()) {
        qCritical("cannot write the fixture in %s", qPrintable(fixtureFolder()));
        return 1;
    }
    const QByteArray tool = VELVANE_REAL_HOST_TOOL;
    const QByteArray module = qgetenv("VELVANE_REAL_HOST_MODULE");
    const QByteArray collection = (fixtureFolder() + "/collection.json").toLocal8Bit();
    const QByteArray config = (fixtureFolder() + "/config").toLocal8Bit();
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    std::vector<char*> command{const_cast<char*>(tool.constData()),
                               const_cast<char*>("session"),
                               const_cast<char*>("--module"),
                               const_cast<char*>(module.constData()),
                               const_cast<char*>("--collection"),
                               const_cast<char*>(collection.constData()),
                               const_cast<char*>("--config"),
                               const_cast<char*>(config.constData()),
                               const_cast<char*>("--"),
                               const_cast<char*>(self.constData())};
    for (int i = 1; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    execv(command[0], command.data());
    qCritical("cannot run %s", tool.constData());
    return 1;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("VELVANE_REAL_HOST_START")) {
        // Without a module named the suite has nothing to run; with one, a missing piece is a
        // failure, so that a run meant to test in the real host never passes by skipping.
        if (!qEnvironmentVariableIsSet("VELVANE_REAL_HOST_MODULE"))
            skipReason = QStringLiteral(
                "VELVANE_REAL_HOST_MODULE names no test module: tools/test --real-host builds one "
                "and the host's real program, and runs this suite");
        else
            return runInSession(argc, argv);
    }
    TestRealHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_real_host.moc"
