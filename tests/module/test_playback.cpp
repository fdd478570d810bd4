// Starting tracks and what the source makes of it: the switch that the host completes with its
// "media_stopped" signal and the races around it, the transport buttons, the end of a track, the
// clock, seeking, and handing the source back its playlist after playing.
#include "dock_session.hpp"
#include "watchdog.hpp"
#include "dock/timing.hpp"

#include <QtTest>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using support::localeText;
using support::playlistOf;
using support::recordOf;
using support::uuidOf;

const QString currentMarker = QStringLiteral("\u25B6\uFE0E ");
constexpr qint64 trackMs = 10000;
const QString trackText = QStringLiteral("0:10");
// What the clock reads at the end: the host reports it a second short of the length.
const QString endText = QStringLiteral("0:09");

QStringList values(const QJsonValue& array) {
    QStringList paths;
    for (const QJsonValue& entry : array.toArray())
        paths << entry.toObject().value("value").toString();
    return paths;
}

QStringList observedOf(obs_source_t* source) {
    return values(recordOf(source).value("observed"));
}

// The source's own playback options, as one text for a readable comparison.
QString optionsOf(obs_source_t* source) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return QStringLiteral("loop %1, shuffle %2, %3")
        .arg(obs_data_get_bool(settings, "loop"))
        .arg(obs_data_get_bool(settings, "shuffle"))
        .arg(obs_data_get_string(settings, "playback_behavior"));
}

// A queue record the dock takes as it stands for a source playing these paths: track i has the
// id "id-i".
QJsonObject recordFor(const QStringList& paths, int current, bool managed) {
    QJsonArray tracks, observed;
    for (int i = 0; i < paths.size(); ++i) {
        tracks.append(QJsonObject{{"value", paths[i]}, {"id", QString("id-%1").arg(i)}});
        observed.append(QJsonObject{{"value", paths[i]}});
    }
    return {{"version", 1},
            {"tracks", tracks},
            {"observed", observed},
            {"current", current < 0 ? QString() : QString("id-%1").arg(current)},
            {"managed", managed},
            {"endMode", 0}};
}

QString currentOf(obs_source_t* source) {
    return recordOf(source).value("current").toString();
}

// What one of the source's signals found each time it was raised: the source's playlist. It runs
// in the order connected: after the dock's own callback it sees what the dock did inside the
// raise; before it, nothing that the dock's thread does once that callback has told it.
class SignalWatch {
public:
    SignalWatch(obs_source_t* source, const char* signal)
        : connection(obs_source_get_signal_handler(source), signal, &SignalWatch::raised, this) {}

    int count() const { return int(playlists().size()); }
    // The source's playlist as each raise left it, in order.
    QList<QStringList> playlists() const {
        const std::lock_guard lock(mutex);
        return seen;
    }
    bool raisedOnUiThread() const {
        const std::lock_guard lock(mutex);
        return onUiThread;
    }

private:
    static void raised(void* data, calldata_t* cd) {
        auto* self = static_cast<SignalWatch*>(data);
        const QStringList playlist =
            playlistOf(static_cast<obs_source_t*>(calldata_ptr(cd, "source")));
        const std::lock_guard lock(self->mutex);
        self->seen << playlist;
        self->onUiThread |= QThread::currentThread() == qApp->thread();
    }

    mutable std::mutex mutex;
    QList<QStringList> seen;
    bool onUiThread = false;
    OBSSignal connection; // last: let go first, while what its callback writes still stands
};

struct StopRecorder : SignalWatch {
    explicit StopRecorder(obs_source_t* source)
        : SignalWatch(source, "media_stopped") {}
};

class Dock : public support::DockSession {
public:
    using DockSession::DockSession;

    // Binds the source in the shown, active window, so that rows take clicks and the list's keys
    // reach their shortcuts.
    bool open(obs_source_t* source) {
        if (!activate() || !showWindow({1100, 700}))
            return false;
        host::mainWindow()->activateWindow();
        return QTest::qWaitForWindowActive(host::mainWindow()) && refreshAndChoose(source);
    }

    // Three files of trackMs, a.mp4 to c.mp4, in the source "Music", bound as open() binds.
    bool openThree() {
        paths = makeThree();
        source = support::createVlcSource("Music", paths);
        if (!open(source))
            return false;
        ids = rowIds();
        return true;
    }

    // openThree()'s row plays alone and the switch to it is over.
    bool playing(int row) const { return waitStarted(source, paths[row]); }

    QStringList makeThree() const {
        return {mediaFile("a.mp4", trackMs), mediaFile("b.mp4", trackMs),
                mediaFile("c.mp4", trackMs)};
    }

    QToolButton* button(const QString& name) const { return find<QToolButton>(name); }
    QLabel* clock() const { return find<QLabel>(QStringLiteral("playbackTime")); }
    QLabel* message() const { return find<QLabel>(QStringLiteral("message")); }
    QSlider* seek() const { return find<QSlider>(QStringLiteral("seek")); }
    QComboBox* endMode() const { return find<QComboBox>(QStringLiteral("endMode")); }

    // Plays the started track of trackMs to its end, with the end mode armed on the way.
    bool playToEnd() const {
        if (!waitForClock("StatusPlaying", "0:00", trackText) || !waitArmingTick() ||
            !waitForClock("StatusPlaying", "0:01", trackText))
            return false;
        host::advanceMedia(trackMs);
        return true;
    }

    QStringList paths; // as openThree() made them
    QStringList ids;
    OBSSourceAutoRelease source;
};

