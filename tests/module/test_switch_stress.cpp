// The two-phase switch under random interleavings: the host's "media_stopped", raised on its own
// thread at moments a seeded generator picks, and the ends of tracks, against starts, stops,
// cancels, rebinding, suspension and the dock's destruction. Each round ends once the host is
// quiet, with the checks that must hold whatever order things came in. Beside them, step by step,
// the answers to stops asked before each way of ending a start, coming in after the next start.
//
// VELVANE_STRESS_SEED and VELVANE_STRESS_ROUNDS override the seed and the number of rounds; a
// failure names the seed, the round and what the round did, so that it can be run again.
#include "dock_session.hpp"
#include "watchdog.hpp"

#include <QtTest>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QListWidget>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QToolButton>

#include <chrono>
#include <limits>
#include <optional>

namespace {

using support::environmentNumber;
using support::jsonValues;
using support::playlistOf;
using support::recordOf;
using support::uuidOf;

constexpr quint32 defaultSeed = 20261218;
constexpr int defaultRounds = 2000;
// Media time moves only when a test moves it, so a track ends only when a round ends it.
constexpr qint64 trackMs = 3600000;
// A round that has not ended by then is stuck, not slow: even under ThreadSanitizer on a busy
// machine a round takes milliseconds. Without a bound of its own, a wait on the host's thread
// that never returns would hold CI until its own timeout, and say nothing of the seed.
constexpr std::chrono::seconds roundLimit{60};
constexpr int quietLimitMs = 10000;

// A start the dock was asked for and nothing has overtaken or cancelled since.
struct Start {
    QString id;
    QString path;
    bool doubleClick = false; // the one kind of start that brings the source's scene
    int sceneSwitches = 0;
};

// The dock in the host, two VLC sources over four files, and what the rounds have asked of it.
class Stress : public QObject {
    Q_OBJECT

public:
    explicit Stress(quint32 seed)
        : random(seed)
        , seed(seed) {}

    bool open() {
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"})
            files << session.mediaFile(QString::fromLatin1(name), trackMs);
        sources[0] = support::createVlcSource("First", files.mid(0, 3));
        sources[1] = support::createVlcSource("Second", files.mid(1, 3));
        if (!session.activate() || !session.showWindow({1100, 700}))
            return false;
        // Rows need their geometry for a double-click, not their pixels: painting the window
        // after every step would cost most of the run.
        host::mainWindow()->setUpdatesEnabled(false);
        session.refresh();
        // Repeat: an end the dock acts on starts the track that the rounds last started again.
        for (int index : {1, 0}) {
            if (!session.choose(sources[index]))
                return false;
            session.find<QComboBox>(QStringLiteral("endMode"))->setCurrentIndex(2);
        }
        return watchDock();
    }

    // One round: what the generator picks, then the checks once the host is quiet. Empty when
    // they held; otherwise what failed, with what the round did.
    QString round(int number) {
        actions.clear();
        problems.clear();
        roundNumber = number;
        watchdog.arm(context(number).toUtf8());
        host::holdStopSignals(random.bounded(2) == 0);
        if (random.bounded(100) == 0)
            reload();
        const int count = 1 + int(random.bounded(6));
        for (int i = 0; i < count && problems.isEmpty(); ++i) {
            act();
            checkQueues();
        }
        if (problems.isEmpty())
            quietAndCheck();
        if (problems.isEmpty())
            return {};
        return QStringLiteral("%1\n   %2")
            .arg(problems.join(QStringLiteral("; ")), context(number));
    }

    void finish() { host::holdStopSignals(false); }

public slots:
    void sceneSwitchRequested(const QString& uuid) {
        // Only a double-click start that nothing has overtaken asks, once, when its track is in.
        if (!start || !start->doubleClick || start->sceneSwitches > 0)
            fail(QStringLiteral("a scene switch for a start that was overtaken, cancelled or "
                                "not a double-click"));
        else if (uuid != uuidOf(bound()) || playlistOf(bound()) != QStringList{start->path})
            fail(QStringLiteral("a scene switch before the started track was in the source"));
        // The start's own stop is the last the dock asked for: while any is held, the track
        // came in on the answer to an older one, and that start's stop would end it.
        else if (const int held = host::heldStopSignals(bound()); held > 0)
            fail(QStringLiteral("a start ended while %1 of its source's stops were unanswered")
                     .arg(held));
        if (start)
            ++start->sceneSwitches;
    }

private:
    obs_source_t* bound() const { return sources[boundIndex]; }

    void fail(const QString& problem) { problems << problem; }

    void note(const QString& action) {
        actions << action;
        watchdog.describe(context(roundNumber).toUtf8());
    }

    QString context(int number) const {
        return QStringLiteral("seed %1 (VELVANE_STRESS_SEED), round %2, actions: %3")
            .arg(seed)
            .arg(number)
            .arg(actions.join(QStringLiteral(", ")));
    }

