// The dock's keys, the folder tooltip of the size column, the clock's click and files dropped
// onto the list from outside.
#include <dock_session.hpp>

#include <QtTest>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMimeData>
#include <QScreen>
#include <QToolTip>

#include <vector>

using Bindings = std::vector<obs_key_combination_t>;
// The data tables carry Bindings through QVariant, which needs the type declared as a metatype.
// The macro specializes a Qt template, so it stands outside the unnamed namespace below.
Q_DECLARE_METATYPE(Bindings)

namespace {

using support::recordOf;

// The dock in the host's window, shown and active, so that focus and shortcuts work as for the
// user.
class KeysDock : public support::DockSession {
public:
    // False when the window cannot be shown or does not become active in time. Tests that press
    // keys call this rather than showWindow, since a widget in an inactive window does not report
    // the keyboard focus.
    bool showActive() {
        if (!showWindow({900, 600}))
            return false;
        host::mainWindow()->activateWindow();
        return QTest::qWaitForWindowActive(host::mainWindow());
    }

    // Sends a tooltip request to the list's viewport at pos; whether it was taken up.
    bool requestTooltip(QPoint pos) const {
        // An item view handles tooltip requests on its viewport, so pos is in viewport
        // coordinates, as visualItemRect gives them.
        QWidget* viewport = list()->viewport();
        QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &event);
        // A QEvent starts out accepted, so false means that a handler turned the request down.
        return event.isAccepted();
    }
    // A few pixels in from the row's right end: on its size column.
    QPoint onSize(int row) const {
        // The row must exist and be laid out, so the window is shown first. With a right edge at
        // 599 the point lies at x = 591, halfway down the row.
        const QRect rect = list()->visualItemRect(list()->item(row));
        return {rect.right() - 8, rect.center().y()};
    }
};

// Gives the widget the keyboard focus; false when it does not get it.
bool focus(QWidget* widget) {
    // The focus may arrive only after further events, so the wait keeps processing them instead of
    // checking at once. The window has to be active already; see showActive.
    widget->setFocus();
    return QTest::qWaitFor([widget] { return widget->hasFocus(); });
}

// The whole tooltip text expected for a folder. The argument goes in as it is, so the caller
// escapes what HTML would read as markup; the style keeps a long path on one line.
QString tooltipBody(const QString& escaped) {
    return QStringLiteral("<p style='white-space:pre'>") + escaped + QStringLiteral("</p>");
}

} // namespace

// Qt Test runs the private slots, and a slot ending in _data fills the table for the test of the
// same name. Each test builds its own KeysDock, so queue, settings and focus start afresh;
// tooltips and a drag in progress belong to the application and can outlast a test.
class TestKeys : public QObject {
    Q_OBJECT

private slots:
    void escapeClearsSearch_data();
    void escapeClearsSearch();
    void deleteAndUndoBelongToTheList();
    void findSelectsSearch();
    void sizeColumnShowsFolder_data();
    void sizeColumnShowsFolder();
    void longFolderShortenedInTheMiddle();
    void noTooltipElsewhere_data();
    void noTooltipElsewhere();
    void clockClick_data();
    void clockClick();
    void drops_data();
    void drops();
};

void TestKeys::escapeClearsSearch_data() {
    QTest::addColumn<bool>("inList"); // else in the search field
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Bindings>("hostKeys"); // the host's hotkey bindings, in their order
    QTest::addColumn<bool>("cleared");

    // Escape gives way to the host only when a binding matches both key and modifiers: escape
    // blocks the clearing, while ctrlEscape and space leave it working.
    const obs_key_combination_t escape{0, OBS_KEY_ESCAPE};
    const obs_key_combination_t ctrlEscape{INTERACT_CONTROL_KEY, OBS_KEY_ESCAPE};
    const obs_key_combination_t space{0, OBS_KEY_SPACE};
    QTest::newRow("in the search field") << false << Qt::KeyboardModifiers() << Bindings{} << true;
    QTest::newRow("in the list") << true << Qt::KeyboardModifiers() << Bindings{} << true;
    QTest::newRow("Shift+Escape") << false << Qt::KeyboardModifiers(Qt::ShiftModifier) << Bindings{}
                                  << false;
    QTest::newRow("host hotkey on Escape")
        << false << Qt::KeyboardModifiers() << Bindings{escape} << false;
    QTest::newRow("host hotkey on Ctrl+Escape")
        << false << Qt::KeyboardModifiers() << Bindings{ctrlEscape} << true;
    QTest::newRow("host hotkey on Space")
        << false << Qt::KeyboardModifiers() << Bindings{space} << true;
    // The matching binding stands last of three, so a look at the first one alone would not pass.
    QTest::newRow("host hotkey on Escape after others")
        << false << Qt::KeyboardModifiers() << Bindings{ctrlEscape, space, escape} << false;
}

