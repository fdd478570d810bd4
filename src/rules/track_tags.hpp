// What a media file's tags say about its track; an empty text where the file says nothing.
#pragma once

#include <QString>

struct TrackTags {
    QString artist;
    QString title;
    QString album;

    bool operator==(const TrackTags& other) const {
        return artist == other.artist && title == other.title && album == other.album;
    }
    bool operator!=(const TrackTags& other) const { return !(*this == other); }
};
