// The host's VLC Video Source as the module sees it: it plays its "playlist" entry after entry
// on a clock of its own, reports the media states, and raises the media signals on the host's
// thread. No media is decoded.
#include "source_internal.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t defaultDuration = 60000;

// Durations tests set, by playlist entry.
struct Durations {
    std::mutex mutex;
    QHash<QString, int64_t> byEntry;
};

Durations& durations() {
    static Durations state;
    return state;
}

std::optional<int64_t> chosenDuration(const QString& entry) {
    Durations& state = durations();
    const std::lock_guard lock(state.mutex);
    const auto found = state.byEntry.constFind(entry);
    return found == state.byEntry.constEnd() ? std::nullopt : std::optional(*found);
}

// The file an entry names, or nothing for a stream.
std::optional<QString> localPath(const QString& entry) {
    if (!entry.contains(QLatin1String("://")))
        return entry;
    const QUrl url(entry);
    return url.isLocalFile() ? std::optional(url.toLocalFile()) : std::nullopt;
}

uint32_t littleEndian32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// data bytes / byte rate, from the RIFF chunks; nothing when the file is no readable WAV.
std::optional<int64_t> wavDuration(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    uint32_t byteRate = 0;
    for (;;) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return std::nullopt;
        const uint32_t size = littleEndian32(header, 4);
        const qint64 body = file.pos();
        if (header.startsWith("data")) {
            if (!byteRate)
                return std::nullopt;
            const int64_t bytes = std::min<int64_t>(size, file.size() - body);
            return bytes * 1000 / byteRate;
        }
        if (header.startsWith("fmt ")) {
            const QByteArray format = file.read(std::min<uint32_t>(size, 16));
            if (format.size() >= 12)
                byteRate = littleEndian32(format, 8);
        }
        if (!file.seek(body + size + (size & 1)))
            return std::nullopt;
    }
}

struct Media {
    bool playable = false;
    int64_t duration = 0; // 0 or less: none, and the entry never ends
};

Media probe(const QString& entry) {
    const std::optional<QString> path = localPath(entry);
    if (path && !QFileInfo(*path).isFile())
        return {};
    if (const std::optional<int64_t> chosen = chosenDuration(entry))
        return {true, *chosen};
    if (!path)
        return {true, 0};
    return {true, wavDuration(*path).value_or(defaultDuration)};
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

QStringList playlistOf(obs_data_t* settings) {
    QStringList playlist;
    OBSDataArrayAutoRelease array = obs_data_get_array(settings, "playlist");
    for (size_t i = 0, count = obs_data_array_count(array); i < count; ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(array, i);
        playlist << QString::fromUtf8(obs_data_get_string(entry, "value"));
    }
    return playlist;
}

// The signals a change owes, handed to the host's thread: never raised inside the caller's
// call or on its thread.
class Announcements {
public:
    explicit Announcements(obs_source_t* source)
        : source(source) {}
    ~Announcements() {
        if (started == 0 && !ended)
            return;
        host::detail::postToHostThread(
            [weak = OBSGetWeakRef(source), started = started, ended = ended] {
                OBSSourceAutoRelease held = obs_weak_source_get_source(weak);
                if (!held)
                    return;
                for (int i = 0; i < started; ++i)
                    obs_source_media_started(held);
                if (ended)
                    obs_source_media_ended(held);
            });
    }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    void entryStarted() { ++started; }
    void playlistEnded() { ended = true; }

private:
    obs_source_t* source;
    int started = 0;
    bool ended = false;
};

class VlcSource {
public:
    explicit VlcSource(obs_source_t* source)
        : source(source) {}

    void update(obs_data_t* settings) {
        const QStringList playlist = playlistOf(settings);
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        loop = obs_data_get_bool(settings, "loop");
        if (playlist == lastPlaylist && state == OBS_MEDIA_STATE_PLAYING)
            return;
        lastPlaylist = playlist;
        entries = expand(playlist);
        open(0);
    }

    void playPause(bool pause) {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        if (pause && state == OBS_MEDIA_STATE_PLAYING) {
            state = OBS_MEDIA_STATE_PAUSED;
        } else if (!pause && state == OBS_MEDIA_STATE_PAUSED) {
            state = OBS_MEDIA_STATE_PLAYING;
            anchor = Clock::now();
        } else if (!pause && state == OBS_MEDIA_STATE_STOPPED) {
            open(index);
        } else if (!pause && state == OBS_MEDIA_STATE_ENDED) {
            open(0);
        }
    }

    void restart() {
        const std::lock_guard lock(mutex);
        open(index);
    }

    void stop() {
        const std::lock_guard lock(mutex);
        ++generation; // an entry still opening stays closed
        state = OBS_MEDIA_STATE_STOPPED;
        time = 0;
    }

    void step(int delta) {
        const std::lock_guard lock(mutex);
        const int count = static_cast<int>(entries.size());
        int next = index + delta;
        if (next < 0 || next >= count) {
            if (!loop || count == 0)
                return;
            next = (next + count) % count;
        }
        open(next);
    }

    void setTime(int64_t ms) {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        if (state != OBS_MEDIA_STATE_PLAYING && state != OBS_MEDIA_STATE_PAUSED)
            return;
        time = std::clamp<int64_t>(ms, 0, std::max<int64_t>(duration, 0));
        anchor = Clock::now();
    }

    obs_media_state currentState() {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        return state;
    }

    int64_t currentTime() {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        return time;
    }

    int64_t currentDuration() {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        return duration;
    }

    void advance(int64_t ms) {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        move(ms, announcements);
    }

    void durationChanged(const QString& entry, int64_t ms) {
        const std::lock_guard lock(mutex);
        if (state != OBS_MEDIA_STATE_OPENING && state != OBS_MEDIA_STATE_ERROR &&
            index < entries.size() && entries[index] == entry)
            duration = ms;
    }

private:
    // Starts entry `at` from its start: it opens now and plays once the host's thread gets
    // to it, as the real source loads media on a thread of its own.
    void open(int at) {
        const uint64_t opening = ++generation;
        index = at;
        time = 0;
        duration = 0;
        if (entries.isEmpty()) {
            state = OBS_MEDIA_STATE_STOPPED;
            return;
        }
        state = OBS_MEDIA_STATE_OPENING;
        host::detail::postToHostThread([this, weak = OBSGetWeakRef(source), opening] {
            // The strong reference keeps this instance alive while it finishes opening.
            OBSSourceAutoRelease held = obs_weak_source_get_source(weak);
            if (!held)
                return;
            const std::lock_guard lock(mutex);
            if (generation != opening)
                return;
            Announcements announcements(source);
            enter(index, 0, announcements);
        });
    }

    // Playback moves into entry `at`, `offset` ms in.
    void enter(int at, int64_t offset, Announcements& announcements) {
        index = at;
        const Media media = probe(entries[index]);
        if (!media.playable) {
            state = OBS_MEDIA_STATE_ERROR;
            time = 0;
            duration = 0;
            return;
        }
        state = OBS_MEDIA_STATE_PLAYING;
        duration = media.duration;
        time = offset;
        anchor = Clock::now();
        announcements.entryStarted();
    }

    void move(int64_t ms, Announcements& announcements) {
        if (state != OBS_MEDIA_STATE_PLAYING || ms <= 0)
            return;
        time += ms;
        while (state == OBS_MEDIA_STATE_PLAYING && duration > 0 && time >= duration) {
            const int64_t over = time - duration;
            if (index + 1 < entries.size()) {
                enter(index + 1, over, announcements);
            } else if (loop) {
                enter(0, over, announcements);
            } else {
                state = OBS_MEDIA_STATE_ENDED;
                time = duration;
                announcements.playlistEnded();
            }
        }
    }

    // With real-time media the clock runs while playing; it is read when someone asks.
    void settle(Announcements& announcements) {
        if (!host::detail::options().realTimeMedia || state != OBS_MEDIA_STATE_PLAYING)
            return;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - anchor);
        anchor += elapsed; // what is left of a millisecond counts next time
        move(elapsed.count(), announcements);
    }

    obs_source_t* const source;
    std::mutex mutex;
    QStringList lastPlaylist; // as the settings gave it
    QStringList entries;      // with folders expanded
    bool loop = true;
    int index = 0;
    obs_media_state state = OBS_MEDIA_STATE_NONE;
    int64_t time = 0;
    int64_t duration = 0;
    Clock::time_point anchor;
    uint64_t generation = 0;
};

