// The demo collection velvane-host opens when it is given none: generated media files and a
// scene collection in the host's file format that exercises every way a VLC source can be shown,
// with a text source on the main scene for what a module says plays.
#pragma once

#include <QString>

namespace app {

// Makes sure the demo collection exists under folder and returns the path of its collection
// file. Missing media files are written again; an existing collection file is kept as it is,
// since the host saves the user's changes into it. On failure: an empty string and *error.
QString ensureDemoCollection(const QString& folder, QString* error);

// Renders the demo's video clips (a test picture with a tone) with ffmpeg where they are missing,
// into the folder that the collection's "Clips" source plays, each within a bounded time. False,
// with *error, when ffmpeg is missing or fails: the demo then plays its WAV files alone.
bool ensureDemoClips(const QString& folder, QString* error);

// The VLC source a new user's dock starts with: its playlist is the demo's WAV files, which any
// player plays, the first of them first.
extern const char* const demoSourceName;

} // namespace app
