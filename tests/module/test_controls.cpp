// Which controls the dock offers in each situation, and the face of the play/pause button.
#include "dock_session.hpp"

#include <QtTest>
#include <QAction>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QSlider>
#include <QToolButton>

#include <optional>

namespace {

using support::localeText;

// The controls whose enabled state follows the situation, in the order of the flag strings
// below; the spaces there only group them: transport and adding, list actions, moves, the rest.
const QStringList controlNames{"playPause",  "stop",
                               "previous",   "next",
                               "addFiles",   "remove",
                               "undoRemove", "locateCurrent",
                               "openFolder", "moveUp",
                               "moveDown",   "moveTop",
                               "moveBottom", "restorePlaylist",
                               "endMode",    "seek"};

// What a case of enabledStates does before it looks; unless it says otherwise, the first entry
// plays and its row is the chosen one.
enum class Situation {
    NothingBound,
    FilterHidingSelection,
    FilterOfSpaces,
    FilterShowingSelection,
    TwoRowsSelected,
    SwitchPending,
    NoDuration,
    StreamEntry,
    SourceRemoved,
};

// What a case of playPauseFace does before it looks.
enum class Face {
    NothingBound,
    RowChosen,
    Playing,
    OtherRowChosen,
    AllRowsFiltered,
    Paused,
    Stopped
};

// Changes made to the playing source from outside the dock, as the host's real VLC source takes
// them: every update stops it and rebuilds its list, and it starts again only with "always_play"
// or while it is shown on air.
enum class Outside {
    HandedBack,      // the dock's restore: the queue and the source's own options, off air
    HandedBackOnAir, // the same while the program scene shows the source
    OptionChanged,   // the user turns "loop" on: the playlist stays as it was
    BehaviorChanged, // the user chooses "stop_restart" while the source is off air
};

const QString noDuration = QStringLiteral("\u2014:\u2014");
const QString playClass = QStringLiteral("icon-media-play");
const QString pauseClass = QStringLiteral("icon-media-pause");

// Counts how often the play/pause button is restyled.
class PolishCounter : public QProxyStyle {
public:
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QWidget* widget) override {
        ++polished;
        QProxyStyle::polish(widget);
    }
    void unpolish(QWidget* widget) override {
        ++unpolished;
        QProxyStyle::unpolish(widget);
    }
    int polished = 0;
    int unpolished = 0;
};

class Dock : public support::DockSession {
public:
    // Four entries: two files with a duration, one without, and a stream; the first one plays.
    bool openPlaying() {
        paths = {mediaFile("a.mp4", 60000), mediaFile("b.mp4", 60000), mediaFile("c.mp4", 0),
                 QStringLiteral("https://radio.example/live")};
        source = support::createVlcSource("Music", paths);
        if (!open() || !refreshAndChoose(source))
            return false;
        doubleClickRow(0);
        return waitStarted(source, paths[0]) && waitForClock("StatusPlaying", "0:00", "1:00");
    }
    bool open() { return activate() && showWindow({1100, 700}); }

    // One flag per entry of controlNames, grouped as there.
    QString enabledFlags() const {
        QString flags;
        for (qsizetype i = 0; i < controlNames.size(); ++i) {
            if (i == 5 || i == 9 || i == 13)
                flags += QLatin1Char(' ');
            const QObject* control = dock()->findChild<QObject*>(controlNames[i]);
            const auto* widget = qobject_cast<const QWidget*>(control);
            const auto* action = qobject_cast<const QAction*>(control);
            const bool enabled = widget ? widget->isEnabled() : action && action->isEnabled();
            flags += QLatin1Char(enabled ? '1' : '0');
        }
        return flags;
    }

