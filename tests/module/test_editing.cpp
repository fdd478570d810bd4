// Editing the queue from the list: removing entries with one level of undo, moving the selected
// row, adding files through the file dialog, and showing an entry's folder.
#include <dock_session.hpp>

#include <QtTest>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QUuid>

#include <functional>

namespace {

using support::recordOf;
using support::recordTracks;
using support::sizeRole;

const QString currentMarker = QStringLiteral("\u25B6\uFE0E ");

// The dock bound to a source whose entries are named by letters: "ABC" is the queue A, B, C.
class EditDock : public support::DockSession {
public:
    // Every letter a real file, each of its own size, so that a size shows which file it is.
    obs_source_t* bindLetters(const QString& letters) {
        QStringList playlist;
        for (const QChar letter : letters)
            playlist << letterFile(letter);
        return bind(playlist);
    }
    // Writes the letter's file, by default at the letter's own size; its path.
    QString letterFile(QChar letter, qint64 size = -1) const {
        return scratchFile(QString(letter) + QStringLiteral(".mp3"),
                           size >= 0 ? size : (letter.unicode() - 'A' + 1) * 100);
    }

    QString letters() const { return lettersOf(rowPaths()); }
    QString selectedLetters() const {
        QStringList paths;
        for (const int row : selectedRows())
            paths << rowPaths().at(row);
        return lettersOf(paths);
    }
    QListWidgetItem* item(QChar letter) const {
        const int row = letters().indexOf(letter);
        return row < 0 ? nullptr : list()->item(row);
    }

    // Selects the rows of these letters; the last one becomes the current row.
    void select(const QString& selected) const {
        list()->clearSelection();
        for (const QChar letter : selected)
            item(letter)->setSelected(true);
        if (!selected.isEmpty())
            list()->setCurrentItem(item(selected.back()), QItemSelectionModel::NoUpdate);
    }

    // Double-clicks the row, as the user starts a track, and waits until the source plays it.
    bool play(QChar letter, obs_source_t* source) const {
        if (!showWindow({900, 600}))
            return false;
        const QString path = item(letter)->data(support::pathRole).toString();
        doubleClickRow(list()->row(item(letter)));
        host::flushSignals();
        return waitStarted(source, path);
    }

private:
    static QString lettersOf(const QStringList& paths) {
        QString letters;
        for (const QString& path : paths)
            letters += QFileInfo(path).completeBaseName();
        return letters;
    }
};

// What the add button's file dialog showed, and what it handed back.
struct DialogVisit {
    bool opened = false;
    QString title;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QStringList chosen;
};

// Clicks the add button and answers the dialog it opens: chooses files, typed into the dialog's
// file name field as the user types them, or cancels when there are none. meanwhile runs while
// the dialog is open.
DialogVisit addThroughDialog(const support::DockSession& dock, const QStringList& files,
                             const std::function<void()>& meanwhile = {}) {
    DialogVisit visit;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        visit.opened = true;
        visit.title = dialog->windowTitle();
        visit.filters = dialog->nameFilters();
        visit.mode = dialog->fileMode();
        QObject::connect(dialog, &QFileDialog::filesSelected,
                         [&visit](const QStringList& chosen) { visit.chosen = chosen; });
        if (meanwhile)
            meanwhile();
        if (files.isEmpty()) {
            dialog->reject();
            return;
        }
        QStringList quoted;
        for (const QString& file : files)
            quoted << QLatin1Char('"') + file + QLatin1Char('"');
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(quoted.join(' '));
        QMetaObject::invokeMethod(dialog, "accept"); // its Open button
    });
    poll.start();
    // The dialog is modal: the click returns once it is answered.
    dock.find<QToolButton>(QStringLiteral("addFiles"))->click();
    return visit;
}

bool isFreshId(const QString& id) {
    return QUuid::fromString(id).toString(QUuid::WithoutBraces) == id;
}

