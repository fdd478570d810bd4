#include "main_window.hpp"

#include "hotkeys_page.hpp"
#include "playlist_editor.hpp"
#include "video_preview.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace app {
namespace {

constexpr int uuidRole = Qt::UserRole;
constexpr int dockWidth = 560;

QString uuidOf(obs_source_t* source) {
    return QString::fromUtf8(obs_source_get_uuid(source));
}

struct Row {
    QString label;
    QString uuid;
    QColor accent = {}; // invalid: shown plainly; else bold in this colour
};

const QColor programColor(0xc0, 0x30, 0x30);
const QColor previewColor(0x2e, 0x8b, 0x3e);

// Rebuilding a list on every refresh would reset its scroll position and the user's selection:
// only a list whose rows changed is rebuilt. A row's accent follows from its label.
bool showsRows(const QListWidget* list, const std::vector<Row>& rows) {
    if (list->count() != int(rows.size()))
        return false;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (item->text() != rows[i].label || item->data(uuidRole).toString() != rows[i].uuid)
            return false;
    }
    return true;
}

QListWidgetItem* itemFor(const QListWidget* list, const QString& uuid) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(uuidRole).toString() == uuid)
            return list->item(i);
    }
    return nullptr;
}

QString currentUuid(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    return item ? item->data(uuidRole).toString() : QString();
}

void showRows(QListWidget* list, const std::vector<Row>& rows) {
    if (showsRows(list, rows))
        return;
    const QString selected = currentUuid(list);
    const QSignalBlocker blocker(list);
    list->clear();
    for (const Row& row : rows) {
        auto* item = new QListWidgetItem(row.label);
        item->setData(uuidRole, row.uuid);
        if (row.accent.isValid()) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            item->setForeground(row.accent);
        }
        list->addItem(item);
    }
    if (QListWidgetItem* item = itemFor(list, selected))
        list->setCurrentItem(item);
}

QString nameOf(obs_source_t* source) {
    return QString::fromUtf8(obs_source_get_name(source));
}

// The sources of a type, by its unversioned id, that are not removed, in the host's order.
std::vector<OBSSource> sourcesOfType(const char* type) {
    struct Search {
        const char* type;
        std::vector<OBSSource> found;
    } search{type, {}};
    obs_enum_sources(
        [](void* data, obs_source_t* source) {
            auto* search = static_cast<Search*>(data);
            if (!obs_source_removed(source) &&
                qstrcmp(obs_source_get_unversioned_id(source), search->type) == 0)
                search->found.emplace_back(source);
            return true;
        },
        &search);
    return search.found;
}

QWidget* titledBox(const QString& title, QLayout* contents) {
    auto* box = new QGroupBox(title);
    box->setLayout(contents);
    return box;
}

// The track list's row, scrolled into view; null when content has no list or no such row.
QListWidgetItem* shownRow(QWidget* content, int row) {
    auto* list = content ? content->findChild<QListWidget*>(QStringLiteral("playlist")) : nullptr;
    if (!list || row < 0 || row >= list->count())
        return nullptr;
    list->scrollToItem(list->item(row));
    return list->item(row);
}

} // namespace