// Holds back every tick of the dock while it lives, its repeating timer's events swallowed, and
// counts them.
class TickHold : public QObject {
public:
    TickHold() { qApp->installEventFilter(this); }
    ~TickHold() override { qApp->removeEventFilter(this); }
    int held() const { return count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* timer =
            event->type() == QEvent::Timer ? qobject_cast<QTimer*>(watched) : nullptr;
        if (!timer || timer->isSingleShot() || timer->interval() != timing::tickMs)
            return false;
        ++count;
        return true;
    }

private:
    int count = 0;
};

// A start kept waiting for the host: the scene switches the dock asks for, what each
// "media_stopped" found, and the signals held back until released.
struct Held {
    explicit Held(const Dock& dock)
        : switches(dock.dock(), SIGNAL(sceneSwitchRequested(QString)))
        , stops(dock.source) {}
    QSignalSpy switches;
    StopRecorder stops;
    support::HeldStopSignals held;
};

} // namespace

class TestPlayback : public QObject {
    Q_OBJECT

private slots:
    void init();
    void doubleClickStartsInTwoPhases();
    void sceneSwitchByTrigger_data();
    void sceneSwitchByTrigger();
    void secondStartOvertakesFirst();
    void completionOvertakenByLaterStart();
    void cancelKeepsWhatTheFirstStartApplied();
    void switchFromATrackHandsTheNewOneOnce();
    void ticksLeaveAWaitingSwitchAlone();
    void stopWhileStartWaits_data();
    void stopWhileStartWaits();
    void lateSignalDoesNothing_data();
    void lateSignalDoesNothing();
    void endModes_data();
    void endModes();
    void shortTracksEndIntoTheNext_data();
    void shortTracksEndIntoTheNext();
    void endOfTrackWithoutATick_data();
    void endOfTrackWithoutATick();
    void endFoundOnBindingDoesNothing();
    void previousAndNext_data();
    void previousAndNext();
    void missingFileChangesNothing_data();
    void missingFileChangesNothing();
    void pauseResumeStopAndPlayAgain();
    void stopOfTheSourcesOwnPlaylistHolds();
    void clockFollowsMedia_data();
    void clockFollowsMedia();
    void seekConfirmation_data();
    void seekConfirmation();
    void restoreAfterPlaying();
    void locateCurrentClearsFilter();

private:
    // A start or stop that never returns, such as one that waits inside the host's stop for a
    // lock of the dock's that this thread holds, fails its case here and names it, long before
    // ctest's timeout. Each case takes a few seconds at most.
    support::Watchdog watchdog{std::chrono::seconds(30), "starting the suite"};
};

void TestPlayback::init() {
    watchdog.arm(QByteArray("TestPlayback::") + QTest::currentTestFunction() + '(' +
                 QTest::currentDataTag() + ')');
}

void TestPlayback::doubleClickStartsInTwoPhases() {
    Dock dock;
    QVERIFY(dock.openThree());
    Held race(dock);

    dock.doubleClickRow(1);
    // The record names the track before the source is touched, so a crash in between loses
    // nothing; the source keeps its playlist until the host says it has stopped.
    support::deliverSignals();
    const QJsonObject record = recordOf(dock.source);
    QCOMPARE(record.value("current").toString(), dock.ids[1]);
    QCOMPARE(record.value("managed").toBool(), true);
    QCOMPARE(values(record.value("observed")), QStringList{dock.paths[1]});
    QCOMPARE(playlistOf(dock.source), dock.paths);
    QCOMPARE(race.switches.count(), 0);
    QCOMPARE(dock.selectedRows(), QList<int>{1});
    QCOMPARE(dock.list()->currentRow(), 1);
    QVERIFY(dock.list()->item(1)->text().startsWith(currentMarker));

    QCOMPARE(race.held.release(), 1);
    QTRY_COMPARE(race.switches.count(), 1);
    QCOMPARE(race.switches.first().first().toString(), uuidOf(dock.source));
    // Stopped on what it held before: the completion, on the dock's thread, applies the new one.
    QCOMPARE(race.stops.playlists(), QList<QStringList>{dock.paths});
    QVERIFY(!race.stops.raisedOnUiThread());

    QCOMPARE(optionsOf(dock.source), QString("loop 0, shuffle 0, always_play"));
    QVERIFY(!obs_source_async_decoupled(dock.source));
    QVERIFY(dock.playing(1));
    QCOMPARE(race.switches.count(), 1);
}

void TestPlayback::sceneSwitchByTrigger_data() {
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("started"); // the row that plays, row 1 being the list's current row
    QTest::addColumn<bool>("sceneSwitch");

    // The list's own ways to start its row bring the source's scene; the transport does not.
    QTest::newRow("double-click") << "double-click" << 1 << true;
    QTest::newRow("Return on the list") << "Return" << 1 << true;
    QTest::newRow("Enter on the list") << "Enter" << 1 << true;
    QTest::newRow("Return in the search field") << "search Return" << 1 << true;
    QTest::newRow("play/pause") << "playPause" << 1 << false;
    QTest::newRow("previous") << "previous" << 2 << false;
    QTest::newRow("next") << "next" << 0 << false;
    QTest::newRow("end mode next") << "end next" << 1 << false;
    QTest::newRow("end mode repeat") << "end repeat" << 0 << false;
}

