#include "velvane.hpp"
#include "list_view.hpp"
#include "rules/queue_record.hpp"

#include <QComboBox>
#include <QListWidget>

// Track playback comes with its own work; until then these do nothing.
void Velvane::playTrack(const QString&, SceneSwitch) {}
void Velvane::playRelative(int) {}
void Velvane::playSelected() {}
void Velvane::togglePlay() {}
void Velvane::stopPlayback() {}
void Velvane::mediaStopped(void*, calldata_t*) {}

int Velvane::currentIndex() const {
    if (currentId.isEmpty())
        return -1;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id == currentId)
            return int(i);
    }
    return -1;
}

QString Velvane::selectedId() const {
    // The current item, not the selection: the one row the transport acts on.
    const QListWidgetItem* item = playlist->currentItem();
    if (!item || item->isHidden())
        return QString();
    return trackOf(item).id;
}

void Velvane::endModeChosen() {
    endMode = clampEndMode(endModeBox->currentData(Qt::UserRole).toLongLong());
    storeQueue();
}
