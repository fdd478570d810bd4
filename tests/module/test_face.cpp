// The dock's face: its controls as the host's theme and the user find them, the header that
// folds onto two rows when the dock is narrow, the list's context menu, the about box, the seek
// slider's click, and the small settings file that remembers two choices.
#include <dock_session.hpp>

#include <QtTest>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QToolButton>

namespace {

using support::localeText;

// A minus sign, then a dash on each side of the colon: the clock's text in remaining-time mode
// while no duration is known. settingsFile expects it straight after loading.
const QString remainingClock = QStringLiteral("\u2212\u2014:\u2014");

// Searches the nested layouts under root too. A grid counts only if it holds the widget as a
// direct item, since indexOf does not look inside child containers; null when no grid does.
QGridLayout* gridHolding(QWidget* root, QWidget* widget) {
    for (QGridLayout* grid : root->findChildren<QGridLayout*>()) {
        if (grid->indexOf(widget) >= 0)
            return grid;
    }
    return nullptr;
}

// Row, column, row span and column span of widget in grid.
QList<int> cellOf(QGridLayout* grid, QWidget* widget) {
    // Starting from -1 keeps a widget that is not in the grid from matching a real cell.
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
    return {row, column, rowSpan, columnSpan};
}

// The layout items themselves, not the widgets. Taking a widget out of the grid and adding it
// again gives it another item, so comparing two of these lists shows whether the header was laid
// out anew.
QList<QLayoutItem*> itemsOf(QGridLayout* grid, const QList<QWidget*>& widgets) {
    QList<QLayoutItem*> items;
    for (QWidget* widget : widgets)
        items << grid->itemAt(grid->indexOf(widget));
    return items;
}

// Closes the first message box that shows up and hands back its title and text.
void answerMessageBox(QString* title, QString* body) {
    // The timer lives on the heap because it has to outlast this function: the caller arms it
    // first and only then opens the box, whose own event loop keeps the timer running.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The lambda copies the two pointers, so the strings they point to must live until the box has
    // been answered.
    QObject::connect(timer, &QTimer::timeout, [=] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            *title = box->windowTitle();
            *body = box->text();
            // Title and text are read before this, because accepting ends the modal call and the
            // box may be gone afterwards. The timer is removed with deleteLater since its own
            // signal is still being delivered.
            box->accept();
            timer->deleteLater();
            return;
        }
    });
    timer->start();
}

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name, or once if there is
// none. The tests build their own DockSession, so no dock state passes from one row to the next.
class TestFace : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void selectorsOfferTheirEntries();
    void noChildHasTooltip();
    void headerFoldsBelow600_data();
    void headerFoldsBelow600();
    void contextMenuEntries();
    void contextMenuSelection_data();
    void contextMenuSelection();
    void aboutBoxShowsVersion();
    void seekClick_data();
    void seekClick();
    void settingsFile_data();
    void settingsFile();
};

void TestFace::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QSize>("fixed"); // 0 for a free dimension
    QTest::addColumn<QString>("iconClass");
    QTest::addColumn<QString>("accessibleKey");

    // The values must be streamed in the order of the columns above. The name serves both as the
    // row's tag and as the object name that controls() looks up.
    const auto row = [](const char* name, const char* type, QSize fixed, const char* iconClass,
                        const char* accessibleKey) {
        QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(type) << fixed
                            << QString::fromLatin1(iconClass) << QString::fromLatin1(accessibleKey);
    };
    row("sourceSelector", "QComboBox", {0, 26}, "", "");
    row("search", "QLineEdit", {0, 26}, "", "");
    row("playlist", "QListWidget", {0, 0}, "", "");
    row("trackCount", "QLabel", {0, 0}, "", "");
    row("playbackTime", "QLabel", {0, 0}, "", "");
    row("message", "QLabel", {0, 0}, "", "");
    row("seek", "QSlider", {0, 0}, "", "");
    row("endMode", "QComboBox", {0, 26}, "", "EndMode");
    row("addFiles", "QToolButton", {26, 26}, "icon-plus", "AddFiles");
    row("refresh", "QToolButton", {26, 26}, "icon-refresh", "Refresh");
    row("previous", "QToolButton", {22, 22}, "icon-media-prev", "Previous");
    // Its accessible text follows the playback state.
    row("playPause", "QToolButton", {22, 22}, "icon-media-play", "");
    row("stop", "QToolButton", {22, 22}, "icon-media-stop", "Stop");
    row("next", "QToolButton", {22, 22}, "icon-media-next", "Next");
}