// Escape is pressed with a filter set, then text, hidden rows and focus are checked together.
// Clearing must undo the filter as well as empty the field, and hand the focus to the list.
void TestKeys::escapeClearsSearch() {
    QFETCH(bool, inList);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Bindings, hostKeys);
    QFETCH(bool, cleared);

    KeysDock dock;
    QVERIFY(dock.bind({"/velvane-test/a.mp3", "/velvane-test/b.mp3", "/velvane-test/c.mp3"}));
    QVERIFY(dock.showActive());
    // No callback is given: the bindings alone matter here. They are loaded after the dock is up,
    // so it cannot rely on what was bound when it started.
    const obs_hotkey_id hotkey = obs_hotkey_register_frontend("hotkey", "Hotkey", nullptr, nullptr);
    obs_hotkey_load_bindings(hotkey, hostKeys.data(), hostKeys.size());
    // The filter keeps one of the three rows, so two are hidden while it stands and none once it
    // is cleared.
    dock.search()->setText(QStringLiteral("#2"));
    QWidget* focused = inList ? static_cast<QWidget*>(dock.list()) : dock.search();
    QVERIFY(focus(focused));

    QTest::keyClick(focused, Qt::Key_Escape, modifiers);

    QCOMPARE(dock.search()->text(), cleared ? QString() : QStringLiteral("#2"));
    int hidden = 0;
    for (int row = 0; row < dock.list()->count(); ++row)
        hidden += dock.list()->isRowHidden(row);
    QCOMPARE(hidden, cleared ? 0 : 2);
    // After clearing, the focus belongs to the list, wherever Escape was pressed; otherwise it
    // stays where it was. The cast gives both branches a common pointer type.
    QTRY_VERIFY((cleared ? static_cast<QWidget*>(dock.list()) : focused)->hasFocus());
}

// One deletion is made in the list and its undo kept pending while the same keys are pressed in
// the selector and the search field. The final undo in the list shows that the pending one was not
// used up on the way.
void TestKeys::deleteAndUndoBelongToTheList() {
    KeysDock dock;
    QVERIFY(dock.bind(
        {"/velvane-test/track-a.mp3", "/velvane-test/track-b.mp3", "/velvane-test/track-c.mp3"}));
    QVERIFY(dock.showActive());
    const QStringList all = dock.rowPaths();
    const QStringList removed{all[0], all[2]};
    // Row 1 is the middle one, so deleting it leaves the first and the third.
    dock.list()->setCurrentRow(1);
    QVERIFY(focus(dock.list()));
    QTest::keyClick(dock.list(), Qt::Key_Delete);
    QCOMPARE(dock.rowPaths(), removed);

    // Elsewhere in the dock the keys leave the queue alone, though a row is selected and the
    // undo is due; in the search field they edit the text.
    QVERIFY(!dock.selectedRows().isEmpty());
    QVERIFY(focus(dock.selector()));
    QTest::keyClick(dock.selector(), Qt::Key_Delete);
    QTest::keySequence(dock.selector(), QKeySequence::Undo);
    QCOMPARE(dock.rowPaths(), removed);
    QLineEdit* search = dock.search();
    QVERIFY(focus(search));
    QTest::keyClicks(search, QStringLiteral("track"));
    // Home puts the cursor before the first letter, so Delete has a character to take: "track"
    // becomes "rack", and the field's own undo brings the letter back.
    QTest::keyClick(search, Qt::Key_Home);
    QTest::keyClick(search, Qt::Key_Delete);
    QCOMPARE(search->text(), QStringLiteral("rack"));
    QTest::keySequence(search, QKeySequence::Undo);
    QCOMPARE(search->text(), QStringLiteral("track"));
    QCOMPARE(dock.rowPaths(), removed);

    QVERIFY(focus(dock.list()));
    QTest::keySequence(dock.list(), QKeySequence::Undo);
    QCOMPARE(dock.rowPaths(), all);
}

