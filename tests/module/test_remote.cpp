// The remote control as a client of the host's WebSocket uses it: the vendor's requests called
// through the WebSocket plug-in's API on a thread of their own, as the plug-in's threads call
// them, and the vendor's events as the plug-in hands them on.
#include "../now_playing/media_files.hpp"
#include "dock_session.hpp"

#include <QComboBox>
#include <QJsonDocument>
#include <QListWidget>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A client's CallVendorRequest to the dock, on the WebSocket's thread while this one runs its
// events: the vendor's answer, or {"statusCode": code} where the plug-in turns the call down.
QJsonObject answerOf(const host::RequestReply& reply) {
    if (reply.status != host::RequestStatus::Success)
        return {{"statusCode", int(reply.status)}};
    return reply.responseData.value("responseData").toObject();
}

QJsonObject callVendor(const QString& type, const QJsonObject& data = {}) {
    return answerOf(host::callVendorRequest(QStringLiteral("Velvane"), type, data));
}

// "ok", or the code of the refusal.
QString errorOf(const QJsonObject& answer) {
    return answer.value("ok").toBool() ? QStringLiteral("ok") : answer.value("error").toString();
}

// The vendor's events so far, "type" or "type key=value ...", each with its sequence number
// checked to follow the one before and left out.
QStringList vendorEvents(const QStringList& keys = {}) {
    QStringList events;
    qint64 sequence = 0;
    for (const host::VendorEvent& event : host::vendorEvents()) {
        if (event.vendorName != QLatin1String("Velvane"))
            continue;
        const qint64 number = event.eventData.value("sequence").toInteger();
        if (sequence && number != sequence + 1)
            events << QStringLiteral("sequence %1 after %2").arg(number).arg(sequence);
        sequence = number;
        QStringList line{event.eventType};
        for (const QString& key : keys) {
            if (event.eventData.contains(key))
                line << key + QLatin1Char('=') + event.eventData.value(key).toVariant().toString();
        }
        events << line.join(QLatin1Char(' '));
    }
    return events;
}

class Dock : public support::DockSession {
public:
    using support::DockSession::DockSession;

    // Three tracks of a minute, bound and not playing.
    bool open() {
        paths = {mediaFile("a.mp3", 60000), mediaFile("b.mp3", 60000), mediaFile("c.mp3", 60000)};
        source = support::createVlcSource("Music", paths);
        return activate() && refreshAndChoose(source);
    }
    QString idAt(int row) const { return rowIds().value(row); }

    QStringList paths;
    OBSSourceAutoRelease source;
};

} // namespace

class TestRemote : public QObject {
    Q_OBJECT

private slots:
    void requestsActAsTheirControls();
    void refusals();
    void eventsFollowWhatPlays();
    void busyDockDropsTheRequest();
    void exitingHostTurnsRequestsDown();
    void withoutThePlugInTheDockWorksAlone();
};

