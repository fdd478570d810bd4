// The formats the dock shares with the host: the VLC source's playlist and playback settings, and
// the queue record the dock keeps in the source's private settings. Every key and fixed value is
// spelled here once.
#pragma once

#include <obsapi/obsapi.h>

#include <QList>
#include <QString>

namespace key {
// The VLC source's own settings.
inline constexpr char playlist[] = "playlist";
inline constexpr char value[] = "value";
inline constexpr char loop[] = "loop";
inline constexpr char shuffle[] = "shuffle";
inline constexpr char playbackBehavior[] = "playback_behavior";

// The queue record and its fields.
inline constexpr char record[] = "OBS-Velvane";
inline constexpr char version[] = "version";
inline constexpr char tracks[] = "tracks";
inline constexpr char id[] = "id";
inline constexpr char observed[] = "observed";
inline constexpr char current[] = "current";
inline constexpr char managed[] = "managed";
inline constexpr char originalLoop[] = "originalLoop";
inline constexpr char originalShuffle[] = "originalShuffle";
inline constexpr char originalBehavior[] = "originalBehavior";
inline constexpr char endMode[] = "endMode";
} // namespace key

namespace fixed {
inline constexpr char vlcSourceType[] = "vlc_source";
inline constexpr char alwaysPlay[] = "always_play";
inline constexpr char stopRestart[] = "stop_restart";
// The only record version written, and the only one accepted.
inline constexpr long long recordVersion = 1;
} // namespace fixed

// The non-empty "value" strings of the array under key, in order; none for a missing key.
QList<QString> pathsIn(obs_data_t* settings, const char* key);
// A new array with one object per path, holding the path as "value"; the caller releases it.
obs_data_array_t* pathArray(const QList<QString>& paths);

// A playlist entry that names a stream or other resource by URL, file URLs included.
bool isUrlEntry(const QString& entry);
// The local file an entry names, or "" when it names none (a URL other than a file URL).
QString localFilePath(const QString& entry);

// The media files directly inside folder (absolute paths, name order ignoring case); none when
// the folder cannot be listed.
QList<QString> mediaFilesIn(const QString& folder);

// A fresh track id: a random UUID, 36 characters, no braces.
QString newTrackId();

// A source of the host's VLC type.
bool isVlcSource(obs_source_t* source);