void TestKeys::findSelectsSearch() {
    KeysDock dock;
    QVERIFY(dock.bind({"/velvane-test/a.mp3"}));
    QVERIFY(dock.showActive());
    QLineEdit* search = dock.search();
    search->setText(QStringLiteral("a.mp3"));
    QVERIFY(focus(dock.list()));

    QTest::keySequence(dock.list(), QKeySequence::Find);
    QTRY_VERIFY(search->hasFocus());
    QCOMPARE(search->selectedText(), QStringLiteral("a.mp3"));

    // Pressed again in the search field, which keeps the focus it has.
    search->deselect();
    // The focus does not change this time, so selecting on gaining focus would not be enough: the
    // shortcut itself has to select the text again.
    QTest::keySequence(search, QKeySequence::Find);
    QCOMPARE(search->selectedText(), QStringLiteral("a.mp3"));
}

void TestKeys::sizeColumnShowsFolder_data() {
    QTest::addColumn<QString>("folder"); // below the session's folder; empty for a stream
    QTest::addColumn<bool>("asUrl");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("shown"); // after the session's folder, for a local file

    // The folder's name holds characters that HTML would read as markup, so this row and the next
    // fail if the tooltip shows the path unescaped.
    QTest::newRow("file") << "Tom & Jerry <live>" << false << ""
                          << "/Tom &amp; Jerry &lt;live&gt;";
    QTest::newRow("file URL") << "Tom & Jerry <live>" << true << ""
                              << "/Tom &amp; Jerry &lt;live&gt;";
    // Both characters come out as plain spaces, which keeps the tooltip on one line.
    QTest::newRow("line break and no-break space")
        << QStringLiteral("one\ntwo\u00A0three") << false << ""
        << "/one two three";
    // A stream has no folder on disk; its address is shown up to the last slash of the path,
    // without file name, query or fragment.
    QTest::newRow("stream") << "" << false << "https://radio.example/live/stream.mp3?key=1#now"
                            << "https://radio.example/live/";
}

void TestKeys::sizeColumnShowsFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, asUrl);
    QFETCH(QString, stream);
    QFETCH(QString, shown);

    KeysDock dock;
    QString entry = stream;
    QString expected = shown;
    // An empty stream marks a local file, made below the session's own folder. That folder differs
    // from run to run, so its part of the expected text is converted and escaped here, while the
    // table's part is escaped already.
    if (entry.isEmpty()) {
        const QString file = dock.scratchFile(folder + QStringLiteral("/song.mp3"));
        QVERIFY(!file.isEmpty());
        entry = asUrl ? QUrl::fromLocalFile(file).toString() : file;
        expected = QDir::toNativeSeparators(dock.scratchPath({})).toHtmlEscaped() + shown;
    }
    QVERIFY(dock.bind({entry}));
    QVERIFY(dock.showWindow({900, 600}));

    QVERIFY(dock.requestTooltip(dock.onSize(0)));
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), tooltipBody(expected));
}

void TestKeys::longFolderShortenedInTheMiddle() {
    KeysDock dock;
    QString name;
    // Six nested folders of 200 letters each give 1206 characters with their slashes, while each
    // single name stays short enough for common file systems.
    for (const char letter : {'a', 'b', 'c', 'd', 'e', 'f'})
        name += QString(200, QLatin1Char(letter)) + QLatin1Char('/');
    const QString file = dock.scratchFile(name + QStringLiteral("song.mp3"));
    QVERIFY(!file.isEmpty());
    const QString folder = QFileInfo(file).absolutePath();
    QVERIFY(dock.bind({file}));
    QVERIFY(dock.showWindow({900, 600}));

    QVERIFY(dock.requestTooltip(dock.onSize(0)));
    // One line as wide as the screen allows, less 48 pixels: the middle gives way, so that both
    // where the folder lies and the folder's own name stay.
    const int room = dock.list()->screen()->availableGeometry().width() - 48;
    // Measured with the tooltip's own font, since the place of the cut depends on the width of the
    // letters. On a screen with 1920 usable pixels the room is 1872.
    const QString shown = QFontMetrics(QToolTip::font())
                              .elidedText(QDir::toNativeSeparators(folder), Qt::ElideMiddle, room);
    // Makes sure that the path was cut at all: on a screen wide enough for the whole of it, the
    // comparison below would pass without testing the shortening.
    QVERIFY(shown.contains(QChar(0x2026)));
    QCOMPARE(QToolTip::text(), tooltipBody(shown));
}

