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

obs_source_t* Velvane::lockSource() const {
    return liveSource(boundSource);
}

void Velvane::bindSource(const QString& uuid) {
    rememberView();
    cancelSwitch();
    trackSwitch.releaseBound();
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
        trackSwitch.watchBound(source);
        loadQueue(source, EditedOutside::No);
        restoreView(uuid);
        clearError();
    } else {
        rebuildList(QString());
        updateTime(0);
    }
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
    const bool wasPending = trackSwitch.cancel();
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
        if (trackSwitch.playlistsHeldBefore().contains(paths))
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