void TestFace::controls() {
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QFETCH(QSize, fixed);
    QFETCH(QString, iconClass);
    QFETCH(QString, accessibleKey);

    support::DockSession dock;
    QVERIFY(dock.load());
    QCOMPARE(dock.dock()->objectName(), QStringLiteral("OBS-Velvane-content"));
    auto* widget = dock.find<QWidget>(name);
    QVERIFY(widget);
    // inherits also accepts subclasses, so a control may be a specialised widget as long as it
    // derives from the listed type.
    QVERIFY2(widget->inherits(type.constData()), widget->metaObject()->className());
    // A fixed size shows as equal minimum and maximum. A 0 skips the check, so {0, 26} pins the
    // height to 26 and says nothing about the width.
    if (fixed.width() > 0) {
        QCOMPARE(widget->minimumWidth(), fixed.width());
        QCOMPARE(widget->maximumWidth(), fixed.width());
    }
    if (fixed.height() > 0) {
        QCOMPARE(widget->minimumHeight(), fixed.height());
        QCOMPARE(widget->maximumHeight(), fixed.height());
    }
    // Compared for the rows without an icon as well: an unset property reads as an empty string,
    // so those controls must not carry a class.
    QCOMPARE(widget->property("class").toString(), iconClass);
    // An empty key means that the accessible name is not checked, not that it has to be empty.
    if (!accessibleKey.isEmpty())
        QCOMPARE(widget->accessibleName(), localeText(accessibleKey));
    if (auto* button = qobject_cast<QToolButton*>(widget)) {
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QVERIFY(button->text().isEmpty());
    }
}

void TestFace::selectorsOfferTheirEntries() {
    support::DockSession dock;
    QVERIFY(dock.load());

    // With no source created, only the placeholder is there. Its empty data stands for no source,
    // and settingsFile goes back to this entry at index 0 to deselect one.
    QCOMPARE(dock.selector()->count(), 1);
    QCOMPARE(dock.selector()->itemText(0), localeText(QStringLiteral("SelectSource")));
    QCOMPARE(dock.selector()->itemData(0), QVariant(QString()));
    QCOMPARE(dock.find<QLineEdit>(QStringLiteral("search"))->placeholderText(),
             localeText(QStringLiteral("SearchPlaceholder")));

    // The end mode is stored by its item data, not by its position or text.
    auto* endMode = dock.find<QComboBox>(QStringLiteral("endMode"));
    QCOMPARE(endMode->count(), 3);
    const QStringList keys{QStringLiteral("EndStop"), QStringLiteral("EndNext"),
                           QStringLiteral("EndRepeat")};
    // The order of the keys matters: EndStop must carry 0, EndNext 1 and EndRepeat 2. Reordering
    // the entries without keeping these numbers would change what a stored value means.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(endMode->itemText(i), localeText(keys[i]));
        QCOMPARE(endMode->itemData(i), QVariant(i));
    }
}

void TestFace::noChildHasTooltip() {
    support::DockSession dock;
    QVERIFY(dock.load());
    // The search is recursive and includes hidden widgets, so the list's menu is covered too. The
    // object name in the failure message tells which widget broke the rule.
    for (QWidget* child : dock.dock()->findChildren<QWidget*>())
        QVERIFY2(child->toolTip().isEmpty(), qPrintable(child->objectName()));
}

void TestFace::headerFoldsBelow600_data() {
    // The widths are sent one after another to the same dock; narrow is the state expected after
    // the last one.
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<bool>("narrow");

    QTest::newRow("600 stays wide") << QList<int>{600} << false;
    QTest::newRow("599 folds") << QList<int>{599} << true;
    QTest::newRow("narrower still") << QList<int>{599, 360} << true;
    QTest::newRow("600 unfolds") << QList<int>{599, 600} << false;
    // Passes through both states: 1200 and 600 are wide, 599 folds, 2000 unfolds again.
    QTest::newRow("wider still") << QList<int>{1200, 600, 599, 2000} << false;
}