void TestKeys::noTooltipElsewhere_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("on the name") << "name";
    QTest::newRow("on the row number") << "number";
    QTest::newRow("below the last row") << "below";
}

void TestKeys::noTooltipElsewhere() {
    QFETCH(QString, where);

    KeysDock dock;
    QVERIFY(dock.bind({dock.scratchFile(QStringLiteral("music/song.mp3"), 10)}));
    QVERIFY(dock.showWindow({900, 600}));
    // A tooltip has to be showing first, or the check that it disappears would prove nothing.
    QVERIFY(dock.requestTooltip(dock.onSize(0)));
    QVERIFY(QToolTip::isVisible());

    const QRect row = dock.list()->visualItemRect(dock.list()->item(0));
    // The centre serves the "name" case. "below" keeps the x position of the size column and moves
    // 20 pixels under the row, so it differs in height alone.
    QPoint at = row.center();
    if (where == QLatin1String("number"))
        at.setX(row.left() + 6);
    else if (where == QLatin1String("below"))
        at = QPoint(row.right() - 8, row.bottom() + 20);
    // Turned down, and the earlier tooltip goes.
    QVERIFY(!dock.requestTooltip(at));
    // Qt may hide a tooltip with a short delay, so this waits.
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestKeys::clockClick_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("releasedOutside");
    QTest::addColumn<bool>("toggled");

    QTest::newRow("left click") << Qt::LeftButton << false << true;
    // As with a button, letting go outside cancels the click.
    QTest::newRow("released outside") << Qt::LeftButton << true << false;
    QTest::newRow("right click") << Qt::RightButton << false << false;
}

void TestKeys::clockClick() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, releasedOutside);
    QFETCH(bool, toggled);

    KeysDock dock;
    QVERIFY(dock.load());
    QVERIFY(dock.showWindow({900, 600}));
    auto* clock = dock.find<QLabel>(QStringLiteral("playbackTime"));
    // The leading character marks the remaining time. The clock must start without it, so that
    // finding it later can only come from the click.
    QVERIFY(!clock->text().startsWith(QChar(0x2212)));

    const QPoint inside = clock->rect().center();
    QTest::mousePress(clock, button, {}, inside);
    // The release goes to the clock even when its position is 5 pixels beyond the right edge, as a
    // widget holding the mouse after a press would receive it.
    QTest::mouseRelease(clock, button, {},
                        releasedOutside ? QPoint(clock->width() + 5, inside.y()) : inside);

    QCOMPARE(clock->text().startsWith(QChar(0x2212)), toggled);
    // Read while the dock is still running, so the click itself must have saved the choice. A
    // missing file or key counts as false, which suits the rows that do not toggle.
    QFile settings(dock.scratchPath(QStringLiteral("config/obs-velvane/settings.json")));
    const bool remembered = settings.open(QIODevice::ReadOnly) &&
                            QJsonDocument::fromJson(settings.readAll())["remainingTime"].toBool();
    QCOMPARE(remembered, toggled);
}

void TestKeys::drops_data() {
    // Each dragged entry: a name below the session's folder ("name/" a folder, "?name" a file that
    // does not exist), or a URL that is no local file.
    QTest::addColumn<QStringList>("dragged");
    QTest::addColumn<int>("offered");   // Qt::DropActions
    QTest::addColumn<QString>("state"); // "bound", "unbound" or "suspended"
    QTest::addColumn<bool>("entered");  // the drag is accepted while it moves over the list
    QTest::addColumn<QStringList>("added");

    const int all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // The folder between the files is left out, and the files keep the order in which they were
    // dragged.
    QTest::newRow("files and a folder")
        << QStringList{"one.mp3", "sub/", "two.mp3", "three.mp3"} << all << "bound" << true
        << QStringList{"one.mp3", "two.mp3", "three.mp3"};
    // The drag is accepted, yet the drop adds nothing and is refused: whether an entry is a usable
    // file counts only at the drop.
    QTest::newRow("a folder and a missing file")
        << QStringList{"sub/", "?gone.mp3"} << all << "bound" << true << QStringList{};
    QTest::newRow("remote addresses only")
        << QStringList{"https://radio.example/a.mp3", "ftp://radio.example/b.mp3"} << all << "bound"
        << false << QStringList{};
    QTest::newRow("a remote address among files")
        << QStringList{"https://radio.example/a.mp3", "one.mp3"} << all << "bound" << true
        << QStringList{"one.mp3"};
    QTest::newRow("copy only") << QStringList{"one.mp3"} << int(Qt::CopyAction) << "bound" << true
                               << QStringList{"one.mp3"};
    // The dock takes files as a copy, so a drag that does not offer one is refused while it still
    // moves.
    QTest::newRow("move only") << QStringList{"one.mp3"} << int(Qt::MoveAction) << "bound" << false
                               << QStringList{};
    QTest::newRow("link only") << QStringList{"one.mp3"} << int(Qt::LinkAction) << "bound" << false
                               << QStringList{};
    QTest::newRow("no source bound")
        << QStringList{"one.mp3"} << all << "unbound" << false << QStringList{};
    QTest::newRow("dock suspended")
        << QStringList{"one.mp3"} << all << "suspended" << false << QStringList{};
}