    bool watchDock() {
        QWidget* dock = session.dock();
        if (!dock || !connect(dock, SIGNAL(sceneSwitchRequested(QString)), this,
                              SLOT(sceneSwitchRequested(QString))))
            return false;
        // A row takes a double-click only once the new dock has its geometry.
        return QTest::qWaitFor([&] {
            QListWidget* list = session.list();
            return list && list->count() > 0 && list->visualItemRect(list->item(0)).isValid();
        });
    }

    void act() {
        switch (random.bounded(20)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            return doubleClick();
        case 5:
        case 6:
            return transport(random.bounded(2) ? "next" : "previous");
        case 7:
            note(QStringLiteral("stop"));
            start.reset();
            return button("stop")->click();
        case 8:
            return outsideEdit();
        case 9:
            note(QStringLiteral("refresh"));
            start.reset();
            return session.refresh();
        case 10:
            return chooseOther();
        case 11:
            return suspendAndResume();
        case 12:
        case 13:
        case 14:
            return release();
        case 15: {
            const bool hold = random.bounded(2) == 0;
            note(hold ? QStringLiteral("hold") : QStringLiteral("raise and stop holding"));
            return host::holdStopSignals(hold);
        }
        case 16:
            note(QStringLiteral("flush"));
            return host::flushSignals();
        case 17:
            return tracksEnd();
        default:
            // Lets a posted completion run, concurrently with whatever the host still raises.
            note(QStringLiteral("events"));
            return QCoreApplication::processEvents();
        }
    }

    // The source raises "media_ended" on the host's thread, against whatever this thread does
    // next: often a rebinding, which changes what the handler reads.
    void tracksEnd() {
        note(QStringLiteral("tracks end"));
        host::advanceMedia(trackMs);
        if (random.bounded(2) == 0)
            chooseOther();
    }

    void doubleClick() {
        if (session.list()->count() == 0) {
            note(QStringLiteral("no row to double-click"));
            return;
        }
        const int row = int(random.bounded(session.list()->count()));
        const QString id = session.rowIds().value(row);
        note(QStringLiteral("double-click %1").arg(row));
        session.doubleClickRow(row);
        started(true);
        if (start && start->id != id)
            fail(QStringLiteral("the double-clicked row is not the record's current track"));
    }

    void transport(const char* name) {
        note(QString::fromLatin1(name));
        button(name)->click();
        started(false);
    }

    // The record names the started track before the source is touched.
    void started(bool doubleClick) {
        const QJsonObject record = recordOf(bound());
        const QStringList observed = jsonValues(record.value("observed"), "value");
        if (observed.size() != 1) {
            fail(QStringLiteral("a start left the record observing %1 entries")
                     .arg(observed.size()));
            return;
        }
        start = Start{record.value("current").toString(), observed.first(), doubleClick, 0};
    }

    // Someone else's playlist, a non-empty pick of the files in random order; the refresh that
    // follows reloads the queue from it.
    void outsideEdit() {
        QStringList pick = files;
        for (qsizetype i = pick.size() - 1; i > 0; --i)
            pick.swapItemsAt(i, qsizetype(random.bounded(quint32(i + 1))));
        pick = pick.mid(0, 1 + qsizetype(random.bounded(quint32(pick.size()))));
        note(QStringLiteral("edit to %1 entries, refresh").arg(pick.size()));
        start.reset();
        OBSDataAutoRelease edited = support::playlistSettings(pick);
        obs_source_update(bound(), edited);
        session.refresh();
        // A start's settings applied after the edit win over it, and keep the queue; otherwise
        // the edit makes a new one.
        queueIds[boundIndex] = jsonValues(recordOf(bound()).value("tracks"), "id");
    }

    // A queue's ids are made when its source is first bound and again after an outside edit of
    // its playlist, and at no other time: a late answer that changed what a source plays would
    // pass for an edit, and the queue would be made anew.
    void checkQueues() {
        for (int index : {0, 1}) {
            const QJsonObject record = recordOf(sources[index]);
            if (record.isEmpty())
                continue;
            const QStringList ids = jsonValues(record.value("tracks"), "id");
            if (!queueIds[index])
                queueIds[index] = ids;
            else if (ids != *queueIds[index])
                fail(QStringLiteral("%1: the queue was made anew without an outside edit")
                         .arg(QString::fromUtf8(obs_source_get_name(sources[index]))));
        }
    }

    // Held signals raised, oldest first: sometimes all, sometimes only the oldest one or two, so
    // that answers to stops asked before a release come in after a later start.
    void release() {
        const int most =
            random.bounded(3) == 0 ? std::numeric_limits<int>::max() : 1 + int(random.bounded(2));
        note(QStringLiteral("release %1").arg(host::releaseStopSignals(most)));
    }