// Stands in for the desktop while it lives: records the folders it is asked to open.
class FolderOpener : public QObject {
    Q_OBJECT

public:
    FolderOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FolderOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestEditing : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

private slots:
    void initTestCase();
    void removeAndUndo_data();
    void removeAndUndo();
    void moveSelectedRow_data();
    void moveSelectedRow();
    void movesNeedOneVisibleRow_data();
    void movesNeedOneVisibleRow();
    void addingAppendsChosenFiles();
    void dialogAppendsNothing_data();
    void dialogAppendsNothing();
    void commandsNeedLiveSource_data();
    void commandsNeedLiveSource();
    void revealFallsBackToTheFolder_data();
    void revealFallsBackToTheFolder();
};

void TestEditing::initTestCase() {
    // No session bus, and so no file manager to show a file: revealing falls back to the folder
    // whatever desktop the test runs on.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

void TestEditing::removeAndUndo_data() {
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QString>("played");  // started before anything is removed
    QTest::addColumn<QString>("earlier"); // removed first, for good
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("afterRemoval");
    QTest::addColumn<QString>("selectedAfterRemoval");
    QTest::addColumn<bool>("stops");
    QTest::addColumn<QString>("added"); // between the removal and the undo
    QTest::addColumn<QString>("afterUndo");
    QTest::addColumn<QString>("selectedAfterUndo");

    const auto row = [](const char* name, const char* queue, const char* played,
                        const char* earlier, const char* filter, const char* selected,
                        const char* afterRemoval, const char* selectedAfterRemoval, bool stops,
                        const char* added, const char* afterUndo, const char* selectedAfterUndo) {
        QTest::newRow(name) << QString(queue) << QString(played) << QString(earlier)
                            << QString(filter) << QString(selected) << QString(afterRemoval)
                            << QString(selectedAfterRemoval) << stops << QString(added)
                            << QString(afterUndo) << QString(selectedAfterUndo);
    };
    row("two apart", "ABCDE", "", "", "", "BD", "ACE", "C", false, "", "ABCDE", "B");
    row("the last entry", "ABC", "", "", "", "C", "AB", "B", false, "", "ABC", "C");
    row("every entry", "ABC", "", "", "", "ABC", "", "", true, "", "ABC", "A");
    row("the current entry", "ABC", "B", "", "", "B", "AC", "C", true, "", "ABC", "B");
    row("beside the current entry", "ABC", "B", "", "", "A", "BC", "B", false, "", "ABC", "A");
    row("after an earlier removal", "ABCD", "", "B", "", "D", "AC", "C", false, "", "ACD", "D");
    row("then an addition", "ABCD", "", "", "", "B", "ACD", "C", false, "X", "ABCDX", "B");
    // Every row selected, as Ctrl+A selects them, but only B shows.
    row("rows hidden by the filter stay", "ABCDE", "", "", "#2", "ABCDE", "ACDE", "C", false, "",
        "ABCDE", "B");
}

void TestEditing::removeAndUndo() {
    QFETCH(QString, queue);
    QFETCH(QString, played);
    QFETCH(QString, earlier);
    QFETCH(QString, filter);
    QFETCH(QString, selected);
    QFETCH(QString, afterRemoval);
    QFETCH(QString, selectedAfterRemoval);
    QFETCH(bool, stops);
    QFETCH(QString, added);
    QFETCH(QString, afterUndo);
    QFETCH(QString, selectedAfterUndo);

    EditDock dock;
    obs_source_t* source = dock.bindLetters(queue);
    QVERIFY(source);
    QAction* remove = dock.action(QStringLiteral("remove"));
    QAction* undo = dock.action(QStringLiteral("undoRemove"));
    if (!played.isEmpty())
        QVERIFY(dock.play(played[0], source));
    else
        QVERIFY(support::playsItsOwnPlaylist(source));
    if (!earlier.isEmpty()) {
        dock.select(earlier);
        remove->trigger();
    }
    QHash<QChar, QString> ids;
    QHash<QChar, qint64> sizes;
    for (const QChar letter : dock.letters()) {
        ids.insert(letter, dock.item(letter)->data(support::idRole).toString());
        sizes.insert(letter, dock.item(letter)->data(sizeRole).toLongLong());
    }
    const QStringList playlist = support::playlistOf(source);
    const QString current = recordOf(source).value("current").toString();

    dock.search()->setText(filter);
    dock.select(selected);
    QVERIFY(remove->isEnabled());
    remove->trigger();

    QCOMPARE(dock.letters(), afterRemoval);
    QCOMPARE(dock.selectedLetters(), selectedAfterRemoval);
    QCOMPARE(recordTracks(source, "id"), dock.rowIds());
    host::flushSignals();
    if (stops) {
        // Whatever the source played is out of the queue: it is left with nothing to play.
        QCOMPARE(support::playlistOf(source), QStringList());
        QCOMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_STOPPED);
        QCOMPARE(recordOf(source).value("current").toString(), QString());
        for (int row = 0; row < dock.list()->count(); ++row)
            QVERIFY(!dock.list()->item(row)->text().startsWith(currentMarker));
    } else {
        QCOMPARE(support::playlistOf(source), playlist);
        QCOMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
        QCOMPARE(recordOf(source).value("current").toString(), current);
    }

    if (!added.isEmpty())
        QVERIFY(addThroughDialog(dock, {dock.letterFile(added[0])}).opened);
    // The files change on disk meanwhile: the entries that come back keep the sizes they had.
    for (const QChar letter : selected)
        QVERIFY(!dock.letterFile(letter, 1).isEmpty());
    const QStringList playlistBeforeUndo = support::playlistOf(source);
    const QString currentBeforeUndo = recordOf(source).value("current").toString();
    const obs_media_state stateBeforeUndo = obs_source_media_get_state(source);
    QVERIFY(undo->isEnabled());
    undo->trigger();

    QCOMPARE(dock.letters(), afterUndo);
    QCOMPARE(dock.selectedLetters(), selectedAfterUndo);
    QCOMPARE(recordTracks(source, "id"), dock.rowIds());
    for (const QChar letter : afterUndo) {
        if (!ids.contains(letter))
            continue; // added after the removal
        QCOMPARE(dock.item(letter)->data(support::idRole).toString(), ids.value(letter));
        QCOMPARE(dock.item(letter)->data(sizeRole).toLongLong(), sizes.value(letter));
    }
    // An undo gives the entries back to the queue only: nothing starts again.
    host::flushSignals();
    QCOMPARE(support::playlistOf(source), playlistBeforeUndo);
    QCOMPARE(recordOf(source).value("current").toString(), currentBeforeUndo);
    QCOMPARE(obs_source_media_get_state(source), stateBeforeUndo);
    QVERIFY(!undo->isEnabled());
}

