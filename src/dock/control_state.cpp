#include "velvane.hpp"
#include "list_view.hpp"
#include "module_text.hpp"
#include "seek_slider.hpp"
#include "rules/playlist_entry.hpp"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>

namespace {

int visibleSelectedRows(const QListWidget* list) {
    int count = 0;
    for (const QListWidgetItem* item : list->selectedItems()) {
        if (!item->isHidden())
            ++count;
    }
    return count;
}

} // namespace

void Velvane::updateButtons() {
    OBSSourceAutoRelease source = lockSource();
    const bool active = source && !suspended && !shutDown;
    const obs_media_state state =
        active ? obs_source_media_get_state(source) : OBS_MEDIA_STATE_NONE;
    const QString selected = selectedId();
    const int visibleSelected = visibleSelectedRows(playlist);
    const int row = playlist->currentRow();
    const bool filterEmpty = search->text().trimmed().isEmpty();
    const bool hasTracks = !tracks.isEmpty();
    const QListWidgetItem* currentItem = playlist->currentItem();
    const bool oneRow = active && visibleSelected == 1;

    playPause->setEnabled(active && !trackSwitch.pending() &&
                          (!selected.isEmpty() || !currentId.isEmpty()));
    stop->setEnabled(active);
    previous->setEnabled(active && hasTracks);
    next->setEnabled(active && hasTracks);
    addFilesButton->setEnabled(active);
    removeAction->setEnabled(active && visibleSelected >= 1);
    undoRemoveAction->setEnabled(active && !removedTracks.isEmpty());
    locateCurrentAction->setEnabled(active && currentIndex() >= 0);
    openFolderAction->setEnabled(oneRow && !selected.isEmpty() && currentItem->isSelected() &&
                                 !localFilePath(trackOf(currentItem).path).isEmpty());
    moveUpAction->setEnabled(oneRow && filterEmpty && row > 0);
    moveDownAction->setEnabled(oneRow && filterEmpty && row + 1 < playlist->count());
    moveTopAction->setEnabled(moveUpAction->isEnabled());
    moveBottomAction->setEnabled(moveDownAction->isEnabled());
    restorePlaylistAction->setEnabled(active && (managed || hasTracks));
    endModeBox->setEnabled(active);
    seek->setEnabled(active && !trackSwitch.pending() && durationMs > 0);

    // A row other than the current track starts that row; otherwise the button follows the media.
    const char* faceKey = "Play";
    QString iconClass = QStringLiteral("icon-media-play");
    if (!selected.isEmpty() && selected != currentId) {
        faceKey = "PlaySelected";
    } else if (state == OBS_MEDIA_STATE_PLAYING) {
        faceKey = "Pause";
        iconClass = QStringLiteral("icon-media-pause");
    } else if (state == OBS_MEDIA_STATE_PAUSED) {
        faceKey = "Resume";
    }
    playPause->setAccessibleName(ui(faceKey));
    // Restyled only on a change: a polish on every tick would cost the theme's whole rule match.
    if (playPause->property("class").toString() != iconClass) {
        playPause->setProperty("class", iconClass);
        playPause->style()->unpolish(playPause);
        playPause->style()->polish(playPause);
        playPause->update();
    }
}