    // Another source, or the placeholder, and then often the same source again.
    void chooseOther() {
        const bool placeholder = random.bounded(3) == 0;
        const bool andBack = placeholder || random.bounded(2) == 0;
        note(QStringLiteral("%1%2").arg(placeholder ? "placeholder" : "other source",
                                        andBack ? " and back" : ""));
        start.reset();
        if (placeholder) {
            session.selector()->setCurrentIndex(0);
        } else {
            boundIndex = 1 - boundIndex;
            if (!session.choose(bound()))
                fail(QStringLiteral("the selector does not list the other source"));
        }
        if (andBack) {
            maybeRaise();
            boundIndex = placeholder ? boundIndex : 1 - boundIndex;
            if (!session.choose(bound()))
                fail(QStringLiteral("the selector does not list the source"));
        }
    }

    void suspendAndResume() {
        note(QStringLiteral("collection changing, changed"));
        start.reset();
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
        maybeRaise();
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
        if (session.selector()->currentData().toString() != uuidOf(bound()))
            fail(QStringLiteral("resumed without the chosen source"));
    }

    // The dock goes with the module, at the host's exit or without one, while the host still
    // answers stops; then a new one binds the source the settings file names.
    void reload() {
        const bool exit = random.bounded(2) == 0;
        note(exit ? QStringLiteral("exit, unload, dock destroyed") : QStringLiteral("unload"));
        start.reset();
        maybeRaise();
        if (exit) {
            host::sendEvent(OBS_FRONTEND_EVENT_EXIT);
            maybeRaise();
        }
        host::unloadModules();
        maybeRaise();
        // At the host's exit its window takes the dock down once the modules are gone.
        obs_frontend_remove_dock("OBS-Velvane");
        if (session.dock())
            fail(QStringLiteral("the dock outlived its module"));
        // The host loads a module once per run: the next dock belongs to the next run, which
        // hears nothing of the stops the last one asked for.
        note(QStringLiteral("answered %1, load").arg(host::releaseStopSignals()));
        host::flushSignals();
        if (!session.loadVelvane()) {
            fail(QStringLiteral("the module did not load again"));
            return;
        }
        host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
        if (!watchDock())
            fail(QStringLiteral("the reloaded dock is not there or lays out no rows"));
        else if (session.selector()->currentData().toString() != uuidOf(bound()))
            fail(QStringLiteral("the reloaded dock did not bind the chosen source"));
    }

    // Between the two halves of a cancel, the held signals raised or not, completions run or not.
    void maybeRaise() {
        switch (random.bounded(3)) {
        case 0:
            release();
            break;
        case 1:
            note(QStringLiteral("events"));
            QCoreApplication::processEvents();
            break;
        default:
            break;
        }
    }

    QToolButton* button(const char* name) const {
        return session.find<QToolButton>(QString::fromLatin1(name));
    }

    // Everything held is raised and everything raised has run, completions included.
    void quietAndCheck() {
        host::holdStopSignals(false);
        const QToolButton* playPause = button("playPause");
        const QDeadlineTimer deadline(quietLimitMs);
        for (;;) {
            host::flushSignals();
            QCoreApplication::processEvents();
            const bool somethingToPlay = session.list()->currentItem() ||
                                         !recordOf(bound()).value("current").toString().isEmpty();
            if (playPause->isEnabled() || !somethingToPlay)
                break;
            if (deadline.hasExpired()) {
                fail(QStringLiteral("a switch was still under way once the host was quiet"));
                return;
            }
        }
        // The completion that ended the switch handed the source its track on this thread; the
        // source opens it on the host's.
        host::flushSignals();
        checkQueues();

        for (obs_source_t* source : {sources[0].Get(), sources[1].Get()}) {
            const QJsonObject record = recordOf(source);
            if (record.isEmpty())
                continue;
            const QString name = QString::fromUtf8(obs_source_get_name(source));
            if (jsonValues(record.value("observed"), "value") != playlistOf(source))
                fail(QStringLiteral("%1: the record observes another playlist than the source "
                                    "holds (%2 against %3)")
                         .arg(name, jsonValues(record.value("observed"), "value").join(' '),
                              playlistOf(source).join(' ')));
            const QString current = record.value("current").toString();
            if (!current.isEmpty() && !jsonValues(record.value("tracks"), "id").contains(current))
                fail(QStringLiteral("%1: the current track is not in the queue").arg(name));
        }
        if (session.rowIds() != jsonValues(recordOf(bound()).value("tracks"), "id"))
            fail(QStringLiteral("the list does not show the record's queue"));

        if (!start)
            return;
        if (recordOf(bound()).value("current").toString() != start->id)
            fail(QStringLiteral("the last start's track is not current"));
        if (playlistOf(bound()) != QStringList{start->path})
            fail(QStringLiteral("the source does not hold the last start's track"));
        else if (obs_source_media_get_state(bound()) != OBS_MEDIA_STATE_PLAYING)
            fail(QStringLiteral("the source holds the last start's track but does not play it"));
        if (start->doubleClick && start->sceneSwitches != 1)
            fail(QStringLiteral("the last double-click start asked for %1 scene switches")
                     .arg(start->sceneSwitches));
        // Asked for once; what the next round starts is a new start.
        start.reset();
    }

