// Small media files that TagLib takes for what they are, made in the test itself: silent MPEG
// audio frames, a FLAC stream's header, and an Ogg Opus stream's first pages.
#pragma once

#include "rules/track_tags.hpp"

#include <QString>

enum class MediaFormat {
    Mp3Id3v24, // tagged in ID3v2.4, whose texts are UTF-8
    Mp3Id3v23, // tagged in ID3v2.3, whose texts are UTF-16
    Flac,
    OggOpus,
};

// Writes a media file of format at path, without tags.
bool writeMediaFile(const QString& path, MediaFormat format);
// Writes the tags into the media file of format at path, as a tagging program would.
bool writeTags(const QString& path, MediaFormat format, const TrackTags& tags);
// Both.
bool writeTaggedFile(const QString& path, MediaFormat format, const TrackTags& tags);