void TestFace::headerFoldsBelow600() {
    QFETCH(QList<int>, widths);
    QFETCH(bool, narrow);

    support::DockSession dock;
    QVERIFY(dock.load());
    auto* search = dock.find<QLineEdit>(QStringLiteral("search"));
    auto* count = dock.find<QLabel>(QStringLiteral("trackCount"));
    // The grid holds the container around the selector, not the selector itself, so the container
    // is the widget whose cell is checked.
    QWidget* sourceRow = dock.selector()->parentWidget();
    QGridLayout* grid = gridHolding(dock.dock(), search);
    QVERIFY(grid);
    const QList<QWidget*> header{sourceRow, search, count};

    // From a known face: the window system picks a floating dock's first size, which may be a
    // narrow one.
    QResizeEvent wide(QSize(1000, 200), dock.dock()->size());
    QCoreApplication::sendEvent(dock.dock(), &wide);
    // Matches the 1000 pixel event just sent, so the first width in the row is already compared
    // with a known state.
    bool wasNarrow = false;
    for (const int width : widths) {
        const QList<QLayoutItem*> before = itemsOf(grid, header);
        // The event is delivered directly and the dock keeps its real size, so the fold has to
        // follow the size in the event. sendEvent returns after the handler has run, so the grid
        // can be read at once.
        QResizeEvent event(QSize(width, 200), dock.dock()->size());
        QCoreApplication::sendEvent(dock.dock(), &event);
        const bool isNarrow = width < 600;
        // Staying on the same side of 600 must leave the layout alone. For 599 then 360, the first
        // event folds the header and the second must find the very same items.
        if (isNarrow == wasNarrow)
            QCOMPARE(itemsOf(grid, header), before);
        wasNarrow = isNarrow;
    }

    // Folded, the selector's container spans all three columns of the first row, with the search
    // over two columns and the count in the third below it. Otherwise the three share one row, a
    // column each.
    if (narrow) {
        QCOMPARE(cellOf(grid, sourceRow), (QList<int>{0, 0, 1, 3}));
        QCOMPARE(cellOf(grid, search), (QList<int>{1, 0, 1, 2}));
        QCOMPARE(cellOf(grid, count), (QList<int>{1, 2, 1, 1}));
    } else {
        QCOMPARE(cellOf(grid, sourceRow), (QList<int>{0, 0, 1, 1}));
        QCOMPARE(cellOf(grid, search), (QList<int>{0, 1, 1, 1}));
        QCOMPARE(cellOf(grid, count), (QList<int>{0, 2, 1, 1}));
    }
}

