#include "velvane.hpp"
#include "rules/playlist_entry.hpp"
#include "rules/queue_record.hpp"
#include "rules/vlc_source.hpp"

#include <QComboBox>
#include <QSignalBlocker>

#include <utility>

void Velvane::loadQueue(obs_source_t* source, EditedOutside reconcile) {
    cancelSwitch();
    const QString keepSelected = selectedId();

    OBSDataAutoRelease settings = obs_source_get_settings(source);
    const QList<QString> playlistPaths = pathsIn(settings, key::playlist);
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    RecordReading reading = readQueueRecord(privateSettings, playlistPaths);
    QueueRecord& record = reading.record;

    endMode = record.endMode;
    removedTracks.clear();
    endArmed = false;

    // The record's queue holds only while the source still plays what the dock last saw there,
    // or what it held before a switch that had not reached it when the record was saved.
    const bool asObserved = record.observed == playlistPaths;
    const bool switchUnfinished = !asObserved && record.switchingFrom.contains(playlistPaths);
    const bool restored = reading.outcome == RecordReading::Usable &&
                          reconcile == EditedOutside::No && (asObserved || switchUnfinished);
    if (restored) {
        tracks = std::move(record.tracks);
        managed = record.managed;
        originalLoop = record.originalLoop;
        originalShuffle = record.originalShuffle;
        originalBehavior = std::move(record.originalBehavior);
        // As after a switch called off: the source plays no track of the dock's.
        if (!switchUnfinished)
            currentId = std::move(record.current);
    } else {
        // The look for folders has found the size of every other local file: the list, which
        // would ask the file system again, takes it from there.
        tracks = tracksFromPlaylist(playlistPaths, FoundSizes::Kept);
        managed = false;
        originalLoop = obs_data_get_bool(settings, key::loop);
        originalShuffle = obs_data_get_bool(settings, key::shuffle);
        originalBehavior =
            playbackBehaviorFrom(obs_data_get_string(settings, key::playbackBehavior));
        currentId.clear();
    }
    observedPaths = playlistPaths;
    if (!currentId.isEmpty() && currentIndex() < 0)
        currentId.clear();

    // Showing the loaded mode is no choice of the user's: its change handler must not store.
    const QSignalBlocker blocker(endModeBox);
    endModeBox->setCurrentIndex(endMode);
    rebuildList(keepSelected);
    // A restored queue is the record's, sizes aside: the record written back takes over those of
    // its arrays that writing would make the same, instead of one new object per track.
    if (restored) {
        writtenArrays = WrittenArrays{tracks,
                                      std::move(reading.tracksArray),
                                      observedPaths,
                                      asObserved ? std::move(reading.observedArray) : nullptr,
                                      {},
                                      {}};
    }
    storeQueue();
}

void Velvane::checkOutsideEdit(obs_source_t* source) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    // Someone else edited the playlist: it wins over the dock's queue.
    if (!holdsPaths(settings, key::playlist, observedPaths)) {
        loadQueue(source, EditedOutside::Yes);
        clearError();
    }
}

void Velvane::storeQueue() {
    if (shutDown)
        return;
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;
    // Until the source has stopped for a start, it holds what it had before: a record that the
    // host saves meanwhile must still be taken for the source's own.
    QList<QList<QString>> switchingFrom;
    if (trackSwitch.pending()) {
        for (const QList<QString>& held : std::as_const(trackSwitch.playlistsHeldBefore())) {
            if (held != observedPaths && !switchingFrom.contains(held))
                switchingFrom.append(held);
        }
    }
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    writeQueueRecord(privateSettings,
                     QueueRecord{tracks, observedPaths, currentId, managed, originalLoop,
                                 originalShuffle, originalBehavior, endMode,
                                 std::move(switchingFrom)},
                     &writtenArrays);
    // Restarted by every store, so a burst of changes costs the host one save.
    saveTimer.start();
}