void TestPlayback::sceneSwitchByTrigger() {
    QFETCH(QString, trigger);
    QFETCH(int, started);
    QFETCH(bool, sceneSwitch);

    Dock dock;
    QVERIFY(dock.openThree());
    QSignalSpy switches(dock.dock(), SIGNAL(sceneSwitchRequested(QString)));

    if (trigger.startsWith("end ")) {
        dock.endMode()->setCurrentIndex(trigger == "end next" ? 1 : 2);
        dock.button("next")->click();
        QVERIFY(dock.playing(0));
        QVERIFY(dock.playToEnd());
    } else {
        dock.list()->setCurrentRow(1);
        if (trigger == "double-click") {
            dock.doubleClickRow(1);
        } else if (trigger == "Return" || trigger == "Enter") {
            dock.list()->setFocus();
            QTest::keyClick(dock.list(), trigger == "Return" ? Qt::Key_Return : Qt::Key_Enter);
        } else if (trigger == "search Return") {
            dock.search()->setFocus();
            QTest::keyClick(dock.search(), Qt::Key_Return);
        } else {
            dock.button(trigger)->click();
        }
    }
    // The completion asks for the switch as it ends the switch, so by now it has or never will.
    QVERIFY(dock.playing(started));
    QCOMPARE(switches.count(), sceneSwitch ? 1 : 0);
    if (sceneSwitch)
        QCOMPARE(switches.first().first().toString(), uuidOf(dock.source));
}

void TestPlayback::secondStartOvertakesFirst() {
    Dock dock;
    QVERIFY(dock.openThree());
    Held race(dock);

    dock.doubleClickRow(0);
    dock.doubleClickRow(1);
    // The settings wait for the second stop's signal: applied at the first, the second track
    // would be stopped by the second start's own stop request.
    QCOMPARE(host::releaseStopSignals(1), 1);
    support::deliverSignals();
    QCOMPARE(playlistOf(dock.source), dock.paths);
    QCOMPARE(race.switches.count(), 0);
    QCOMPARE(race.held.release(), 1);
    support::deliverSignals();
    // One completion, for the second.
    QCOMPARE(race.stops.playlists(), (QList<QStringList>{dock.paths, dock.paths}));
    QCOMPARE(race.switches.count(), 1);
    QVERIFY(dock.playing(1));
    QCOMPARE(currentOf(dock.source), dock.ids[1]);
    QVERIFY(!dock.list()->item(0)->text().startsWith(currentMarker));
    QVERIFY(dock.list()->item(1)->text().startsWith(currentMarker));
}

void TestPlayback::completionOvertakenByLaterStart() {
    Dock dock;
    QVERIFY(dock.openThree());
    Held race(dock);

    dock.doubleClickRow(0);
    QCOMPARE(race.held.release(), 1);
    host::flushSignals(); // the first stop is answered, its completion on the way
    support::HeldStopSignals again;
    dock.doubleClickRow(1);
    QCoreApplication::processEvents();
    // The first completion finds a newer switch under way and leaves it be.
    QCOMPARE(race.switches.count(), 0);
    QVERIFY(!dock.button("playPause")->isEnabled());

    QCOMPARE(again.release(), 1);
    QVERIFY(dock.playing(1));
    QCOMPARE(race.switches.count(), 1);
}

void TestPlayback::ticksLeaveAWaitingSwitchAlone() {
    Dock dock;
    QVERIFY(dock.openThree());
    Held race(dock);

    dock.doubleClickRow(1);
    // Past the check for an edit made outside the dock: the source still holds its playlist from
    // before, which is the switch under way, not an edit, and the queue keeps its ids.
    QTest::qWait(5 * timing::tickMs);
    QCOMPARE(dock.rowIds(), dock.ids);
    QVERIFY(dock.list()->item(1)->text().startsWith(currentMarker));

    QCOMPARE(race.held.release(), 1);
    QVERIFY(dock.playing(1));
    QCOMPARE(race.switches.count(), 1);
}

void TestPlayback::cancelKeepsWhatTheFirstStartApplied() {
    Dock dock;
    QVERIFY(dock.openThree());
    Held race(dock);

    dock.doubleClickRow(0);
    QCOMPARE(race.held.release(), 1);
    support::deliverSignals(); // the first track is in the source, its switch over
    QCOMPARE(playlistOf(dock.source), QStringList{dock.paths[0]});
    support::HeldStopSignals again;
    dock.doubleClickRow(1);
    // The refresh cancels the second start before its stop is answered: the source still plays
    // the first track, which is the dock's own playlist and no outside edit.
    dock.refresh();
    QCOMPARE(playlistOf(dock.source), QStringList{dock.paths[0]});
    QCOMPARE(dock.rowIds(), dock.ids);
    QCOMPARE(observedOf(dock.source), QStringList{dock.paths[0]});
    QVERIFY(recordOf(dock.source).value("managed").toBool());
    again.release();
    support::deliverSignals();
    QCOMPARE(dock.rowIds(), dock.ids);
}

void TestPlayback::switchFromATrackHandsTheNewOneOnce() {
    Dock dock;
    QVERIFY(dock.openThree());
    dock.doubleClickRow(0);
    QVERIFY(dock.playing(0));
    host::advanceMedia(3000);
    SignalWatch starts(dock.source, "media_started");
    StopRecorder stops(dock.source);

    // The host takes the new track at its next tick, after the completion has handed it.
    dock.doubleClickRow(1);
    QVERIFY(dock.playing(1));
    QVERIFY(dock.waitForClock("StatusPlaying", "0:00", trackText));
    QCOMPARE(starts.playlists(), QList<QStringList>{{dock.paths[1]}});
    QCOMPARE(stops.playlists(), QList<QStringList>{{dock.paths[0]}});
    QCOMPARE(currentOf(dock.source), dock.ids[1]);
    QCOMPARE(observedOf(dock.source), QStringList{dock.paths[1]});
    for (int row = 0; row < 3; ++row)
        QCOMPARE(dock.list()->item(row)->text().startsWith(currentMarker), row == 1);
}

