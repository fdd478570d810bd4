// The dock's remote control inside the host's real program (Debian's OBS 29.0.2 rebuilt with
// Qt 6): a client of the host's own WebSocket server calls the vendor "Velvane" through
// CallVendorRequest and follows its VendorEvent events, as a stream deck or a chat bot would. The
// server runs each request on a thread of its pool and the dock answers it on its own thread, so
// requests sent back to back reach the dock while it is still handing the source a track, and a
// thousand of them queue up behind each other.
//
// The source's settings are never read here: the WebSocket reads them on its own thread,
// unguarded, and the host frees them under it when the dock hands the source the next track. What
// plays is told by the length the source reports.
//
// As the other suites of the host's real program do, the program runs in two roles: started by
// ctest it writes the fixture and becomes tools/real-host session ... -- <itself>, and the cases
// run in the session, one host run from the first to the last.
#include "real_host_client.hpp"
#include "real_host_fixture.hpp"
#include "real_host_process.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using realhost::answerBoundMs;
using realhost::exitBoundMs;
using realhost::startBoundMs;

const QString sourceName = QStringLiteral("Music");
const QString otherCollection = QStringLiteral("Other");
constexpr int trackCount = 3;
// obs-websocket's subscription to the events of every vendor.
constexpr int vendorEvents = 1 << 9;
// A track's start: the dock's switch, the host's next video tick and libVLC's opening, then the
// dock's tick that sees the source play.
constexpr int startedBoundMs = 5000;
// The pipelined run: each of the requests takes the dock's thread a few milliseconds at most.
constexpr int nextCount = 1000;
constexpr int pipelinedBoundMs = 30000;

// Long enough that no track ends unless a case seeks to its end, and apart enough for the length
// that the source reports to tell which one it plays. Positions count from 1, as the protocol's.
int trackMs(int position) {
    return 40000 + 1000 * (position - 1);
}

QString fixtureFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/real_host_remote_fixture");
}

QString trackFile(int position) {
    return QStringLiteral("track%1.wav").arg(position);
}

QString trackPath(int position) {
    return fixtureFolder() + QLatin1Char('/') + trackFile(position);
}

// A VLC source with the three tracks in a scene off air, so that what plays is what the dock
// started, and a second collection with no VLC source, to switch to and back; the dock's config
// folder chooses the source by name, which serves as its UUID in the test build.
bool writeFixture() {
    if (!realhost::makeFixtureFolder(fixtureFolder()))
        return false;
    QStringList paths;
    for (int position = 1; position <= trackCount; ++position) {
        if (!realhost::writeTone(trackPath(position), 220.0 * position, trackMs(position)))
            return false;
        paths << trackPath(position);
    }
    const QJsonArray scenes{
        realhost::sceneShowing(QStringLiteral("Elsewhere"), {}),
        realhost::sceneShowing(QStringLiteral("Scene"),
                               {QJsonObject{{"name", sourceName}, {"id", 1}, {"visible", true}}})};
    return realhost::writeJson(fixtureFolder() + QStringLiteral("/collection.json"),
                               realhost::collection(QStringLiteral("Velvane"), scenes,
                                                    {realhost::vlcSource(sourceName, paths)})) &&
           realhost::writeJson(fixtureFolder() + QStringLiteral("/other.json"),
                               realhost::collection(otherCollection, {scenes.first()}, {})) &&
           realhost::writeJson(fixtureFolder() +
                                   QStringLiteral("/config/obs-velvane/settings.json"),
                               {{"sourceUuid", sourceName}});
}

QString skipReason;

// The server turns down an empty requestData: a request without fields goes without it.
QJsonObject vendorCall(const QString& type, const QJsonObject& data) {
    QJsonObject call{{"vendorName", "Velvane"}, {"requestType", type}};
    if (!data.isEmpty())
        call.insert("requestData", data);
    return call;
}

