// The two-phase track switch alone, without the dock: a VLC source of the stand-in host answers its
// stops on the host's thread, or inside the call that asks for them in the run that ctest makes
// with VELVANE_MEDIA_INSIDE_CALL, held back where a case needs an answer to come late.
#include "host_session.hpp"
#include "watchdog.hpp"

#include "dock/track_switch.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

using StopFor = TrackSwitch::StopFor;

// One host, a source playing the first of three files, and a switch bound to it.
struct Rig {
    Rig() {
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            const QString path = host.scratchPath(QString::fromLatin1(name));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                paths << path;
            host::setMediaDuration(path, 60'000);
        }
        source = support::createVlcSource("Music", {paths.first()});
        trackSwitch.watchBound(source);
    }
    ~Rig() {
        // Heard no more before the source can go.
        trackSwitch.forgetSources();
        obs_source_release(source);
    }

    // A start as the dock makes it: the source held `holding` until now.
    void start(const QString& path, const QStringList& holding) {
        trackSwitch.park({path}, holding);
        trackSwitch.requestStop(source, StopFor::Switch);
    }

    support::HostSession host;
    QStringList paths;
    obs_source_t* source = nullptr;
    TrackSwitch trackSwitch;
    QSignalSpy completed{&trackSwitch, &TrackSwitch::completed};
    QSignalSpy started{&trackSwitch, &TrackSwitch::handedTrackStarted};
    QSignalSpy ended{&trackSwitch, &TrackSwitch::boundTrackEnded};
};

QString optionsOf(obs_source_t* source) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return QStringLiteral("loop %1, shuffle %2, %3")
        .arg(int(obs_data_get_bool(settings, "loop")))
        .arg(int(obs_data_get_bool(settings, "shuffle")))
        .arg(QString::fromUtf8(obs_data_get_string(settings, "playback_behavior")));
}

// The switch has completed `completions` times, and the source holds `path` alone.
void expectHolding(const Rig& rig, int completions, const QString& path) {
    QCOMPARE(rig.completed.count(), completions);
    QCOMPARE(support::playlistOf(rig.source), QStringList{path});
}

// Raises `count` held stops, oldest first, and runs on this thread what they posted here.
void answer(int count) {
    QCOMPARE(host::releaseStopSignals(count), count);
    host::flushSignals();
    QCoreApplication::processEvents();
}

} // namespace

class TestTrackSwitch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void handsThePlaylistOnceStopped_data();
    void handsThePlaylistOnceStopped();
    void waitsForEveryStopAsked();
    void completionOvertakenByALaterStart();
    void cancelHandsNothing_data();
    void cancelHandsNothing();
    void stopAloneHandsNothing();
    void stopsOwedBeforeAReleaseStillCount_data();
    void stopsOwedBeforeAReleaseStillCount();
    void startAndEndToldForTheHandedTrack();

private:
    // A stop asked under the switch's lock, of a host that answers inside the call, would wait
    // there for itself: it fails its case here, named, long before ctest's timeout.
    support::Watchdog watchdog{std::chrono::seconds(30), "starting the suite"};
};

void TestTrackSwitch::init() {
    watchdog.arm(QByteArray("TestTrackSwitch::") + QTest::currentTestFunction() + '(' +
                 QTest::currentDataTag() + ')');
}

void TestTrackSwitch::cleanup() {
    host::holdStopSignals(false);
}

void TestTrackSwitch::handsThePlaylistOnceStopped_data() {
    QTest::addColumn<bool>("held");
    QTest::newRow("at once") << false;
    QTest::newRow("late") << true;
}

void TestTrackSwitch::handsThePlaylistOnceStopped() {
    QFETCH(bool, held);
    Rig rig;
    host::holdStopSignals(held);

    rig.start(rig.paths[1], {rig.paths[0]});
    // However soon the answer comes, the completion runs on this thread once the call is done.
    QVERIFY(rig.trackSwitch.pending());
    expectHolding(rig, 0, rig.paths[0]);
    QCOMPARE(rig.trackSwitch.playlistsHeldBefore(), QList<QList<QString>>{{rig.paths[0]}});

    host::flushSignals();
    QCoreApplication::processEvents();
    QCOMPARE(rig.completed.count(), held ? 0 : 1);
    if (held)
        answer(1);
    QCOMPARE(rig.completed.count(), 1);
    QVERIFY(!rig.trackSwitch.pending());
    QCOMPARE(support::playlistOf(rig.source), QStringList{rig.paths[1]});
    QCOMPARE(optionsOf(rig.source), QString("loop 0, shuffle 0, always_play"));
    QVERIFY(!obs_source_async_decoupled(rig.source));
}

void TestTrackSwitch::waitsForEveryStopAsked() {
    Rig rig;
    host::holdStopSignals(true);

    // A stop alone, then two starts, each overtaking what came before.
    rig.trackSwitch.requestStop(rig.source, StopFor::Stop);
    rig.start(rig.paths[1], {rig.paths[0]});
    rig.start(rig.paths[2], {rig.paths[1]});
    // The source still holds what it held before the first: the second start's playlist never
    // reached it.
    QCOMPARE(rig.trackSwitch.playlistsHeldBefore(), QList<QList<QString>>{{rig.paths[0]}});

    // Any answer but the last may have been raised before the last stop stopped the source.
    answer(2);
    expectHolding(rig, 0, rig.paths[0]);
    answer(1);
    expectHolding(rig, 1, rig.paths[2]);
}

