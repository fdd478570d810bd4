/*
 * Decides which of the dock's controls can be used right now and what the play button shows.
 * transportEnabled turns the source, the track switch under way, the queue and the selection into
 * flags; updateButtons hands those to the transport controls and adds its own conditions for the
 * menu actions, while allows looks up the flag behind one command. The results go straight into
 * the widgets, so updateButtons has to run again once anything they depend on has changed.
 */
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

// Hiding a row does not deselect it: with three rows selected and one of them hidden by the
// search, this gives 2.
int visibleSelectedRows(const QListWidget* list) {
    int count = 0;
    for (const QListWidgetItem* item : list->selectedItems()) {
        if (!item->isHidden())
            ++count;
    }
    return count;
}

} // namespace

Velvane::TransportEnabled Velvane::transportEnabled(obs_source_t* source) const {
    TransportEnabled enabled;
    enabled.active = source && !suspended && !shutDown;
    // The flags below chain from active, so a null source turns them off too. While a track switch
    // is pending no other track may be started, yet previousNext stays on.
    enabled.startTrack = enabled.active && !trackSwitch.pending();
    enabled.playPause = enabled.startTrack && (!selectedId().isEmpty() || !currentId.isEmpty());
    enabled.previousNext = enabled.active && !tracks.isEmpty();
    enabled.seek = enabled.active && !trackSwitch.pending() && durationMs > 0;
    return enabled;
}

bool Velvane::TransportEnabled::allows(TransportCommand command) const {
    switch (command) {
    case TransportCommand::PlayPause:
        return playPause;
    case TransportCommand::Previous:
    case TransportCommand::Next:
        return previousNext;
    case TransportCommand::Stop:
    // Asks nothing more: playSelected finds the list's visible chosen row, if there is one.
    case TransportCommand::PlaySelected:
        return active;
    }
    return false;
}

void Velvane::updateButtons() {
    OBSSourceAutoRelease source = lockSource();
    const TransportEnabled transport = transportEnabled(source);
    const bool active = transport.active;
    const obs_media_state state =
        active ? obs_source_media_get_state(source) : OBS_MEDIA_STATE_NONE;
    const QString selected = selectedId();
    const int visibleSelected = visibleSelectedRows(playlist);
    const int row = playlist->currentRow();
    const bool filterEmpty = search->text().trimmed().isEmpty();
    const bool hasTracks = !tracks.isEmpty();
    const QListWidgetItem* currentItem = playlist->currentItem();
    const bool oneRow = active && visibleSelected == 1;

    playPause->setEnabled(transport.playPause);
    stop->setEnabled(active);
    previous->setEnabled(transport.previousNext);
    next->setEnabled(transport.previousNext);
    addFilesButton->setEnabled(active);
    removeAction->setEnabled(active && visibleSelected >= 1);
    undoRemoveAction->setEnabled(active && !removedTracks.isEmpty());
    locateCurrentAction->setEnabled(active && currentIndex() >= 0);
    // The folder is the current row's, and that row need not be selected: a Ctrl+click that
    // deselects a row leaves it current.
    openFolderAction->setEnabled(oneRow && !selected.isEmpty() && currentItem->isSelected() &&
                                 !localFilePath(trackOf(currentItem).path).isEmpty());
    moveUpAction->setEnabled(oneRow && filterEmpty && row > 0);
    // In a list of 5, row 4 cannot go down, as 4 + 1 is not below 5.
    moveDownAction->setEnabled(oneRow && filterEmpty && row + 1 < playlist->count());
    moveTopAction->setEnabled(moveUpAction->isEnabled());
    moveBottomAction->setEnabled(moveDownAction->isEnabled());
    // Removing the whole queue sets managed, so an emptied playlist can still be restored.
    restorePlaylistAction->setEnabled(active && (managed || hasTracks));
    endModeBox->setEnabled(active);
    seek->setEnabled(transport.seek);

    // A row other than the current track starts that row; otherwise the button follows the media.
    const char* faceKey = "Play";
    QString iconClass = QStringLiteral("icon-media-play");
    // Tested before the media state: with one track playing and another selected, the button
    // offers to play the selected one, not to pause.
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
