#include "velvane.hpp"
#include "list_view.hpp"
#include "module_text.hpp"
#include "timing.hpp"
#include "rules/display_text.hpp"
#include "rules/playlist_entry.hpp"
#include "rules/queue_record.hpp"
#include "rules/vlc_source.hpp"

#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>

#include <algorithm>
#include <optional>

void Velvane::playTrack(const QString& id, SceneSwitch sceneSwitch) {
    const qsizetype index = indexOf(id);
    if (index >= 0)
        playTrackAt(index, sceneSwitch);
}

bool Velvane::playTrackAt(qsizetype index, SceneSwitch sceneSwitch) {
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return false;
    const QString id = tracks.at(index).id;
    const QString path = tracks.at(index).path;
    const QString local = localFilePath(path);
    if (!local.isEmpty() && !QFileInfo(local).isFile()) {
        endArmed = false;
        showError(ui("FileMissing").arg(path));
        return false;
    }

    endArmed = false;
    pendingSeekMs = -1;
    sceneSwitchOnStart = sceneSwitch == SceneSwitch::Yes;
    const int previousRow = currentIndex();
    currentId = id;
    currentHint = index;
    managed = true;
    trackSwitch.park({path}, observedPaths);
    observedPaths = {path};
    playClock.restart();
    // The record names the new track before the source is touched, so a crash in between loses
    // nothing the user chose, and the playlists the source holds until it takes it.
    storeQueue();
    trackSwitch.requestStop(source, TrackSwitch::StopFor::Switch);

    // The rows stand in queue order, one per id. Hidden ones too: their marks must be right once
    // the filter shows them again.
    if (previousRow >= 0 && previousRow != index)
        playlist->item(previousRow)->setText(labelFor(tracks.at(previousRow).path, false));
    QListWidgetItem* item = playlist->item(int(index));
    item->setText(labelFor(path, true));
    playlist->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    updateButtons();
    clearError();
    return true;
}

void Velvane::switchCompleted() {
    playClock.restart();
    // The source holds the started track now: the record no longer names what it held before.
    storeQueue();
    updateButtons();
    if (sceneSwitchOnStart)
        emit sceneSwitchRequested(selectedUuid);
}

void Velvane::runTransport(TransportCommand command) {
    // As things stand now, not as of the last tick: the source may have gone since.
    OBSSourceAutoRelease source = lockSource();
    if (!transportEnabled(source).allows(command))
        return;
    switch (command) {
    case TransportCommand::PlayPause:
        togglePlay();
        break;
    case TransportCommand::Previous:
        playRelative(-1);
        break;
    case TransportCommand::Next:
        playRelative(1);
        break;
    case TransportCommand::Stop:
        stopPlayback();
        break;
    case TransportCommand::PlaySelected:
        playSelected();
        break;
    }
}

void Velvane::playRelative(int delta) {
    const int count = int(tracks.size());
    if (count == 0)
        return;
    const int current = currentId.isEmpty() ? -1 : currentIndex();
    const int target =
        current >= 0 ? (count + delta + current) % count : (delta > 0 ? 0 : count - 1);
    playTrackAt(target, SceneSwitch::No);
}

void Velvane::playSelected() {
    const QString id = selectedId();
    if (!id.isEmpty())
        playTrack(id, SceneSwitch::Yes);
}

void Velvane::togglePlay() {
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    const QString selected = selectedId();
    if (!selected.isEmpty() && selected != currentId) {
        playTrack(selected, SceneSwitch::No);
        return;
    }
    switch (obs_source_media_get_state(source)) {
    case OBS_MEDIA_STATE_PAUSED:
        obs_source_media_play_pause(source, false);
        break;
    case OBS_MEDIA_STATE_PLAYING:
        obs_source_media_play_pause(source, true);
        break;
    default:
        // Stopped, ended, failed or still loading: the current track starts over.
        if (!currentId.isEmpty())
            playTrack(currentId, SceneSwitch::No);
        break;
    }
    updateButtons();
}

