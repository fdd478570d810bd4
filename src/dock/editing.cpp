#include "velvane.hpp"
#include "list_view.hpp"
#include "module_text.hpp"
#include "platform/reveal_file.hpp"
#include "rules/playlist_entry.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QSignalBlocker>
#include <QUrl>

#include <utility>

bool Velvane::canEdit() const {
    if (suspended || shutDown)
        return false;
    OBSSourceAutoRelease source = lockSource();
    return source != nullptr;
}

void Velvane::addFiles() {
    OBSSourceAutoRelease before = lockSource();
    if (!before)
        return;
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, ui("AddMediaTitle"), QString(), ui("MediaFileFilter"));
    // The dialog runs its own event loop: meanwhile the user may have chosen another source, or
    // the host may have removed this one.
    OBSSourceAutoRelease after = lockSource();
    if (after && after.Get() == before.Get())
        appendFiles(paths);
}

void Velvane::appendFiles(const QList<QString>& paths) {
    if (paths.isEmpty() || !canEdit())
        return;
    tracks.reserve(tracks.size() + paths.size());
    for (const QString& path : paths)
        tracks.append(Track{newTrackId(), path, track_size::unknown});
    {
        // The rebuild below filters once; clearing must not filter a second time.
        const QSignalBlocker blocker(search);
        search->clear();
    }
    rebuildList(tracks.constLast().id);
    playlist->scrollToItem(playlist->currentItem(), QAbstractItemView::EnsureVisible);
    storeQueue();
    clearError();
}

void Velvane::removeSelected() {
    if (!canEdit())
        return;
    QSet<QString> doomed;
    for (const QListWidgetItem* item : playlist->selectedItems()) {
        if (!item->isHidden())
            doomed.insert(trackOf(item).id);
    }
    if (doomed.isEmpty())
        return;

    removedTracks.clear();
    QList<Track> kept;
    kept.reserve(tracks.size());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (doomed.contains(tracks.at(i).id))
            removedTracks.append(RemovedTrack{tracks.at(i), int(i)});
        else
            kept.append(tracks.at(i));
    }
    if (removedTracks.isEmpty())
        return;
    tracks = std::move(kept);

    // Whatever the source still plays is gone from the queue: it stops, with an empty playlist.
    const bool stopsPlayback = doomed.contains(currentId) || tracks.isEmpty();
    if (stopsPlayback) {
        managed = true;
        currentId.clear();
        stopPlayback();
    }
    // The entry that followed the first one removed, or the last when the removal reached the end.
    const qsizetype next = qMin<qsizetype>(removedTracks.constFirst().index, tracks.size() - 1);
    rebuildList(next >= 0 ? tracks.at(next).id : QString());
    if (!stopsPlayback)
        storeQueue();
    clearError();
}

void Velvane::undoRemove() {
    if (removedTracks.isEmpty() || !canEdit())
        return;
    // Each entry returns to its old position; one beyond the end of a queue that has shrunk since
    // goes last.
    QList<Track> merged;
    merged.reserve(tracks.size() + removedTracks.size());
    auto remaining = tracks.cbegin();
    for (const RemovedTrack& removed : std::as_const(removedTracks)) {
        while (merged.size() < removed.index && remaining != tracks.cend())
            merged.append(*remaining++);
        merged.append(removed.track);
    }
    for (; remaining != tracks.cend(); ++remaining)
        merged.append(*remaining);

    const QString firstRestored = removedTracks.constFirst().track.id;
    removedTracks.clear();
    tracks = std::move(merged);
    rebuildList(firstRestored);
    storeQueue();
    clearError();
}

void Velvane::moveSelected(int delta) {
    const int row = playlist->currentRow();
    const int target = row + delta;
    if (playlist->selectedItems().size() != 1 || !search->text().trimmed().isEmpty() || row < 0 ||
        target < 0 || target >= playlist->count())
        return;
    updatingList = true;
    QListWidgetItem* item = playlist->takeItem(row);
    playlist->insertItem(target, item);
    playlist->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    updatingList = false;
    orderChanged();
}

void Velvane::orderChanged() {
    if (updatingList)
        return;
    // The rows already stand in the new order, each with its own track: the queue follows them.
    QList<Track> reordered;
    const int rows = playlist->count();
    reordered.reserve(rows);
    for (int row = 0; row < rows; ++row)
        reordered.append(trackOf(playlist->item(row)));
    tracks = std::move(reordered);
    storeQueue();
    emit queueChanged();
    updateButtons();
    clearError();
}

void Velvane::openFolder() {
    const QListWidgetItem* item = playlist->currentItem();
    if (!canEdit() || !item || item->isHidden() || !item->isSelected() ||
        playlist->selectedItems().size() != 1)
        return;
    // A stream has no folder of its own to show.
    const QString local = localFilePath(trackOf(item).path);
    if (local.isEmpty())
        return;
    const QFileInfo file(local);
    const QString folder = file.absolutePath();
    // A file manager that turns the request down says so later; the host quitting meanwhile wants
    // no window of ours.
    const auto refused = [this, folder] {
        if (!shutDown)
            showFolder(folder);
    };
    if (file.isFile() && revealFile(file.absoluteFilePath(), this, refused)) {
        clearError();
        return;
    }
    showFolder(folder);
}

// The file is gone, or no file manager takes the request: its folder is the next best thing.
void Velvane::showFolder(const QString& folder) {
    if (QFileInfo(folder).isDir() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        clearError();
    else
        showError(ui("OpenFolderError").arg(folder));
}
