/*
 * Turns a source's settings into a flat list of entries with a current index, and turns going on
 * and off air into play, pause or stop calls on the player. A rebuild keeps both the list as given
 * and the expanded one, since a later update compares against the first while playback walks the
 * second. Signals gather in an Announcements object and are posted as one task when it goes out of
 * scope.
 */
#include "vlc_playlist.hpp"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace host::detail {
namespace {

QStringList playlistOf(obs_data_t* settings) {
    QStringList playlist;
    OBSDataArrayAutoRelease array = obs_data_get_array(settings, "playlist");
    for (size_t i = 0, count = obs_data_array_count(array); i < count; ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(array, i);
        playlist << QString::fromUtf8(obs_data_get_string(entry, "value"));
    }
    return playlist;
}

// As the real source does, a folder entry stands for the files in it.
QStringList expand(const QStringList& playlist) {
    QStringList entries;
    for (const QString& entry : playlist) {
        const std::optional<QString> path = localPath(entry);
        // Streams, single files and paths that do not exist pass through unchanged. A folder adds
        // its direct files by name, without its subfolders, and an empty one adds nothing.
        if (path && QFileInfo(*path).isDir()) {
            const QFileInfoList files = QDir(*path).entryInfoList(QDir::Files, QDir::Name);
            for (const QFileInfo& file : files)
                entries << file.absoluteFilePath();
        } else {
            entries << entry;
        }
    }
    return entries;
}

} // namespace

std::optional<QString> localPath(const QString& entry) {
    // Plain paths bypass QUrl, so a "#" or "%" in a file name stays literal.
    if (!entry.contains(QLatin1String("://")))
        return entry;
    const QUrl url(entry);
    return url.isLocalFile() ? std::optional(url.toLocalFile()) : std::nullopt;
}

Behavior behaviorOf(obs_data_t* settings) {
    const QString behavior = QString::fromUtf8(obs_data_get_string(settings, "playback_behavior"));
    if (behavior.compare(QLatin1String("pause_unpause"), Qt::CaseInsensitive) == 0)
        return Behavior::pauseUnpause;
    if (behavior.compare(QLatin1String("always_play"), Qt::CaseInsensitive) == 0)
        return Behavior::alwaysPlay;
    return Behavior::stopRestart;
}

bool startsWhenUpdated(obs_source_t* source, obs_data_t* settings) {
    return behaviorOf(settings) == Behavior::alwaysPlay || shownInProgram().count(source) > 0;
}

void VlcPlayer::applySettings(obs_data_t* settings) {
    behavior = behaviorOf(settings);
    update(settings);
}

void VlcPlayer::activate() {
    if (behavior != Behavior::alwaysPlay)
        playPause(false);
}

void VlcPlayer::deactivate() {
    switch (behavior.load()) {
    case Behavior::stopRestart:
        stop();
        break;
    case Behavior::pauseUnpause:
        playPause(true);
        break;
    case Behavior::alwaysPlay:
        break;
    }
}

void VlcPlaylist::rebuild(obs_data_t* settings) {
    loop = obs_data_get_bool(settings, "loop");
    given = playlistOf(settings);
    entries = expand(given);
    at = 0;
}

bool VlcPlaylist::update(obs_data_t* settings, bool playing) {
    // The unexpanded lists are compared, so files added to a listed folder during playback do not
    // show up until the next rebuild.
    if (playing && playlistOf(settings) == given) {
        loop = obs_data_get_bool(settings, "loop");
        return false;
    }
    rebuild(settings);
    return true;
}

std::optional<int> VlcPlaylist::stepped(int delta) const {
    const int count = static_cast<int>(entries.size());
    const int next = at + delta;
    if (next >= 0 && next < count)
        return next;
    // An empty list must leave here, or the modulo below would divide by zero.
    if (!loop || count == 0)
        return std::nullopt;
    // In C++ the remainder of a negative number is negative, hence the added count: with 3
    // entries, stepping back from 0 gives -1, then 2.
    return (next % count + count) % count;
}

Announcements::~Announcements() {
    if (owed.empty())
        return;
    // The source may be gone by the time the task runs; the weak reference then yields null and
    // the signals are dropped.
    postToHostThread([weak = OBSGetWeakRef(source), owed = std::move(owed)] {
        OBSSourceAutoRelease held = obs_weak_source_get_source(weak);
        if (!held)
            return;
        for (void (*raise)(obs_source_t*) : owed)
            raise(held);
    });
}

} // namespace host::detail
