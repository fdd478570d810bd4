#include "velvane.hpp"
#include "list_view.hpp"

#include <QListWidget>

#include <utility>

// The rest of list editing comes with its own work; until then these do nothing.
void Velvane::addFiles() {}
void Velvane::appendFiles(const QList<QString>&) {}
void Velvane::removeSelected() {}
void Velvane::undoRemove() {}
void Velvane::moveSelected(int) {}
void Velvane::openFolder() {}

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
    updateButtons();
    clearError();
}
