// What the track list shares with the units that read its rows: the roles every row carries and
// the row label, which playback also sets when it moves the current-track marker.
#pragma once

#include <Qt>
#include <QString>

// Rows are found by id everywhere; path and size come with the row so that no reader has to go
// back to the queue for them.
enum TrackRole : int {
    TrackIdRole = Qt::UserRole,
    TrackPathRole = Qt::UserRole + 1,
    TrackSizeRole = Qt::UserRole + 2,
};

// The file name of a path or file URL; the whole entry when it has no file name (a folder path
// ending in a separator, a URL without a path). The current track is marked with "▶︎ ".
QString labelFor(const QString& path, bool current);