void TestFace::contextMenuEntries() {
    support::DockSession dock;
    QVERIFY(dock.load());
    auto* menu = dock.list()->findChild<QMenu*>(QStringLiteral("playlistMenu"));
    QVERIFY(menu);

    // Object name and locale key of each entry; empty for a separator.
    const QList<QPair<QString, QString>> expected{
        {"moveUp", "MoveUp"},
        {"moveDown", "MoveDown"},
        {"moveTop", "MoveTop"},
        {"moveBottom", "MoveBottom"},
        {"", ""},
        {"remove", "RemoveTrack"},
        {"undoRemove", "UndoRemove"},
        {"", ""},
        {"locateCurrent", "LocateCurrent"},
        {"openFolder", "OpenFolder"},
        {"restorePlaylist", "RestorePlaylist"},
        {"", ""},
        {"aboutPlugin", "AboutMenu"},
    };
    const QList<QAction*> actions = menu->actions();
    // Has to come before the loop, which uses the same index for both lists.
    QCOMPARE(actions.size(), expected.size());
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->isSeparator(), expected[i].first.isEmpty());
        // Separators are held to this as well: their object name must be empty.
        QCOMPARE(actions[i]->objectName(), expected[i].first);
        if (!actions[i]->isSeparator())
            QCOMPARE(actions[i]->text(), localeText(expected[i].second));
    }

    // Their keys work on the list itself, without the menu open.
    const QList<QAction*> listActions = dock.list()->actions();
    for (const auto& [name, keys] :
         {QPair<QString, QKeySequence>{"remove", QKeySequence(Qt::Key_Delete)},
          QPair<QString, QKeySequence>{"undoRemove", QKeySequence(QKeySequence::Undo)}}) {
        auto* action = menu->findChild<QAction*>(name);
        // The menu and the list must share one QAction object, because a shortcut works on a
        // widget only if the action was added to it. A missing action fails here too, before it is
        // dereferenced below.
        QVERIFY(listActions.contains(action));
        QCOMPARE(action->shortcut(), keys);
        // Limits the keys to focus in the list or its children, so Delete typed in the search
        // field edits the text instead of removing a track.
        QCOMPARE(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
}

void TestFace::contextMenuSelection_data() {
    QTest::addColumn<QList<int>>("selected"); // the last one is the current row
    QTest::addColumn<int>("clicked");         // a row; -1 below the last row; -2 off the view
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::addColumn<int>("currentAfter");

    // The current row starts at 2, the last one selected, and moves to the clicked row 1 while
    // both rows stay selected.
    QTest::newRow("into the selection") << QList<int>{1, 2} << 1 << QList<int>{1, 2} << 1;
    QTest::newRow("outside the selection") << QList<int>{0, 1} << 3 << QList<int>{3} << 3;
    // A click on the empty area drops the selection and leaves no current row.
    QTest::newRow("below the last row") << QList<int>{0, 2} << -1 << QList<int>{} << -1;
    // A position outside the viewport changes nothing, so the current row stays 3.
    QTest::newRow("off the view") << QList<int>{0, 3} << -2 << QList<int>{0, 3} << 3;
}

void TestFace::contextMenuSelection() {
    QFETCH(QList<int>, selected);
    QFETCH(int, clicked);
    QFETCH(QList<int>, selectedAfter);
    QFETCH(int, currentAfter);

    support::DockSession dock;
    QVERIFY(dock.load());
    QStringList paths;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"})
        paths << dock.scratchPath(QString::fromLatin1(name));
    OBSSourceAutoRelease source = support::createVlcSource("Clips", paths);
    QVERIFY(dock.choose(source));
    QCOMPARE(dock.list()->count(), 4);
    // The list needs to be on screen: the click positions come from its laid out rows, and the
    // menu is expected to become visible.
    QVERIFY(dock.showWindow({1100, 700}));

    dock.list()->clearSelection();
    for (const int row : selected)
        dock.list()->item(row)->setSelected(true);
    // NoUpdate moves only the current row; a plain setCurrentRow could replace the selection just
    // made.
    dock.list()->setCurrentRow(selected.last(), QItemSelectionModel::NoUpdate);

    QWidget* viewport = dock.list()->viewport();
    // Stays in use for -2 and lies outside the viewport.
    QPoint pos(-5, -5);
    if (clicked >= 0)
        pos = dock.list()->visualItemRect(dock.list()->item(clicked)).center();
    else if (clicked == -1)
        pos = QPoint(5, dock.list()->visualItemRect(dock.list()->item(3)).bottom() + 10);
    // Keeps the other rows honest: if the window were too small, their click would turn into the
    // off-view case unnoticed.
    QVERIFY(clicked == -2 || viewport->rect().contains(pos));
    // The position is relative to the viewport, which is why the event goes there and not to the
    // list.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QCoreApplication::sendEvent(viewport, &event);

    auto* menu = dock.list()->findChild<QMenu*>(QStringLiteral("playlistMenu"));
    // sendEvent has already returned here, so the menu must open without blocking. The check still
    // waits, in case it appears a little later.
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    QCOMPARE(dock.selectedRows(), selectedAfter);
    QCOMPARE(dock.list()->currentRow(), currentAfter);
}

void TestFace::aboutBoxShowsVersion() {
    support::DockSession dock;
    QVERIFY(dock.load());
    auto* about = dock.dock()->findChild<QAction*>(QStringLiteral("aboutPlugin"));
    QVERIFY(about);

    QString title, body;
    // Must be armed before the trigger, which does not return while the box is open.
    answerMessageBox(&title, &body);
    about->trigger(); // modal: returns once the box is answered

    QCOMPARE(title, localeText(QStringLiteral("AboutTitle")));
    // The locale text may spell a line break as a backslash and an n; the box must show a real
    // one. The two placeholders take the dock's name and the version, so this literal has to
    // change along with the plugin's version.
    QCOMPARE(body, localeText(QStringLiteral("AboutText"))
                       .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                       .arg(localeText(QStringLiteral("DockName")), QStringLiteral("1.2.0")));
}

void TestFace::seekClick_data() {
    QTest::addColumn<double>("at"); // fraction of the slider's width
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");

    // Without the jump a left click on the groove only pages by a step.
    QTest::newRow("groove, left button") << 0.75 << Qt::LeftButton << 700 << 800;
    QTest::newRow("handle, left button") << 0.0 << Qt::LeftButton << 0 << 0;
    QTest::newRow("groove, right button") << 0.75 << Qt::RightButton << 0 << 0;
}

void TestFace::seekClick() {
    QFETCH(double, at);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, lowest);
    QFETCH(int, highest);

    // The slider takes clicks only while something with a duration plays.
    support::DockSession dock;
    QVERIFY(dock.load());
    const QString media = dock.scratchPath(QStringLiteral("clip.mp4"));
    QFile file(media);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The file is empty, so the duration comes from the host. It is set before the source is
    // created and played.
    host::setMediaDuration(media, 60000);
    OBSSourceAutoRelease source = support::createVlcSource("Clip", {media});
    QVERIFY(dock.choose(source));
    QVERIFY(dock.showWindow({1100, 700}));
    auto* seek = dock.find<QSlider>(QStringLiteral("seek"));
    QVERIFY(!seek->isEnabled());
    dock.doubleClickRow(0);
    QTRY_VERIFY(seek->isEnabled());
    // The handle must rest at the left end, because the handle row presses there and the right
    // button row expects 0 to stay.
    QCOMPARE(seek->value(), 0);

    QSignalSpy pressed(seek, &QSlider::sliderPressed);
    // A few pixels in from the left end: on the handle while the value is 0.
    const QPoint point(qMax(3, int(seek->width() * at)), seek->height() / 2);
    // Value and grab are checked between press and release, so the jump has to happen on the press
    // itself.
    QTest::mousePress(seek, button, {}, point);
    QVERIFY2(seek->value() >= lowest && seek->value() <= highest,
             qPrintable(QString::number(seek->value())));
    // The handle lies under the pointer, so the press grabbed it for a drag.
    QCOMPARE(pressed.count(), button == Qt::LeftButton ? 1 : 0);
    QTest::mouseRelease(seek, button, {}, point);
}

