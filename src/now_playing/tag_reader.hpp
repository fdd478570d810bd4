// The tags of the tracks the dock plays, read with TagLib off the user-interface thread and kept
// per path.
#pragma once

#include "rules/track_tags.hpp"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <optional>

// Reads the tags of the file at path. Safe on any thread; a file that is missing, unreadable or
// no media file, a file without tags, and an entry that is no local file give empty tags.
TrackTags readTrackTags(const QString& path);

class TagReader : public QObject {
    Q_OBJECT

public:
    explicit TagReader(QObject* parent = nullptr);
    ~TagReader() override; // waits for the reads under way

    // The tags of path once they have been read; nothing while they are still being read, and
    // tagsRead(path) follows on this object's thread.
    std::optional<TrackTags> tags(const QString& path);

signals:
    void tagsRead(const QString& path);

private:
    // Every path asked for: its tags, or nothing while they are being read. Touched on this
    // object's thread only.
    QHash<QString, std::optional<TrackTags>> known;
    // A pool of its own, so that a slow disk never holds up the users of the host's global one.
    QThreadPool pool;
};
