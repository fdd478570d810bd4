#include "velvane.hpp"
#include "list_view.hpp"
#include "module_text.hpp"
#include "switch_relay.hpp"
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

void Velvane::playTrackAt(qsizetype index, SceneSwitch sceneSwitch) {
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    const QString id = tracks.at(index).id;
    const QString path = tracks.at(index).path;
    const QString local = localFilePath(path);
    if (!local.isEmpty() && !QFileInfo(local).isFile()) {
        endArmed = false;
        showError(ui("FileMissing").arg(path));
        return;
    }

    endArmed = false;
    pendingSeekMs = -1;
    sceneSwitchOnStart = sceneSwitch == SceneSwitch::Yes;
    const int previousRow = currentIndex();
    currentId = id;
    currentHint = index;
    managed = true;
    if (!switchPending)
        switchPlaylists = {observedPaths};
    observedPaths = {path};
    switchPending = true;
    playClock.restart();
    // The record names the new track before the source is touched, so a crash in between loses
    // nothing the user chose, and the playlists the source holds until it takes it.
    storeQueue();

    OBSDataAutoRelease settings = obs_data_create();
    OBSDataArrayAutoRelease playlistArray = pathArray(observedPaths);
    obs_data_set_array(settings, key::playlist, playlistArray);
    obs_data_set_bool(settings, key::loop, false);
    obs_data_set_bool(settings, key::shuffle, false);
    obs_data_set_string(settings, key::playbackBehavior, fixed::alwaysPlay);
    // The source takes the new playlist only once it has stopped: updated while it plays, it
    // would go on from the old entry's position.
    pendingSettings = settings.Get();
    requestStop(source, StopFor::Switch);

    // The rows stand in queue order, one per id. Hidden ones too: their marks must be right once
    // the filter shows them again.
    if (previousRow >= 0 && previousRow != index)
        playlist->item(previousRow)->setText(labelFor(tracks.at(previousRow).path, false));
    QListWidgetItem* item = playlist->item(int(index));
    item->setText(labelFor(path, true));
    playlist->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    updateButtons();
    clearError();
}

void Velvane::mediaStopped(void* data, calldata_t*) {
    auto* watch = static_cast<StopWatch*>(data);
    Velvane* dock = watch->dock;
    qint64 generation = 0;
#ifdef VELVANE_PLANTED_RACE
    // Only in the copy of the module that the race check builds: the generation, which the dock's
    // thread raises under the switch lock, read outside it.
    [[maybe_unused]] const volatile qint64 unguarded = dock->switchGeneration;
#endif
    {
        // Decided here, applied on the dock's thread: nothing is asked of the host under the lock,
        // and a cancel or stop there can never be overtaken by settings taken here before it.
        const std::lock_guard<std::mutex> lock(dock->switchMutex);
        if (watch->unanswered > 0)
            --watch->unanswered;
        // A switch of the bound source waits for the last stop asked of it.
        if (watch != dock->boundWatch || watch->unanswered > 0)
            return;
        generation = dock->switchGeneration;
    }
    // Queued to the dock even when raised on its own thread, inside a stop it asked for; dropped
    // by the toolkit when the dock is gone by the time it would run.
    emit dock->switchRelay->stopped(generation);
}

void Velvane::mediaStarted(void* data, calldata_t*) {
    auto* watch = static_cast<StopWatch*>(data);
    if (const std::optional<qint64> handed = handedToBound(watch))
        emit watch->dock->switchRelay->started(*handed);
}

void Velvane::mediaEnded(void* data, calldata_t*) {
    auto* watch = static_cast<StopWatch*>(data);
    if (handedToBound(watch))
        emit watch->dock->switchRelay->ended();
}

std::optional<qint64> Velvane::handedToBound(StopWatch* watch) {
    Velvane* dock = watch->dock;
    const std::lock_guard<std::mutex> lock(dock->switchMutex);
    if (watch != dock->boundWatch)
        return std::nullopt;
    return dock->handedGeneration;
}

void Velvane::requestStop(obs_source_t* source, StopFor purpose) {
    {
        // The count and the generation of the switch it opens in one step: apart, the answer to
        // an earlier stop coming in between would complete the new switch before its own stop
        // had stopped the source.
        const std::lock_guard<std::mutex> lock(switchMutex);
        if (purpose == StopFor::Switch)
            ++switchGeneration;
        ++boundWatch->unanswered;
    }
    // Asked once the lock is let go: a host that raises "media_stopped" inside the call runs
    // mediaStopped right here, and it takes the lock.
    obs_source_media_stop(source);
}

void Velvane::switchCompleted(qint64 generation) {
    // A later start or a cancel overtook this switch, or none is under way: the stop answered
    // was a stop alone, and an update with nothing parked would still make the source reload.
    if (generation != switchGeneration || !switchPending)
        return;
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    {
        // Before the update: the source can start this track only once it has it, so a
        // "media_started" that finds this value raised can be no earlier track's.
        const std::lock_guard<std::mutex> lock(switchMutex);
        handedGeneration = generation;
    }
    applyPendingSettings(source);
    switchPending = false;
    playClock.restart();
    // The source holds the started track now: the record no longer names what it held before.
    storeQueue();
    updateButtons();
    if (sceneSwitchOnStart)
        emit sceneSwitchRequested(selectedUuid);
}

void Velvane::applyPendingSettings(obs_source_t* source) {
    // Asked for once before the update, and left as the user had it.
    const bool decoupled = obs_source_async_decoupled(source);
    obs_source_set_async_decoupled(source, true);
    if (!decoupled)
        obs_source_set_async_decoupled(source, false);
    obs_source_update(source, pendingSettings);
    pendingSettings = nullptr;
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
        requestStop(source, StopFor::Stop);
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

void Velvane::trackStarted(qint64 handed) {
    // The source began the track that the latest switch handed it, and nothing has called that
    // switch off since: it plays, however soon after the start and however short it is, with no
    // need of the arming delay that guards the tick's reading of a state.
    if (handed == switchGeneration)
        endArmed = true;
}

void Velvane::trackEnded() {
    // Acted on now rather than at the next tick, under the tick's own conditions; the tick still
    // catches an end whose signal never comes.
    if (suspended || shutDown || switchPending)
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
    if (state != OBS_MEDIA_STATE_PLAYING || !pastArmingDelay())
        return;
    const Announced playing{tracks.at(current).path, current + 1, int(tracks.size())};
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
