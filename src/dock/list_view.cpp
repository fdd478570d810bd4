#include "list_view.hpp"
#include "module_text.hpp"
#include "track_delegate.hpp"
#include "velvane.hpp"
#include "rules/display_text.hpp"
#include "rules/playlist_entry.hpp"
#include "rules/track_filter.hpp"

#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>

#include <algorithm>

namespace {

// Room the tooltip keeps from the screen's edges.
constexpr int tooltipMargin = 48;

bool refuse(QEvent* event) {
    event->ignore();
    return true;
}

} // namespace

TrackItem::TrackItem(const Track& track, bool current)
    : shown(track) {
    if (current)
        setText(labelFor(track.path, true));
}

TrackItem::~TrackItem() = default;

QVariant TrackItem::data(int role) const {
    switch (role) {
    case TrackIdRole:
        return shown.id;
    case TrackPathRole:
        return shown.path;
    case TrackSizeRole:
        return shown.size;
    case Qt::DisplayRole:
    case Qt::EditRole: {
        QVariant label = QListWidgetItem::data(role);
        return label.isValid() ? label : QVariant(labelFor(shown.path, false));
    }
    default:
        return QListWidgetItem::data(role);
    }
}

const Velvane::Track& Velvane::trackAt(int row) const {
    // Every change of the queue rebuilds the rows, and a drag rewrites the queue from them: the
    // queue answers for a row without the list having to find its item.
    Q_ASSERT(row < tracks.size() && trackOf(playlist->item(row)).id == tracks.at(row).id);
    return tracks.at(row);
}

void Velvane::rebuildList(const QString& selectId) {
    updatingList = true;
    const QSignalBlocker blocker(playlist);
    playlist->setUpdatesEnabled(false);
    playlist->clear();

    // Sizes already known for a path are reused, so the file system is asked at most once per
    // distinct path, and only for tracks that have never been listed.
    QHash<QString, qint64> knownSizes;
    knownSizes.reserve(tracks.size());
    for (const Track& track : std::as_const(tracks)) {
        if (track.size != track_size::unknown)
            knownSizes.insert(track.path, track.size);
    }

    // Looked up once: a moved music folder can leave every row of a large queue missing.
    const QString missingText = ui("FileMissing");
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        // Written only where unknown: the queue stays shared with the record's arrays otherwise.
        if (tracks.at(i).size == track_size::unknown) {
            const QString& path = tracks.at(i).path;
            auto known = knownSizes.find(path);
            if (known == knownSizes.end())
                known = knownSizes.insert(path, trackSizeOf(path));
            tracks[i].size = known.value();
        }
        const Track& track = tracks.at(i);
        // Set up before the item joins the list: changed afterwards, it would be a model change
        // the view has to process.
        auto* item = new TrackItem(track, track.id == currentId);
        if (track.size == track_size::missing)
            item->setData(Qt::AccessibleDescriptionRole, missingText.arg(track.path));
        playlist->addItem(item);
        if (track.id == selectId)
            playlist->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    }

    playlist->setUpdatesEnabled(true);
    updatingList = false;
    filterList();
    // Every change of the queue but a new order comes through here.
    emit queueChanged();
}

void Velvane::filterList() {
    QToolTip::hideText();
    const QSignalBlocker blocker(playlist);
    const int rows = playlist->count();
    const TrackFilter filter(search->text(), rows);
    int visible = 0;
    int firstVisible = -1;
    bool shownAgain = false;
    for (int row = 0; row < rows; ++row) {
        const bool show = filter.isEmpty() || filter.shows(row, trackAt(row).path);
        if (playlist->isRowHidden(row) == show) {
            playlist->setRowHidden(row, !show);
            shownAgain = shownAgain || show;
        }
        if (show) {
            if (firstVisible < 0)
                firstVisible = row;
            ++visible;
        }
    }
    // Laid out at once, as a scroll would: the view would paint first with the layout from
    // before, which stacks every row shown again into the viewport, and paint each of them.
    if (shownAgain)
        playlist->doItemsLayout();

    if (!filter.isEmpty() || !playlist->currentItem()) {
        playlist->setCurrentRow(firstVisible, QItemSelectionModel::ClearAndSelect);
        if (firstVisible >= 0)
            playlist->scrollToItem(playlist->item(firstVisible), QAbstractItemView::EnsureVisible);
    }
    // A drop onto a filtered list would land between rows the user cannot see.
    playlist->setDragEnabled(filter.isEmpty());

    const int total = int(tracks.size());
    trackCount->setText(filter.isEmpty() ? ui("TrackCount").arg(total)
                                         : ui("FilteredCount").arg(visible).arg(total));
    updateButtons();
}

