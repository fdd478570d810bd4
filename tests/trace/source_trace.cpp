#include "source_trace.hpp"

#include "real_host_fixture.hpp"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdlib>

namespace trace {

namespace {

constexpr int trackCount = 3;
// An observation counts once it has held this long: the host's answers to a hotkey come within
// tens of milliseconds, while what passes between two tracks lasts a few.
constexpr int settleMs = 800;
constexpr int pollMs = 50;
// Bounds for a step to settle, and for the queue to play out (its tracks, 12 s in all, and more).
constexpr int stepBoundMs = 8000;
constexpr int playOutBoundMs = 30000;

QString trackFile(int index) {
    return QStringLiteral("track%1.wav").arg(index + 1);
}

struct Step {
    enum Kind { Start, Quit, Press, ProgramScene, PlayOut, SavePlayNextStopped };
    Kind kind;
    QString argument;
};

// A user's three sessions: the transport and the scenes with the dock's first queue; a start from
// what the host saved; and, with "Play next" chosen, a queue played to its end.
const std::vector<Step>& scenario() {
    static const std::vector<Step> steps{
        {Step::Start, {}},
        // The source on air and off before the dock has started anything: its own playlist.
        {Step::ProgramScene, musicScene},
        {Step::ProgramScene, otherScene},
        {Step::Press, QStringLiteral("OBS-Velvane.PlayPause")},
        {Step::Press, QStringLiteral("OBS-Velvane.PlayPause")},
        {Step::Press, QStringLiteral("OBS-Velvane.PlayPause")},
        {Step::Press, QStringLiteral("OBS-Velvane.Next")},
        {Step::Press, QStringLiteral("OBS-Velvane.Previous")},
        {Step::Press, QStringLiteral("OBS-Velvane.Previous")},
        // On air and off while the dock plays.
        {Step::ProgramScene, musicScene},
        {Step::ProgramScene, otherScene},
        {Step::Press, QStringLiteral("OBS-Velvane.Stop")},
        {Step::ProgramScene, musicScene},
        {Step::ProgramScene, otherScene},
        {Step::Press, QStringLiteral("OBS-Velvane.PlaySelected")},
        {Step::Quit, {}},
        {Step::Start, {}},
        {Step::Press, QStringLiteral("OBS-Velvane.Stop")},
        {Step::Quit, {}},
        {Step::SavePlayNextStopped, {}},
        {Step::Start, {}},
        {Step::Press, QStringLiteral("OBS-Velvane.Next")},
        {Step::PlayOut, {}},
        {Step::Quit, {}},
    };
    return steps;
}

QString describe(const Step& step) {
    switch (step.kind) {
    case Step::Start:
        return QStringLiteral("start");
    case Step::Quit:
        return QStringLiteral("quit");
    case Step::Press:
        return QStringLiteral("press ") + step.argument;
    case Step::ProgramScene:
        return QStringLiteral("program ") + step.argument;
    case Step::PlayOut:
        return QStringLiteral("plays on");
    case Step::SavePlayNextStopped:
        return QStringLiteral("saved as stopped with \"Play next\"");
    }
    return QString();
}

// The track whose length the source reports: the source's settings are not read, since the
// WebSocket reads them on its own thread unguarded while the host replaces them.
QString describe(const Observation& observation) {
    QString track;
    if (observation.durationMs >= 0) {
        track = QStringLiteral(" length %1 ms").arg(observation.durationMs);
        for (int i = 0; i < trackCount; ++i) {
            if (std::abs(observation.durationMs - trackMs(i)) < 300)
                track = QLatin1Char(' ') + trackFile(i);
        }
    }
    return observation.mediaState + track + QStringLiteral(" · program ") +
           observation.programScene;
}

// Waits for an observation that holds for settleMs; the last one seen, marked, when none does
// within the bound.
QString settled(TracedHost& host, int boundMs, Observation* seen = nullptr) {
    const QDeadlineTimer deadline(boundMs);
    Observation last = host.observe();
    QDeadlineTimer held(settleMs);
    while (!held.hasExpired()) {
        if (deadline.hasExpired())
            return describe(last) + QStringLiteral(" (still changing)");
        QTest::qWait(pollMs);
        const Observation now = host.observe();
        if (now != last) {
            last = now;
            held.setRemainingTime(settleMs);
        }
    }
    if (seen)
        *seen = last;
    return describe(last);
}

// Paths and track ids as the file names they stand for: the fixture's folder and the ids that
// the dock makes differ from run to run.
QString fileName(const QJsonValue& path) {
    return QFileInfo(path.toString()).fileName();
}

QString files(const QJsonArray& entries) {
    QStringList names;
    for (const QJsonValue& entry : entries)
        names << fileName(entry.toObject().value("value"));
    return QLatin1Char('[') + names.join(QLatin1Char(' ')) + QLatin1Char(']');
}

QString compact(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    return QString::fromUtf8(
        QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
}

// Every key of the object in the order the host wrote them, with playlists, queues and the
// current track as file names.
QString summary(const QJsonObject& object) {
    QHash<QString, QString> trackById;
    for (const QJsonValue& track : object.value("tracks").toArray())
        trackById.insert(track.toObject().value("id").toString(),
                         fileName(track.toObject().value("value")));
    QStringList parts;
    for (auto it = object.begin(); it != object.end(); ++it) {
        QString value;
        if (it.value().isArray() &&
            (it.value().toArray().isEmpty() || it.value().toArray().first().isObject()))
            value = files(it.value().toArray());
        else if (it.key() == QLatin1String("current"))
            value = trackById.value(it.value().toString(), QStringLiteral("none"));
        else
            value = compact(it.value());
        parts << it.key() + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char(' '));
}

// What the host saved of the source: its settings and the dock's record.
QStringList saved(const QString& collection) {
    const QJsonArray sources = realhost::readJson(collection).value("sources").toArray();
    for (const QJsonValue& value : sources) {
        const QJsonObject source = value.toObject();
        if (source.value("name").toString() != sourceName)
            continue;
        return {
            QStringLiteral("  settings: ") + summary(source.value("settings").toObject()),
            QStringLiteral("  record: ") +
                summary(
                    source.value("private_settings").toObject().value("OBS-Velvane").toObject())};
    }
    return {QStringLiteral("  no source saved")};
}

bool act(TracedHost& host, const Step& step) {
    switch (step.kind) {
    case Step::Start:
        return host.start();
    case Step::Quit:
        return host.quit();
    case Step::Press:
        return host.press(step.argument);
    case Step::ProgramScene:
        return host.setProgramScene(step.argument);
    case Step::PlayOut:
        return true;
    case Step::SavePlayNextStopped:
        return realhost::savePlayNextStopped(host.savedCollection(), sourceName);
    }
    return false;
}

} // namespace

bool operator==(const Observation& a, const Observation& b) {
    return a.mediaState == b.mediaState && a.durationMs == b.durationMs &&
           a.programScene == b.programScene;
}

int trackMs(int index) {
    return 3000 + 1000 * index;
}

QString collectionIn(const QString& folder) {
    return folder + QStringLiteral("/collection.json");
}

QString configIn(const QString& folder) {
    return folder + QStringLiteral("/config");
}

QStringList trackPaths(const QString& folder) {
    QStringList paths;
    for (int i = 0; i < trackCount; ++i)
        paths << folder + QLatin1Char('/') + trackFile(i);
    return paths;
}

bool writeFixture(const QString& folder, const QString& chosenSource) {
    if (!realhost::makeFixtureFolder(folder))
        return false;
    const QStringList paths = trackPaths(folder);
    for (int i = 0; i < trackCount; ++i) {
        if (!realhost::writeTone(paths.at(i), 440.0 * (i + 2) / 2, trackMs(i)))
            return false;
    }
    QJsonObject music = realhost::vlcSource(sourceName, paths);
    music.insert("uuid", sourceUuid);
    const QJsonArray scenes{
        realhost::sceneShowing(otherScene, {}),
        realhost::sceneShowing(musicScene,
                               {QJsonObject{{"name", sourceName}, {"id", 1}, {"visible", true}}})};
    return realhost::writeJson(collectionIn(folder),
                               realhost::collection(QStringLiteral("Velvane"), scenes, {music})) &&
           realhost::writeJson(configIn(folder) + QStringLiteral("/obs-velvane/settings.json"),
                               {{"sourceUuid", chosenSource}});
}

QStringList run(TracedHost& host) {
    QStringList lines;
    for (const Step& step : scenario()) {
        const QString action = describe(step);
        if (!act(host, step)) {
            lines << action + QStringLiteral(": refused: ") + host.lastError();
            break;
        }
        switch (step.kind) {
        case Step::Quit:
            lines << action;
            lines << saved(host.savedCollection());
            break;
        case Step::SavePlayNextStopped:
            lines << action;
            break;
        case Step::PlayOut: {
            // Each track as it plays, until the source plays none.
            const QDeadlineTimer deadline(playOutBoundMs);
            QString last;
            Observation seen;
            do {
                const QString now =
                    settled(host, int(std::max<qint64>(deadline.remainingTime(), 0)), &seen);
                if (now != last)
                    lines << action + QStringLiteral(": ") + now;
                last = now;
            } while (seen.mediaState == QLatin1String("OBS_MEDIA_STATE_PLAYING") &&
                     !deadline.hasExpired());
            break;
        }
        default:
            lines << action + QStringLiteral(": ") + settled(host, stepBoundMs);
            break;
        }
    }
    return lines;
}

QStringList recorded() {
    QFile file(QStringLiteral(VELVANE_TRACE_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString differences(const QStringList& expected, const QStringList& actual) {
    QStringList report;
    for (int i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const QString want = expected.value(i, QStringLiteral("(nothing)"));
        const QString got = actual.value(i, QStringLiteral("(nothing)"));
        if (want != got)
            report << QStringLiteral("line %1: - %2\n         + %3").arg(i + 1).arg(want, got);
    }
    if (report.isEmpty())
        return QString();
    // The test's message has room for a few lines: the whole trace goes to the log.
    qInfo("this host's trace:\n%s", qPrintable(actual.join(QLatin1Char('\n'))));
    return QStringLiteral("the traces differ (- recorded in the real host, + this host):\n") +
           report.join(QLatin1Char('\n'));
}

} // namespace trace