void TestEditing::moveSelectedRow_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("order");

    QTest::newRow("top from row 5") << "moveTop" << 5 << "FABCDEGH";
    QTest::newRow("bottom from row 5") << "moveBottom" << 5 << "ABCDEGHF";
    QTest::newRow("up from row 5") << "moveUp" << 5 << "ABCDFEGH";
    QTest::newRow("down from row 5") << "moveDown" << 5 << "ABCDEGFH";
    QTest::newRow("down from the first row") << "moveDown" << 0 << "BACDEFGH";
    QTest::newRow("up from the last row") << "moveUp" << 7 << "ABCDEFHG";
}

void TestEditing::moveSelectedRow() {
    QFETCH(QString, action);
    QFETCH(int, row);
    QFETCH(QString, order);

    EditDock dock;
    obs_source_t* source = dock.bindLetters(QStringLiteral("ABCDEFGH"));
    QVERIFY(source);
    const QStringList ids = dock.rowIds();
    const QChar moved = dock.letters().at(row);
    dock.list()->setCurrentRow(row);

    dock.action(action)->trigger();

    QCOMPARE(dock.letters(), order);
    QCOMPARE(dock.selectedLetters(), QString(moved));
    const int now = int(order.indexOf(moved));
    QCOMPARE(dock.list()->currentRow(), now);
    // The queue follows the rows, each entry with its own id.
    QCOMPARE(recordTracks(source, "value"), dock.rowPaths());
    QStringList reordered;
    for (const QChar letter : order)
        reordered << ids.at(letter.unicode() - 'A');
    QCOMPARE(recordTracks(source, "id"), reordered);
    QCOMPARE(dock.action("moveUp")->isEnabled(), now > 0);
    QCOMPARE(dock.action("moveDown")->isEnabled(), now < 7);
}

