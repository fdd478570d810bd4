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
    if (!entry.contains(QLatin1String("://")))
        return entry;
    const QUrl url(entry);
    return url.isLocalFile() ? std::optional(url.toLocalFile()) : std::nullopt;
}

bool VlcPlaylist::update(obs_data_t* settings, bool playing) {
    const QStringList playlist = playlistOf(settings);
    loop = obs_data_get_bool(settings, "loop");
    if (playlist == given && playing)
        return false;
    given = playlist;
    entries = expand(playlist);
    at = 0;
    return true;
}

std::optional<int> VlcPlaylist::stepped(int delta) const {
    const int count = static_cast<int>(entries.size());
    const int next = at + delta;
    if (next >= 0 && next < count)
        return next;
    if (!loop || count == 0)
        return std::nullopt;
    return (next % count + count) % count;
}

Announcements::~Announcements() {
    if (started == 0 && !ended)
        return;
    postToHostThread([weak = OBSGetWeakRef(source), started = started, ended = ended] {
        OBSSourceAutoRelease held = obs_weak_source_get_source(weak);
        if (!held)
            return;
        for (int i = 0; i < started; ++i)
            obs_source_media_started(held);
        if (ended)
            obs_source_media_ended(held);
    });
}

} // namespace host::detail