VlcSource* vlc(void* data) {
    return static_cast<VlcSource*>(data);
}

void* createVlc(obs_data_t* settings, obs_source_t* source) {
    auto* created = new VlcSource(source);
    created->update(settings);
    return created;
}

void destroyVlc(void* data) {
    delete vlc(data);
}

// Calls `visit` on every VLC source alive; the references taken keep each one alive meanwhile.
template <class Visit>
void forEachVlc(Visit visit) {
    for (const OBSSource& source : host::detail::liveSources()) {
        if (std::strcmp(obs_source_get_id(source), "vlc_source") == 0) {
            if (void* instance = host::detail::sourceInstance(source))
                visit(vlc(instance));
        }
    }
}

void vlcDefaults(obs_data_t* settings) {
    obs_data_set_default_bool(settings, "loop", true);
    obs_data_set_default_bool(settings, "shuffle", false);
    obs_data_set_default_string(settings, "playback_behavior", "stop_restart");
}

} // namespace

namespace host {

void setMediaDuration(const QString& path, int64_t ms) {
    {
        Durations& state = durations();
        const std::lock_guard lock(state.mutex);
        state.byEntry.insert(path, ms);
    }
    forEachVlc([&](VlcSource* source) { source->durationChanged(path, ms); });
}

void advanceMedia(int64_t ms) {
    forEachVlc([ms](VlcSource* source) { source->advance(ms); });
}

namespace detail {

void registerVlcSourceType() {
    obs_source_info info{};
    info.id = "vlc_source";
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO | OBS_SOURCE_DO_NOT_DUPLICATE |
                        OBS_SOURCE_CONTROLLABLE_MEDIA;
    info.icon_type = OBS_ICON_TYPE_MEDIA;
    info.get_name = [](void*) { return "VLC Video Source"; };
    info.create = createVlc;
    info.destroy = destroyVlc;
    info.get_defaults = vlcDefaults;
    info.update = [](void* data, obs_data_t* settings) { vlc(data)->update(settings); };
    info.media_play_pause = [](void* data, bool pause) { vlc(data)->playPause(pause); };
    info.media_restart = [](void* data) { vlc(data)->restart(); };
    info.media_stop = [](void* data) { vlc(data)->stop(); };
    info.media_next = [](void* data) { vlc(data)->step(1); };
    info.media_previous = [](void* data) { vlc(data)->step(-1); };
    info.media_get_duration = [](void* data) { return vlc(data)->currentDuration(); };
    info.media_get_time = [](void* data) { return vlc(data)->currentTime(); };
    info.media_set_time = [](void* data, int64_t ms) { vlc(data)->setTime(ms); };
    info.media_get_state = [](void* data) { return vlc(data)->currentState(); };
    obs_register_source(&info);
}

void forgetMediaDurations() {
    Durations& state = durations();
    const std::lock_guard lock(state.mutex);
    state.byEntry.clear();
}

} // namespace detail
} // namespace host