// Every request with fields it takes as they are, for the cases that ask them all.
const QList<QPair<QString, QJsonObject>> everyRequest{
    {"GetStatus", {}},
    {"GetQueue", {}},
    {"PlayTrack", {{"position", 1}}},
    {"PlayPause", {}},
    {"Next", {}},
    {"Previous", {}},
    {"Stop", {}},
    {"Seek", {{"ms", 1000}}},
    {"SetEndMode", {{"mode", "next"}}},
};

} // namespace

class TestRemoteRealHost : public realhost::HostRunCases {
    Q_OBJECT

private:
    struct Event {
        QString type;
        QJsonObject data;
    };

    RealHostProcess host;
    RealHostClient client;
    QList<Event> events;  // the vendor's, in the order they came in
    QStringList queueIds; // as the first GetQueue gave them, in queue order

    // The vendor's answer, {} when the server gave none (no such vendor yet, or no answer).
    QJsonObject remote(const QString& type, const QJsonObject& data = {}) {
        return client
            .request(QStringLiteral("CallVendorRequest"), vendorCall(type, data), answerBoundMs)
            .value("responseData")
            .toObject();
    }
    QString send(const QString& type, const QJsonObject& data = {}) {
        return client.send(QStringLiteral("CallVendorRequest"), vendorCall(type, data));
    }
    QJsonObject answer(const QString& id, const QDeadlineTimer& deadline) {
        return client.answer(id, deadline).value("responseData").toObject();
    }
    void accepted(const QString& type, const QJsonObject& data = {}) {
        const QJsonObject answer = remote(type, data);
        QVERIFY2(answer.value("ok").toBool(),
                 qPrintable(type + QLatin1String(": ") + describe(answer)));
    }
    QString describe(const QJsonObject& answer) {
        return answer.isEmpty()
                   ? client.lastError()
                   : QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
    // What the dock reports, "state position" ("playing 2", "stopped"), in one line that a
    // failure prints.
    QString dockState() { return stateIn(remote(QStringLiteral("GetStatus"))); }
    QString stateIn(const QJsonObject& status) {
        if (!status.value("ok").toBool())
            return describe(status);
        const QString state = status.value("state").toString();
        return status.contains("current")
                   ? track(state, status.value("current").toObject().value("position").toInt())
                   : state;
    }
    // What the source itself reports, its state and the track its length names: "PLAYING 2",
    // "STOPPED".
    QString sourceState() {
        const QJsonObject status = client.request(QStringLiteral("GetMediaInputStatus"),
                                                  {{"inputName", sourceName}}, answerBoundMs);
        QString state = status.value("mediaState").toString().remove("OBS_MEDIA_STATE_");
        const int duration = status.value("mediaDuration").toInt(-1);
        for (int position = 1; position <= trackCount; ++position)
            if (std::abs(duration - trackMs(position)) < 300)
                state += QLatin1Char(' ') + QString::number(position);
        return state;
    }
    static QString track(const QString& state, int position) {
        return state + QLatin1Char(' ') + QString::number(position);
    }
    // The position of the track that the latest TrackStarted told of, 0 before any. The server
    // hands each event to a thread of its pool, so they may come in out of turn: the latest is
    // the one numbered highest.
    int lastStarted() const {
        qint64 latest = 0;
        int position = 0;
        for (const Event& event : events) {
            const qint64 sequence = event.data.value("sequence").toInteger();
            if (event.type == QLatin1String("TrackStarted") && sequence > latest) {
                latest = sequence;
                position = event.data.value("position").toInt();
            }
        }
        return position;
    }
    // The dock and the source agree that the track plays, and the last TrackStarted told of it.
    void waitPlaying(int position) {
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), track("PLAYING", position), startedBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(dockState(), track("playing", position), answerBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(lastStarted(), position, startedBoundMs);
    }
    bool eventSince(qsizetype mark, const QString& type,
                    const std::function<bool(const QJsonObject&)>& matches = {}) const {
        for (qsizetype i = mark; i < events.size(); ++i)
            if (events.at(i).type == type && (!matches || matches(events.at(i).data)))
                return true;
        return false;
    }
    void play(int position) {
        accepted(QStringLiteral("PlayTrack"), {{"position", position}});
        waitPlaying(position);
    }
    QStringList idsOf(const QJsonObject& page) const {
        QStringList ids;
        for (const QJsonValue& track : page.value("tracks").toArray())
            ids << track.toObject().value("id").toString();
        return ids;
    }
    QStringList idsNow() { return idsOf(remote(QStringLiteral("GetQueue"))); }
    // One of the WebSocket's own requests, carried out.
    void hostAccepts(const QString& type, const QJsonObject& data) {
        QVERIFY2(client.request(type, data, answerBoundMs).value("ok").toBool(),
                 qPrintable(client.lastError()));
    }

private slots:
    void initTestCase() {
        if (!skipReason.isEmpty())
            QSKIP(qPrintable(skipReason));
        QVERIFY(QFile::copy(fixtureFolder() + QStringLiteral("/other.json"),
                            realhost::collectionFile(otherCollection)));
        client.onEvent([this](const QString& type, const QJsonObject& data, auto) {
            if (type == QLatin1String("VendorEvent") &&
                data.value("vendorName").toString() == QLatin1String("Velvane"))
                events.append(
                    {data.value("eventType").toString(), data.value("eventData").toObject()});
        });
        QVERIFY2(host.start(), qPrintable(host.lastError()));
        QVERIFY2(client.open(realhost::serverUrl(), startBoundMs, vendorEvents),
                 qPrintable(client.lastError()));
        // The vendor registers once the modules have loaded, and binds the source once the
        // collection has.
        QJsonObject status;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (status = remote(QStringLiteral("GetStatus"))).value("queueLength").toInt() ==
                trackCount,
            qPrintable(describe(status)), startBoundMs);
    }