    QToolButton* playPause() const { return find<QToolButton>(QStringLiteral("playPause")); }
    QLabel* clock() const { return find<QLabel>(QStringLiteral("playbackTime")); }
    QSlider* seek() const { return find<QSlider>(QStringLiteral("seek")); }
    // The rows that show the current track's marker.
    QList<int> markedRows() const {
        QList<int> rows;
        for (int row = 0; row < list()->count(); ++row) {
            if (list()->item(row)->text().startsWith(support::currentMarker))
                rows << row;
        }
        return rows;
    }
    // The button's face: the locale key its accessible name comes from, and its icon class.
    QStringList face() const {
        const QString name = playPause()->accessibleName();
        QString key = name;
        for (const char* candidate : {"Play", "Pause", "Resume", "PlaySelected"}) {
            if (localeText(QLatin1String(candidate)) == name)
                key = QLatin1String(candidate);
        }
        return {key, playPause()->property("class").toString()};
    }

    QStringList paths;
    OBSSourceAutoRelease source;
};

} // namespace

class TestControls : public QObject {
    Q_OBJECT

private slots:
    void enabledStates_data();
    void enabledStates();
    void playPauseFace_data();
    void playPauseFace();
    void faceRestyledOnlyWhenItChanges();
    void endThatComesShortOfTheLength_data();
    void endThatComesShortOfTheLength();
    void updatesFromOutsideTheDock_data();
    void updatesFromOutsideTheDock();
    void offAirAndBack_data();
    void offAirAndBack();
};

void TestControls::enabledStates_data() {
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<QString>("enabled");

    QTest::newRow("nothing bound") << Situation::NothingBound << "00000 0000 0000 000";
    QTest::newRow("a filter hiding the selection")
        << Situation::FilterHidingSelection << "11111 0010 0000 111";
    QTest::newRow("a filter of spaces only") << Situation::FilterOfSpaces << "11111 1011 1111 111";
    QTest::newRow("a filter showing the selection")
        << Situation::FilterShowingSelection << "11111 1011 0000 111";
    QTest::newRow("two selected rows") << Situation::TwoRowsSelected << "11111 1010 0000 111";
    QTest::newRow("a switch pending") << Situation::SwitchPending << "01111 1011 1111 110";
    QTest::newRow("no duration") << Situation::NoDuration << "11111 1011 1111 110";
    QTest::newRow("a stream entry") << Situation::StreamEntry << "11111 1010 1010 111";
    QTest::newRow("a removed source") << Situation::SourceRemoved << "00000 0000 0000 000";
}

void TestControls::enabledStates() {
    QFETCH(Situation, situation);
    QFETCH(QString, enabled);

    Dock dock;
    std::optional<support::HeldStopSignals> held;
    QVERIFY(situation == Situation::NothingBound ? dock.open() : dock.openPlaying());
    QListWidget* list = dock.list();

    switch (situation) {
    case Situation::NothingBound:
        break;
    case Situation::FilterHidingSelection:
        dock.search()->setText("b.mp4");
        // What a selection made before the filter leaves: chosen, selected and now hidden.
        list->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
        break;
    case Situation::FilterOfSpaces:
    case Situation::FilterShowingSelection:
        list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        dock.search()->setText(situation == Situation::FilterOfSpaces ? "   " : "b.mp4");
        QCOMPARE(list->currentRow(), 1);
        break;
    case Situation::TwoRowsSelected:
        list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        list->setCurrentRow(2, QItemSelectionModel::Select);
        break;
    case Situation::SwitchPending:
        held.emplace();
        dock.doubleClickRow(1);
        break;
    case Situation::NoDuration:
        dock.doubleClickRow(2);
        QVERIFY(dock.waitStarted(dock.source, dock.paths[2]));
        QVERIFY(dock.waitForClock("StatusPlaying", "0:00", "\u2014:\u2014"));
        break;
    case Situation::StreamEntry:
        list->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
        break;
    case Situation::SourceRemoved:
        obs_source_remove(dock.source);
        list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        break;
    }

    QCOMPARE(dock.enabledFlags(), enabled);
    QVERIFY(dock.selector()->isEnabled());
    QVERIFY(dock.find<QToolButton>("refresh")->isEnabled());
}