void TestTrackSwitch::completionOvertakenByALaterStart() {
    Rig rig;

    // The first start's answer has posted its completion here; the second start comes first.
    rig.start(rig.paths[1], {rig.paths[0]});
    host::flushSignals();
    host::holdStopSignals(true);
    rig.start(rig.paths[2], {rig.paths[0]});
    QCoreApplication::processEvents();
    expectHolding(rig, 0, rig.paths[0]);

    answer(1);
    expectHolding(rig, 1, rig.paths[2]);
}

void TestTrackSwitch::cancelHandsNothing_data() {
    QTest::addColumn<bool>("answeredFirst"); // the answer posted before the cancel
    QTest::newRow("answered late") << false;
    QTest::newRow("completion on its way") << true;
}

void TestTrackSwitch::cancelHandsNothing() {
    QFETCH(bool, answeredFirst);
    Rig rig;
    host::holdStopSignals(!answeredFirst);

    rig.start(rig.paths[1], {rig.paths[0]});
    if (answeredFirst)
        host::flushSignals();
    QVERIFY(rig.trackSwitch.cancel());
    QVERIFY(!rig.trackSwitch.pending());
    QVERIFY(!rig.trackSwitch.cancel());
    if (!answeredFirst)
        QCOMPARE(host::releaseStopSignals(), 1);
    host::flushSignals();
    QCoreApplication::processEvents();

    expectHolding(rig, 0, rig.paths[0]);
    // What the cancelled switch may have left on the source.
    QCOMPARE(rig.trackSwitch.playlistsHeldBefore(), QList<QList<QString>>{{rig.paths[0]}});
}

void TestTrackSwitch::stopAloneHandsNothing() {
    Rig rig;

    // As the dock's stop button: whatever was under way called off, then the source stopped.
    rig.start(rig.paths[1], {rig.paths[0]});
    rig.trackSwitch.cancel();
    rig.trackSwitch.requestStop(rig.source, StopFor::Stop);
    host::flushSignals();
    QCoreApplication::processEvents();

    QCOMPARE(rig.completed.count(), 0);
    QVERIFY(!rig.trackSwitch.pending());
    QCOMPARE(support::playlistOf(rig.source), QStringList{rig.paths[0]});
    QCOMPARE(optionsOf(rig.source), QString("loop 1, shuffle 0, stop_restart"));
}

void TestTrackSwitch::stopsOwedBeforeAReleaseStillCount_data() {
    QTest::addColumn<bool>("otherBetween"); // another source bound between the release and return
    QTest::newRow("bound again at once") << false;
    QTest::newRow("another source between") << true;
}

void TestTrackSwitch::stopsOwedBeforeAReleaseStillCount() {
    QFETCH(bool, otherBetween);
    Rig rig;
    host::holdStopSignals(true);

    rig.start(rig.paths[1], {rig.paths[0]});
    rig.trackSwitch.cancel();
    rig.trackSwitch.releaseBound();
    OBSSourceAutoRelease other = support::createVlcSource("Other", {rig.paths[2]});
    if (otherBetween) {
        rig.trackSwitch.watchBound(other);
        rig.trackSwitch.releaseBound();
    }
    rig.trackSwitch.watchBound(rig.source);
    rig.start(rig.paths[2], {rig.paths[0]});

    // The answer to the stop before the release is no answer to this start's.
    answer(1);
    expectHolding(rig, 0, rig.paths[0]);
    answer(1);
    expectHolding(rig, 1, rig.paths[2]);
}

void TestTrackSwitch::startAndEndToldForTheHandedTrack() {
    Rig rig;

    // The source's own track, started before any switch handed it one, is not the dock's.
    QVERIFY(support::playsItsOwnPlaylist(rig.source));
    host::flushSignals();
    QCoreApplication::processEvents();
    QCOMPARE(rig.started.count(), 0);

    rig.start(rig.paths[1], {rig.paths[0]});
    QTRY_COMPARE(rig.completed.count(), 1);
    QTRY_COMPARE(rig.started.count(), 1);
    host::advanceMedia(60'000);
    QTRY_COMPARE(rig.ended.count(), 1);

    // A track started after a cancel, or once a later switch has opened, is none that the switch
    // handed.
    rig.trackSwitch.cancel();
    QVERIFY(support::playsItsOwnPlaylist(rig.source));
    host::flushSignals();
    QCoreApplication::processEvents();
    QCOMPARE(rig.started.count(), 1);
    host::holdStopSignals(true);
    rig.start(rig.paths[2], {rig.paths[1]});
    host::flushSignals(); // the stop carried out, its signal held
    QVERIFY(support::playsItsOwnPlaylist(rig.source));
    host::flushSignals();
    QCoreApplication::processEvents();
    QCOMPARE(rig.started.count(), 1);

    // A source let go is heard no more.
    rig.trackSwitch.releaseBound();
    host::advanceMedia(60'000);
    host::flushSignals();
    QCoreApplication::processEvents();
    QCOMPARE(rig.ended.count(), 1);
}

QTEST_MAIN(TestTrackSwitch)
#include "test_track_switch.moc"