void Velvane::stopPlayback() {
    cancelSwitch();
    endArmed = false;
    if (OBSSourceAutoRelease source = lockSource()) {
        trackSwitch.requestStop(source, TrackSwitch::StopFor::Stop);
        if (managed) {
            // An empty playlist, so that the source cannot start the track again by itself.
            observedPaths.clear();
            storeQueue();
            OBSDataAutoRelease settings = obs_data_create();
            OBSDataArrayAutoRelease empty = pathArray({});
            obs_data_set_array(settings, key::playlist, empty);
            obs_source_update(source, settings);
        }
    }
    announceIdle();
    clearError();
    updateButtons();
}

void Velvane::trackStarted() {
    // It plays, however soon after the start and however short it is, with no need of the arming
    // delay that guards the tick's reading of a state.
    endArmed = true;
}

void Velvane::trackEnded() {
    // Acted on now rather than at the next tick, under the tick's own conditions; the tick still
    // catches an end whose signal never comes.
    if (suspended || shutDown || trackSwitch.pending())
        return;
    OBSSourceAutoRelease source = lockSource();
    if (source)
        endOfTrack(obs_source_media_get_state(source), currentIndex());
}

void Velvane::endOfTrack(obs_media_state state, int current) {
    if (current < 0 || !managed)
        return;
    switch (state) {
    case OBS_MEDIA_STATE_PLAYING:
        if (pastArmingDelay())
            endArmed = true;
        break;
    case OBS_MEDIA_STATE_STOPPED:
    case OBS_MEDIA_STATE_ERROR:
        endArmed = false;
        break;
    case OBS_MEDIA_STATE_ENDED:
        if (!endArmed)
            break;
        endArmed = false;
        if (endMode == end_mode::next && current + 1 < tracks.size())
            playTrackAt(current + 1, SceneSwitch::No);
        else if (endMode == end_mode::repeat)
            playTrack(currentId, SceneSwitch::No);
        else
            stopPlayback();
        break;
    default:
        break;
    }
}

bool Velvane::pastArmingDelay() const {
    return !playClock.isValid() || playClock.elapsed() > timing::armingDelayMs;
}

// Run by the tick outside a switch: a start counts once the source is seen playing it, so a switch
// called off before the source took it is never announced.
void Velvane::announcePlayback(obs_media_state state, int current) {
    if (current < 0 || !managed) {
        // A queue loaded anew may have left no track current, while the source plays on.
        if (announced)
            announceIdle();
        return;
    }
    // A stop empties the source's playlist at once, but the host carries the stop itself out
    // later: until then the source still reads as playing what it no longer holds.
    const QString& path = tracks.at(current).path;
    const bool holdsIt = observedPaths.size() == 1 && observedPaths.constFirst() == path;
    if (state != OBS_MEDIA_STATE_PLAYING || !pastArmingDelay() || !holdsIt)
        return;
    const Announced playing{path, current + 1, int(tracks.size())};
    // A repeat plays the same track in the same place: nothing new to tell.
    if (announced == playing)
        return;
    announced = playing;
    idleAnnounced = false;
    emit trackPlaying(playing.path, playing.position, playing.count);
}

void Velvane::announceIdle() {
    // Said once until a track is announced again. A rebinding has nothing new to tell, nor the
    // clean-up after a collection switch, whose text sources the host has removed by then.
    if (idleAnnounced && !announced)
        return;
    idleAnnounced = true;
    announced.reset();
    emit playbackIdle();
}

int Velvane::currentIndex() const {
    if (currentId.isEmpty())
        return -1;
    const qsizetype index = indexOf(currentId);
    if (index >= 0)
        currentHint = index;
    return int(index);
}

qsizetype Velvane::indexOf(const QString& id) const {
    // Asked on every tick and every start. No two tracks share an id (a record's repeated ones
    // are renamed as it is read), so a place that holds the id is the track's: the row the user
    // acts on and where the current track was found last are tried first, and only a change of
    // the queue costs a walk through it.
    for (const qsizetype hint : {qsizetype(playlist->currentRow()), currentHint}) {
        if (hint >= 0 && hint < tracks.size() && tracks.at(hint).id == id)
            return hint;
    }
    const auto found = std::find_if(tracks.cbegin(), tracks.cend(),
                                    [&id](const Track& track) { return track.id == id; });
    return found == tracks.cend() ? -1 : found - tracks.cbegin();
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
