// The host's VLC Video Source as the module sees it: it plays its "playlist" entry after entry,
// reports the media states, and raises the media signals on the host's thread. By default a
// simulated clock plays the entries and no media is decoded; with the libVlc option libVLC
// decodes them (libvlc_player.cpp).
#include "vlc_playlist.hpp"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>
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

using host::detail::Announcements;
using host::detail::localPath;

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

// libVLC, as the real source uses it, updates the time it reports once per this much playback
// since the entry started or was sought: the first reading after a start is 0.
constexpr int64_t readingStepMs = 250;
// Without a sound device libVLC reaches the end of an entry this much before its length: the
// first second is never heard. The time last reported before the end falls short by as much.
constexpr int64_t unheardLeadInMs = 1000;

// Plays the entries on a clock of its own: the media time moves through advanceMedia() or, with
// real-time media, with the time that passes. What it reports follows the real source in the
// real host: nothing (-1) while stopped, the time in steps, and the end of an entry early.
class SimulatedPlayer final : public host::detail::VlcPlayer {
public:
    explicit SimulatedPlayer(obs_source_t* source)
        : source(source) {}

    // As the real source does at every update: stop, rebuild the list from the settings, and
    // start its first entry only when the behaviour or the program says so. The program scene is
    // walked before the lock is taken.
    void update(obs_data_t* settings) override {
        const bool starts = host::detail::startsWhenUpdated(source, settings);
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        halt();
        playlist.rebuild(settings);
        if (starts && !playlist.isEmpty())
            open(0);
    }

    void playPause(bool pause) override {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        if (pause && state == OBS_MEDIA_STATE_PLAYING) {
            state = OBS_MEDIA_STATE_PAUSED;
        } else if (!pause && state == OBS_MEDIA_STATE_PAUSED) {
            state = OBS_MEDIA_STATE_PLAYING;
            anchor = Clock::now();
        } else if (!pause && (state == OBS_MEDIA_STATE_STOPPED || state == OBS_MEDIA_STATE_NONE) &&
                   !playlist.isEmpty()) {
            // A list that never played starts at its first entry, as libVLC's list player does.
            open(playlist.index());
        } else if (!pause && state == OBS_MEDIA_STATE_ENDED) {
            open(0);
        }
    }

    void restart() override {
        const std::lock_guard lock(mutex);
        open(playlist.index());
    }

    void stop() override {
        const std::lock_guard lock(mutex);
        halt();
    }

    void step(int delta) override {
        const std::lock_guard lock(mutex);
        if (const std::optional<int> next = playlist.stepped(delta))
            open(*next);
    }

    void setTime(int64_t ms) override {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        if (state != OBS_MEDIA_STATE_PLAYING && state != OBS_MEDIA_STATE_PAUSED)
            return;
        position = std::clamp<int64_t>(ms, 0, std::max<int64_t>(duration, 0));
        soughtTo = position;
        anchor = Clock::now();
    }

    obs_media_state currentState() override {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        return state;
    }

    int64_t currentTime() override {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        switch (state) {
        case OBS_MEDIA_STATE_NONE:
        case OBS_MEDIA_STATE_STOPPED:
            return -1;
        case OBS_MEDIA_STATE_PLAYING:
        case OBS_MEDIA_STATE_PAUSED:
        case OBS_MEDIA_STATE_ENDED:
            return soughtTo + (position - soughtTo) / readingStepMs * readingStepMs;
        default:
            return 0;
        }
    }

    int64_t currentDuration() override {
        const std::lock_guard lock(mutex);
        Announcements announcements(source);
        settle(announcements);
        return state == OBS_MEDIA_STATE_NONE || state == OBS_MEDIA_STATE_STOPPED ? -1 : duration;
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
            !playlist.isEmpty() && playlist.current() == entry)
            duration = ms;
    }