void TestEditing::movesNeedOneVisibleRow_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("selected"); // the last one is the current row
    QTest::addColumn<bool>("up");             // moveUp and moveTop enabled
    QTest::addColumn<bool>("down");           // moveDown and moveBottom enabled

    QTest::newRow("a filter in force") << "#6" << QList<int>{5} << false << false;
    QTest::newRow("two rows selected") << "" << QList<int>{4, 5} << false << false;
    QTest::newRow("the first row") << "" << QList<int>{0} << false << true;
    QTest::newRow("the last row") << "" << QList<int>{7} << true << false;
}

void TestEditing::movesNeedOneVisibleRow() {
    QFETCH(QString, filter);
    QFETCH(QList<int>, selected);
    QFETCH(bool, up);
    QFETCH(bool, down);

    EditDock dock;
    obs_source_t* source = dock.bindLetters(QStringLiteral("ABCDEFGH"));
    QVERIFY(source);
    dock.search()->setText(filter);
    dock.list()->clearSelection();
    for (const int row : selected)
        dock.list()->item(row)->setSelected(true);
    dock.list()->setCurrentRow(selected.last(), QItemSelectionModel::NoUpdate);
    const QJsonObject record = recordOf(source);

    const QList<QPair<QString, bool>> moves{
        {"moveUp", up}, {"moveTop", up}, {"moveDown", down}, {"moveBottom", down}};
    for (const auto& [name, enabled] : moves) {
        QAction* move = dock.action(name);
        QCOMPARE(move->isEnabled(), enabled);
        if (!enabled)
            move->trigger();
    }
    QCOMPARE(dock.letters(), QStringLiteral("ABCDEFGH"));
    QCOMPARE(dock.selectedRows(), selected);
    QCOMPARE(recordOf(source), record);
}