ControlPanel::ControlPanel(QWidget* parent)
    : QWidget(parent)
    , sceneList(new QListWidget)
    , studioModeCheck(new QCheckBox(tr("Studio Mode")))
    , vlcSourceList(new QListWidget)
    , editPlaylistButton(new QPushButton(tr("Edit Playlist...")))
    , textSourceList(new QListWidget) {
    setObjectName(QStringLiteral("controlPanel"));
    sceneList->setObjectName(QStringLiteral("sceneList"));
    studioModeCheck->setObjectName(QStringLiteral("studioModeCheck"));
    vlcSourceList->setObjectName(QStringLiteral("vlcSourceList"));
    editPlaylistButton->setObjectName(QStringLiteral("editPlaylistButton"));
    textSourceList->setObjectName(QStringLiteral("textSourceList"));
    textSourceList->setAccessibleName(tr("Text sources"));
    // Nothing to act on: the rows are there to be read, with the keyboard too.
    textSourceList->setSelectionMode(QAbstractItemView::NoSelection);
    // A narrow column: a long text wraps rather than being cut off.
    textSourceList->setWordWrap(true);

    auto* scenes = new QVBoxLayout;
    scenes->addWidget(sceneList);
    scenes->addWidget(studioModeCheck);
    auto* sources = new QVBoxLayout;
    sources->addWidget(vlcSourceList);
    sources->addWidget(editPlaylistButton);
    auto* program = new QVBoxLayout;
    program->addWidget(new VideoPreview);
    auto* hotkeys = new QVBoxLayout;
    hotkeys->addWidget(new HotkeysPage);
    auto* texts = new QVBoxLayout;
    texts->addWidget(textSourceList);
    // The lists beside each other on the left, the text sources under the VLC sources, whose
    // list is rarely long; the picture on air takes the room that is left, and the hotkeys the
    // whole width below, which their key fields need.
    auto* layout = new QGridLayout(this);
    layout->addWidget(titledBox(tr("Scenes"), scenes), 0, 0, 2, 1);
    layout->addWidget(titledBox(tr("VLC Sources"), sources), 0, 1);
    layout->addWidget(titledBox(tr("Text Sources"), texts), 1, 1);
    layout->addWidget(titledBox(tr("Program"), program), 0, 2, 2, 1);
    layout->addWidget(titledBox(tr("Hotkeys"), hotkeys), 2, 0, 1, 3);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(0, 1);
    layout->setRowStretch(1, 1);

    connect(sceneList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { activateScene(item->data(uuidRole).toString()); });
    connect(sceneList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { activateScene(item->data(uuidRole).toString()); });
    connect(studioModeCheck, &QCheckBox::toggled, this, [this](bool on) {
        obs_frontend_set_preview_program_mode(on);
        scheduleRefresh();
    });
    connect(vlcSourceList, &QListWidget::currentItemChanged, this,
            [this] { editPlaylistButton->setEnabled(vlcSourceList->currentItem() != nullptr); });
    connect(vlcSourceList, &QListWidget::itemActivated, this, &ControlPanel::editPlaylist);
    connect(editPlaylistButton, &QPushButton::clicked, this, &ControlPanel::editPlaylist);

    // The front end reports scene changes, but not every change of the sources: a slow poll
    // catches the rest.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &ControlPanel::refresh);
    poll->start(1000);
    obs_frontend_add_event_callback(onFrontendEvent, this);
    refresh();
}

ControlPanel::~ControlPanel() {
    obs_frontend_remove_event_callback(onFrontendEvent, this);
}

void ControlPanel::onFrontendEvent(obs_frontend_event event, void* panel) {
    switch (event) {
    case OBS_FRONTEND_EVENT_SCENE_CHANGED:
    case OBS_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED:
    case OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED:
    case OBS_FRONTEND_EVENT_STUDIO_MODE_ENABLED:
    case OBS_FRONTEND_EVENT_STUDIO_MODE_DISABLED:
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
    case OBS_FRONTEND_EVENT_FINISHED_LOADING:
        static_cast<ControlPanel*>(panel)->scheduleRefresh();
        break;
    default:
        break;
    }
}

