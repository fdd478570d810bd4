// The tags of the tracks the dock plays, read with TagLib off the user-interface thread and kept
// per path.
#pragma once

#include "rules/track_tags.hpp"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <mutex>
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
    // Carries a read from the pool to this object's thread. A queued signal rather than a posted
    // closure: the toolkit copies the texts into the event itself, so this thread reads nothing
    // that a pool thread wrote.
    void readFinished(const QString& path, const QString& artist, const QString& title,
                      const QString& album, QPrivateSignal);

private:
    void readNext(); // on a thread of the pool

    // Every path asked for: its tags, or nothing while they are being read. Touched on this
    // object's thread only.
    QHash<QString, std::optional<TrackTags>> known;
    // The paths whose reads are asked of the pool and not yet begun; each read takes the first.
    // Handed over under a lock of this object rather than in the pool's closures, which the
    // toolkit's own lock hands over out of ThreadSanitizer's sight.
    std::mutex waitingLock;
    QList<QString> waiting;
    // A pool of its own, so that a slow disk never holds up the users of the host's global one.
    QThreadPool pool;
};