void TestFace::settingsFile_data() {
    // "nothing" leaves the path empty, "file" writes contents to settings.json, "folder" puts a
    // directory in its place, and "blocked" puts a plain file where the plugin's folder belongs.
    QTest::addColumn<QString>("setup"); // what stands at the settings path before the start
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("remembersRemaining");
    QTest::addColumn<bool>("remembersSource");
    QTest::addColumn<QByteArray>("written"); // after the user picks the other selector entry
    QTest::addColumn<QString>("errorKey");

    // $UUID stands for the source's UUID.
    QTest::newRow("first start") << "nothing" << QByteArray() << false << false
                                 << QByteArray(R"({"remainingTime":false,"sourceUuid":"$UUID"})")
                                 << QString();
    // The source is already selected here, so the other entry is the placeholder and an empty UUID
    // gets written.
    QTest::newRow("both remembered")
        << "file" << QByteArray(R"({"sourceUuid": "$UUID", "remainingTime": true})") << true << true
        << QByteArray(R"({"remainingTime":true,"sourceUuid":""})") << QString();
    // A number for the UUID and a string for the flag are both ignored, and the defaults apply.
    QTest::newRow("wrong types") << "file"
                                 << QByteArray(R"({"sourceUuid": 5, "remainingTime": "true"})")
                                 << false << false
                                 << QByteArray(R"({"remainingTime":false,"sourceUuid":"$UUID"})")
                                 << QString();
    QTest::newRow("not an object")
        << "file" << QByteArray(R"(["$UUID", true])") << false << false
        << QByteArray(R"({"remainingTime":false,"sourceUuid":"$UUID"})") << QString();
    // The known key is still read. The next save writes just the two known keys.
    QTest::newRow("extra keys dropped")
        << "file" << QByteArray(R"({"a": [1], "remainingTime": true, "z": {"b": 2}})") << true
        << false << QByteArray(R"({"remainingTime":true,"sourceUuid":"$UUID"})") << QString();
    QTest::newRow("folder at the file's place")
        << "folder" << QByteArray() << false << false << QByteArray()
        << QStringLiteral("SaveSettingsError");
    QTest::newRow("file at the folder's place")
        << "blocked" << QByteArray() << false << false << QByteArray()
        << QStringLiteral("CreateSettingsError");
}