void TestControls::playPauseFace_data() {
    QTest::addColumn<Face>("situation");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iconClass");

    QTest::newRow("nothing bound") << Face::NothingBound << "Play" << playClass;
    QTest::newRow("a row chosen, nothing played") << Face::RowChosen << "PlaySelected" << playClass;
    QTest::newRow("playing, its row chosen") << Face::Playing << "Pause" << pauseClass;
    QTest::newRow("playing, another row chosen")
        << Face::OtherRowChosen << "PlaySelected" << playClass;
    QTest::newRow("playing, the filter hiding every row")
        << Face::AllRowsFiltered << "Pause" << pauseClass;
    QTest::newRow("paused") << Face::Paused << "Resume" << playClass;
    QTest::newRow("stopped") << Face::Stopped << "Play" << playClass;
}

void TestControls::playPauseFace() {
    QFETCH(Face, situation);
    QFETCH(QString, key);
    QFETCH(QString, iconClass);

    Dock dock;
    if (situation == Face::NothingBound) {
        QVERIFY(dock.open());
    } else if (situation == Face::RowChosen) {
        OBSSourceAutoRelease source =
            support::createVlcSource("Music", {dock.mediaFile("a.mp4", 60000)});
        QVERIFY(dock.open() && dock.refreshAndChoose(source));
        QCOMPARE(dock.list()->currentRow(), 0);
    } else {
        QVERIFY(dock.openPlaying());
    }

    // The media state reaches the face on the next tick after the host has carried it out.
    if (situation == Face::OtherRowChosen)
        dock.list()->setCurrentRow(1);
    else if (situation == Face::AllRowsFiltered)
        dock.search()->setText("nothing here");
    else if (situation == Face::Paused)
        dock.playPause()->click();
    else if (situation == Face::Stopped)
        dock.find<QToolButton>("stop")->click();
    QTRY_COMPARE(dock.face(), (QStringList{key, iconClass}));
}

void TestControls::faceRestyledOnlyWhenItChanges() {
    Dock dock;
    QVERIFY(dock.openPlaying());
    QToolButton* playPause = dock.playPause();
    auto* counter = new PolishCounter;
    counter->setParent(playPause); // goes with the button, which does not own its style
    playPause->setStyle(counter);
    counter->polished = counter->unpolished = 0;
    QListWidget* list = dock.list();

    // The same face again and again: selection changes and ticks.
    list->item(1)->setSelected(true);
    list->item(1)->setSelected(false);
    host::advanceMedia(1000);
    QVERIFY(dock.waitForClock("StatusPlaying", "0:01", "1:00"));
    QCOMPARE(dock.face(), (QStringList{"Pause", pauseClass}));
    QCOMPARE(counter->polished, 0);
    QCOMPARE(counter->unpolished, 0);

    list->setCurrentRow(1);
    QCOMPARE(dock.face(), (QStringList{"PlaySelected", playClass}));
    QCOMPARE(counter->unpolished, 1);
    QCOMPARE(counter->polished, 1);
    // Another face with the same icon class.
    list->setCurrentRow(2);
    QCOMPARE(counter->polished, 1);
    list->setCurrentRow(0);
    QCOMPARE(dock.face(), (QStringList{"Pause", pauseClass}));
    QCOMPARE(counter->unpolished, 2);
    QCOMPARE(counter->polished, 2);
}

void TestControls::endThatComesShortOfTheLength_data() {
    QTest::addColumn<int>("endMode");
    QTest::addColumn<int>("playingRow"); // what plays after the end; -1: nothing

    QTest::newRow("stop") << 0 << -1;
    QTest::newRow("next") << 1 << 1;
    QTest::newRow("repeat") << 2 << 0;
}

