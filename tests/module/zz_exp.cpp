/*
 * Logs how often a dock's list shortcuts, its row double click and its search field's Return
 * signal fire for simulated input. Spies go on before any key is sent, and the counts are printed,
 * not compared, so only the setup steps can fail the run.
 */
#include "dock_session.hpp"
#include <QtTest>
#include <QListWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QShortcut>
class Exp : public QObject { Q_OBJECT
private slots:
 void run() {
   support::DockSession dock;
   QStringList paths{dock.mediaFile("a.mp4", 1000), dock.mediaFile("b.mp4", 1000)};
   OBSSourceAutoRelease source = support::createVlcSource("M", paths);
   QVERIFY(dock.activate()); QVERIFY(dock.showWindow({1100,700}));
   host::mainWindow()->activateWindow();
   // Keyboard focus and shortcuts work only in the active window.
   QVERIFY(QTest::qWaitForWindowActive(host::mainWindow()));
   QVERIFY(dock.refreshAndChoose(source));
   QList<QSignalSpy*> spies;
   for (QShortcut* s : dock.list()->findChildren<QShortcut*>()) { qInfo() << s->key(); spies << new QSignalSpy(s, &QShortcut::activated); }
   QSignalSpy dbl(dock.list(), &QListWidget::itemDoubleClicked);
   QSignalSpy ret(dock.find<QLineEdit>("search"), &QLineEdit::returnPressed);
   dock.list()->setCurrentRow(1);
   dock.list()->setFocus();
   qInfo() << "focus" << QApplication::focusWidget();
   QTest::keyClick(dock.list(), Qt::Key_Return);
   // Qt tells the keypad's Enter from Return, so a shortcut for one ignores the other.
   QTest::keyClick(dock.list(), Qt::Key_Enter);
   for (auto* s : spies) qInfo() << "count" << s->count();
   dock.find<QLineEdit>("search")->setFocus();
   QTest::keyClick(dock.find<QLineEdit>("search"), Qt::Key_Return);
   // Spies are not cleared, so only a rise over the earlier count comes from the search field.
   for (auto* s : spies) qInfo() << "count after search" << s->count();
   qInfo() << "ret" << ret.count();
   dock.doubleClickRow(0);
   qInfo() << "dbl" << dbl.count();
 }
};
QTEST_MAIN(Exp)
#include "exp.moc"