void TestEditing::addingAppendsChosenFiles() {
    EditDock dock;
    // Long enough to scroll. Every entry but the first is missing, so playing one shows a message.
    const QString first = dock.scratchFile(QStringLiteral("first.mp3"), 100);
    QStringList playlist{first};
    for (int i = 1; i < 60; ++i)
        playlist << dock.scratchPath(QStringLiteral("gone %1.mp3").arg(i));
    obs_source_t* source = dock.bind(playlist);
    QVERIFY(source);
    QVERIFY(dock.showWindow({900, 600}));
    QListWidget* list = dock.list();
    dock.doubleClickRow(1);
    auto* message = dock.find<QLabel>(QStringLiteral("message"));
    QVERIFY(message->isVisibleTo(dock.dock()));

    // The search shows the third row alone. Adding clears it without running the filter for the
    // clearing; run with the search still in force, the filter would leave that row current.
    dock.search()->setText(QStringLiteral("#3"));
    QSignalSpy searchChanged(dock.search(), &QLineEdit::textChanged);
    const QString fresh = dock.scratchFile(QStringLiteral("fresh.mp3"), 5000);
    // The first file is queued already: it is added again, as an entry of its own.
    const DialogVisit visit = addThroughDialog(dock, {first, fresh});

    QVERIFY(visit.opened);
    QCOMPARE(visit.title, support::localeText(QStringLiteral("AddMediaTitle")));
    QCOMPARE(visit.filters, support::localeText(QStringLiteral("MediaFileFilter")).split(";;"));
    QCOMPARE(visit.mode, QFileDialog::ExistingFiles);
    QCOMPARE(QSet<QString>(visit.chosen.cbegin(), visit.chosen.cend()),
             QSet<QString>({first, fresh}));

    QCOMPARE(dock.rowPaths(), playlist + visit.chosen);
    QCOMPARE(recordTracks(source, "value"), dock.rowPaths());
    QCOMPARE(recordTracks(source, "id"), dock.rowIds());
    const QStringList ids = dock.rowIds();
    QVERIFY(isFreshId(ids[60]) && isFreshId(ids[61]));
    QVERIFY(ids[60] != ids[0] && ids[61] != ids[0] && ids[60] != ids[61]);
    const QStringList paths = dock.rowPaths();
    QCOMPARE(list->item(int(paths.lastIndexOf(fresh)))->data(sizeRole).toLongLong(), 5000);
    QCOMPARE(list->item(int(paths.lastIndexOf(first)))->data(sizeRole).toLongLong(), 100);

    QCOMPARE(dock.search()->text(), QString());
    QCOMPARE(searchChanged.count(), 0);
    for (int row = 0; row < list->count(); ++row)
        QVERIFY(!list->isRowHidden(row));
    QCOMPARE(list->currentRow(), 61);
    QCOMPARE(dock.selectedRows(), QList<int>{61});
    QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(61))));
    QVERIFY(message->isHidden());
}

void TestEditing::dialogAppendsNothing_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("cancelled") << "";
    QTest::newRow("another source chosen meanwhile") << "choose";
    QTest::newRow("the source removed meanwhile") << "remove";
}

void TestEditing::dialogAppendsNothing() {
    QFETCH(QString, meanwhile);

    EditDock dock;
    obs_source_t* source = dock.bindLetters(QStringLiteral("AB"));
    QVERIFY(source);
    OBSSourceAutoRelease other =
        support::createVlcSource("Other", {dock.scratchPath(QStringLiteral("other.mp3"))});
    dock.refresh();
    QSignalSpy saves(dock.dock(), SIGNAL(configurationChanged()));
    QTRY_COMPARE(saves.count(), 1); // the binding's own
    const QJsonObject record = recordOf(source);
    QJsonObject otherRecord;
    QStringList rows;

    const QStringList files =
        meanwhile.isEmpty() ? QStringList() : QStringList{dock.letterFile('X')};
    const DialogVisit visit = addThroughDialog(dock, files, [&] {
        if (meanwhile == QLatin1String("choose"))
            QVERIFY(dock.choose(other));
        else if (meanwhile == QLatin1String("remove"))
            obs_source_remove(source);
        otherRecord = recordOf(other);
        rows = dock.rowPaths();
    });

    QVERIFY(visit.opened);
    QCOMPARE(visit.chosen, files);
    QCOMPARE(recordOf(source), record);
    QCOMPARE(recordOf(other), otherRecord);
    QCOMPARE(dock.rowPaths(), rows);
    if (meanwhile.isEmpty()) {
        // A save would come 500 ms after a store: waiting a little longer shows none is due.
        QVERIFY(!saves.wait(700));
    }
}

void TestEditing::commandsNeedLiveSource_data() {
    QTest::addColumn<bool>("removed"); // else the collection changes, which suspends the dock
    QTest::newRow("source removed") << true;
    QTest::newRow("dock suspended") << false;
}