    void statusAtRest() {
        const QJsonObject status = remote(QStringLiteral("GetStatus"));
        QVERIFY2(status.value("ok").toBool(), qPrintable(describe(status)));
        QCOMPARE(status.value("source").toObject(),
                 (QJsonObject{{"name", sourceName}, {"uuid", sourceName}}));
        QCOMPARE(status.value("state").toString(), QStringLiteral("stopped"));
        // The host's settings objects, which carry the answer to the WebSocket, hold no null:
        // no current track reaches the client as no "current".
        QVERIFY(!status.contains("current"));
        QCOMPARE(status.value("durationMs").toInt(-1), 0);
        QCOMPARE(status.value("endMode").toString(), QStringLiteral("stop"));
    }

    void queuePages_data() {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("whole queue by default") << QJsonObject{} << 0 << QList<int>{1, 2, 3};
        QTest::newRow("one from the middle")
            << QJsonObject{{"offset", 1}, {"limit", 1}} << 1 << QList<int>{2};
        QTest::newRow("the largest limit, past the end")
            << QJsonObject{{"offset", 2}, {"limit", 1000}} << 2 << QList<int>{3};
        QTest::newRow("at the end") << QJsonObject{{"offset", 3}} << 3 << QList<int>{};
        QTest::newRow("past the end") << QJsonObject{{"offset", 7}} << 7 << QList<int>{};
    }
    void queuePages() {
        QFETCH(QJsonObject, request);
        QFETCH(int, offset);
        QFETCH(QList<int>, positions);
        const QJsonObject page = remote(QStringLiteral("GetQueue"), request);
        QVERIFY2(page.value("ok").toBool(), qPrintable(describe(page)));
        QCOMPARE(page.value("offset").toInt(-1), offset);
        QCOMPARE(page.value("total").toInt(), trackCount);
        QCOMPARE(page.value("currentId").toString(QStringLiteral("absent")), QString());
        QVERIFY(page.value("tracks").isArray());
        const QJsonArray tracks = page.value("tracks").toArray();
        QCOMPARE(tracks.size(), positions.size());
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            const QJsonObject track = tracks.at(i).toObject();
            const int position = positions.at(i);
            QCOMPARE(track.value("position").toInt(), position);
            QCOMPARE(track.value("path").toString(), trackPath(position));
            QCOMPARE(track.value("label").toString(), trackFile(position));
            QCOMPARE(track.value("size").toInteger(), QFileInfo(trackPath(position)).size());
            QCOMPARE(track.value("current").toBool(true), false);
            QVERIFY(!track.value("id").toString().isEmpty());
        }
        if (positions.size() == trackCount) {
            queueIds = idsOf(page);
            QCOMPARE(QSet<QString>(queueIds.cbegin(), queueIds.cend()).size(), trackCount);
        }
    }

    // By position and by id, each start seen by the dock and the source alike, and told as an
    // event with the track's fields.
    void playTrackStartsIt() {
        QCOMPARE(queueIds.size(), trackCount);
        const qsizetype mark = events.size();
        play(2);
        QVERIFY(eventSince(mark, QStringLiteral("TrackStarted"), [this](const QJsonObject& d) {
            return d.value("id").toString() == queueIds.at(1) &&
                   d.value("path").toString() == trackPath(2) &&
                   d.value("label").toString() == trackFile(2) &&
                   d.value("count").toInt() == trackCount;
        }));
        const QJsonObject status = remote(QStringLiteral("GetStatus"));
        const QJsonObject current = status.value("current").toObject();
        QCOMPARE(current.value("id").toString(), queueIds.at(1));
        QCOMPARE(current.value("path").toString(), trackPath(2));
        QCOMPARE(current.value("label").toString(), trackFile(2));
        QTRY_VERIFY_WITH_TIMEOUT(
            std::abs(remote(QStringLiteral("GetStatus")).value("durationMs").toInt() - trackMs(2)) <
                300,
            startedBoundMs);
        const QJsonObject page = remote(QStringLiteral("GetQueue"));
        QCOMPARE(page.value("currentId").toString(), queueIds.at(1));
        QCOMPARE(page.value("tracks").toArray().at(1).toObject().value("current").toBool(), true);

        accepted(QStringLiteral("PlayTrack"), {{"id", queueIds.at(0)}});
        waitPlaying(1);
    }

    // Turned down with the code a client tests and a message naming what is wrong, while every
    // control is enabled, so that nothing else could be the reason; nothing changes.
    void refusals_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("named");
        const QString bad = QStringLiteral("badField");
        QTest::newRow("GetQueue, negative offset")
            << "GetQueue" << QJsonObject{{"offset", -1}} << bad << "offset";
        QTest::newRow("GetQueue, offset as text")
            << "GetQueue" << QJsonObject{{"offset", "1"}} << bad << "offset";
        QTest::newRow("GetQueue, limit 0")
            << "GetQueue" << QJsonObject{{"limit", 0}} << bad << "limit";
        QTest::newRow("GetQueue, limit 1001")
            << "GetQueue" << QJsonObject{{"limit", 1001}} << bad << "limit";
        QTest::newRow("PlayTrack, neither field")
            << "PlayTrack" << QJsonObject{} << bad << "position";
        QTest::newRow("PlayTrack, both fields")
            << "PlayTrack" << QJsonObject{{"id", queueIds.value(0)}, {"position", 1}} << bad
            << "position";
        QTest::newRow("PlayTrack, position 0")
            << "PlayTrack" << QJsonObject{{"position", 0}} << bad << "position";
        QTest::newRow("PlayTrack, position as text")
            << "PlayTrack" << QJsonObject{{"position", "2"}} << bad << "position";
        QTest::newRow("PlayTrack, id as a number")
            << "PlayTrack" << QJsonObject{{"id", 2}} << bad << "id";
        QTest::newRow("Seek, no ms") << "Seek" << QJsonObject{} << bad << "ms";
        QTest::newRow("Seek, negative ms") << "Seek" << QJsonObject{{"ms", -1}} << bad << "ms";
        QTest::newRow("Seek, ms as text") << "Seek" << QJsonObject{{"ms", "5"}} << bad << "ms";
        QTest::newRow("SetEndMode, no mode") << "SetEndMode" << QJsonObject{} << bad << "mode";
        QTest::newRow("SetEndMode, unknown mode")
            << "SetEndMode" << QJsonObject{{"mode", "shuffle"}} << bad << "mode";
        QTest::newRow("SetEndMode, mode as a number")
            << "SetEndMode" << QJsonObject{{"mode", 1}} << bad << "mode";
        const QString none = QStringLiteral("noSuchTrack");
        QTest::newRow("PlayTrack, position past the end")
            << "PlayTrack" << QJsonObject{{"position", trackCount + 1}} << none << "";
        QTest::newRow("PlayTrack, unknown id")
            << "PlayTrack" << QJsonObject{{"id", "no-such-id"}} << none << "";
    }
    void refusals() {
        QFETCH(QString, type);
        QFETCH(QJsonObject, data);
        QFETCH(QString, error);
        QFETCH(QString, named);
        const QJsonObject answer = remote(type, data);
        QCOMPARE(answer.value("ok").toBool(true), false);
        QCOMPARE(answer.value("error").toString(), error);
        const QString message = answer.value("message").toString();
        QVERIFY2(!message.isEmpty() && message.contains(named), qPrintable(message));
        QCOMPARE(dockState(), track("playing", 1));
        QCOMPARE(remote(QStringLiteral("GetStatus")).value("endMode").toString(),
                 QStringLiteral("stop"));
    }

    // The buttons' requests, with Previous and Next wrapping round the queue.
    void transport() {
        accepted(QStringLiteral("PlayPause"));
        QTRY_COMPARE_WITH_TIMEOUT(sourceState(), track("PAUSED", 1), answerBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(dockState(), track("paused", 1), answerBoundMs);
        accepted(QStringLiteral("PlayPause"));
        waitPlaying(1);
        for (const auto& [request, position] : {qMakePair("Next", 2), qMakePair("Previous", 1),
                                                qMakePair("Previous", 3), qMakePair("Next", 1)}) {
            accepted(QLatin1String(request));
            waitPlaying(position);
        }
        constexpr int target = 20000;
        accepted(QStringLiteral("Seek"), {{"ms", target}});
        QTRY_VERIFY_WITH_TIMEOUT(
            remote(QStringLiteral("GetStatus")).value("timeMs").toInt() >= target, answerBoundMs);
        QVERIFY(client
                    .request(QStringLiteral("GetMediaInputStatus"), {{"inputName", sourceName}},
                             answerBoundMs)
                    .value("mediaCursor")
                    .toInt() >= target);
    }

    // A seek past the end goes to the end, and with "next" as the end mode the next track starts.
    void seekPastTheEndPlaysNext() {
        accepted(QStringLiteral("SetEndMode"), {{"mode", "next"}});
        QCOMPARE(remote(QStringLiteral("GetStatus")).value("endMode").toString(),
                 QStringLiteral("next"));
        accepted(QStringLiteral("Seek"), {{"ms", 1000 * 1000 * 1000}});
        waitPlaying(2);
        accepted(QStringLiteral("SetEndMode"), {{"mode", "stop"}});
    }

    // Stopped, with nothing to seek in, the seek bar's request is turned down as the bar is
    // disabled; a missing file is told apart from a track that is not there.
    void stopDisablesTheSeek() {
        const qsizetype mark = events.size();
        accepted(QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(eventSince(mark, QStringLiteral("PlaybackStopped")),
                                 answerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!sourceState().startsWith(QLatin1String("PLAYING")),
                                 answerBoundMs);
        QCOMPARE(dockState(), track("stopped", 2));
        QCOMPARE(remote(QStringLiteral("GetStatus")).value("durationMs").toInt(-1), 0);
        // The seek bar is disabled at the dock's next tick, which finds no duration; a seek
        // carried out before it lands on a stopped source, which has nothing to move.
        QTRY_COMPARE_WITH_TIMEOUT(
            remote(QStringLiteral("Seek"), {{"ms", 1000}}).value("error").toString(),
            QStringLiteral("disabled"), answerBoundMs);
        QVERIFY(
            !remote(QStringLiteral("Seek"), {{"ms", 1000}}).value("message").toString().isEmpty());

        const QString hidden = trackPath(3) + QStringLiteral(".away");
        QVERIFY(QFile::rename(trackPath(3), hidden));
        const QJsonObject missing = remote(QStringLiteral("PlayTrack"), {{"position", 3}});
        QVERIFY(QFile::rename(hidden, trackPath(3)));
        QCOMPARE(missing.value("error").toString(), QStringLiteral("fileMissing"));
        QVERIFY(!missing.value("message").toString().isEmpty());
        QCOMPARE(dockState(), track("stopped", 2));
    }

    // Requests sent at once behind a Next, without waiting for its answer, reach the dock while
    // it may still be handing the source the track: each answer is one the dock can give, and
    // the dock and the source end up on the next track.
    void requestsDuringASwitch() {
        play(1);
        const QStringList types{"Next", "GetStatus", "PlayPause", "GetStatus", "Seek"};
        QStringList ids;
        for (const QString& type : types)
            ids << send(type,
                        type == QLatin1String("Seek") ? QJsonObject{{"ms", 1000}} : QJsonObject{});
        const QDeadlineTimer deadline(answerBoundMs);
        bool playPauseCarriedOut = false;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QJsonObject reply = answer(ids.at(i), deadline);
            const QString summary = types.at(i) + QLatin1String(": ") + describe(reply);
            if (types.at(i) == QLatin1String("GetStatus")) {
                // Before the Next, or after it: the next track is the current one at once, and
                // once the switch is done the source holds it stopped until the host's next
                // video tick starts it.
                QVERIFY2(
                    QStringList({track("playing", 1), track("paused", 1), track("switching", 2),
                                 track("stopped", 2), track("playing", 2), track("paused", 2)})
                        .contains(stateIn(reply)),
                    qPrintable(summary));
                QCOMPARE(reply.value("queueLength").toInt(), trackCount);
            } else if (!reply.value("ok").toBool()) {
                QVERIFY2(types.at(i) != QLatin1String("Next"), qPrintable(summary));
                QCOMPARE(reply.value("error").toString(), QStringLiteral("disabled"));
            } else if (types.at(i) == QLatin1String("PlayPause")) {
                playPauseCarriedOut = true;
            }
        }
        // A PlayPause carried out paused the one track or the other, or started the next one
        // over; once the source settles, dock and source agree on it.
        QTRY_VERIFY_WITH_TIMEOUT(
            QStringList({track("PLAYING", 2), track("PAUSED", 2)}).contains(sourceState()),
            startedBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(dockState(), sourceState().toLower(), answerBoundMs);
        if (sourceState() != track("PLAYING", 2)) {
            QVERIFY2(playPauseCarriedOut, "paused though every PlayPause was turned down");
            accepted(QStringLiteral("PlayPause"));
        }
        waitPlaying(2);
    }

    // Away to a collection without the source and back: the dock lets go of the queue and binds
    // it again, each told as a change of the queue, and the queue comes back with its ids.
    void rebindingChangesTheQueue() {
        qsizetype mark = events.size();
        hostAccepts(QStringLiteral("SetCurrentSceneCollection"),
                    {{"sceneCollectionName", otherCollection}});
        QTRY_COMPARE_WITH_TIMEOUT(remote(QStringLiteral("GetStatus")).value("error").toString(),
                                  QStringLiteral("noSource"), startBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(eventSince(mark, QStringLiteral("PlaybackStopped")),
                                 answerBoundMs);
        mark = events.size();
        hostAccepts(QStringLiteral("SetCurrentSceneCollection"),
                    {{"sceneCollectionName", "Velvane"}});
        QTRY_VERIFY_WITH_TIMEOUT(eventSince(mark, QStringLiteral("QueueChanged"),
                                            [](const QJsonObject& d) {
                                                return d.value("length").toInt() == trackCount;
                                            }),
                                 startBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(idsNow(), queueIds, answerBoundMs);
    }

    // A thousand Next requests, all sent before the first answer is read, as fast as the socket
    // takes them: every one answered, none lost, the queue as it was, the dock's thread free to
    // answer at once afterwards, and the source playing the track that many steps on.
    void thousandNextRequests() {
        play(1);
        QStringList ids;
        for (int i = 0; i < nextCount; ++i)
            ids << send(QStringLiteral("Next"));
        const QDeadlineTimer deadline(pipelinedBoundMs);
        QStringList refused;
        for (const QString& id : ids) {
            const QJsonObject reply = answer(id, deadline);
            if (!reply.value("ok").toBool())
                refused << id + QLatin1String(": ") + describe(reply);
        }
        QVERIFY2(refused.isEmpty(), qPrintable(refused.mid(0, 5).join('\n')));
        // Within the bound of a single request.
        QCOMPARE(idsNow(), queueIds);
        waitPlaying(1 + nextCount % trackCount);
    }

    // The source removed under the dock: every request is turned down as one without a source,
    // and the host goes on answering.
    void removedSourceAnswersNoSource() {
        const qsizetype mark = events.size();
        hostAccepts(QStringLiteral("RemoveInput"), {{"inputName", sourceName}});
        QTRY_COMPARE_WITH_TIMEOUT(remote(QStringLiteral("GetStatus")).value("error").toString(),
                                  QStringLiteral("noSource"), answerBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(eventSince(mark, QStringLiteral("PlaybackStopped")),
                                 answerBoundMs);
        for (const auto& [type, data] : everyRequest) {
            const QJsonObject answer = remote(type, data);
            QVERIFY2(answer.value("error").toString() == QLatin1String("noSource") &&
                         !answer.value("message").toString().isEmpty(),
                     qPrintable(type + QLatin1String(": ") + describe(answer)));
        }
        hostAccepts(QStringLiteral("GetVersion"), {});
    }

    // Every event of the run numbered one more than the one before, none missed, in whatever
    // order the server's threads sent them.
    void eventsAreNumberedInTurn() {
        QList<qint64> numbers;
        for (const Event& event : events)
            numbers << event.data.value("sequence").toInteger();
        std::sort(numbers.begin(), numbers.end());
        QVERIFY(!numbers.isEmpty() && numbers.first() >= 1);
        for (qsizetype i = 1; i < numbers.size(); ++i)
            QCOMPARE(numbers.at(i), numbers.at(i - 1) + 1);
    }

    // With nothing left behind of the thousand requests' data: the host counts what it
    // allocated and was not freed.
    void hostExitsCleanly() {
        client.close();
        QCOMPARE(host.quit(exitBoundMs), QStringLiteral("exit 0"));
        QVERIFY2(realhost::hostLog().contains(QLatin1String("Number of memory leaks: 0")),
                 qPrintable(realhost::hostLog().right(200)));
    }

    void cleanupTestCase() {
        client.close();
        if (host.running())
            host.quit(exitBoundMs);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("VELVANE_REAL_HOST_START")) {
        // Without a module named the suite has nothing to run; with one, a missing piece is a
        // failure (becomeSession's), so that a run meant to test in the real host never passes
        // by skipping.
        if (qEnvironmentVariableIsSet("VELVANE_REAL_HOST_MODULE")) {
            if (!writeFixture()) {
                qCritical("cannot write the fixture in %s", qPrintable(fixtureFolder()));
                return 1;
            }
            return realhost::becomeSession(fixtureFolder(), argc, argv);
        }
        skipReason = QStringLiteral(
            "VELVANE_REAL_HOST_MODULE names no test module: tools/test --real-host builds one and "
            "the host's real program, and runs this suite");
    }
    TestRemoteRealHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_remote_real_host.moc"