void TestPlayback::stopWhileStartWaits_data() {
    QTest::addColumn<bool>("answered"); // the start's stop, before the stop button; its
                                        // completion still on the way

    QTest::newRow("stop not yet answered") << false;
    QTest::newRow("stop answered, completion on the way") << true;
}

void TestPlayback::stopWhileStartWaits() {
    QFETCH(bool, answered);

    Dock dock;
    QVERIFY(dock.openThree());
    Held race(dock);

    dock.doubleClickRow(0);
    if (answered) {
        QCOMPARE(host::releaseStopSignals(1), 1);
        host::flushSignals();
    }
    dock.button("stop")->click();
    // The source never got the started track, so no track counts as current.
    QVERIFY(playlistOf(dock.source).isEmpty());
    QCOMPARE(currentOf(dock.source), QString());
    QCOMPARE(observedOf(dock.source), QStringList());
    QCOMPARE(recordOf(dock.source).value("managed").toBool(), true);

    // The start's stop, unless answered already, and the stop button's.
    QCOMPARE(race.held.release(), answered ? 1 : 2);
    support::deliverSignals();
    // A late completion hands the source nothing: it would play again after the stop.
    QVERIFY(playlistOf(dock.source).isEmpty());
    QCOMPARE(race.stops.playlists(),
             (QList<QStringList>{answered ? dock.paths : QStringList(), {}}));
    QCOMPARE(race.switches.count(), 0);
    QVERIFY(obs_source_media_get_state(dock.source) != OBS_MEDIA_STATE_PLAYING);
}

void TestPlayback::lateSignalDoesNothing_data() {
    QTest::addColumn<QString>("interruption");
    // Raised before the interruption, so that only its completion is still on the way.
    QTest::addColumn<bool>("raisedFirst");
    QTest::addColumn<QStringList>("playlistAfter"); // by file name; empty: not looked at
    QTest::addColumn<bool>("currentKept");

    QTest::newRow("another source chosen")
        << "choose other" << false << QStringList{"a.mp4", "b.mp4"} << false;
    QTest::newRow("scene collection changing")
        << "suspend" << false << QStringList{"a.mp4", "b.mp4"} << false;
    // The periodic check leaves a pending switch alone, so the refresh is what reloads here.
    QTest::newRow("outside edit, then refresh") << "edit" << false << QStringList{"c.mp4"} << false;
    QTest::newRow("source removed") << "remove" << false << QStringList{"a.mp4", "b.mp4"} << true;
    QTest::newRow("module unloaded") << "unload" << false << QStringList{"a.mp4", "b.mp4"} << false;
    // The dock calls the start off as it goes, and its completion goes with it: the source keeps
    // what it held.
    QTest::newRow("module unloaded, completion queued")
        << "unload" << true << QStringList{"a.mp4", "b.mp4"} << false;
    QTest::newRow("host stopped, completion queued") << "stop" << true << QStringList() << false;
}

void TestPlayback::lateSignalDoesNothing() {
    QFETCH(QString, interruption);
    QFETCH(bool, raisedFirst);
    QFETCH(QStringList, playlistAfter);
    QFETCH(bool, currentKept);

    Dock dock;
    const QStringList paths = dock.makeThree();
    OBSSourceAutoRelease source = support::createVlcSource("Music", {paths[0], paths[1]});
    OBSSourceAutoRelease other = support::createVlcSource("Other", {paths[2]});
    QVERIFY(dock.open(source));
    const QString startedId = dock.rowIds().first();
    QSignalSpy switches(dock.dock(), SIGNAL(sceneSwitchRequested(QString)));
    std::optional<StopRecorder> stops(std::in_place, source.Get());
    support::HeldStopSignals held;

    dock.doubleClickRow(0);
    if (raisedFirst) {
        QCOMPARE(held.release(), 1);
        host::flushSignals();
    }
    if (interruption == "choose other") {
        QVERIFY(dock.choose(other));
    } else if (interruption == "suspend") {
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
    } else if (interruption == "edit") {
        OBSDataAutoRelease edited = support::playlistSettings({paths[2]});
        obs_source_update(source, edited);
        dock.refresh();
    } else if (interruption == "remove") {
        obs_source_remove(source);
    } else if (interruption == "unload") {
        host::unloadModules();
        QVERIFY(!dock.dock());
    } else {
        stops.reset();
        source = nullptr;
        other = nullptr;
        dock.stop();
    }
    if (!raisedFirst)
        QCOMPARE(held.release(), 1);
    support::deliverSignals();

    QCOMPARE(switches.count(), 0);
    if (!source)
        return; // nothing left to look at: it is enough that nothing ran into the freed dock
    QStringList expected;
    for (const QString& name : playlistAfter)
        expected << dock.scratchPath(name);
    QCOMPARE(playlistOf(source), expected);
    if (!raisedFirst)
        QCOMPARE(stops->playlists(), QList<QStringList>{expected});
    QCOMPARE(currentOf(source), currentKept ? startedId : QString());
    // Someone else's playlist wins over the queue, although it came while a start was under way.
    if (interruption == "edit")
        QTRY_COMPARE(dock.rowPaths(), expected);
}