private:
    // Stops playing; an entry still opening stays closed. A source that never played reads as
    // stopped from then on too, as the real one does from its first update at load.
    void halt() {
        ++generation;
        state = OBS_MEDIA_STATE_STOPPED;
    }

    // Starts entry `at` from its start: it opens now and plays once the host's thread gets
    // to it, as the real source loads media on a thread of its own.
    void open(int at) {
        const uint64_t opening = ++generation;
        playlist.moveTo(at);
        position = 0;
        duration = 0;
        if (playlist.isEmpty()) {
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
            enter(playlist.index(), 0, announcements);
        });
    }

    // Playback moves into entry `at`, `offset` ms in.
    void enter(int at, int64_t offset, Announcements& announcements) {
        playlist.moveTo(at);
        const Media media = probe(playlist.current());
        position = 0;
        soughtTo = 0;
        if (!media.playable) {
            state = OBS_MEDIA_STATE_ERROR;
            duration = 0;
            return;
        }
        state = OBS_MEDIA_STATE_PLAYING;
        duration = media.duration;
        position = offset;
        anchor = Clock::now();
        announcements.entryStarted();
    }

    // Where the entry ends, short of its length by what is never heard; an entry shorter than
    // that still plays one reading step, so that every entry is seen playing before it ends.
    int64_t endsAt() const {
        return std::max(duration - unheardLeadInMs, std::min(duration, readingStepMs));
    }

    void move(int64_t ms, Announcements& announcements) {
        if (state != OBS_MEDIA_STATE_PLAYING || ms <= 0)
            return;
        position += ms;
        while (state == OBS_MEDIA_STATE_PLAYING && duration > 0 && position >= endsAt()) {
            const int64_t over = position - endsAt();
            announcements.entryEnded();
            if (const std::optional<int> next = playlist.following()) {
                enter(*next, over, announcements);
            } else {
                state = OBS_MEDIA_STATE_ENDED;
                position = endsAt();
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
    host::detail::VlcPlaylist playlist;
    obs_media_state state = OBS_MEDIA_STATE_NONE;
    int64_t position = 0; // into the entry, as played
    int64_t soughtTo = 0; // the position readings step from: the entry's start or the last seek
    int64_t duration = 0;
    Clock::time_point anchor;
    uint64_t generation = 0;
};

host::detail::VlcPlayer* vlc(void* data) {
    return static_cast<host::detail::VlcPlayer*>(data);
}

// Created, the source runs its update once, as the real one does: a source loaded from a
// collection plays what the file gave it only as an update would.
void* createVlc(obs_data_t* settings, obs_source_t* source) {
    host::detail::VlcPlayer* created = host::detail::options().libVlc
                                           ? host::detail::createLibVlcPlayer(source)
                                           : new SimulatedPlayer(source);
    created->applySettings(settings);
    return created;
}

void destroyVlc(void* data) {
    delete vlc(data);
}

// The player of a VLC source, or null for any other source.
host::detail::VlcPlayer* playerOf(obs_source_t* source) {
    if (!source || std::strcmp(obs_source_get_id(source), "vlc_source") != 0)
        return nullptr;
    return vlc(host::detail::sourceInstance(source));
}

// Calls `visit` on every simulated VLC source alive; the references taken keep each one alive
// meanwhile. Sources that libVLC plays keep their own time.
template <class Visit>
void forEachSimulated(Visit visit) {
    for (const OBSSource& source : host::detail::liveSources()) {
        if (auto* simulated = dynamic_cast<SimulatedPlayer*>(playerOf(source)))
            visit(simulated);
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
    forEachSimulated([&](SimulatedPlayer* source) { source->durationChanged(path, ms); });
}

void advanceMedia(int64_t ms) {
    forEachSimulated([ms](SimulatedPlayer* source) { source->advance(ms); });
}

QImage videoFrame(obs_source_t* source) {
    // The reference keeps the player alive while its frame is read.
    const OBSSource held = source;
    host::detail::VlcPlayer* player = playerOf(held);
    return player ? player->latestFrame() : QImage();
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
    info.update = [](void* data, obs_data_t* settings) { vlc(data)->applySettings(settings); };
    info.activate = [](void* data) { vlc(data)->activate(); };
    info.deactivate = [](void* data) { vlc(data)->deactivate(); };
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