void TestControls::endThatComesShortOfTheLength() {
    QFETCH(int, endMode);
    QFETCH(int, playingRow);

    Dock dock;
    QVERIFY(dock.openPlaying());
    dock.find<QComboBox>(QStringLiteral("endMode"))->setCurrentIndex(endMode);
    QVERIFY(dock.waitArmingTick());
    host::advanceMedia(57000);
    QVERIFY(dock.waitForClock("StatusPlaying", "0:58", "1:00"));
    // The host ends the track with its time at 0:59 of 1:00, and reads none once it has stopped.
    host::advanceMedia(1000);

    if (playingRow >= 0) {
        QVERIFY(dock.waitStarted(dock.source, dock.paths[playingRow]));
        QVERIFY(dock.waitForClock("StatusPlaying", "0:00", "1:00"));
        QCOMPARE(dock.face(), (QStringList{"Pause", pauseClass}));
    } else {
        QVERIFY(dock.waitForClock("StatusStopped", "0:00", noDuration));
        QCOMPARE(support::playlistOf(dock.source), QStringList());
        QCOMPARE(dock.face(), (QStringList{"Play", playClass}));
        QCOMPARE(dock.clock()->text(), QStringLiteral("0:00"));
        QCOMPARE(dock.seek()->value(), 0);
        QVERIFY(!dock.seek()->isEnabled());
    }
    QCOMPARE(dock.markedRows(), QList<int>{qMax(playingRow, 0)});
    QCOMPARE(support::recordTracks(dock.source, "value"), dock.paths);
}

void TestControls::updatesFromOutsideTheDock_data() {
    QTest::addColumn<Outside>("change");
    QTest::addColumn<QString>("stateKey"); // what the clock then tells, at 0:00
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QStringList>("face");
    QTest::addColumn<int>("markedRow");       // -1: none
    QTest::addColumn<int>("playsAfterClick"); // the row play/pause then starts; -1: it pauses

    QTest::newRow("handed back off air") << Outside::HandedBack << "StatusStopped" << noDuration
                                         << QStringList{"PlaySelected", playClass} << -1 << 0;
    QTest::newRow("handed back on air")
        << Outside::HandedBackOnAir << "StatusPlaying"
        << "1:00" << QStringList{"PlaySelected", playClass} << -1 << 0;
    QTest::newRow("an option changed") << Outside::OptionChanged << "StatusPlaying"
                                       << "1:00" << QStringList{"Pause", pauseClass} << 0 << -1;
    QTest::newRow("the behaviour changed off air")
        << Outside::BehaviorChanged << "StatusStopped" << noDuration
        << QStringList{"Play", playClass} << 0 << 0;
}

void TestControls::updatesFromOutsideTheDock() {
    QFETCH(Outside, change);
    QFETCH(QString, stateKey);
    QFETCH(QString, duration);
    QFETCH(QStringList, face);
    QFETCH(int, markedRow);
    QFETCH(int, playsAfterClick);

    Dock dock;
    QVERIFY(dock.openPlaying());
    host::advanceMedia(5000);
    QVERIFY(dock.waitForClock("StatusPlaying", "0:05", "1:00"));
    OBSSceneAutoRelease stage = obs_scene_create("Stage");
    OBSDataAutoRelease settings = obs_data_create();
    switch (change) {
    case Outside::HandedBackOnAir:
        obs_scene_add(stage, dock.source);
        obs_frontend_set_current_scene(obs_scene_get_source(stage));
        [[fallthrough]];
    case Outside::HandedBack:
        dock.action(QStringLiteral("restorePlaylist"))->trigger();
        break;
    case Outside::OptionChanged:
        obs_data_set_bool(settings, "loop", true);
        obs_source_update(dock.source, settings);
        break;
    case Outside::BehaviorChanged:
        obs_data_set_string(settings, "playback_behavior", "stop_restart");
        obs_source_update(dock.source, settings);
        break;
    }

    QVERIFY(dock.waitForClock(stateKey, "0:00", duration));
    QTRY_COMPARE(dock.face(), face);
    QCOMPARE(dock.markedRows(), markedRow < 0 ? QList<int>{} : QList<int>{markedRow});
    const bool handedBack = markedRow < 0;
    QCOMPARE(support::playlistOf(dock.source),
             handedBack ? dock.paths : QStringList{dock.paths[0]});
    QCOMPARE(support::recordTracks(dock.source, "value"), dock.paths);
    QCOMPARE(support::recordOf(dock.source).value("managed").toBool(), !handedBack);

    dock.playPause()->click();
    if (playsAfterClick < 0) {
        QTRY_COMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_PAUSED);
    } else {
        QVERIFY(dock.waitStarted(dock.source, dock.paths[playsAfterClick]));
        QVERIFY(dock.waitForClock("StatusPlaying", "0:00", "1:00"));
        QCOMPARE(dock.markedRows(), QList<int>{playsAfterClick});
    }
}

