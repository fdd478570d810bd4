// The text that says what plays, made from the user's template and the track.
#pragma once

#include "track_tags.hpp"

#include <QString>

// What the template starts as: the artist and the title, with an en dash between.
inline const QString defaultNowPlayingTemplate = QStringLiteral("{artist} \u2013 {title}");

struct NowPlayingTrack {
    QString path;     // a file path or a URL, as the queue holds it
    TrackTags tags;   // empty texts where the file has none (or is no file)
    int position = 0; // from 1, in the queue
    int count = 0;    // tracks in the queue
};

// The name that stands for a track whose tags say nothing: a file's name without its extension,
// or the last segment of a URL's path (the host's name where the path has none).
QString trackDisplayName(const QString& path);

// textTemplate with its fields filled in: {artist}, {title}, {album}, {file} (trackDisplayName),
// {position} and {count}. When the template asks for {artist} or {title} and the track has no such
// tag, the whole text is the display name instead: "Unknown – Song" helps no viewer. {album} with
// no tag is empty. Anything else in braces stays as typed. Line breaks and other control
// characters, in the template and in what fills it, are folded to single spaces, and the result is
// trimmed: a text source shows one line.
QString nowPlayingText(const QString& textTemplate, const NowPlayingTrack& track);
