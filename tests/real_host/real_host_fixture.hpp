// What the programs that run in the host's real program share: the files they write for it (tones,
// scene collections), where the session's host keeps its own, the bounds on its answers, and the
// step into tools/real-host session.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace realhost {

// A mono 16-bit tone of that pitch and length, as a WAV file.
bool writeTone(const QString& path, double frequency, int ms);
bool writeJson(const QString& path, const QJsonObject& object);
// {} when the file cannot be read or holds no object.
QJsonObject readJson(const QString& path);

// A fixture's folder made empty, with the dock's config folder inside (config/obs-velvane).
bool makeFixtureFolder(const QString& folder);
// A VLC source whose playlist holds those files.
QJsonObject vlcSource(const QString& name, const QStringList& paths);
QJsonObject sceneShowing(const QString& name, const QJsonArray& items);
// A collection of scenes, the first on air, and sources beside them.
QJsonObject collection(const QString& name, const QJsonArray& scenes, const QJsonArray& sources);

// What a run in the host's real program lacks here, or nothing when it has it all.
QString missingPiece();

// Inside the session: the host's scratch HOME, a collection's file there, and the text of the
// host's latest log.
QString hostHome();
QString collectionFile(const QString& name);
QString hostLog();
// Where the host's WebSocket server listens, as tools/real-host configures it.
QUrl serverUrl();

// Bounds that only a failure waits out. The host starts in some seconds under Xvfb with software
// rendering. Once it runs it answers well within a second, but its UI thread can stall for
// seconds on a busy machine, right after a start above all. A clean exit takes about a second.
constexpr int startBoundMs = 30000;
constexpr int answerBoundMs = 10000;
constexpr int exitBoundMs = 15000;

// The source in that collection's file with "Play next" as its record's end mode, no current
// track and an empty playlist, as a session where the user chose it and stopped would leave it;
// false when the file holds no record of the dock's for that source.
bool savePlayNextStopped(const QString& collection, const QString& sourceName);

// Becomes tools/real-host session with the module that VELVANE_REAL_HOST_MODULE names, the
// fixture's collection.json and config/ folder, running this program again with its arguments;
// returns only when it cannot.
int becomeSession(const QString& fixture, int argc, char** argv);

// Test cases that share one line of host runs, each going on from where the one before left the
// host: after a failure the rest skip, as each would only fail again after its whole bound.
class HostRunCases : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

private:
    bool broken = false;
};

} // namespace realhost
