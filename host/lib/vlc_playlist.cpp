#include "vlc_playlist.hpp"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <unordered_set>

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

// Whether `container` shows `target` through visible items, at any depth. The visited set keeps
// the walk finite whatever the nesting.
bool showsVisibly(obs_source_t* container, obs_source_t* target,
                  std::unordered_set<obs_source_t*>& visited) {
    if (container == target)
        return true;
    obs_scene_t* scene = obs_scene_from_source(container);
    if (!scene)
        scene = obs_group_from_source(container);
    if (!scene || !visited.insert(container).second)
        return false;
    struct Walk {
        obs_source_t* target;
        std::unordered_set<obs_source_t*>& visited;
        bool found = false;
    } walk{target, visited};
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* data) {
            auto* walk = static_cast<Walk*>(data);
            walk->found = obs_sceneitem_visible(item) &&
                          showsVisibly(obs_sceneitem_get_source(item), walk->target, walk->visited);
            return !walk->found;
        },
        &walk);
    return walk.found;
}

// The real host's "active": shown by the program scene.
bool shownOnAir(obs_source_t* source) {
    OBSSourceAutoRelease program = obs_frontend_get_current_scene();
    std::unordered_set<obs_source_t*> visited;
    return program && showsVisibly(program, source, visited);
}

} // namespace

std::optional<QString> localPath(const QString& entry) {
    if (!entry.contains(QLatin1String("://")))
        return entry;
    const QUrl url(entry);
    return url.isLocalFile() ? std::optional(url.toLocalFile()) : std::nullopt;
}

bool startsWhenUpdated(obs_source_t* source, obs_data_t* settings) {
    return std::strcmp(obs_data_get_string(settings, "playback_behavior"), "always_play") == 0 ||
           shownOnAir(source);
}

void VlcPlaylist::rebuild(obs_data_t* settings) {
    loop = obs_data_get_bool(settings, "loop");
    given = playlistOf(settings);
    entries = expand(given);
    at = 0;
}

bool VlcPlaylist::update(obs_data_t* settings, bool playing) {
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
    if (!loop || count == 0)
        return std::nullopt;
    return (next % count + count) % count;
}

Announcements::~Announcements() {
    if (owed.empty())
        return;
    postToHostThread([weak = OBSGetWeakRef(source), owed = std::move(owed)] {
        OBSSourceAutoRelease held = obs_weak_source_get_source(weak);
        if (!held)
            return;
        for (void (*raise)(obs_source_t*) : owed)
            raise(held);
    });
}

} // namespace host::detail