void TestPlayback::endModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("started");
    QTest::addColumn<int>("then"); // the row that plays next; -1: playback stops

    QTest::newRow("stop") << 0 << 0 << -1;
    QTest::newRow("next") << 1 << 0 << 1;
    QTest::newRow("next after the last track stops") << 1 << 2 << -1;
    QTest::newRow("repeat") << 2 << 1 << 1;
}

void TestPlayback::endModes() {
    QFETCH(int, mode);
    QFETCH(int, started);
    QFETCH(int, then);

    Dock dock;
    QVERIFY(dock.openThree());
    dock.endMode()->setCurrentIndex(mode);
    dock.doubleClickRow(started);
    QVERIFY(dock.playing(started));
    StopRecorder stops(dock.source);

    QVERIFY(dock.playToEnd());
    if (then < 0) {
        QTRY_VERIFY(playlistOf(dock.source).isEmpty());
        QTRY_COMPARE(stops.count(), 1);
        // A stop keeps the current track, so that play starts it again.
        QCOMPARE(currentOf(dock.source), dock.ids[started]);
        QCOMPARE(observedOf(dock.source), QStringList());
        return;
    }
    // A full start each time, repeat included: a stop request, then its completion.
    QVERIFY(dock.playing(then));
    QCOMPARE(stops.count(), 1);
    QCOMPARE(obs_source_media_get_time(dock.source), 0);
    QCOMPARE(currentOf(dock.source), dock.ids[then]);
}

void TestPlayback::shortTracksEndIntoTheNext_data() {
    QTest::addColumn<bool>("wallClock"); // false: media time moves only when the test moves it
    QTest::addColumn<qint64>("lengthMs");
    QTest::addColumn<int>("mode");

    for (const bool wallClock : {false, true}) {
        for (const qint64 lengthMs : {50, 100, 1000}) {
            for (const auto& [mode, name] : {std::pair{1, "next"}, std::pair{2, "repeat"}}) {
                QTest::addRow("%s clock, %lld ms, %s", wallClock ? "wall" : "simulated",
                              qlonglong(lengthMs), name)
                    << wallClock << lengthMs << mode;
            }
        }
    }
}

// However short a track, and whether or not a tick saw it play: the source's start of the track
// the dock handed it counts, so its end moves on. The simulated clock ends each track as soon as
// the switch to it is over, before any tick can read it playing past the arming delay.
void TestPlayback::shortTracksEndIntoTheNext() {
    QFETCH(bool, wallClock);
    QFETCH(qint64, lengthMs);
    QFETCH(int, mode);

    support::ConfigFolder config;
    config.options.realTimeMedia = wallClock;
    Dock dock(config.options);
    const QStringList paths{dock.mediaFile("a.mp4", lengthMs), dock.mediaFile("b.mp4", lengthMs),
                            dock.mediaFile("c.mp4", lengthMs)};
    OBSSourceAutoRelease source = support::createVlcSource("Music", paths);
    // Connected before the dock binds the source, so that in each raise it reads the playlist
    // before the dock's callback lets the dock's thread go on: here that thread hands the next
    // track at once, and read after it the playlist could already be the next one.
    StopRecorder stops(source);
    QVERIFY(dock.open(source));
    const QStringList ids = dock.rowIds();
    dock.endMode()->setCurrentIndex(mode);
    dock.doubleClickRow(0);

    // Next: a, b and c, then the end of the queue stops. Repeat: a three times over.
    const QList<int> rows = mode == 1 ? QList<int>{0, 1, 2} : QList<int>{0, 0, 0};
    for (int played = 0; played < rows.size(); ++played) {
        // The switch's own stop comes first, raised on what the source played until then.
        QTRY_VERIFY(stops.count() > played);
        QCOMPARE(stops.playlists().at(played),
                 played == 0 ? paths : QStringList{paths[rows[played - 1]]});
        if (!wallClock) {
            QVERIFY(dock.waitStarted(source, paths[rows[played]]));
            host::advanceMedia(lengthMs);
        }
    }
    if (mode == 1) {
        QTRY_COMPARE(playlistOf(source), QStringList());
        QCOMPARE(currentOf(source), ids[2]);
    } else {
        QTRY_VERIFY(stops.count() > rows.size());
        QCOMPARE(stops.playlists().at(rows.size()), QStringList{paths[0]});
        QCOMPARE(currentOf(source), ids[0]);
    }
}

void TestPlayback::endOfTrackWithoutATick_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("then"); // the row that plays next; -1: playback stops

    QTest::newRow("stop") << 0 << -1;
    QTest::newRow("next") << 1 << 1;
    QTest::newRow("repeat") << 2 << 0;
}

// The source's "media_ended" is acted on at once: with every tick of the dock held back, the end
// of a track still stops, moves on or repeats, where waiting for the next tick would leave it
// ended for up to a tick's length.
void TestPlayback::endOfTrackWithoutATick() {
    QFETCH(int, mode);
    QFETCH(int, then);

    Dock dock;
    QVERIFY(dock.openThree());
    dock.endMode()->setCurrentIndex(mode);
    TickHold ticks;
    dock.doubleClickRow(0);
    QVERIFY(dock.playing(0));
    StopRecorder stops(dock.source);
    // One tick held back at least: the hold has caught the dock's own.
    QTRY_VERIFY(ticks.held() > 0);

    host::advanceMedia(trackMs);
    if (then < 0) {
        QTRY_VERIFY(playlistOf(dock.source).isEmpty());
        QCOMPARE(currentOf(dock.source), dock.ids[0]);
    } else {
        QTRY_COMPARE(stops.count(), 1);
        QVERIFY(dock.playing(then));
        QCOMPARE(currentOf(dock.source), dock.ids[then]);
    }
}

