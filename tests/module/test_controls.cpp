// Which controls the dock offers in each situation, and the face of the play/pause button.
#include "dock_session.hpp"

#include <QtTest>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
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
};

void TestControls::enabledStates_data() {
    QTest::addColumn<QString>("enabled");

    // Unless the situation says otherwise the first entry plays and its row is the chosen one.
    QTest::newRow("nothing bound") << "00000 0000 0000 000";
    QTest::newRow("a filter hiding the selection") << "11111 0010 0000 111";
    QTest::newRow("a filter of spaces only") << "11111 1011 1111 111";
    QTest::newRow("a filter showing the selection") << "11111 1011 0000 111";
    QTest::newRow("two selected rows") << "11111 1010 0000 111";
    QTest::newRow("a switch pending") << "01111 1011 1111 110";
    QTest::newRow("no duration") << "11111 1011 1111 110";
    QTest::newRow("a stream entry") << "11111 1010 1010 111";
    QTest::newRow("a removed source") << "00000 0000 0000 000";
}

void TestControls::enabledStates() {
    QFETCH(QString, enabled);
    const QString situation = QString::fromLatin1(QTest::currentDataTag());

    Dock dock;
    std::optional<support::HeldStopSignals> held;
    QVERIFY(situation == "nothing bound" ? dock.open() : dock.openPlaying());
    QListWidget* list = dock.list();

    if (situation == "a filter hiding the selection") {
        dock.search()->setText("b.mp4");
        // What a selection made before the filter leaves: chosen, selected and now hidden.
        list->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
    } else if (situation.contains("filter")) {
        list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        dock.search()->setText(situation.contains("spaces") ? "   " : "b.mp4");
        QCOMPARE(list->currentRow(), 1);
    } else if (situation == "two selected rows") {
        list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
        list->setCurrentRow(2, QItemSelectionModel::Select);
    } else if (situation == "a switch pending") {
        held.emplace();
        dock.doubleClickRow(1);
    } else if (situation == "no duration") {
        dock.doubleClickRow(2);
        QVERIFY(dock.waitStarted(dock.source, dock.paths[2]));
        QVERIFY(dock.waitForClock("StatusPlaying", "0:00", "\u2014:\u2014"));
    } else if (situation == "a stream entry") {
        list->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
    } else if (situation == "a removed source") {
        obs_source_remove(dock.source);
        list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    }

    QCOMPARE(dock.enabledFlags(), enabled);
    QVERIFY(dock.selector()->isEnabled());
    QVERIFY(dock.find<QToolButton>("refresh")->isEnabled());
}

void TestControls::playPauseFace_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iconClass");

    QTest::newRow("nothing bound") << "Play" << playClass;
    QTest::newRow("a row chosen, nothing played") << "PlaySelected" << playClass;
    QTest::newRow("playing, its row chosen") << "Pause" << pauseClass;
    QTest::newRow("playing, another row chosen") << "PlaySelected" << playClass;
    QTest::newRow("playing, the filter hiding every row") << "Pause" << pauseClass;
    QTest::newRow("paused") << "Resume" << playClass;
    QTest::newRow("stopped") << "Play" << playClass;
}

void TestControls::playPauseFace() {
    QFETCH(QString, key);
    QFETCH(QString, iconClass);
    const QString situation = QString::fromLatin1(QTest::currentDataTag());

    Dock dock;
    if (situation == "nothing bound") {
        QVERIFY(dock.open());
    } else if (situation == "a row chosen, nothing played") {
        OBSSourceAutoRelease source =
            support::createVlcSource("Music", {dock.mediaFile("a.mp4", 60000)});
        QVERIFY(dock.open() && dock.refreshAndChoose(source));
        QCOMPARE(dock.list()->currentRow(), 0);
    } else {
        QVERIFY(dock.openPlaying());
    }

    // The media state reaches the face on the next tick after the host has carried it out.
    if (situation == "playing, another row chosen")
        dock.list()->setCurrentRow(1);
    else if (situation == "playing, the filter hiding every row")
        dock.search()->setText("nothing here");
    else if (situation == "paused")
        dock.playPause()->click();
    else if (situation == "stopped")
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

QTEST_MAIN(TestControls)
#include "test_controls.moc"
