// One entry of the dock's queue, as the queue record stores it and the list shows it.
#pragma once

#include <QString>
#include <QtGlobal>

// What a track's size holds besides a size in bytes.
namespace track_size {
inline constexpr qint64 unknown = -2;  // not determined yet: every new track starts so
inline constexpr qint64 notLocal = -1; // the entry names no local file (a stream, a URL)
inline constexpr qint64 missing = -3;  // a local path that is no regular file (gone, a folder)
} // namespace track_size

struct Track {
    QString id;
    QString path; // exactly as the source's playlist writes it
    qint64 size = track_size::unknown;
};

// A fresh track id: a random UUID, 36 characters, no braces.
QString newTrackId();
