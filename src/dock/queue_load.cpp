#include "velvane.hpp"
#include "queue_format.hpp"

#include <QComboBox>
#include <QFileInfo>
#include <QSignalBlocker>

#include <optional>
#include <utility>

namespace {

// The record's queue, or none when any entry lacks its path or its id: a queue with a hole
// cannot be trusted as a whole.
std::optional<QList<Velvane::Track>> recordTracks(obs_data_t* record) {
    OBSDataArrayAutoRelease array = obs_data_get_array(record, key::tracks);
    const size_t count = array ? obs_data_array_count(array) : 0;
    QList<Velvane::Track> tracks;
    tracks.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease item = obs_data_array_item(array, i);
        Velvane::Track track;
        track.path = QString::fromUtf8(obs_data_get_string(item, key::value));
        track.id = QString::fromUtf8(obs_data_get_string(item, key::id));
        if (track.path.isEmpty() || track.id.isEmpty())
            return std::nullopt;
        tracks.append(std::move(track));
    }
    return tracks;
}

// One track per entry, each folder replaced by its media files, all with fresh ids.
QList<Velvane::Track> tracksFromPlaylist(const QList<QString>& entries) {
    QList<Velvane::Track> tracks;
    tracks.reserve(entries.size());
    const auto append = [&tracks](const QString& path) {
        Velvane::Track track;
        track.id = newTrackId();
        track.path = path;
        tracks.append(std::move(track));
    };
    for (const QString& entry : entries) {
        if (!isUrlEntry(entry) && QFileInfo(entry).isDir()) {
            for (const QString& file : mediaFilesIn(entry))
                append(file);
        } else {
            append(entry);
        }
    }
    return tracks;
}

qint32 endModeFrom(obs_data_t* record) {
    return qBound(0, qint32(obs_data_get_int(record, key::endMode)), 2);
}

} // namespace

void Velvane::loadQueue(obs_source_t* source, bool reconcile) {
    cancelSwitch();
    const QString keepSelected = selectedId();

    OBSDataAutoRelease settings = obs_source_get_settings(source);
    const QList<QString> playlistPaths = pathsIn(settings, key::playlist);
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    OBSDataAutoRelease record = obs_data_get_obj(privateSettings, key::record);
    const bool accepted = record && obs_data_get_int(record, key::version) == fixed::recordVersion;

    endMode = accepted ? endModeFrom(record) : 0;
    removedTracks.clear();
    currentId.clear();
    endArmed = false;

    // The record's queue holds only while the source still plays what the dock last saw there.
    std::optional<QList<Track>> restoredTracks;
    if (accepted && !reconcile && pathsIn(record, key::observed) == playlistPaths)
        restoredTracks = recordTracks(record);
    if (restoredTracks) {
        tracks = std::move(*restoredTracks);
        managed = obs_data_get_bool(record, key::managed);
        originalLoop = obs_data_get_bool(record, key::originalLoop);
        originalShuffle = obs_data_get_bool(record, key::originalShuffle);
        originalBehavior = QString::fromUtf8(obs_data_get_string(record, key::originalBehavior));
        currentId = QString::fromUtf8(obs_data_get_string(record, key::current));
    } else {
        tracks = tracksFromPlaylist(playlistPaths);
        managed = false;
        originalLoop = obs_data_get_bool(settings, key::loop);
        originalShuffle = obs_data_get_bool(settings, key::shuffle);
        originalBehavior = QString::fromUtf8(obs_data_get_string(settings, key::playbackBehavior));
    }
    if (originalBehavior.isEmpty())
        originalBehavior = QString::fromLatin1(fixed::stopRestart);
    observedPaths = playlistPaths;
    if (!currentId.isEmpty() && currentIndex() < 0)
        currentId.clear();

    // Showing the loaded mode is no choice of the user's: its change handler must not store.
    const QSignalBlocker blocker(endModeBox);
    endModeBox->setCurrentIndex(endMode);
    rebuildList(keepSelected);
    storeQueue();
}