// An ENDED that the dock did not see coming counts for nothing: the source's track ended while
// another source was bound, and binding it again finds it ended.
void TestPlayback::endFoundOnBindingDoesNothing() {
    Dock dock;
    QVERIFY(dock.openThree());
    OBSSourceAutoRelease other = support::createVlcSource("Other", {dock.paths[2]});
    dock.endMode()->setCurrentIndex(1); // next: a wrong end step would start row 1
    dock.doubleClickRow(0);
    QVERIFY(dock.playing(0));
    QVERIFY(dock.refreshAndChoose(other));

    host::advanceMedia(trackMs);
    QTRY_COMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_ENDED);
    support::deliverSignals();
    QVERIFY(dock.choose(dock.source));
    // The tick that wrote the clock ran the end step next.
    QVERIFY(dock.waitForClock("StatusEnded", endText, trackText));
    QCOMPARE(currentOf(dock.source), dock.ids[0]);
    QCOMPARE(playlistOf(dock.source), QStringList{dock.paths[0]});
}

void TestPlayback::previousAndNext_data() {
    QTest::addColumn<int>("tracks");
    QTest::addColumn<int>("current"); // -1: none
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("started"); // -1: nothing happens
    QTest::addColumn<QString>("filter");

    QTest::newRow("next after the last is the first") << 3 << 2 << "next" << 0 << "";
    QTest::newRow("previous before the first is the last") << 3 << 0 << "previous" << 2 << "";
    QTest::newRow("next from the middle") << 3 << 1 << "next" << 2 << "";
    QTest::newRow("next without a current track") << 3 << -1 << "next" << 0 << "";
    QTest::newRow("previous without a current track") << 3 << -1 << "previous" << 2 << "";
    QTest::newRow("the filter plays no part") << 3 << 0 << "next" << 1 << "c.mp4";
    QTest::newRow("an empty queue") << 0 << -1 << "next" << -1 << "";
}

void TestPlayback::previousAndNext() {
    QFETCH(int, tracks);
    QFETCH(int, current);
    QFETCH(QString, button);
    QFETCH(int, started);
    QFETCH(QString, filter);

    Dock dock;
    const QStringList paths = dock.makeThree().mid(0, tracks);
    OBSSourceAutoRelease source = support::createVlcSource("Music", paths);
    support::setRecord(source, recordFor(paths, current, false));
    QVERIFY(dock.open(source));
    dock.search()->setText(filter);
    StopRecorder stops(source);

    dock.button(button)->click();
    if (started < 0) {
        support::deliverSignals();
        QCOMPARE(stops.count(), 0);
        QCOMPARE(currentOf(source), QString());
        return;
    }
    QVERIFY(dock.waitStarted(source, paths[started]));
    QCOMPARE(currentOf(source), QString("id-%1").arg(started));
}

void TestPlayback::missingFileChangesNothing_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("whileStartWaits");

    QTest::newRow("a missing file") << "missing" << false;
    QTest::newRow("a file URL naming a folder") << "folder" << false;
    QTest::newRow("a missing file while a start waits") << "missing" << true;
}

void TestPlayback::missingFileChangesNothing() {
    QFETCH(QString, entry);
    QFETCH(bool, whileStartWaits);

    Dock dock;
    const QString playable = dock.mediaFile("a.mp4", trackMs);
    QString bad = dock.scratchPath("gone.mp4");
    if (entry == "folder") {
        QVERIFY(QDir().mkpath(dock.scratchPath("clips")));
        bad = QUrl::fromLocalFile(dock.scratchPath("clips")).toString();
    }
    OBSSourceAutoRelease source = support::createVlcSource("Music", {playable, bad});
    QVERIFY(dock.open(source));
    dock.doubleClickRow(0);
    QVERIFY(dock.waitStarted(source, playable));
    QSignalSpy switches(dock.dock(), SIGNAL(sceneSwitchRequested(QString)));
    std::optional<support::HeldStopSignals> held;
    if (whileStartWaits) {
        held.emplace();
        dock.doubleClickRow(0);
    }
    StopRecorder stops(source);
    const QJsonObject record = recordOf(source);
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    const QByteArray settingsBefore = obs_data_get_json(settings);
    host::clearLog();

    dock.doubleClickRow(1);
    const QString text = localeText("FileMissing").arg(bad);
    QVERIFY(dock.message()->isVisibleTo(dock.dock()));
    QCOMPARE(dock.message()->text(), QStringLiteral("\u26A0 ") + text);
    QCOMPARE(host::log().filter("[OBS-Velvane]"),
             QStringList{QStringLiteral("warning: [OBS-Velvane] ") + text});
    QCOMPARE(recordOf(source), record);
    QCOMPARE(QByteArray(obs_data_get_json(settings)), settingsBefore);
    QVERIFY(dock.list()->item(0)->text().startsWith(currentMarker));
    support::deliverSignals();
    QCOMPARE(stops.count(), 0);

    if (whileStartWaits) {
        // The start that was under way goes on, scene switch and all.
        QCOMPARE(held->release(), 1);
        QVERIFY(dock.waitStarted(source, playable));
        QCOMPARE(switches.count(), 1);
    }
}

