// The dock inside the host's real program (Debian's OBS 29.0.2 rebuilt with Qt 6), driven as a
// remote control would drive it: hotkeys pressed by name over the host's WebSocket, the VLC source
// watched there too. That host raises "media_stopped" inside obs_source_media_stop, on the
// caller's thread, so a module that asks for a stop while holding its own lock freezes it at the
// first start.
//
// The suite runs in two roles. Started by ctest, it writes the tracks, the scene collection and
// the dock's config folder, then becomes tools/real-host run ... --then <itself>: the cases run
// beside the host, in its network namespace, where its WebSocket listens.
#include "real_host_client.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <unistd.h>

namespace {

const QString sourceName = QStringLiteral("Music");
constexpr int trackCount = 3;
// Bounds: the host starts in some seconds under Xvfb with software rendering; once it runs, a
// hotkey answered takes well under a second, so a frozen host fails each case within seconds.
constexpr int startBoundMs = 30000;
constexpr int answerBoundMs = 3000;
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

// A mono 16-bit tone, a different pitch for each track; 2.5 s, so that a track the dock starts is
// still playing when the next case looks at it.
bool writeTone(const QString& path, double frequency) {
    constexpr quint32 rate = 44100;
    constexpr quint32 samples = rate * 5 / 2;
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

// One scene on air with one VLC source holding the three tracks; the dock's config folder chooses
// that source by name, which serves as its UUID in the test build, and binds no hotkey.
bool writeFixture() {
    QDir(fixtureFolder()).removeRecursively();
    if (!QDir().mkpath(fixtureFolder() + QStringLiteral("/config/obs-velvane")))
        return false;
    QJsonArray playlist;
    for (int i = 0; i < trackCount; ++i) {
        if (!writeTone(trackPath(i), 330.0 * (i + 2) / 2))
            return false;
        playlist.append(
            QJsonObject{{"value", trackPath(i)}, {"hidden", false}, {"selected", false}});
    }
    const QJsonObject scene{
        {"id", "scene"},
        {"versioned_id", "scene"},
        {"name", "Scene"},
        {"settings",
         QJsonObject{{"items", QJsonArray{QJsonObject{
                                   {"name", sourceName}, {"id", 1}, {"visible", true}}}}}}};
    const QJsonObject music{{"id", "vlc_source"},
                            {"versioned_id", "vlc_source"},
                            {"name", sourceName},
                            {"settings", QJsonObject{{"playlist", playlist}}}};
    const QJsonObject collection{{"name", "Velvane"},
                                 {"current_scene", "Scene"},
                                 {"current_program_scene", "Scene"},
                                 {"scene_order", QJsonArray{QJsonObject{{"name", "Scene"}}}},
                                 {"sources", QJsonArray{scene, music}}};
    const QString config = fixtureFolder() + QStringLiteral("/config/obs-velvane");
    return writeJson(fixtureFolder() + QStringLiteral("/collection.json"), collection) &&
           writeJson(config + QStringLiteral("/settings.json"), {{"sourceUuid", sourceName}}) &&
           writeJson(config + QStringLiteral("/hotkeys.json"), {});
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

// Why the suite cannot run here, or nothing when it can.
QString missingPiece() {
    const QString stamp = hostBuildStamp();
    if (stamp.isEmpty() || !QFile::exists(stamp))
        return QStringLiteral("the host's real program is not built: run tools/real-host prepare");
    const QString module = qEnvironmentVariable("VELVANE_REAL_HOST_MODULE");
    if (module.isEmpty())
        return QStringLiteral("VELVANE_REAL_HOST_MODULE names no test module: build it with cmake "
                              "-S . -B build-real-host -DVELVANE_TEST_HOST=29.0.2");
    if (!QFile::exists(module))
        return QStringLiteral("no test module at %1: build build-real-host").arg(module);
    return QString();
}

QString skipReason;

QString hostLog() {
    const QDir logs(qEnvironmentVariable("VELVANE_REAL_HOST_HOME") +
                    QStringLiteral("/.config/obs-studio/logs"));
    const QStringList files = logs.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return QString();
    QFile file(logs.filePath(files.first()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The host's exit status, once tools/real-host has seen it end; -1 until then.
int hostStatus() {
    QFile file(qEnvironmentVariable("VELVANE_REAL_HOST_STATUS"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int status = file.readAll().trimmed().toInt(&ok);
    return ok ? status : -1;
}

// The dock's record in the source's private settings, as the host saved the collection.
QJsonObject savedRecord() {
    QFile file(qEnvironmentVariable("VELVANE_REAL_HOST_HOME") +
               QStringLiteral("/.config/obs-studio/basic/scenes/Velvane.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray sources =
        QJsonDocument::fromJson(file.readAll()).object().value("sources").toArray();
    for (const QJsonValue& source : sources) {
        const QJsonObject object = source.toObject();
        if (object.value("name").toString() == sourceName)
            return object.value("private_settings").toObject().value("OBS-Velvane").toObject();
    }
    return {};
}

QStringList tracks() {
    QStringList paths;
    for (int i = 0; i < trackCount; ++i)
        paths << trackPath(i);
    return paths;
}

} // namespace

class TestRealHost : public QObject {
    Q_OBJECT

private:
    RealHostClient client;
    bool sessionBroken = false;

    QJsonObject ask(const QString& type, const QJsonObject& data = {}) {
        return client.request(type, data, answerBoundMs);
    }
    void press(const char* hotkey) {
        const QJsonObject answer =
            ask(QStringLiteral("TriggerHotkeyByName"), {{"hotkeyName", QLatin1String(hotkey)}});
        QVERIFY2(answer.value("ok").toBool(), qPrintable(client.lastError()));
    }
    // The source's state and its playlist's file names, in one line that a failure prints. The
    // playlist is read first: the dock stops the source before it writes another, so a state read
    // after the new playlist is never one left from the track before.
    QString sourceState() {
        const QJsonObject input{{"inputName", sourceName}};
        const QJsonObject settings =
            ask(QStringLiteral("GetInputSettings"), input).value("inputSettings").toObject();
        QStringList state{
            ask(QStringLiteral("GetMediaInputStatus"), input).value("mediaState").toString()};
        for (const QJsonValue& entry : settings.value("playlist").toArray())
            state << QFileInfo(entry.toObject().value("value").toString()).fileName();
        return state.join(' ');
    }
    static QString state(const char* mediaState, const QStringList& files = {}) {
        return (QStringList{QLatin1String("OBS_MEDIA_STATE_") + QLatin1String(mediaState)} + files)
            .join(' ');
    }
    // The source playing that track alone, as the dock starts a track.
    static QString playing(int index) { return state("PLAYING", {trackFile(index)}); }

private slots:
    void initTestCase() {
        if (!skipReason.isEmpty())
            QSKIP(qPrintable(skipReason));
        QVERIFY2(client.open(QUrl(QStringLiteral("ws://127.0.0.1:4455")), startBoundMs),
                 qPrintable(client.lastError()));
    }

    // Each case goes on from where the one before left the host: after a failure the rest would
    // only fail again, each after its whole bound. The exit still runs, to end the host as a user
    // would.
    void init() {
        if (sessionBroken && QTest::currentTestFunction() != QLatin1String("exitSavesTheRecord"))
            QSKIP("an earlier case failed: this one would start where it left the host");
    }
    void cleanup() {
        if (QTest::currentTestFailed())
            sessionBroken = true;
    }

    void dockRegistered() {
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains(QLatin1String("[OBS-Velvane]")) &&
                                     hostLog().contains(QLatin1String("dock registered")),
                                 startBoundMs);
    }

    // A first start asks the source to stop first: the host answers that stop inside the call.
    void playStartsFirstTrack() {
        press("OBS-Velvane.PlayPause");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
    }

    void pauseAndResume() {
        press("OBS-Velvane.PlayPause");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), state("PAUSED", {trackFile(0)}), answerBoundMs);
        press("OBS-Velvane.PlayPause");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
    }

    void nextAndPrevious() {
        press("OBS-Velvane.Next");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(1), answerBoundMs);
        press("OBS-Velvane.Previous");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), playing(0), answerBoundMs);
    }

    void stopEmptiesTheSource() {
        press("OBS-Velvane.Stop");
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), state("STOPPED"), answerBoundMs);
    }

    // Exit as the user's Controls → Exit: a clean end, and the dock's record with every track in
    // the collection the host saved.
    void exitSavesTheRecord() {
        client.close();
        QVERIFY(::kill(pid_t(qEnvironmentVariableIntValue("VELVANE_REAL_HOST_PID")), SIGINT) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(hostStatus() != -1, exitBoundMs);
        QCOMPARE(hostStatus(), 0);
        QStringList saved;
        for (const QJsonValue& track : savedRecord().value("tracks").toArray())
            saved << track.toObject().value("value").toString();
        QCOMPARE(saved, tracks());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("VELVANE_REAL_HOST_PID")) {
        skipReason = missingPiece();
        if (skipReason.isEmpty()) {
            if (!writeFixture()) {
                qCritical("cannot write the fixture in %s", qPrintable(fixtureFolder()));
                return 1;
            }
            // Two minutes as a backstop only: the cases end the host, or their bounds do, long
            // before.
            const QByteArray tool = VELVANE_REAL_HOST_TOOL;
            const QByteArray module = qgetenv("VELVANE_REAL_HOST_MODULE");
            const QByteArray collection = (fixtureFolder() + "/collection.json").toLocal8Bit();
            const QByteArray config = (fixtureFolder() + "/config").toLocal8Bit();
            const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
            std::vector<char*> command{
                const_cast<char*>(tool.constData()), const_cast<char*>("run"),
                const_cast<char*>("--module"),       const_cast<char*>(module.constData()),
                const_cast<char*>("--collection"),   const_cast<char*>(collection.constData()),
                const_cast<char*>("--config"),       const_cast<char*>(config.constData()),
                const_cast<char*>("--seconds"),      const_cast<char*>("120"),
                const_cast<char*>("--then"),         const_cast<char*>(self.constData())};
            for (int i = 1; i < argc; ++i)
                command.push_back(argv[i]);
            command.push_back(nullptr);
            execv(command[0], command.data());
            qCritical("cannot run %s", tool.constData());
            return 1;
        }
    }
    TestRealHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_real_host.moc"
