#include "velvane.hpp"
#include "module_text.hpp"
#include "seek_slider.hpp"
#include "rules/display_text.hpp"
#include "rules/playlist_entry.hpp"
#include "rules/vlc_source.hpp"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <iterator>

obs_source_t* Velvane::lockSource() const {
    if (!boundSource)
        return nullptr;
    obs_source_t* source = obs_weak_source_get_source(boundSource);
    if (source && obs_source_removed(source)) {
        obs_source_release(source);
        return nullptr;
    }
    return source;
}

void Velvane::bindSource(const QString& uuid) {
    rememberView();
    cancelSwitch();
    releaseStopWatch();
    message->hide();
    endArmed = false;
    boundSource = nullptr;
    tracks.clear();
    removedTracks.clear();
    observedPaths.clear();
    writtenArrays = {};
    currentId.clear();
    managed = false;
    durationMs = 0;
    announceIdle();

    OBSSourceAutoRelease source =
        uuid.isEmpty() ? nullptr : obs_get_source_by_uuid(uuid.toUtf8().constData());
    if (source && !obs_source_removed(source) && isVlcSource(source)) {
        // Heard from the moment it is bound: every stop asked of a bound source is counted.
        boundSource = OBSGetWeakRef(source);
        watchStops(source);
        loadQueue(source, Reconcile::No);
        restoreView(uuid);
        clearError();
    } else {
        rebuildList(QString());
        updateTime(0);
    }
}

void Velvane::watchStops(obs_source_t* source) {
    // A source bound again goes on with the watch that still counts its stops from before.
    auto watch = std::find_if(stopWatches.begin(), stopWatches.end(), [source](const auto& other) {
        // Compared alive: a source that is gone may have left its address to a new one.
        const OBSSourceAutoRelease watched = obs_weak_source_get_source(other.source);
        return watched.Get() == source;
    });
    if (watch == stopWatches.end()) {
        watch = stopWatches.emplace(stopWatches.end());
        watch->dock = this;
        watch->source = OBSGetWeakRef(source);
        signal_handler_t* handler = obs_source_get_signal_handler(source);
        watch->signal.Connect(handler, "media_stopped", &Velvane::mediaStopped, &*watch);
        watch->started.Connect(handler, "media_started", &Velvane::mediaStarted, &*watch);
        watch->ended.Connect(handler, "media_ended", &Velvane::mediaEnded, &*watch);
    }
    const std::lock_guard<std::mutex> lock(switchMutex);
    boundWatch = &*watch;
}

void Velvane::releaseStopWatch() {
    {
        const std::lock_guard<std::mutex> lock(switchMutex);
        boundWatch = nullptr;
    }
    // No stop is counted for an unbound watch, so one found answered stays so. Read under the
    // lock, the host asked without it.
    const auto answered = [this](const StopWatch& watch) {
        const std::lock_guard<std::mutex> lock(switchMutex);
        return watch.unanswered == 0;
    };
    std::list<StopWatch> done;
    // A source that owes the dock no answer, or is gone and never will, is heard no more. The
    // host's thread holds pointers to the watches, which a splice leaves where they are.
    for (auto watch = stopWatches.begin(); watch != stopWatches.end();) {
        const auto next = std::next(watch);
        if (answered(*watch) || obs_weak_source_expired(watch->source))
            done.splice(done.end(), stopWatches, watch);
        watch = next;
    }
    // Undone as `done` goes, outside the lock: undoing waits for a signal under way, which takes
    // the lock.
}

void Velvane::suspend() {
    // Set first, so that everything the release below refreshes already sees an idle dock.
    suspended = true;
    bindSource(QString());
    // The host saves the outgoing collection itself; a save still due would hit the next one.
    saveTimer.stop();
    const QSignalBlocker blocker(sourceSelector);
    sourceSelector->clear();
    sourceSelector->addItem(ui("SelectSource"), QString());
    shownListing.clear();
    seek->setValue(0);
}

void Velvane::resume() {
    if (shutDown)
        return;
    suspended = false;
    refreshSources();
}

void Velvane::cancelSwitch() {
    pendingSeekMs = -1;
    const bool wasPending = switchPending;
    {
        // From here on a completion queued by a late "media_stopped", or already on its way,
        // finds its generation stale.
        const std::lock_guard<std::mutex> lock(switchMutex);
        ++switchGeneration;
    }
    pendingSettings = nullptr;
    switchPending = false;
    sceneSwitchOnStart = false;
    if (!wasPending)
        return;

    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    const QList<QString> paths = pathsIn(settings, key::playlist);
    // The switch may or may not have reached the source: only what it holds now tells. Anything
    // but a playlist of the dock's own is someone else's edit, which the next check must still
    // see as one.
    if (paths != observedPaths) {
        // The start marked its row as playing: with no track current, no row may say so.
        if (const int row = currentIndex(); row >= 0)
            playlist->item(row)->setText(labelFor(tracks.at(row).path, false));
        currentId.clear();
        if (switchPlaylists.contains(paths))
            observedPaths = paths;
    }
    storeQueue();
}

void Velvane::restoreSource() {
    cancelSwitch();
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;

    QList<QString> paths;
    paths.reserve(tracks.size());
    for (const Track& track : std::as_const(tracks))
        paths.append(track.path);
    endArmed = false;
    managed = false;
    currentId.clear();
    observedPaths = paths;
    storeQueue();

    OBSDataAutoRelease settings = obs_source_get_settings(source);
    OBSDataArrayAutoRelease playlistArray = pathArray(paths);
    obs_data_set_array(settings, key::playlist, playlistArray);
    obs_data_set_bool(settings, key::loop, originalLoop);
    obs_data_set_bool(settings, key::shuffle, originalShuffle);
    obs_data_set_string(settings, key::playbackBehavior, originalBehavior.toUtf8().constData());
    obs_source_update(source, settings);
    // It plays on, its own playlist now and no track of the dock's.
    announceIdle();

    rebuildList(selectedId());
    clearError();
}
