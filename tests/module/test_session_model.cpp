// What long sessions of a streamer's and the host's steps found in the dock, each as its
// smallest case.
#include "dock_session.hpp"

#include <QtTest>
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QToolButton>

namespace {

const QString currentMarker = QStringLiteral("\u25B6\uFE0E ");

} // namespace

class TestSessionModel : public QObject {
    Q_OBJECT

private slots:
    void cancelledStartMarksNoRow();
    void goneSourceIsLetGoWithEmptyQueue();
};

// A start that the host had not answered when the user stopped never reached the source, so no
// track is current afterwards; the row the start marked as playing must say so too.
void TestSessionModel::cancelledStartMarksNoRow() {
    support::DockSession dock;
    obs_source_t* source = dock.bind({dock.mediaFile("a.mp4", 0), dock.mediaFile("b.mp4", 0)});
    QVERIFY(source);
    QVERIFY(dock.showWindow({900, 600}));
    {
        support::HeldStopSignals held;
        dock.doubleClickRow(1);
        QVERIFY(dock.list()->item(1)->text().startsWith(currentMarker));
        dock.find<QToolButton>(QStringLiteral("stop"))->click();
    }
    host::flushSignals();
    QCoreApplication::processEvents();

    QCOMPARE(support::recordOf(source).value("current").toString(), QString());
    QCOMPARE(support::playlistOf(source), QStringList());
    for (int row = 0; row < dock.list()->count(); ++row)
        QVERIFY2(!dock.list()->item(row)->text().startsWith(currentMarker),
                 qPrintable(dock.list()->item(row)->text()));
}

// The host removes the bound source after its last track was removed: the refresh lets it go
// all the same, and none of its controls stays enabled to act on a source that is gone.
void TestSessionModel::goneSourceIsLetGoWithEmptyQueue() {
    support::DockSession dock;
    obs_source_t* source = dock.bind({dock.scratchFile("a.mp3", 10)});
    QVERIFY(source);
    dock.list()->setCurrentRow(0);
    dock.action(QStringLiteral("remove"))->trigger();
    QCOMPARE(dock.list()->count(), 0);
    QVERIFY(dock.action(QStringLiteral("undoRemove"))->isEnabled());

    obs_source_remove(source);
    dock.refresh();
    QVERIFY(!dock.action(QStringLiteral("undoRemove"))->isEnabled());
    QVERIFY(!dock.action(QStringLiteral("restorePlaylist"))->isEnabled());
    QVERIFY(!dock.find<QToolButton>(QStringLiteral("stop"))->isEnabled());
    QVERIFY(!dock.find<QComboBox>(QStringLiteral("endMode"))->isEnabled());
}

QTEST_MAIN(TestSessionModel)
#include "test_session_model.moc"
