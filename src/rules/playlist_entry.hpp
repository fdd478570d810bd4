// The entries of a VLC source's playlist: what kind each is, the local file it names, the
// settings arrays that carry them, and the queue a playlist makes.
#pragma once

#include "track.hpp"

#include <obsapi/obsapi.h>

#include <QList>
#include <QString>

enum class EntryKind {
    Url,    // a stream or other resource, file URLs included; never expanded
    Folder, // a local folder: stands for the media files directly inside it
    File,
};

// Looks at the file system only for entries that are no URL.
EntryKind entryKind(const QString& entry);
// The local file an entry names, or "" when it names none (a URL other than a file URL).
QString localFilePath(const QString& entry);

// The non-empty "value" strings of the array under key, in order; none for a missing key.
QList<QString> pathsIn(obs_data_t* settings, const char* key);
// A new array with one object per path, holding the path as "value"; the caller releases it.
obs_data_array_t* pathArray(const QList<QString>& paths);

// The name patterns of the media files a playlist folder contributes, matched ignoring case.
const QList<QString>& mediaFilePatterns();
// The media files directly inside folder (absolute paths, name order ignoring case); none when
// the folder cannot be listed.
QList<QString> mediaFilesIn(const QString& folder);

// One track per entry, each folder replaced by its media files in place, all with fresh ids.
QList<Track> tracksFromPlaylist(const QList<QString>& entries);