void TestPlayback::pauseResumeStopAndPlayAgain() {
    Dock dock;
    QVERIFY(dock.openThree());
    dock.doubleClickRow(0);
    QVERIFY(dock.playing(0));
    StopRecorder stops(dock.source);
    QToolButton* playPause = dock.button("playPause");

    playPause->click();
    QTRY_COMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_PAUSED);
    playPause->click();
    QTRY_COMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_PLAYING);
    support::deliverSignals();
    QCOMPARE(stops.count(), 0);

    dock.button("stop")->click();
    QCOMPARE(playlistOf(dock.source), QStringList());
    QCOMPARE(observedOf(dock.source), QStringList());
    QCOMPARE(currentOf(dock.source), dock.ids[0]);
    QVERIFY(dock.list()->item(0)->text().startsWith(currentMarker));
    QTRY_COMPARE(stops.count(), 1);
    // The host these runs stand for: one that raises the stop inside the call, or on its thread.
    QCOMPARE(stops.raisedOnUiThread(), support::mediaActionsInsideCall());

    playPause->click();
    QVERIFY(dock.playing(0));
    QCOMPARE(stops.count(), 2);
}

void TestPlayback::stopOfTheSourcesOwnPlaylistHolds() {
    Dock dock;
    QVERIFY(dock.openThree());
    QVERIFY(support::playsItsOwnPlaylist(dock.source));

    dock.button("stop")->click();
    // Its answer completes no switch: an update of the source, even one that changes nothing,
    // would have it load its playlist again and play.
    support::deliverSignals();
    host::flushSignals();
    QCOMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_STOPPED);
    QCOMPARE(playlistOf(dock.source), dock.paths);
}

void TestPlayback::clockFollowsMedia_data() {
    QTest::addColumn<qint64>("durationMs"); // -1: a stream, which reports none
    QTest::addColumn<QString>("duration");
    QTest::addColumn<int>("sliderAt");          // at 1:01
    QTest::addColumn<QStringList>("remaining"); // at 1:01 and 1:02

    const QString none = QStringLiteral("\u2014:\u2014");
    const QString minus = QStringLiteral("\u2212");
    QTest::newRow("a file of 2:05")
        << qint64(125000) << "2:05" << 488 << QStringList{minus + "1:04", minus + "1:03"};
    QTest::newRow("a stream") << qint64(-1) << none << 0 << QStringList{minus + none, minus + none};
}

void TestPlayback::clockFollowsMedia() {
    QFETCH(qint64, durationMs);
    QFETCH(QString, duration);
    QFETCH(int, sliderAt);
    QFETCH(QStringList, remaining);

    Dock dock;
    const QString entry = durationMs < 0 ? QStringLiteral("https://radio.example/live")
                                         : dock.mediaFile("song.mp3", durationMs);
    OBSSourceAutoRelease source = support::createVlcSource("Music", {entry});
    QVERIFY(dock.open(source));
    dock.doubleClickRow(0);
    QVERIFY(dock.waitStarted(source, entry));
    QLabel* clock = dock.clock();
    const QString elapsedName = localeText("ElapsedTime") + QLatin1Char(' ');

    QVERIFY(dock.waitForClock("StatusPlaying", "0:00", duration));
    QCOMPARE(clock->text(), QString("0:00"));
    host::advanceMedia(61000);
    QTRY_COMPARE(clock->accessibleDescription(),
                 support::clockDescription("StatusPlaying", "1:01", duration));
    QCOMPARE(clock->text(), QString("1:01"));
    QCOMPARE(clock->accessibleName(), elapsedName + "1:01");
    QCOMPARE(dock.seek()->value(), sliderAt);

    dock.button("playPause")->click();
    QTRY_COMPARE(clock->accessibleDescription(),
                 support::clockDescription("StatusPaused", "1:01", duration));
    dock.button("playPause")->click();
    QVERIFY(dock.waitForClock("StatusPlaying", "1:01", duration));

    QTest::mouseClick(clock, Qt::LeftButton);
    QCOMPARE(clock->text(), remaining[0]);
    QCOMPARE(clock->accessibleName(),
             localeText("RemainingTime") + QLatin1Char(' ') + remaining[0]);
    QFile settingsFile(dock.scratchPath("config/obs-velvane/settings.json"));
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QVERIFY(settingsFile.readAll().contains("\"remainingTime\":true"));
    // The description keeps to elapsed time.
    host::advanceMedia(1000);
    QTRY_COMPARE(clock->accessibleDescription(),
                 support::clockDescription("StatusPlaying", "1:02", duration));
    QCOMPARE(clock->text(), remaining[1]);

    QTest::mouseClick(clock, Qt::LeftButton);
    QCOMPARE(clock->text(), QString("1:02"));
    QCOMPARE(clock->accessibleName(), elapsedName + "1:02");
}

void TestPlayback::seekConfirmation_data() {
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<int>("value");       // where the slider is let go
    QTest::addColumn<QString>("asked");   // the clock at that value
    QTest::addColumn<qint64>("offMs");    // how far the media ends up from it
    QTest::addColumn<QString>("reached"); // the clock there
    QTest::addColumn<int>("sliderThere");
    QTest::addColumn<bool>("confirmed");

    // The tolerance is a thousandth of the duration, and never under 100 ms.
    QTest::newRow("a minute, 100 ms off")
        << qint64(60000) << "1:00" << 499 << "0:29" << qint64(100) << "0:30" << 500 << true;
    QTest::newRow("a minute, 101 ms off")
        << qint64(60000) << "1:00" << 499 << "0:29" << qint64(101) << "0:30" << 500 << false;
    QTest::newRow("two hours, 7,200 ms off")
        << qint64(7200000) << "120:00" << 500 << "60:00" << qint64(7200) << "60:07" << 501 << true;
    QTest::newRow("two hours, 7,201 ms off")
        << qint64(7200000) << "120:00" << 500 << "60:00" << qint64(7201) << "60:07" << 501 << false;
}