void Velvane::rememberView() {
    const OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    const QString key = QString::fromUtf8(obs_source_get_uuid(source));
    viewStates.insert(key, ViewState{selectedId(), search->text().trimmed(),
                                     playlist->verticalScrollBar()->value()});
}

void Velvane::restoreView(const QString& uuid) {
    const auto entry = viewStates.constFind(uuid);
    if (entry == viewStates.cend() || search->text().trimmed() != entry->filter)
        return;

    int target = -1;
    if (!entry->selectedId.isEmpty()) {
        const int rows = playlist->count();
        for (int row = 0; row < rows && target < 0; ++row) {
            if (!playlist->isRowHidden(row) && trackAt(row).id == entry->selectedId)
                target = row;
        }
        // The remembered row is gone or filtered out: the view is left as the load made it.
        if (target < 0)
            return;
    }

    const QSignalBlocker blocker(playlist);
    playlist->setCurrentRow(target, QItemSelectionModel::ClearAndSelect);
    // The scroll range is only known once the rows are laid out.
    playlist->doItemsLayout();
    playlist->verticalScrollBar()->setValue(entry->scroll);
    updateButtons();
}

bool Velvane::showFolderTooltip(QHelpEvent* event) {
    const QPoint pos = event->pos();
    const QListWidgetItem* item = playlist->itemAt(pos);
    QRect hit;
    if (item) {
        QStyleOptionViewItem option;
        option.initFrom(playlist);
        option.widget = playlist;
        option.font = playlist->font();
        option.rect = playlist->visualItemRect(item);
        // As the list lays its rows out: without it, the style narrows the text area to the
        // label and the size column lands on the name.
        option.showDecorationSelected = playlist->style()->styleHint(
            QStyle::SH_ItemView_ShowDecorationSelected, nullptr, playlist);
        const QModelIndex index = playlist->model()->index(playlist->row(item), 0);
        hit = static_cast<const TrackDelegate*>(playlist->itemDelegate())
                  ->sizeColumn(option, index)
                  .intersected(option.rect);
    }
    // Over anything but a size the list shows no tooltip at all, not even one of its own.
    if (!hit.contains(pos)) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }

    const QScreen* screen = QGuiApplication::screenAt(event->globalPos());
    if (!screen)
        screen = playlist->screen();
    const int width = screen ? screen->availableGeometry().width() : playlist->width();
    // One line, shortened in the middle, where both the drive and the folder's own name show.
    const QString folder = QFontMetrics(QToolTip::font())
                               .elidedText(folderText(trackOf(item).path), Qt::ElideMiddle,
                                           qMax(width, tooltipMargin) - tooltipMargin);
    QToolTip::showText(
        event->globalPos(),
        QStringLiteral("<p style='white-space:pre'>%1</p>").arg(folder.toHtmlEscaped()),
        playlist->viewport(), hit);
    return true;
}

bool Velvane::filesDragged(QDropEvent* event) {
    // Rows dragged within the list are the list's own reordering.
    const QObject* from = event->source();
    if (from == playlist || from == playlist->viewport() || !event->mimeData()->hasUrls())
        return false;
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool anyLocal =
        std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
    if (!anyLocal || !(event->possibleActions() & Qt::CopyAction) || !canEdit())
        return refuse(event);

    if (event->type() == QEvent::Drop) {
        // Folders and files that are gone are left out; what stays keeps the drop's order.
        QList<QString> files;
        for (const QUrl& url : urls) {
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
                files.append(url.toLocalFile());
        }
        if (files.isEmpty())
            return refuse(event);
        appendFiles(files);
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}