void TestRemote::requestsActAsTheirControls() {
    Dock dock;
    QVERIFY(dock.open());
    QJsonObject status = callVendor("GetStatus");
    QCOMPARE(status.value("source").toObject().value("name"), QJsonValue("Music"));
    QCOMPARE(status.value("source").toObject().value("uuid"),
             QJsonValue(support::uuidOf(dock.source)));
    QCOMPARE(status.value("state"), QJsonValue("stopped"));
    QCOMPARE(status.value("queueLength"), QJsonValue(3));
    QVERIFY(!status.contains("current"));

    QVERIFY(writeTaggedFile(dock.paths[1], MediaFormat::Mp3Id3v24, {"Artist", "Title", "Album"}));
    QCOMPARE(errorOf(callVendor("PlayTrack", {{"position", 2}})), "ok");
    QVERIFY(dock.waitStarted(dock.source, dock.paths[1]));
    // The tags the now-playing text reads, once it has read them.
    QTRY_COMPARE(
        callVendor("GetStatus").value("current")["tags"],
        QJsonValue(QJsonObject{{"artist", "Artist"}, {"title", "Title"}, {"album", "Album"}}));
    status = callVendor("GetStatus");
    QCOMPARE(status.value("state"), QJsonValue("playing"));
    QCOMPARE(status.value("current").toObject().value("id"), QJsonValue(dock.idAt(1)));
    QCOMPARE(status.value("current").toObject().value("position"), QJsonValue(2));
    QCOMPARE(status.value("durationMs"), QJsonValue(60000));

    QCOMPARE(errorOf(callVendor("Next")), "ok");
    QVERIFY(dock.waitStarted(dock.source, dock.paths[2]));
    QCOMPARE(errorOf(callVendor("Previous")), "ok");
    QVERIFY(dock.waitStarted(dock.source, dock.paths[1]));
    QCOMPARE(errorOf(callVendor("PlayTrack", {{"id", dock.idAt(0)}})), "ok");
    QVERIFY(dock.waitStarted(dock.source, dock.paths[0]));

    // The seek bar needs the duration that a tick reads.
    QTRY_COMPARE(errorOf(callVendor("Seek", {{"ms", 30000}})), "ok");
    QTRY_COMPARE(obs_source_media_get_time(dock.source), 30000);
    QCOMPARE(errorOf(callVendor("PlayPause")), "ok");
    QTRY_COMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_PAUSED);
    QTRY_COMPARE(callVendor("GetStatus").value("state"), QJsonValue("paused"));

    QCOMPARE(errorOf(callVendor("SetEndMode", {{"mode", "repeat"}})), "ok");
    QCOMPARE(dock.dock()->findChild<QComboBox*>("endMode")->currentIndex(), 2);
    QCOMPARE(support::recordOf(dock.source).value("endMode"), QJsonValue(2));
    QCOMPARE(callVendor("GetStatus").value("endMode"), QJsonValue("repeat"));

    const QJsonObject page = callVendor("GetQueue", {{"offset", 1}, {"limit", 5}});
    QCOMPARE(page.value("total"), QJsonValue(3));
    QCOMPARE(page.value("currentId"), QJsonValue(dock.idAt(0)));
    QCOMPARE(support::jsonValues(page.value("tracks"), "id"),
             (QStringList{dock.idAt(1), dock.idAt(2)}));
    QCOMPARE(support::jsonValues(page.value("tracks"), "path"),
             (QStringList{dock.paths[1], dock.paths[2]}));
    QCOMPARE(page.value("tracks")[0]["position"], QJsonValue(2));
    QCOMPARE(page.value("tracks")[0]["current"], QJsonValue(false));
    QVERIFY(callVendor("GetQueue", {{"offset", 3}}).value("tracks").toArray().isEmpty());

    QCOMPARE(errorOf(callVendor("Stop")), "ok");
    QTRY_COMPARE(callVendor("GetStatus").value("state"), QJsonValue("stopped"));
    QCOMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_STOPPED);
}

void TestRemote::refusals() {
    Dock dock;
    QVERIFY(dock.activate());
    // Nothing bound: no request has a queue to act on.
    for (const char* type : {"GetStatus", "GetQueue", "PlayPause", "Next", "Stop"})
        QCOMPARE(errorOf(callVendor(type)), "noSource");
    QCOMPARE(errorOf(callVendor("Seek", {{"ms", "soon"}})), "badField");

    QVERIFY(dock.open());
    QCOMPARE(errorOf(callVendor("PlayTrack", {{"id", "no-such-id"}})), "noSuchTrack");
    QCOMPARE(errorOf(callVendor("PlayTrack", {{"position", 4}})), "noSuchTrack");
    // Nothing plays: the seek bar has no duration.
    QCOMPARE(errorOf(callVendor("Seek", {{"ms", 0}})), "disabled");
    QVERIFY(QFile::remove(dock.paths[2]));
    QCOMPARE(errorOf(callVendor("PlayTrack", {{"position", 3}})), "fileMissing");

    {
        // While the source has not stopped for the switch, play/pause and seeking wait for it;
        // Next may go on to the next track.
        support::HeldStopSignals held;
        QCOMPARE(errorOf(callVendor("PlayTrack", {{"position", 1}})), "ok");
        QCOMPARE(callVendor("GetStatus").value("state"), QJsonValue("switching"));
        QCOMPARE(errorOf(callVendor("PlayPause")), "disabled");
        QCOMPARE(errorOf(callVendor("PlayTrack", {{"position", 2}})), "disabled");
        QCOMPARE(errorOf(callVendor("Next")), "ok");
        held.release();
    }
    QVERIFY(dock.waitStarted(dock.source, dock.paths[1]));
}

