/*
 * Prepares and inspects the files a test run in the host's real program depends on, and hands the
 * process over to the session tool. Before the session, a caller empties a fixture folder, fills
 * it with tones and JSON, then calls becomeSession, which replaces the process and passes on
 * collection.json and config/ from that folder. Inside the session, the restarted program finds
 * the host's collections and logs through VELVANE_REAL_HOST_HOME. The functions share no
 * variables: what passes between them is on disk or in the environment, and only HostRunCases
 * keeps state, from one test case to the next.
 */
#include "real_host_fixture.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <unistd.h>
#include <vector>

namespace realhost {

namespace {

// What tools/real-host prepare leaves once the program is built (its cache_dir and build_stamp).
QString hostBuildStamp() {
    // The installed libobs0 source version is part of the path, so a build made for another
    // version doesn't count. An empty result means dpkg-query failed or took over ten seconds.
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
} // namespace

// The sample count multiplies before it divides, in 32 bits, so ms must stay at or below 97391.
// For 3000 ms it gives 132300 samples, or 264600 bytes.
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
    // The explicit length of 24 keeps the literal's zero bytes and ends it after the channel
    // count. The rest of the format chunk must follow in this order: sample rate, bytes per second
    // (88200), bytes per frame, bits per sample.
    append32(rate);
    append32(rate * 2);
    append16(2);
    append16(16);
    header.append("data");
    append32(quint32(data.size()));
    // The RIFF size leaves out its own first eight bytes: with the 44-byte header, a 3000 ms tone
    // stores 44 + 264600 - 8 = 264636 at offset 4.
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

// Everything under the folder is deleted, so pass only a directory that belongs to the fixture.
bool makeFixtureFolder(const QString& folder) {
    QDir(folder).removeRecursively();
    return QDir().mkpath(folder + QStringLiteral("/config/obs-velvane"));
}

QJsonObject vlcSource(const QString& name, const QStringList& paths) {
    QJsonArray playlist;
    for (const QString& path : paths)
        playlist.append(QJsonObject{{"value", path}, {"hidden", false}, {"selected", false}});
    return {{"id", "vlc_source"},
            {"versioned_id", "vlc_source"},
            {"name", name},
            {"settings", QJsonObject{{"playlist", playlist}}}};
}

QJsonObject sceneShowing(const QString& name, const QJsonArray& items) {
    return {{"id", "scene"},
            {"versioned_id", "scene"},
            {"name", name},
            {"settings", QJsonObject{{"items", items}}}};
}

// There must be at least one scene, as the first is read unconditionally. Scenes go into "sources"
// too, after the plain ones: scenes A and B with source M give sources M, A, B and scene order A,
// B.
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

// An unset module variable reads as an empty path, which doesn't exist, so it is reported like a
// missing file.
QString missingPiece() {
    const QString module = qEnvironmentVariable("VELVANE_REAL_HOST_MODULE");
    if (!QFile::exists(module))
        return QStringLiteral("no test module at %1: build build-real-host").arg(module);
    const QString stamp = hostBuildStamp();
    if (stamp.isEmpty() || !QFile::exists(stamp))
        return QStringLiteral("the host's real program is not built: run tools/real-host prepare");
    return QString();
}

QString hostHome() {
    return qEnvironmentVariable("VELVANE_REAL_HOST_HOME");
}

QUrl serverUrl() {
    return QUrl(QStringLiteral("ws://127.0.0.1:4455"));
}

QString collectionFile(const QString& name) {
    return hostHome() + QStringLiteral("/.config/obs-studio/basic/scenes/") + name +
           QStringLiteral(".json");
}

QString hostLog() {
    const QDir logs(hostHome() + QStringLiteral("/.config/obs-studio/logs"));
    // QDir::Time sorts newest first. The folder is listed again on each call, so a caller that
    // polls picks up a log created since.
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

// Call this between host runs, since the host writes the collection itself when it exits.
bool savePlayNextStopped(const QString& collection, const QString& sourceName) {
    QJsonObject saved = readJson(collection);
    QJsonArray sources = saved.value("sources").toArray();
    for (int i = 0; i < sources.size(); ++i) {
        QJsonObject source = sources.at(i).toObject();
        QJsonObject privateSettings = source.value("private_settings").toObject();
        QJsonObject record = privateSettings.value("OBS-Velvane").toObject();
        if (source.value("name").toString() != sourceName || record.isEmpty())
            continue;
        record.insert("endMode", 1);
        record.insert("current", QString());
        // A stop leaves the source nothing to play, and the record knowing it: a track left in
        // the playlist would start by itself at the load, and a press right after the start would
        // meet libVLC still opening it.
        record.insert("observed", QJsonArray());
        // The Qt JSON objects taken out above are copies, so each edit has to be put back level by
        // level, from the record out to the document.
        privateSettings.insert("OBS-Velvane", record);
        source.insert("private_settings", privateSettings);
        QJsonObject settings = source.value("settings").toObject();
        settings.insert("playlist", QJsonArray());
        source.insert("settings", settings);
        sources.replace(i, source);
        saved.insert("sources", sources);
        return writeJson(collection, saved);
    }
    // No such file, or no record of the dock's there: what a run would go on from is not there.
    return false;
}

int becomeSession(const QString& fixture, int argc, char** argv) {
    if (const QString missing = missingPiece(); !missing.isEmpty()) {
        qCritical("%s", qPrintable(missing));
        return 1;
    }
    const QByteArray tool = VELVANE_REAL_HOST_TOOL;
    const QByteArray module = qgetenv("VELVANE_REAL_HOST_MODULE");
    const QByteArray collection = (fixture + "/collection.json").toLocal8Bit();
    const QByteArray config = (fixture + "/config").toLocal8Bit();
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    // These pointers borrow from the byte arrays above, which must stay alive and unchanged until
    // execv.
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
    // Starts at 1 because self already stands in for argv[0]: arguments "-v2 someCase" end up
    // right after it, behind the "--".
    for (int i = 1; i < argc; ++i)
        command.push_back(argv[i]);
    // execv finds the end of the argument list by this null pointer.
    command.push_back(nullptr);
    execv(command[0], command.data());
    qCritical("cannot run %s", tool.constData());
    return 1;
}

void HostRunCases::init() {
    if (broken)
        QSKIP("an earlier case failed: this one would start where it left the host");
}

// Qt Test runs this after each case, while the failure state is still that case's. A skipped case
// doesn't count as failed, and nothing resets the flag, so one failure skips all later cases.
void HostRunCases::cleanup() {
    if (QTest::currentTestFailed())
        broken = true;
}

} // namespace realhost