// Events arrive while the front end is in the middle of a change; the lists are read once it
// has finished, and a burst of events costs one refresh.
void ControlPanel::scheduleRefresh() {
    if (refreshPending)
        return;
    refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void ControlPanel::refresh() {
    const QSignalBlocker blocker(studioModeCheck);
    studioModeCheck->setChecked(obs_frontend_preview_program_mode_active());
    refreshScenes();
    refreshVlcSources();
    refreshTextSources();
}

void ControlPanel::refreshScenes() {
    OBSSourceAutoRelease program = obs_frontend_get_current_scene();
    OBSSourceAutoRelease preview = obs_frontend_get_current_preview_scene();
    const QString programUuid = program ? uuidOf(program) : QString();
    const QString previewUuid = preview ? uuidOf(preview) : QString();

    obs_frontend_source_list scenes = {};
    obs_frontend_get_scenes(&scenes);
    std::vector<Row> rows;
    for (size_t i = 0; i < scenes.sources.num; ++i) {
        obs_source_t* scene = scenes.sources.array[i];
        const QString uuid = uuidOf(scene);
        const bool isProgram = uuid == programUuid;
        const bool isPreview = uuid == previewUuid;
        QStringList tags;
        if (isProgram)
            tags << tr("Program");
        if (isPreview)
            tags << tr("Preview");
        QString label = nameOf(scene);
        if (!tags.isEmpty())
            label += QStringLiteral("    [%1]").arg(tags.join(QStringLiteral(", ")));
        rows.push_back({label, uuid,
                        isProgram   ? programColor
                        : isPreview ? previewColor
                                    : QColor()});
    }
    obs_frontend_source_list_free(&scenes);

    showRows(sceneList, rows);
    // The selection follows the scene the user works on: the preview in studio mode.
    const QSignalBlocker blocker(sceneList);
    if (QListWidgetItem* active = itemFor(sceneList, preview ? previewUuid : programUuid))
        sceneList->setCurrentItem(active);
    else
        sceneList->clearSelection();
}

void ControlPanel::refreshVlcSources() {
    std::vector<Row> rows;
    for (const OBSSource& source : sourcesOfType("vlc_source"))
        rows.push_back({nameOf(source), uuidOf(source)});
    showRows(vlcSourceList, rows);
    if (!vlcSourceList->currentItem() && vlcSourceList->count() > 0)
        vlcSourceList->setCurrentRow(0);
    editPlaylistButton->setEnabled(vlcSourceList->currentItem() != nullptr);
}

// The poll shows what a module writes into a text source within a second.
void ControlPanel::refreshTextSources() {
    std::vector<Row> rows;
    for (const OBSSource& source : sourcesOfType("text_ft2_source")) {
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        const QString text = QString::fromUtf8(obs_data_get_string(settings, "text"));
        const QString name = nameOf(source);
        rows.push_back(
            {text.isEmpty() ? tr("%1 (no text)").arg(name) : tr("%1: %2").arg(name, text),
             uuidOf(source)});
    }
    showRows(textSourceList, rows);
}

void ControlPanel::activateScene(const QString& uuid) {
    OBSSourceAutoRelease scene = obs_get_source_by_uuid(uuid.toUtf8().constData());
    if (!scene || obs_source_removed(scene))
        return;
    if (obs_frontend_preview_program_mode_active())
        obs_frontend_set_current_preview_scene(scene);
    else
        obs_frontend_set_current_scene(scene);
    scheduleRefresh();
}

void ControlPanel::editPlaylist() {
    OBSSourceAutoRelease source =
        obs_get_source_by_uuid(currentUuid(vlcSourceList).toUtf8().constData());
    if (!source || obs_source_removed(source))
        return;
    // A child of the panel, so that it is gone before the host frees its sources.
    auto* editor = new PlaylistEditor(source, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
}

ControlPanel* setUpMainWindow(QMainWindow* window) {
    window->setWindowTitle(QStringLiteral("Velvane Host"));
    window->resize(1280, 720);
    auto* panel = new ControlPanel;
    window->setCentralWidget(panel);
    return panel;
}

void placeDocks(QMainWindow* window) {
    QList<QDockWidget*> docks;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        if (window->dockWidgetArea(dock) != Qt::RightDockWidgetArea)
            window->addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->setFloating(false);
        docks << dock;
    }
    if (!docks.isEmpty())
        window->resizeDocks(docks, QList<int>(docks.size(), dockWidth), Qt::Horizontal);
}

bool openFromDocksMenu(QMainWindow* window, QWidget* content) {
    auto* dock = content ? qobject_cast<QDockWidget*>(content->parentWidget()) : nullptr;
    const auto* menu = window->menuBar()->findChild<QMenu*>(QStringLiteral("docksMenu"));
    if (!dock || !menu || !menu->actions().contains(dock->toggleViewAction()))
        return false;
    if (dock->isHidden())
        dock->toggleViewAction()->trigger();
    return true;
}

bool floatDock(QWidget* content, const QSize& size) {
    auto* dock = content ? qobject_cast<QDockWidget*>(content->parentWidget()) : nullptr;
    if (!dock)
        return false;
    dock->setFloating(true);
    dock->show();
    // The dock's frame and title bar come on top of the content: measured once laid out.
    dock->layout()->activate();
    dock->resize(size + dock->size() - content->size());
    // At the screen's corner, where a menu opened inside it has room to open beside the click.
    dock->move(dock->screen()->availableGeometry().topLeft());
    return true;
}

bool doubleClickRow(QWidget* content, int row) {
    QListWidgetItem* item = shownRow(content, row);
    if (!item)
        return false;
    QListWidget* list = item->listWidget();
    QWidget* viewport = list->viewport();
    const QPointF at = list->visualItemRect(item).center();
    // The sequence a mouse delivers: a first click, then the second press as a double-click.
    const std::pair<QEvent::Type, Qt::MouseButtons> steps[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton},
        {QEvent::MouseButtonRelease, Qt::NoButton},
        {QEvent::MouseButtonDblClick, Qt::LeftButton},
        {QEvent::MouseButtonRelease, Qt::NoButton},
    };
    for (const auto& [type, buttons] : steps) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }
    return true;
}

