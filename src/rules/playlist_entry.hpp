// The entries of a VLC source's playlist: what kind each is, the local file it names, the
// settings arrays that carry them, and the queue a playlist makes.
#pragma once

#include "track.hpp"

#include <obsapi/obsapi.h>

#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <initializer_list>

enum class EntryKind {
    Url,    // a stream or other resource, file URLs included; never expanded
    Folder, // a local folder: stands for the media files directly inside it
    File,
};

// Looks at the file system only for entries that are no URL. That one look also tells the size of
// a File entry that is its own local path: fileSize, when given, gets it as a track's size
// (track_size::missing for anything but a regular file), and track_size::unknown for every other
// entry.
EntryKind entryKind(const QString& entry, qint64* fileSize = nullptr);
// The local file an entry names, or "" when it names none (a URL other than a file URL).
QString localFilePath(const QString& entry);
// A track's size for its entry: the file's size in bytes, track_size::notLocal, or
// track_size::missing for a local path that is no regular file. Asks the file system once.
qint64 trackSizeOf(const QString& entry);

// The host's UTF-8 text as settingsText reads it; known itself when that holds the same text, so
// that a path read in two places is held once.
QString decodeSharing(const char* text, const QString& known);
// The strings of an object read for keys, and whether the object holds these keys and nothing
// else, in this order, each a non-empty string of UTF-8: whether writing the strings read would
// make the very same object.
struct ObjectStrings {
    QVarLengthArray<const char*, 2> values; // as the host holds them
    bool asWritten = false;
};
ObjectStrings stringsIn(obs_data_t* object, std::initializer_list<const char*> keys);
// The non-empty "value" strings of the array under key, in order; none for a missing key. Each is
// decoded sharing the string at its position in known. asWritten, when given, tells whether
// pathArray would make the very same array of the paths read.
QList<QString> pathsIn(obs_data_t* settings, const char* key, const QList<QString>& known = {},
                       bool* asWritten = nullptr);
// Whether pathsIn would read exactly paths, found without making a string of each entry.
bool holdsPaths(obs_data_t* settings, const char* key, const QList<QString>& paths);
// A new array with one object per path, holding the path as "value"; the caller releases it.
obs_data_array_t* pathArray(const QList<QString>& paths);

// The name patterns of the media files a playlist folder contributes, matched ignoring case.
const QList<QString>& mediaFilePatterns();
// The media files directly inside folder (absolute paths, name order ignoring case); none when
// the folder cannot be listed.
QList<QString> mediaFilesIn(const QString& folder);

// Whether the tracks of a playlist keep the sizes that entryKind finds on its way.
enum class FoundSizes : bool { Dropped, Kept };
// One track per entry, each folder replaced by its media files in place, all with fresh ids, and
// with sizes still unknown unless found ones are kept.
QList<Track> tracksFromPlaylist(const QList<QString>& entries,
                                FoundSizes found = FoundSizes::Dropped);