void TestRemote::eventsFollowWhatPlays() {
    Dock dock;
    QVERIFY(dock.open());
    host::clearVendorEvents();
    const QStringList keys{"position", "count", "length"};

    QCOMPARE(errorOf(callVendor("PlayTrack", {{"position", 2}})), "ok");
    QVERIFY(dock.waitStarted(dock.source, dock.paths[1]));
    // Told once the source is seen playing it.
    QVERIFY(dock.waitArmingTick());
    QTRY_COMPARE(vendorEvents(keys), QStringList{"TrackStarted position=2 count=3"});
    const host::VendorEvent started = host::vendorEvents().constLast();
    QCOMPARE(started.eventData.value("id"), QJsonValue(dock.idAt(1)));
    QCOMPARE(started.eventData.value("path"), QJsonValue(dock.paths[1]));
    QCOMPARE(started.eventData.value("label"), QJsonValue("b.mp3"));

    // An edit: the first row removed, so the current track's place changes with no new start.
    dock.list()->setCurrentRow(0);
    dock.action("remove")->trigger();
    QTRY_COMPARE(vendorEvents(keys),
                 (QStringList{"TrackStarted position=2 count=3", "QueueChanged length=2"}));
    // Long enough for the tick that tells the now-playing text of the new place.
    QVERIFY(dock.waitArmingTick());
    QCOMPARE(vendorEvents(keys).size(), 2);

    // Stopped, and no more: a tick that reads the source before it has carried the stop out
    // tells of no track either.
    QCOMPARE(errorOf(callVendor("Stop")), "ok");
    QTRY_COMPARE(vendorEvents(keys).constLast(), QStringLiteral("PlaybackStopped"));
    QVERIFY(dock.waitForClock("StatusStopped", "0:00", QStringLiteral("\u2014:\u2014")));
    QCOMPARE(vendorEvents(keys).constLast(), QStringLiteral("PlaybackStopped"));

    // An outside edit, and the source let go: the queue changes each time.
    host::clearVendorEvents();
    OBSDataAutoRelease settings = obs_data_create();
    OBSDataArrayAutoRelease playlist = obs_data_array_create();
    OBSDataAutoRelease entry = obs_data_create();
    obs_data_set_string(entry, "value", dock.paths[2].toUtf8().constData());
    obs_data_array_push_back(playlist, entry);
    obs_data_set_array(settings, "playlist", playlist);
    obs_source_update(dock.source, settings);
    QTRY_COMPARE(vendorEvents(keys), QStringList{"QueueChanged length=1"});
    OBSSourceAutoRelease other = support::createVlcSource(
        "Jingles", {dock.mediaFile("x.mp4", 1000), dock.mediaFile("y.mp4", 1000)});
    QVERIFY(dock.refreshAndChoose(other));
    QTRY_COMPARE(vendorEvents(keys).constLast(), QStringLiteral("QueueChanged length=2"));

    // A collection switch lets the source go at each of its steps: told once.
    host::clearVendorEvents();
    host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
    host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);
    QCOMPARE(vendorEvents(keys), QStringList{"QueueChanged length=0"});
}

void TestRemote::busyDockDropsTheRequest() {
    Dock dock;
    QVERIFY(dock.open());
    QJsonObject answer;
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        answer = answerOf(host::callRequest(
            "CallVendorRequest",
            R"({"vendorName":"Velvane","requestType":"PlayTrack","requestData":{"position":1}})"));
        answered = true;
    });
    // The dock's thread held up past the bound, as a frozen disk or a modal loop of the host's
    // might: the client is told, and the request is not carried out once the thread runs again.
    QTest::qSleep(2500);
    QTRY_VERIFY(answered);
    caller.join();
    QCOMPARE(errorOf(answer), "busy");
    QCoreApplication::processEvents();
    QVERIFY(support::recordOf(dock.source).value("current").toString().isEmpty());
    OBSDataAutoRelease settings = obs_source_get_settings(dock.source);
    OBSDataArrayAutoRelease playlist = obs_data_get_array(settings, "playlist");
    QCOMPARE(obs_data_array_count(playlist), size_t(3));
}

void TestRemote::exitingHostTurnsRequestsDown() {
    Dock dock;
    QVERIFY(dock.open());
    host::sendEvent(OBS_FRONTEND_EVENT_EXIT);
    // The dock has gone idle and the plug-in runs on for a while, until the modules unload.
    QCOMPARE(errorOf(callVendor("Next")), "closed");
}

void TestRemote::withoutThePlugInTheDockWorksAlone() {
    host::Options options;
    options.webSocket = false;
    Dock dock(options);
    QVERIFY(dock.open());
    QVERIFY(
        !host::callVendorRequest(QStringLiteral("Velvane"), QStringLiteral("GetStatus")).answered);
    QCOMPARE(host::log().filter("WebSocket").size(), 1);
    dock.doubleClickRow(0);
    QVERIFY(dock.waitStarted(dock.source, dock.paths[0]));
}

QTEST_MAIN(TestRemote)
#include "test_remote.moc"