    support::DockSession session;
    OBSSourceAutoRelease sources[2]; // released before the session stops the host
    QStringList files;
    int boundIndex = 0;
    std::optional<QStringList> queueIds[2]; // of each source's record, once it has one
    std::optional<Start> start;
    QRandomGenerator random;
    quint32 seed;
    int roundNumber = 0;
    QStringList actions;
    QStringList problems;
    support::Watchdog watchdog{roundLimit, "opening the dock"};
};

} // namespace

class TestSwitchStress : public QObject {
    Q_OBJECT

private slots:
    void staleStopsStartNothing_data();
    void staleStopsStartNothing();
    void randomInterleavings();
};

void TestSwitchStress::staleStopsStartNothing_data() {
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<int>("stopsAsked"); // by the first start, the interruption and the second

    QTest::newRow("the placeholder chosen, then the source again") << "placeholder" << 2;
    QTest::newRow("another source chosen, then this one again") << "other" << 2;
    QTest::newRow("scene collection changing, changed") << "suspend" << 2;
    QTest::newRow("refresh") << "refresh" << 2;
    QTest::newRow("stop") << "stop" << 3;
}

void TestSwitchStress::staleStopsStartNothing() {
    QFETCH(QString, interruption);
    QFETCH(int, stopsAsked);

    support::DockSession dock;
    QStringList paths;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        paths << dock.mediaFile(QString::fromLatin1(name), trackMs);
    OBSSourceAutoRelease source = support::createVlcSource("Music", paths);
    OBSSourceAutoRelease other = support::createVlcSource("Other", {paths[2]});
    QVERIFY(dock.activate() && dock.showWindow({900, 500}) && dock.choose(source));
    const auto* playPause = dock.find<QToolButton>(QStringLiteral("playPause"));
    QSignalSpy switches(dock.dock(), SIGNAL(sceneSwitchRequested(QString)));
    support::HeldStopSignals held;

    // The first start's stop is answered only after the interruption has ended that start, and
    // after the second start has asked for a stop of its own.
    dock.doubleClickRow(0);
    if (interruption == QLatin1String("placeholder")) {
        dock.selector()->setCurrentIndex(0);
        QVERIFY(dock.choose(source));
    } else if (interruption == QLatin1String("other")) {
        QVERIFY(dock.choose(other) && dock.choose(source));
    } else if (interruption == QLatin1String("suspend")) {
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
    } else if (interruption == QLatin1String("refresh")) {
        dock.refresh();
    } else {
        dock.find<QToolButton>(QStringLiteral("stop"))->click();
    }
    QCOMPARE(dock.rowPaths(), paths);
    const QStringList before = playlistOf(source);
    dock.doubleClickRow(1);
    QCOMPARE(host::heldStopSignals(source), stopsAsked);

    // Every answer but the last belongs to a stop asked before the second start's: none of them
    // lets the second track in, which that start's own stop would then end.
    for (int answered = 1; answered < stopsAsked; ++answered) {
        QCOMPARE(host::releaseStopSignals(1), 1);
        host::flushSignals();
        QCoreApplication::processEvents();
        QCOMPARE(playlistOf(source), before);
        QCOMPARE(switches.count(), 0);
        QVERIFY(!playPause->isEnabled());
    }
    QCOMPARE(held.release(), 1);
    QVERIFY(dock.waitStarted(source, paths[1]));
    QCOMPARE(switches.count(), 1);
    QCOMPARE(recordOf(source).value("current").toString(), dock.rowIds().value(1));
}

void TestSwitchStress::randomInterleavings() {
    const auto seed = quint32(environmentNumber("VELVANE_STRESS_SEED", defaultSeed));
    const int rounds = int(environmentNumber("VELVANE_STRESS_ROUNDS", defaultRounds));
    Stress stress(seed);
    QVERIFY2(stress.open(), "the dock did not bind the first source");

    QElapsedTimer clock;
    clock.start();
    for (int number = 0; number < rounds; ++number) {
        const QString problem = stress.round(number);
        if (!problem.isEmpty()) {
            stress.finish();
            QFAIL(qPrintable(problem));
        }
    }
    stress.finish();
    qInfo("%d rounds, seed %u, in %lld ms", rounds, seed, clock.elapsed());
}

QTEST_MAIN(TestSwitchStress)
#include "test_switch_stress.moc"