void TestControls::offAirAndBack_data() {
    QTest::addColumn<bool>("dockPlays"); // a track of the dock's, or the source's own playlist
    QTest::addColumn<QString>("offAirKey");
    QTest::addColumn<QString>("offAirElapsed"); // a second of media time after it went off air
    QTest::addColumn<QString>("offAirDuration");
    QTest::addColumn<QString>("backElapsed"); // a second after it came back
    QTest::addColumn<QStringList>("face");
    QTest::addColumn<int>("markedRow"); // throughout; -1: none

    // The dock plays its tracks always: the program leaves them be.
    QTest::newRow("a track of the dock's plays on")
        << true << "StatusPlaying"
        << "0:06"
        << "1:00"
        << "0:07" << QStringList{"Pause", pauseClass} << 0;
    // Before the dock has started a track the source follows its own "stop_restart".
    QTest::newRow("the source's own playlist stops, and starts over")
        << false << "StatusStopped"
        << "0:00" << noDuration << "0:01" << QStringList{"PlaySelected", playClass} << -1;
}

void TestControls::offAirAndBack() {
    QFETCH(bool, dockPlays);
    QFETCH(QString, offAirKey);
    QFETCH(QString, offAirElapsed);
    QFETCH(QString, offAirDuration);
    QFETCH(QString, backElapsed);
    QFETCH(QStringList, face);
    QFETCH(int, markedRow);

    Dock dock;
    dock.paths = {dock.mediaFile("a.mp4", 60000), dock.mediaFile("b.mp4", 60000)};
    dock.source = support::createVlcSource("Music", dock.paths);
    OBSSceneAutoRelease live = obs_scene_create("Live"); // the first scene: the program
    OBSSceneAutoRelease backstage = obs_scene_create("Backstage");
    QVERIFY(obs_scene_add(live, dock.source));
    QVERIFY(dock.open() && dock.refreshAndChoose(dock.source));
    QTRY_COMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_PLAYING);
    // "Play next" at the end of a track: a stop must not pass for one.
    dock.find<QComboBox>(QStringLiteral("endMode"))->setCurrentIndex(1);
    if (dockPlays) {
        dock.doubleClickRow(0);
        QVERIFY(dock.waitStarted(dock.source, dock.paths[0]));
        QVERIFY(dock.waitArmingTick());
    } else {
        dock.list()->setCurrentRow(0);
        host::advanceMedia(1000); // as far as the arming tick moves the dock's track
    }
    host::advanceMedia(4000);
    QVERIFY(dock.waitForClock("StatusPlaying", "0:05", "1:00"));
    const QStringList playlist = support::playlistOf(dock.source);
    const QJsonObject record = support::recordOf(dock.source);

    const auto unchanged = [&] {
        QCOMPARE(dock.face(), face);
        QCOMPARE(dock.markedRows(), markedRow < 0 ? QList<int>{} : QList<int>{markedRow});
        QCOMPARE(support::playlistOf(dock.source), playlist);
        QCOMPARE(support::recordOf(dock.source), record);
    };
    obs_frontend_set_current_scene(obs_scene_get_source(backstage));
    support::deliverSignals();
    host::advanceMedia(1000);
    QVERIFY(dock.waitForClock(offAirKey, offAirElapsed, offAirDuration));
    unchanged();
    if (QTest::currentTestFailed())
        return;

    obs_frontend_set_current_scene(obs_scene_get_source(live));
    support::deliverSignals();
    host::advanceMedia(1000);
    QVERIFY(dock.waitForClock("StatusPlaying", backElapsed, "1:00"));
    unchanged();
}

QTEST_MAIN(TestControls)
#include "test_controls.moc"