void TestEditing::commandsNeedLiveSource() {
    QFETCH(bool, removed);

    EditDock dock;
    obs_source_t* source = dock.bindLetters(QStringLiteral("ABC"));
    QVERIFY(source);
    dock.select(QStringLiteral("A"));
    dock.action(QStringLiteral("remove"))->trigger();
    dock.select(QStringLiteral("C"));
    if (removed) {
        obs_source_remove(source);
        // The controls catch up at the dock's next tick; until then only the commands' own checks
        // stand between the user and a source that is gone.
        QVERIFY(dock.action(QStringLiteral("remove"))->isEnabled());
        QVERIFY(dock.action(QStringLiteral("undoRemove"))->isEnabled());
        QVERIFY(dock.find<QToolButton>(QStringLiteral("addFiles"))->isEnabled());
    } else {
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
    }
    const QStringList rows = dock.rowPaths();
    const QJsonObject record = recordOf(source);

    dock.action(QStringLiteral("remove"))->trigger();
    dock.action(QStringLiteral("undoRemove"))->trigger();
    const DialogVisit visit = addThroughDialog(dock, {dock.letterFile('X')});

    QVERIFY(!visit.opened);
    QCOMPARE(dock.rowPaths(), rows);
    QCOMPARE(recordOf(source), record);
}

void TestEditing::revealFallsBackToTheFolder_data() {
    QTest::addColumn<QString>("entry");  // $DIR is the session's own folder
    QTest::addColumn<int>("rows");       // selected, from the first
    QTest::addColumn<QString>("opened"); // the folder the desktop is asked to open
    QTest::addColumn<QString>("error");  // the folder the message names

    QTest::newRow("a file") << "$DIR/music/a b.mp3" << 1 << "$DIR/music"
                            << "";
    QTest::newRow("a missing file in a folder") << "$DIR/music/gone.mp3" << 1 << "$DIR/music"
                                                << "";
    QTest::newRow("file and folder missing") << "$DIR/gone/gone.mp3" << 1 << ""
                                             << "$DIR/gone";
    QTest::newRow("a stream") << "http://radio.example/music/live.mp3" << 1 << ""
                              << "";
    QTest::newRow("two rows selected") << "$DIR/music/a b.mp3" << 2 << ""
                                       << "";
}

void TestEditing::revealFallsBackToTheFolder() {
    QFETCH(QString, entry);
    QFETCH(int, rows);
    QFETCH(QString, opened);
    QFETCH(QString, error);

    EditDock dock;
    QVERIFY(!dock.scratchFile(QStringLiteral("music/a b.mp3")).isEmpty());
    const QString dir = QFileInfo(dock.scratchPath(QStringLiteral("music"))).absolutePath();
    entry.replace(QStringLiteral("$DIR"), dir);
    opened.replace(QStringLiteral("$DIR"), dir);
    error.replace(QStringLiteral("$DIR"), dir);
    QVERIFY(dock.bind({entry, dock.letterFile('B')}));
    dock.list()->clearSelection();
    for (int row = 0; row < rows; ++row)
        dock.list()->item(row)->setSelected(true);
    dock.list()->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    FolderOpener desktop;
    host::clearLog();

    dock.action(QStringLiteral("openFolder"))->trigger();
    QCOMPARE(desktop.opened,
             opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl::fromLocalFile(opened)});
    auto* message = dock.find<QLabel>(QStringLiteral("message"));
    if (error.isEmpty()) {
        QVERIFY(message->isHidden());
        QVERIFY(host::log().filter(QStringLiteral("[OBS-Velvane]")).isEmpty());
        return;
    }
    const QString text = support::localeText(QStringLiteral("OpenFolderError")).arg(error);
    QCOMPARE(message->text(), QStringLiteral("\u26A0 ") + text);
    QCOMPARE(host::log().filter(QStringLiteral("[OBS-Velvane]")),
             QStringList{QStringLiteral("warning: [OBS-Velvane] ") + text});
}

QTEST_MAIN(TestEditing)
#include "test_editing.moc"
