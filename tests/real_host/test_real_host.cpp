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
#include "real_host_fixture.hpp"
#include "real_host_process.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <cmath>

namespace {

using realhost::answerBoundMs;
using realhost::collection;
using realhost::collectionFile;
using realhost::exitBoundMs;
using realhost::hostLog;
using realhost::readJson;
using realhost::sceneShowing;
using realhost::startBoundMs;
using realhost::writeJson;
using realhost::writeTone;

const QString sourceName = QStringLiteral("Music");
const QString musicScene = QStringLiteral("Scene");
const QString otherScene = QStringLiteral("Elsewhere");
const QString otherCollection = QStringLiteral("Other");
constexpr int trackCount = 3;
// The tracks last 3, 4 and 5 s: long enough to be still playing when a case looks, and apart
// enough for the length that the source reports to tell which one it plays.
int trackMs(int index) {
    return 3000 + 1000 * index;
}
// The longest track, and the answer's bound on top.
constexpr int trackBoundMs = 5000 + answerBoundMs;
// The host looks at the keyboard every 25 ms.
constexpr int pollGapMs = 100;

QString fixtureFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/real_host_fixture");
}

QString trackFile(int index) {
    return QStringLiteral("track%1.wav").arg(index + 1);
}

QString trackPath(int index) {
    return fixtureFolder() + QLatin1Char('/') + trackFile(index);
}

QStringList trackPaths() {
    QStringList paths;
    for (int i = 0; i < trackCount; ++i)
        paths << trackPath(i);
    return paths;
}

// Two scenes, the one off air showing a VLC source with the three tracks, and a second collection
// with no VLC source to switch to; the dock's config folder chooses that source by name, which
// serves as its UUID in the test build, and binds PlayPause to F9.
bool writeFixture() {
    if (!realhost::makeFixtureFolder(fixtureFolder()))
        return false;
    for (int i = 0; i < trackCount; ++i)
        if (!writeTone(trackPath(i), 330.0 * (i + 2) / 2, trackMs(i)))
            return false;
    const QJsonObject music = realhost::vlcSource(sourceName, trackPaths());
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

QString skipReason;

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

QStringList pathsOf(const QStringList& queue) {
    QStringList paths;
    for (const QString& line : queue)
        paths << line.section(QLatin1Char(' '), 1);
    return paths;
}

} // namespace

// The cases share one line of host runs: each goes on from where the one before left the host
// and its saved collection, as a user's sessions follow each other.
class TestRealHost : public realhost::HostRunCases {
    Q_OBJECT

private:
    RealHostProcess host;
    RealHostClient client;
    QStringList firstQueue; // the queue as saved at the first exit

    // A host started and answering on its WebSocket.
    void startHost() {
        QVERIFY2(host.start(), qPrintable(host.lastError()));
        QVERIFY2(client.open(realhost::serverUrl(), startBoundMs), qPrintable(client.lastError()));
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
    // The track the source plays, or -1, from one answer: asked once per track, a track change
    // between the answers could make every one of them miss.
    int playingIndex() {
        const QString now = sourceState();
        for (int i = 0; i < trackCount; ++i)
            if (now == playing(i))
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
        QVERIFY(realhost::savePlayNextStopped(collectionFile("Velvane"), sourceName));
        startHost();
        press("OBS-Velvane.Next");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(1), trackBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(2), trackBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), state("STOPPED"), trackBoundMs);
        // The dock's stop can meet libVLC still going through the end of the track, which then
        // plays the track again until the host takes the empty playlist at its next video tick: a
        // frame later on a quiet machine, some hundreds of milliseconds on a busy one.
        QTest::qWait(500);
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
    if (const QString missing = realhost::missingPiece(); !missing.isEmpty()) {
        qCritical("%s", qPrintable(missing));
        return 1;
    }
    if (!writeFixture()) {
        qCritical("cannot write the fixture in %s", qPrintable(fixtureFolder()));
        return 1;
    }
    return realhost::becomeSession(fixtureFolder(), argc, argv);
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