void TestFace::settingsFile() {
    QFETCH(QString, setup);
    QFETCH(QByteArray, contents);
    QFETCH(bool, remembersRemaining);
    QFETCH(bool, remembersSource);
    QFETCH(QByteArray, written);
    QFETCH(QString, errorKey);

    // Declared before the session, so the directory is removed only after the dock is gone.
    QTemporaryDir root;
    host::Options options;
    options.configDir = root.filePath(QStringLiteral("config"));
    const QString folder = options.configDir + QStringLiteral("/obs-velvane");
    const QString path = folder + QStringLiteral("/settings.json");
    // The order matters: the host starts, the source is created and gets its UUID, the settings
    // file is written with it, and only then is the plugin loaded.
    support::DockSession dock(options);
    QVERIFY(dock.started());
    OBSSourceAutoRelease source = support::createVlcSource("Clip");
    const QByteArray uuid = obs_source_get_uuid(source);

    if (setup == QLatin1String("file") || setup == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(setup == QLatin1String("file") ? folder : path));
    if (setup == QLatin1String("file") || setup == QLatin1String("blocked")) {
        QVERIFY(QDir().mkpath(options.configDir));
        QFile file(setup == QLatin1String("file") ? path : folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Works on a copy because replace changes the array in place. The file is closed at the
        // end of this block, so the contents are on disk before the dock loads.
        file.write(QByteArray(contents).replace("$UUID", uuid));
    }

    QVERIFY(dock.load());
    auto* clock = dock.find<QLabel>(QStringLiteral("playbackTime"));
    QCOMPARE(clock->text(), remembersRemaining ? remainingClock : QStringLiteral("0:00"));
    // The clock mode is expected right after loading, but the remembered source only once the host
    // reports that it has finished loading.
    host::sendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    QCOMPARE(dock.selector()->currentData().toString().toUtf8(),
             remembersSource ? uuid : QByteArray());

    // Drops the messages from the start, so the log check at the end sees only what the save
    // produced.
    host::clearLog();
    // Picks whichever entry is not current. Setting the same index again would signal no change
    // and so cause no save.
    dock.selector()->setCurrentIndex(
        remembersSource ? 0 : dock.selector()->findData(QString::fromUtf8(uuid)));
    auto* message = dock.find<QLabel>(QStringLiteral("message"));
    if (errorKey.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so the key order and the lack of spaces count too. The file is
        // read right after the choice, so the save may not be put off.
        QCOMPARE(file.readAll(), written.replace("$UUID", uuid));
        QVERIFY(message->isHidden());
        return;
    }
    // Shown and logged; whatever stood in the way is left as it was.
    const QString shown = localeText(errorKey).section(QStringLiteral("%1"), 0, 0);
    // The window was never shown, so isVisible would be false in any case; isVisibleTo asks
    // whether the label would show along with the dock.
    QVERIFY(message->isVisibleTo(dock.dock()));
    // Only the text before the first %1 is compared, as the rest is filled in at run time.
    QVERIFY2(message->text().startsWith(QStringLiteral("\u26A0 ") + shown),
             qPrintable(message->text()));
    // Exactly one tagged line is allowed. mid(2) cuts the warning sign and the space, since the
    // log carries the bare message.
    QCOMPARE(host::log().filter(QStringLiteral("[OBS-Velvane]")),
             QStringList{QStringLiteral("warning: [OBS-Velvane] ") + message->text().mid(2)});
    // With "folder" the directory must still stand at the settings path; with "blocked" the plain
    // file must not have been turned into a folder.
    QCOMPARE(QFileInfo(setup == QLatin1String("folder") ? path : folder).isDir(),
             setup == QLatin1String("folder"));
}

// Creates the QApplication that the widgets need. The moc include below is required because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestFace)
#include "test_face.moc"