bool typeSearch(QWidget* content, const QString& text) {
    auto* search = content ? content->findChild<QLineEdit*>(QStringLiteral("search")) : nullptr;
    if (!search)
        return false;
    search->setFocus(Qt::OtherFocusReason);
    search->setText(text);
    return true;
}

QMenu* openContextMenu(QWidget* content, int row) {
    QListWidgetItem* item = shownRow(content, row);
    if (!item)
        return nullptr;
    QListWidget* list = item->listWidget();
    QWidget* viewport = list->viewport();
    // Near the row's start, so that the menu opens beside its text rather than off the screen.
    const QRect rowArea = list->visualItemRect(item);
    const QPoint at(rowArea.left() + rowArea.width() / 4, rowArea.center().y());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QStringList vlcSourceNames() {
    QStringList names;
    for (const OBSSource& source : sourcesOfType("vlc_source"))
        names << nameOf(source);
    return names;
}

bool chooseSource(QWidget* content, const QString& name) {
    auto* selector =
        content ? content->findChild<QComboBox*>(QStringLiteral("sourceSelector")) : nullptr;
    if (!selector)
        return false;
    // The selector tells sources apart by UUID: its labels name the scenes that show them too.
    for (const OBSSource& source : sourcesOfType("vlc_source")) {
        if (nameOf(source) != name)
            continue;
        const int entry = selector->findData(uuidOf(source));
        if (entry < 0)
            return false;
        selector->setCurrentIndex(entry);
        return true;
    }
    return false;
}

bool showsPlaying(const QWidget* content) {
    // The class that the theme draws its icon from, whatever the language of its text.
    const auto* playPause =
        content ? content->findChild<QAbstractButton*>(QStringLiteral("playPause")) : nullptr;
    return playPause &&
           playPause->property("class").toString() == QLatin1String("icon-media-pause");
}

QString clockReading(const QWidget* content) {
    const auto* clock =
        content ? content->findChild<QLabel*>(QStringLiteral("playbackTime")) : nullptr;
    return clock ? clock->text() : QString();
}

} // namespace app
