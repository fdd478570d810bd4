#include "list_view.hpp"
#include "queue_format.hpp"
#include "velvane.hpp"

#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>

namespace {

qint64 determineSize(const QString& path) {
    const QString local = localFilePath(path);
    if (local.isEmpty())
        return -1;
    const QFileInfo info(local);
    return info.isFile() ? info.size() : -3;
}

// The row that "#n" names, or -1. The bounds are checked on n itself so that the most negative
// number cannot overflow on its way to an index.
int numberedRow(const QString& digits, int rowCount) {
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    return ok && n >= 1 && n <= rowCount ? n - 1 : -1;
}

} // namespace

QString labelFor(const QString& path, bool current) {
    // A URL other than a file URL names no local file: its name is what follows its last slash.
    const QString local = localFilePath(path);
    const QString name = QFileInfo(local.isEmpty() ? path : local).fileName();
    const QString label = name.isEmpty() ? path : name;
    return current ? QStringLiteral("\u25B6\uFE0E ") + label : label;
}

void Velvane::rebuildList(const QString& selectId) {
    updatingList = true;
    const QSignalBlocker blocker(playlist);
    playlist->setUpdatesEnabled(false);
    playlist->clear();

    // Sizes already known for a path are reused, so the file system is asked at most once per
    // distinct path, and only for tracks that have never been listed.
    QHash<QString, qint64> knownSizes;
    for (const Track& track : std::as_const(tracks)) {
        if (track.size != -2)
            knownSizes.insert(track.path, track.size);
    }

    // Looked up once: a moved music folder can leave every row of a large queue missing.
    const QString missingText = ui("FileMissing");
    for (Track& track : tracks) {
        if (track.size == -2) {
            auto known = knownSizes.find(track.path);
            if (known == knownSizes.end())
                known = knownSizes.insert(track.path, determineSize(track.path));
            track.size = known.value();
        }
        // The roles are set before the item joins the list: set afterwards, each would be a
        // model change the view has to process.
        auto* item = new QListWidgetItem(labelFor(track.path, track.id == currentId));
        item->setData(TrackIdRole, track.id);
        item->setData(TrackPathRole, track.path);
        item->setData(TrackSizeRole, track.size);
        if (track.size == -3)
            item->setData(Qt::AccessibleDescriptionRole, missingText.arg(track.path));
        playlist->addItem(item);
        if (track.id == selectId)
            playlist->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    }

    playlist->setUpdatesEnabled(true);
    updatingList = false;
    filterList();
}

void Velvane::filterList() {
    QToolTip::hideText();
    const QSignalBlocker blocker(playlist);
    const QString filter = search->text().trimmed();
    const int rows = playlist->count();

    // The rows always stand in queue order (every change of the queue rebuilds them, and a drag
    // rewrites the queue from the rows at once), so the paths are read from the queue rather
    // than from the items' role values, which is several times faster at this size.
    const bool numbered = filter.startsWith(QLatin1Char('#'));
    const int onlyRow = numbered ? numberedRow(filter.mid(1), rows) : -1;
    int visible = 0;
    int firstVisible = -1;
    for (int row = 0; row < rows; ++row) {
        const bool show = numbered ? row == onlyRow
                                   : row < tracks.size() &&
                                         tracks.at(row).path.contains(filter, Qt::CaseInsensitive);
        if (playlist->isRowHidden(row) == show)
            playlist->setRowHidden(row, !show);
        if (show) {
            if (firstVisible < 0)
                firstVisible = row;
            ++visible;
        }
    }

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
        const int rows = int(qMin<qsizetype>(playlist->count(), tracks.size()));
        for (int row = 0; row < rows && target < 0; ++row) {
            if (!playlist->isRowHidden(row) && tracks.at(row).id == entry->selectedId)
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