// Sends enter, move and drop to the list by hand, then compares rows and record with what they
// were before. The source stays null in the unbound case, where there is no record to compare.
void TestKeys::drops() {
    QFETCH(QStringList, dragged);
    QFETCH(int, offered);
    QFETCH(QString, state);
    QFETCH(bool, entered);
    QFETCH(QStringList, added);

    KeysDock session;
    QList<QUrl> urls;
    for (const QString& entry : dragged) {
        // Tested first, so that an address is not mistaken for a folder because of its slashes.
        if (entry.contains(QStringLiteral("://"))) {
            urls << QUrl(entry);
        } else if (entry.startsWith(QLatin1Char('?'))) {
            // The mark is cut off and the path merely composed, so nothing exists there.
            urls << QUrl::fromLocalFile(session.scratchPath(entry.mid(1)));
        } else if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(session.scratchPath(entry)));
            urls << QUrl::fromLocalFile(session.scratchPath(entry));
        } else {
            urls << QUrl::fromLocalFile(session.scratchFile(entry, 10));
        }
    }
    const QStringList queued{"/velvane-test/queued.mp3"};
    obs_source_t* source = nullptr;
    if (state == QLatin1String("unbound"))
        QVERIFY(session.activate());
    else
        QVERIFY((source = session.bind(queued)));
    if (state == QLatin1String("suspended"))
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
    // Taken after the suspension, so that a change it makes by itself is not put down to the drop.
    const QJsonObject record = source ? recordOf(source) : QJsonObject();
    const QStringList rows = session.rowPaths();

    // The events keep a pointer to this data and do not own it, so it has to outlive them.
    QMimeData data;
    data.setUrls(urls);
    const auto actions = Qt::DropActions(offered);
    QWidget* viewport = session.list()->viewport();
    const QPoint at = viewport->rect().center();
    // The drag leaves the list in any case, also when a check below fails: the toolkit would
    // otherwise hold on to this list as the target of the next test's drag.
    const auto leave = qScopeGuard([viewport] {
        QDragLeaveEvent left;
        QApplication::sendEvent(viewport, &left);
    });
    // Shift held, as a file manager proposes to move the files: the dock takes a copy all the
    // same.
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    for (QDropEvent* event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move)}) {
        event->ignore(); // as the toolkit delivers it
        QApplication::sendEvent(viewport, event);
        QCOMPARE(event->isAccepted(), entered);
        // The proposed action may be a move because of Shift, so an accepted drag must have been
        // set to copy explicitly.
        if (entered)
            QCOMPARE(event->dropAction(), Qt::CopyAction);
    }
    // Sent even when the drag was refused, so the drop handler has to turn it down on its own
    // account.
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    drop.ignore();
    QApplication::sendEvent(viewport, &drop);
    QCOMPARE(drop.isAccepted(), !added.isEmpty());

    // Nothing added means nothing touched: the rows and the source's record must equal the earlier
    // snapshot.
    if (added.isEmpty()) {
        QCOMPARE(session.rowPaths(), rows);
        if (source)
            QCOMPARE(recordOf(source), record);
        return;
    }
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // New entries follow the queued one. For the first table row that gives queued.mp3, one.mp3,
    // two.mp3, three.mp3, both in the list and in the source's record.
    QStringList expected = queued;
    for (const QString& name : added)
        expected << session.scratchPath(name);
    QCOMPARE(session.rowPaths(), expected);
    QCOMPARE(support::recordTracks(source, "value"), expected);
}

QTEST_MAIN(TestKeys)
#include "test_keys.moc"