void TestPlayback::seekConfirmation() {
    QFETCH(qint64, durationMs);
    QFETCH(QString, duration);
    QFETCH(int, value);
    QFETCH(QString, asked);
    QFETCH(qint64, offMs);
    QFETCH(QString, reached);
    QFETCH(int, sliderThere);
    QFETCH(bool, confirmed);

    Dock dock;
    const QString song = dock.mediaFile("song.mp3", durationMs);
    OBSSourceAutoRelease source = support::createVlcSource("Music", {song});
    QVERIFY(dock.open(source));
    dock.doubleClickRow(0);
    QVERIFY(dock.waitStarted(source, song));
    QVERIFY(dock.waitForClock("StatusPlaying", "0:00", duration));
    QSlider* seek = dock.seek();
    QLabel* clock = dock.clock();
    QVERIFY(seek->isEnabled());

    // A drag, as the slider reports one; while it lasts the ticks leave slider and clock alone.
    seek->setSliderDown(true);
    seek->setSliderPosition(value);
    QCOMPARE(clock->text(), asked);
    host::advanceMedia(1000);
    QVERIFY(dock.waitForClock("StatusPlaying", "0:01", duration));
    QCOMPARE(seek->value(), value);
    QCOMPARE(clock->text(), asked);

    seek->setSliderDown(false);
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    host::flushSignals();
    const qint64 target = durationMs * value / 1000;
    QCOMPARE(obs_source_media_get_time(source), target);
    // The seek lands offMs from where it was asked, as a file's key frames may have it. No tick
    // can run before: this thread does not spin the event loop.
    obs_source_media_set_time(source, target + offMs);
    host::flushSignals();

    QVERIFY(dock.waitForClock("StatusPlaying", reached, duration));
    if (confirmed) {
        QCOMPARE(clock->text(), reached);
        QCOMPARE(seek->value(), sliderThere);
        return;
    }
    QVERIFY2(sinceRelease.elapsed() <= timing::seekWaitMs,
             "the first tick came too late to see the wait");
    QCOMPARE(clock->text(), asked);
    QCOMPARE(seek->value(), value);
    QTRY_COMPARE(clock->text(), reached);
    // Given up on the first tick past the wait; the upper bound leaves two more ticks for a busy
    // machine.
    QVERIFY(sinceRelease.elapsed() > timing::seekWaitMs);
    QVERIFY(sinceRelease.elapsed() < timing::seekWaitMs + 3 * timing::tickMs);
    QCOMPARE(seek->value(), sliderThere);
}

void TestPlayback::restoreAfterPlaying() {
    Dock dock;
    const QStringList paths = dock.makeThree();
    OBSSourceAutoRelease source = support::createVlcSource("Music", paths);
    {
        OBSDataAutoRelease own = obs_data_create();
        obs_data_set_bool(own, "shuffle", true);
        obs_data_set_string(own, "playback_behavior", "pause_unpause");
        obs_source_update(source, own);
    }
    QVERIFY(dock.open(source));
    dock.doubleClickRow(1);
    QVERIFY(dock.waitStarted(source, paths[1]));

    dock.action("restorePlaylist")->trigger();
    QCOMPARE(playlistOf(source), paths);
    QCOMPARE(optionsOf(source), QString("loop 1, shuffle 1, pause_unpause"));
    const QJsonObject record = recordOf(source);
    QCOMPARE(record.value("managed").toBool(), false);
    QCOMPARE(record.value("current").toString(), QString());
    QCOMPARE(values(record.value("observed")), paths);
    for (int row = 0; row < dock.list()->count(); ++row)
        QVERIFY(!dock.list()->item(row)->text().startsWith(currentMarker));
}

void TestPlayback::locateCurrentClearsFilter() {
    Dock dock;
    QStringList paths;
    for (int i = 0; i < 80; ++i)
        paths << dock.scratchPath(QString("track-%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
    OBSSourceAutoRelease source = support::createVlcSource("Music", paths);
    support::setRecord(source, recordFor(paths, 50, true));
    QVERIFY(dock.open(source));
    dock.doubleClickRow(0); // none of the files exists: a message to clear
    QVERIFY(dock.message()->isVisibleTo(dock.dock()));
    dock.search()->setFocus();
    dock.search()->setText("track-07");

    dock.action("locateCurrent")->trigger();
    QCOMPARE(dock.search()->text(), QString());
    QCOMPARE(dock.selectedRows(), QList<int>{50});
    QCOMPARE(dock.list()->currentRow(), 50);
    const QRect row = dock.list()->visualItemRect(dock.list()->item(50));
    QVERIFY2(qAbs(row.center().y() - dock.list()->viewport()->height() / 2) <= row.height(),
             qPrintable(QString::number(row.center().y())));
    QVERIFY(dock.list()->hasFocus());
    QVERIFY(dock.message()->isHidden());
}

QTEST_MAIN(TestPlayback)
#include "test_playback.moc"
