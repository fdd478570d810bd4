// The queue record: the dock's own state for one VLC source, kept in the source's private
// settings so that it is saved with the scene collection. This unit is the one place that knows
// its keys, the order they are written in, and what reading accepts.
#pragma once

#include "track.hpp"

#include <obsapi/obsapi.h>

#include <QList>
#include <QString>

#include <vector>

struct QueueRecord {
    QList<Track> tracks;
    // The source's playlist as the dock last read or wrote it; a difference later means that
    // someone else changed the playlist.
    QList<QString> observed;
    QString current; // the current track's id, "" for none
    bool managed = false;
    bool originalLoop = false;
    bool originalShuffle = false;
    QString originalBehavior;
    qint32 endMode = 0;
    // While a switch waits for the source to stop: the playlists that the source may hold until
    // it takes observed. A record saved meanwhile still stands for a source that holds one of them.
    // Written only while there are any.
    QList<QList<QString>> switchingFrom;
};

struct RecordReading {
    enum Outcome {
        Absent,        // no record, or one of a version the dock does not write
        QueueUnusable, // a record whose queue cannot be trusted: only its end mode counts
        Usable,
    };
    Outcome outcome = Absent;
    // Absent: all defaults. QueueUnusable: only endMode is read. Usable: everything, with
    // originalBehavior never empty; current may still name no track of the queue.
    QueueRecord record;
    // The record's own arrays where writing record.tracks or record.observed would make the very
    // same array again, for the record written back to take over; null where not.
    OBSDataArrayAutoRelease tracksArray;
    OBSDataArrayAutoRelease observedArray;
};

// The record in a source's private settings. Its paths share the strings of playlist (the source's
// playlist as read) where they hold the same text at the same position.
RecordReading readQueueRecord(obs_data_t* privateSettings, const QList<QString>& playlist = {});
// The arrays of the record written last, each with the list it holds one object per entry of, in
// order. The next write takes an array over as it is while its list is still the very list
// written then (shared, so unchanged): starting a track or choosing an end mode then rewrites the
// record without one object per track. A queue that changed still takes over the objects of the
// tracks it kept.
struct WrittenArrays {
    QList<Track> tracks;
    OBSDataArrayAutoRelease tracksArray;
    QList<QString> observed;
    OBSDataArrayAutoRelease observedArray;
    // One array for each playlist of switchingFrom, in its order.
    QList<QList<QString>> switchingFrom;
    std::vector<OBSDataArrayAutoRelease> switchingArrays;
};

// Replaces the record in a source's private settings as a whole with this one, with the arrays
// of written where they still hold, and leaves its arrays there for the next write.
void writeQueueRecord(obs_data_t* privateSettings, const QueueRecord& record,
                      WrittenArrays* written = nullptr);

// What the dock does when a track has played to its end.
namespace end_mode {
inline constexpr qint32 stop = 0;
inline constexpr qint32 next = 1; // the next track in queue order; after the last, stop
inline constexpr qint32 repeat = 2;
} // namespace end_mode

// An end mode as stored, brought into range: whatever lies below stops, whatever lies above
// repeats.
qint32 clampEndMode(long long mode);
