/*
 * Creates the dock's widgets, connects their signals and fits the header to the dock's width.
 * buildUi stacks a header grid, the track list and a transport row in one column, and its
 * connections pass what the user does to the dock's other methods. The widgets are filled before
 * they are connected, so building them sets off none of those methods. resizeEvent later moves the
 * same three header widgets between a one-row and a two-row arrangement.
 */
#include "velvane.hpp"
#include "list_view.hpp"
#include "module_text.hpp"
#include "seek_slider.hpp"
#include "track_delegate.hpp"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Below this width the header cannot hold the source row, search and count side by side.
constexpr int narrowWidth = 600;

// Leaving the grid neither deletes the widget nor changes its parent, so it can be added again at
// once in another cell. Spans left out fall back to 1, which undoes a wider span from before.
void place(QGridLayout* grid, QWidget* widget, int row, int column, int rowSpan = 1,
           int columnSpan = 1) {
    grid->removeWidget(widget);
    grid->addWidget(widget, row, column, rowSpan, columnSpan);
}

} // namespace

void Velvane::buildUi() {
    setMinimumSize(360, 110);
    resize(920, 200);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    headerGrid = new QGridLayout;
    headerGrid->setSpacing(4);
    // Spare width goes two parts to the source row and one to the search; the count has no stretch
    // and keeps to what its text needs.
    headerGrid->setColumnStretch(0, 2);
    headerGrid->setColumnStretch(1, 1);

    sourceRow = new QWidget(this);
    auto* sourceLayout = new QHBoxLayout(sourceRow);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(4);

    trackCount = new QLabel(ui("TrackCount").arg(0), this);
    trackCount->setObjectName(QStringLiteral("trackCount"));
    trackCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(ui("SearchPlaceholder"));
    search->setClearButtonEnabled(true);
    search->setFixedHeight(26);
    // A margin set by the theme would be taken out of the fixed height of 26 and leave less room
    // for the text.
    search->setStyleSheet(QStringLiteral("QLineEdit { margin-top: 0; margin-bottom: 0; }"));

    headerGrid->addWidget(sourceRow, 0, 0);
    headerGrid->addWidget(search, 0, 1);
    headerGrid->addWidget(trackCount, 0, 2);

    // The theme draws the icon from "class"; the text only names the button for accessibility.
    const auto makeButton = [this](const QString& name, const QString& text,
                                   const QString& iconClass) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setProperty("class", iconClass);
        button->setAccessibleName(text);
        button->setIconSize(QSize(16, 16));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setFixedSize(26, 26);
        return button;
    };

    addFilesButton =
        makeButton(QStringLiteral("addFiles"), ui("AddFiles"), QStringLiteral("icon-plus"));
    sourceLayout->addWidget(addFilesButton, 0);
    column->addLayout(headerGrid, 0);

    playlist = new QListWidget(this);
    playlist->setObjectName(QStringLiteral("playlist"));
    // The list does not take ownership of a delegate, so the list is also made its parent and
    // deletes it.
    playlist->setItemDelegate(new TrackDelegate(playlist));
    playlist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    playlist->setDragDropMode(QAbstractItemView::InternalMove);
    playlist->setDefaultDropAction(Qt::MoveAction);
    // Lets the view measure one row and use that size for the rest, so the delegate must give rows
    // of equal height.
    playlist->setUniformItemSizes(true);
    playlist->setSpacing(0);
    playlist->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses arrive at the list, but tooltips and drags at its viewport, so both are watched.
    // Qt asks the filter installed last first, which puts the dock ahead of the list's own
    // handling of its viewport.
    playlist->installEventFilter(this);
    playlist->viewport()->installEventFilter(this);
    search->installEventFilter(this);
    column->addWidget(playlist, 1);

    auto* menu = new QMenu(playlist);
    menu->setObjectName(QStringLiteral("playlistMenu"));
    const auto addMenuAction = [menu](const char* textKey, const QString& name) {
        QAction* action = menu->addAction(ui(textKey));
        action->setObjectName(name);
        return action;
    };
    moveUpAction = addMenuAction("MoveUp", QStringLiteral("moveUp"));
    moveDownAction = addMenuAction("MoveDown", QStringLiteral("moveDown"));
    moveTopAction = addMenuAction("MoveTop", QStringLiteral("moveTop"));
    moveBottomAction = addMenuAction("MoveBottom", QStringLiteral("moveBottom"));
    menu->addSeparator();
    removeAction = addMenuAction("RemoveTrack", QStringLiteral("remove"));
    removeAction->setShortcut(QKeySequence(Qt::Key_Delete));
    undoRemoveAction = addMenuAction("UndoRemove", QStringLiteral("undoRemove"));
    undoRemoveAction->setShortcut(QKeySequence::Undo);
    // Also on the list itself, so that the keys work whenever the list has focus, menu closed.
    for (QAction* action : {removeAction, undoRemoveAction}) {
        // The default context is the whole window, where Delete would remove tracks while the
        // focus is elsewhere. The search field is no child of the list, so Delete still edits the
        // text there.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        playlist->addAction(action);
    }
    menu->addSeparator();
    locateCurrentAction = addMenuAction("LocateCurrent", QStringLiteral("locateCurrent"));
    openFolderAction = addMenuAction("OpenFolder", QStringLiteral("openFolder"));
    restorePlaylistAction = addMenuAction("RestorePlaylist", QStringLiteral("restorePlaylist"));
    menu->addSeparator();
    QAction* aboutAction = addMenuAction("AboutMenu", QStringLiteral("aboutPlugin"));
    connect(aboutAction, &QAction::triggered, this, [this] {
        QMessageBox::about(this, ui("AboutTitle"),
                           ui("AboutText").arg(ui("DockName"), QStringLiteral(VELVANE_VERSION)));
    });

    sourceSelector = new QComboBox(this);
    sourceSelector->setObjectName(QStringLiteral("sourceSelector"));
    sourceSelector->addItem(ui("SelectSource"), QString());
    sourceSelector->setMinimumContentsLength(8);
    // The width comes from the 8 characters set above, not from the entries, so a source with a
    // long name does not widen the dock.
    sourceSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sourceSelector->setFixedHeight(26);
    sourceSelector->setStyleSheet(QStringLiteral("QComboBox { margin-top: 0; margin-bottom: 0; }"));

    QToolButton* refresh =
        makeButton(QStringLiteral("refresh"), ui("Refresh"), QStringLiteral("icon-refresh"));
    sourceLayout->addWidget(sourceSelector, 1);
    sourceLayout->addWidget(refresh, 0);

    message = new QLabel(this);
    message->setObjectName(QStringLiteral("message"));
    // Without this the label guesses the format, and a text that looks like markup would be
    // rendered instead of shown as written.
    message->setTextFormat(Qt::PlainText);
    // Takes no more width than the text asks for, up to 160 pixels, which leaves the rest of the
    // row to the slider. While hidden it takes no room.
    message->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    message->setMinimumWidth(0);
    message->setMaximumWidth(160);
    message->hide();

    auto* transport = new QHBoxLayout;
    transport->setSpacing(2);

    const auto makeTransportButton = [&makeButton](const QString& name, const QString& text,
                                                   const QString& iconClass) {
        QToolButton* button = makeButton(name, text, iconClass);
        // Replaces the 16 and 26 pixels that makeButton has just set.
        button->setIconSize(QSize(14, 14));
        button->setFixedSize(22, 22);
        return button;
    };
    previous = makeTransportButton(QStringLiteral("previous"), ui("Previous"),
                                   QStringLiteral("icon-media-prev"));
    // The name is a first value: updateButtons replaces both name and icon as the selection and
    // the playback change.
    playPause = makeTransportButton(QStringLiteral("playPause"), ui("PlaySelected"),
                                    QStringLiteral("icon-media-play"));
    stop =
        makeTransportButton(QStringLiteral("stop"), ui("Stop"), QStringLiteral("icon-media-stop"));
    next =
        makeTransportButton(QStringLiteral("next"), ui("Next"), QStringLiteral("icon-media-next"));
    transport->addWidget(previous, 0);
    transport->addWidget(playPause, 0);
    transport->addWidget(stop, 0);
    transport->addWidget(next, 0);
    transport->addWidget(message, 0);

    seek = new SeekSlider(this);
    seek->setObjectName(QStringLiteral("seek"));
    seek->setMinimumWidth(80);
    // The one item in this row with a stretch, so the slider takes up whatever width the others
    // leave.
    transport->addWidget(seek, 2);

    playbackTime = new QLabel(QStringLiteral("0:00"), this);
    playbackTime->setObjectName(QStringLiteral("playbackTime"));
    playbackTime->setMinimumWidth(40);
    playbackTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    playbackTime->setCursor(Qt::PointingHandCursor);
    // A label has no clicked signal; eventFilter recognises the click from the button's release.
    playbackTime->installEventFilter(this);
    transport->addWidget(playbackTime, 0);
    transport->addSpacing(4);

    endModeBox = new QComboBox(this);
    endModeBox->setObjectName(QStringLiteral("endMode"));
    endModeBox->addItem(ui("EndStop"), 0);
    endModeBox->addItem(ui("EndNext"), 1);
    endModeBox->addItem(ui("EndRepeat"), 2);
    endModeBox->setAccessibleName(ui("EndMode"));
    endModeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    endModeBox->setFixedHeight(26);
    transport->addWidget(endModeBox, 0);
    column->addLayout(transport, 0);

    // Connected after the first entry went in: adding an entry to an empty combo box makes it
    // current and emits currentIndexChanged. The same holds for endModeBox below.
    connect(sourceSelector, &QComboBox::currentIndexChanged, this, &Velvane::sourceChosen);
    connect(refresh, &QToolButton::clicked, this, &Velvane::refreshClicked);
    connect(search, &QLineEdit::textChanged, this, &Velvane::filterList);
    connect(search, &QLineEdit::returnPressed, this,
            [this] { runTransport(TransportCommand::PlaySelected); });
    connect(playlist, &QListWidget::customContextMenuRequested, this, [this, menu](QPoint pos) {
        QWidget* viewport = playlist->viewport();
        if (viewport->rect().contains(pos)) {
            // A click into a selection acts on all of it; anywhere else it selects what it hit.
            QListWidgetItem* item = playlist->itemAt(pos);
            // NoUpdate changes the current row but not the selection. Below the last row itemAt
            // gives null, which takes the other branch and leaves nothing selected.
            playlist->setCurrentItem(item, item && item->isSelected()
                                               ? QItemSelectionModel::NoUpdate
                                               : QItemSelectionModel::ClearAndSelect);
        } else {
            // Opened from the keyboard: at the current row.
            pos = playlist->visualItemRect(playlist->currentItem()).center();
        }
        // Brings the actions up to date with the row just chosen before the menu shows them.
        updateButtons();
        menu->popup(viewport->mapToGlobal(pos));
    });
    connect(playlist, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { playTrack(trackOf(item).id, SceneSwitch::Yes); });
    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut. Both
    // are confined to the list; in the search field returnPressed does the same work.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), playlist);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this] { runTransport(TransportCommand::PlaySelected); });
    }
    // Belongs to the dock rather than the list, so it works from any of the dock's widgets but
    // leaves the host's other windows and docks alone.
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    findShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        search->setFocus(Qt::ShortcutFocusReason);
        search->selectAll();
    });
    // Both signals are needed: the current row and the selection can change without each other,
    // and updateButtons reads both. A click that changes both runs it twice.
    connect(playlist, &QListWidget::currentItemChanged, this, &Velvane::updateButtons);
    connect(playlist, &QListWidget::itemSelectionChanged, this, &Velvane::updateButtons);
    // Covers rows dragged within the list. moveSelected takes a row out and inserts it again,
    // which emits no rowsMoved, so it calls orderChanged itself.
    connect(playlist->model(), &QAbstractItemModel::rowsMoved, this, &Velvane::orderChanged);
    connect(addFilesButton, &QToolButton::clicked, this, &Velvane::addFiles);
    connect(removeAction, &QAction::triggered, this, &Velvane::removeSelected);
    connect(undoRemoveAction, &QAction::triggered, this, &Velvane::undoRemove);
    connect(locateCurrentAction, &QAction::triggered, this, &Velvane::locateCurrent);
    connect(openFolderAction, &QAction::triggered, this, &Velvane::openFolder);
    connect(moveUpAction, &QAction::triggered, this, [this] { moveSelected(-1); });
    connect(moveDownAction, &QAction::triggered, this, [this] { moveSelected(1); });
    // The distance to the end is passed as the delta. For row 3 of 5, the top is -3 away, giving
    // row 0, and the bottom 5 - 1 - 3 = 1, giving row 4.
    connect(moveTopAction, &QAction::triggered, this,
            [this] { moveSelected(-playlist->currentRow()); });
    connect(moveBottomAction, &QAction::triggered, this,
            [this] { moveSelected(playlist->count() - 1 - playlist->currentRow()); });
    connect(playPause, &QToolButton::clicked, this,
            [this] { runTransport(TransportCommand::PlayPause); });
    connect(previous, &QToolButton::clicked, this,
            [this] { runTransport(TransportCommand::Previous); });
    connect(next, &QToolButton::clicked, this, [this] { runTransport(TransportCommand::Next); });
    connect(stop, &QToolButton::clicked, this, [this] { runTransport(TransportCommand::Stop); });
    connect(restorePlaylistAction, &QAction::triggered, this, &Velvane::restoreSource);
    connect(endModeBox, &QComboBox::currentIndexChanged, this, &Velvane::endModeChosen);
    // These follow the user's drag; valueChanged would also fire whenever code sets the slider's
    // position.
    connect(seek, &QSlider::sliderPressed, this, &Velvane::seekPressed);
    connect(seek, &QSlider::sliderMoved, this, &Velvane::seekMoved);
    connect(seek, &QSlider::sliderReleased, this, &Velvane::seekReleased);

    // The one tooltip the dock shows comes from its event filter, not from any widget.
    for (QWidget* child : findChildren<QWidget*>())
        child->setToolTip(QString());
}

void Velvane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = event->size().width() < narrowWidth;
    // There is nothing to arrange before headerGrid exists, and the widgets move only when the
    // width crosses the limit: from 700 to 650 this returns, from 700 to 599 it goes on, and 600
    // itself still counts as wide.
    if (!headerGrid || narrowLayout == narrow)
        return;
    narrowLayout = narrow;
    if (narrow) {
        // The source row gets the full width over all three columns; below it the search spans the
        // two stretching columns and the count keeps the third.
        place(headerGrid, sourceRow, 0, 0, 1, 3);
        place(headerGrid, search, 1, 0, 1, 2);
        place(headerGrid, trackCount, 1, 2);
    } else {
        // The same cells as in buildUi, so a change to one arrangement must be made in both. The
        // second row, now empty, takes no height.
        place(headerGrid, sourceRow, 0, 0);
        place(headerGrid, search, 0, 1);
        place(headerGrid, trackCount, 0, 2);
    }
}
