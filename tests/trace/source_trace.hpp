// One scenario of a user's sessions, run in the host's real program and in the stand-in alike:
// the same actions, and after each what the VLC source reported and, at each exit, what the host
// saved of it and of the dock's record, written as lines of text. Each host's trace is held to
// the one recorded in the real host, so that where the stand-in comes to differ from the host (or
// the host from its recording) the difference shows as a line.
#pragma once

#include <QString>
#include <QStringList>

namespace trace {

inline const QString sourceName = QStringLiteral("Music");
// The scene that shows the source; the other one, on air at the start, shows nothing.
inline const QString musicScene = QStringLiteral("Scene");
inline const QString otherScene = QStringLiteral("Elsewhere");
// The source's UUID where the host has UUIDs; the real host here (29) has none, and its test
// build of the module takes the name for one.
inline const QString sourceUuid = QStringLiteral("5f0c3a7e-4a55-4d2b-9c1e-2b7d1e0a6c11");

// Three tones of 3, 4 and 5 s as the source's own playlist, a collection of the two scenes with
// the first on air, and the dock's config folder (config/obs-velvane) choosing the source by
// chosenSource. The collection is collection.json.
bool writeFixture(const QString& folder, const QString& chosenSource);
QString collectionIn(const QString& folder);
QString configIn(const QString& folder);
// The fixture's tracks, with the length each lasts.
QStringList trackPaths(const QString& folder);
int trackMs(int index);

// What a host reports of the source and its scenes at one moment.
struct Observation {
    QString mediaState; // an obs_media_state as the host's own enumerator names it
    // -1 unless the source plays or pauses: obs-websocket reports a length only then.
    qint64 durationMs = -1;
    QString programScene;
};

bool operator==(const Observation& a, const Observation& b);
inline bool operator!=(const Observation& a, const Observation& b) {
    return !(a == b);
}

// A host the scenario drives, as a user and a control deck drive it. Every call returns once the
// host has taken the action, not once it has acted on it: the scenario waits for that itself.
class TracedHost {
public:
    virtual ~TracedHost() = default;
    // The host started with the fixture's collection, or with what it saved of it since.
    virtual bool start() = 0;
    virtual bool quit() = 0; // as the user's exit: the collection saved, the host gone
    virtual bool press(const QString& hotkeyName) = 0; // as a control deck: press, no release
    virtual bool setProgramScene(const QString& name) = 0;
    virtual Observation observe() = 0;
    // The collection's file as the host saves it.
    virtual QString savedCollection() const = 0;
    virtual QString lastError() const = 0;
};

// Runs the scenario from a fixture the host has not started from yet; one line per step, and one
// per track that a step plays through. A step that the host refuses ends the trace with a line
// saying so.
QStringList run(TracedHost& host);

// The trace recorded in the real host (real_host.trace in the source tree), or empty.
QStringList recorded();
// The lines that differ, numbered, with this host's whole trace logged; empty when the traces
// are the same.
QString differences(const QStringList& expected, const QStringList& actual);

} // namespace trace
