// VLC sources played by libVLC: every call into libVLC is made on the host's own thread, which
// may wait for libVLC's threads; libVLC's events only update what the source reports, under the
// source's lock, and never call back into libVLC. What the module reads is that state, so no
// reader waits for libVLC.
#include "vlc_playlist.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vlc/vlc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace host::detail {
namespace {

// A sound server (PulseAudio's or PipeWire's) or an ALSA playback device to send audio to.
bool hasSoundDevice() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsSet("PULSE_SERVER") ||
        (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))))
        return true;
    return !QDir(QStringLiteral("/dev/snd"))
                .entryList({QStringLiteral("pcmC*p")}, QDir::System)
                .isEmpty();
}

struct Instance {
    std::mutex mutex;
    libvlc_instance_t* vlc = nullptr;
    bool tried = false; // one failure is reported once, not once per source
};

Instance& instance() {
    static Instance state;
    return state;
}

// Made the first time a source plays, on the host's thread: libVLC loads its plugins then. Kept
// for the life of the process, through every start and stop of the host, as the real host keeps
// its own: released, libVLC unloads its tag-reading plugin, which leaves objects of its own
// registered in TagLib, and TagLib stays loaded with the module that reads tags too. The next
// read of tags, libVLC's or the module's, would then call into the unloaded plugin.
libvlc_instance_t* sharedInstance() {
    Instance& state = instance();
    const std::lock_guard lock(state.mutex);
    if (state.vlc || state.tried)
        return state.vlc;
    state.tried = true;
    std::vector<const char*> arguments = {"--quiet", "--no-video-title-show", "--no-stats",
                                          "--no-sub-autodetect-file"};
    const bool sound = options().soundDevice && hasSoundDevice();
    if (!sound)
        arguments.push_back("--aout=adummy");
    state.vlc = libvlc_new(int(arguments.size()), arguments.data());
    if (state.vlc)
        blog(LOG_INFO, "libVLC %s plays the VLC sources; audio %s", libvlc_get_version(),
             sound ? "to the sound device" : "discarded");
    else
        blog(LOG_ERROR, "libVLC could not be started: VLC sources cannot play");
    return state.vlc;
}

// Pictures as libVLC decodes them, in memory: its video thread writes, anyone reads the latest.
class FrameStore {
public:
    static void attach(libvlc_media_player_t* player, FrameStore* store) {
        libvlc_video_set_callbacks(player, &FrameStore::lock, nullptr, &FrameStore::display, store);
        libvlc_video_set_format_callbacks(player, &FrameStore::format, nullptr);
    }

    QImage latest() const {
        const std::lock_guard guard(mutex);
        return shown;
    }

    void clear() {
        const std::lock_guard guard(mutex);
        shown = QImage();
    }

private:
    // Larger pictures are no media a preview needs, and would take gigabytes.
    static constexpr unsigned maxSide = 8192;

    static unsigned format(void** opaque, char* chroma, unsigned* width, unsigned* height,
                           unsigned* pitches, unsigned* lines) {
        auto* store = static_cast<FrameStore*>(*opaque);
        if (*width == 0 || *height == 0 || *width > maxSide || *height > maxSide)
            return 0;
        store->decoding = QImage(int(*width), int(*height), QImage::Format_RGB32);
        if (store->decoding.isNull())
            return 0;
        std::memcpy(chroma, "RV32", 4); // B, G, R, X in memory: the toolkit's RGB32
        pitches[0] = unsigned(store->decoding.bytesPerLine());
        lines[0] = *height;
        return 1;
    }

    static void* lock(void* opaque, void** planes) {
        planes[0] = static_cast<FrameStore*>(opaque)->decoding.bits();
        return nullptr;
    }

    static void display(void* opaque, void*) {
        auto* store = static_cast<FrameStore*>(opaque);
        const QImage frame = store->decoding.copy();
        const std::lock_guard guard(store->mutex);
        store->shown = frame;
    }

    QImage decoding; // libVLC's video thread alone, between format and the player's release
    mutable std::mutex mutex;
    QImage shown;
};

constexpr libvlc_event_e watchedEvents[] = {
    libvlc_MediaPlayerPlaying,          libvlc_MediaPlayerTimeChanged,
    libvlc_MediaPlayerLengthChanged,    libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError,
};

class LibVlcPlayer final : public VlcPlayer {
public:
    explicit LibVlcPlayer(obs_source_t* source)
        : source(source) {}

    ~LibVlcPlayer() override {
        if (!player)
            return;
        // Once detached, no event reaches this instance; detaching waits for one in progress.
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
        for (const libvlc_event_e type : watchedEvents)
            libvlc_event_detach(events, type, &LibVlcPlayer::onEvent, this);
        // Stopping waits for libVLC's threads, so the host's thread does it; the frames stay
        // until libVLC has let go of its video output.
        const auto release = [player = player, frames = frames] {
            libvlc_media_player_stop(player);
            libvlc_media_player_release(player);
        };
        if (!postToHostThread(release))
            release(); // the host is shutting down
    }

    void update(obs_data_t* settings) override {
        const std::lock_guard lock(mutex);
        if (playlist.update(settings, state == OBS_MEDIA_STATE_PLAYING))
            open(0);
    }

    // The host's thread, as every media action.
    void playPause(bool pause) override {
        {
            const std::lock_guard lock(mutex);
            if (pause && state == OBS_MEDIA_STATE_PLAYING) {
                state = OBS_MEDIA_STATE_PAUSED;
            } else if (!pause && state == OBS_MEDIA_STATE_PAUSED) {
                state = OBS_MEDIA_STATE_PLAYING;
            } else {
                if (!pause && state == OBS_MEDIA_STATE_STOPPED)
                    open(playlist.index());
                else if (!pause && state == OBS_MEDIA_STATE_ENDED)
                    open(0);
                return;
            }
        }
        if (player)
            libvlc_media_player_set_pause(player, pause ? 1 : 0);
    }

    void restart() override {
        const std::lock_guard lock(mutex);
        open(playlist.index());
    }

    void stop() override {
        {
            const std::lock_guard lock(mutex);
            ++generation; // what the media still reports is of no entry the source plays
            state = OBS_MEDIA_STATE_STOPPED;
            time = 0;
        }
        halt();
    }

    void step(int delta) override {
        const std::lock_guard lock(mutex);
        if (const std::optional<int> next = playlist.stepped(delta))
            open(*next);
    }

    void setTime(int64_t ms) override {
        int64_t target;
        {
            const std::lock_guard lock(mutex);
            if (state != OBS_MEDIA_STATE_PLAYING && state != OBS_MEDIA_STATE_PAUSED)
                return;
            target = duration > 0 ? std::clamp<int64_t>(ms, 0, duration) : std::max<int64_t>(ms, 0);
        }
        // The reported time follows once libVLC has got there.
        if (player)
            libvlc_media_player_set_time(player, target);
    }

    obs_media_state currentState() override {
        const std::lock_guard lock(mutex);
        return state;
    }

    int64_t currentTime() override {
        const std::lock_guard lock(mutex);
        return time;
    }

    int64_t currentDuration() override {
        const std::lock_guard lock(mutex);
        return duration;
    }

    QImage latestFrame() override { return frames->latest(); }

private:
    // Entry `at` from its start, under the lock: it opens now, and the host's thread hands it
    // to libVLC.
    void open(int at) {
        const uint64_t opening = ++generation;
        playlist.moveTo(at);
        time = 0;
        duration = 0;
        state = playlist.isEmpty() ? OBS_MEDIA_STATE_STOPPED : OBS_MEDIA_STATE_OPENING;
        const QString entry = playlist.isEmpty() ? QString() : playlist.current();
        postToHostThread([this, weak = OBSGetWeakRef(source), opening, entry] {
            // The strong reference keeps this instance alive meanwhile.
            OBSSourceAutoRelease held = obs_weak_source_get_source(weak);
            if (held)
                start(opening, entry);
        });
    }

    // The host's thread.
    void start(uint64_t opening, const QString& entry) {
        if (!current(opening))
            return;
        if (entry.isEmpty()) {
            halt();
            return;
        }
        libvlc_media_t* media = mediaFor(entry);
        if (!media || !ensurePlayer()) {
            if (media)
                libvlc_media_release(media);
            fail(opening);
            return;
        }
        frames->clear();                              // the last entry's picture is not this one's
        libvlc_media_player_set_media(player, media); // stops what played before, and waits
        libvlc_media_release(media);
        {
            const std::lock_guard lock(mutex);
            if (generation != opening)
                return; // a later change follows on this thread
            live = opening;
        }
        if (libvlc_media_player_play(player) != 0)
            fail(opening);
    }

    bool current(uint64_t opening) {
        const std::lock_guard lock(mutex);
        return generation == opening;
    }

    void fail(uint64_t opening) {
        const std::lock_guard lock(mutex);
        if (generation == opening)
            state = OBS_MEDIA_STATE_ERROR;
    }

    // The host's thread.
    void halt() {
        if (player)
            libvlc_media_player_stop(player);
        frames->clear();
    }

    static libvlc_media_t* mediaFor(const QString& entry) {
        libvlc_instance_t* vlc = sharedInstance();
        if (!vlc)
            return nullptr;
        if (const std::optional<QString> path = localPath(entry))
            return libvlc_media_new_path(vlc, QFile::encodeName(*path).constData());
        return libvlc_media_new_location(vlc, entry.toUtf8().constData());
    }

    // The host's thread: the player is made when the source first plays.
    bool ensurePlayer() {
        if (player)
            return true;
        player = libvlc_media_player_new(sharedInstance());
        if (!player)
            return false;
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
        for (const libvlc_event_e type : watchedEvents)
            libvlc_event_attach(events, type, &LibVlcPlayer::onEvent, this);
        FrameStore::attach(player, frames.get());
        return true;
    }

    // libVLC's threads. Nothing here calls libVLC, which forbids it from inside an event.
    static void onEvent(const libvlc_event_t* event, void* data) {
        auto* self = static_cast<LibVlcPlayer*>(data);
        const std::lock_guard lock(self->mutex);
        if (self->live != self->generation)
            return; // of an entry the source no longer plays
        Announcements announcements(self->source);
        self->take(*event, announcements);
    }

    void take(const libvlc_event_t& event, Announcements& announcements) {
        switch (event.type) {
        case libvlc_MediaPlayerPlaying:
            if (state == OBS_MEDIA_STATE_OPENING) {
                state = OBS_MEDIA_STATE_PLAYING;
                announcements.entryStarted();
            }
            break;
        case libvlc_MediaPlayerTimeChanged:
            time = event.u.media_player_time_changed.new_time;
            break;
        case libvlc_MediaPlayerLengthChanged:
            duration = event.u.media_player_length_changed.new_length;
            break;
        case libvlc_MediaPlayerEncounteredError:
            state = OBS_MEDIA_STATE_ERROR;
            time = 0;
            duration = 0;
            break;
        case libvlc_MediaPlayerEndReached:
            if (const std::optional<int> next = playlist.following()) {
                open(*next);
            } else {
                state = OBS_MEDIA_STATE_ENDED;
                time = duration;
                announcements.playlistEnded();
            }
            break;
        default:
            break;
        }
    }

    obs_source_t* const source;
    const std::shared_ptr<FrameStore> frames = std::make_shared<FrameStore>();
    libvlc_media_player_t* player = nullptr; // the host's thread, and the destructor

    std::mutex mutex; // guards what follows
    VlcPlaylist playlist;
    obs_media_state state = OBS_MEDIA_STATE_NONE;
    int64_t time = 0;
    int64_t duration = 0;
    uint64_t generation = 0; // raised by every change of entry and by a stop
    uint64_t live = 0;       // the generation whose media libVLC plays
};

} // namespace

VlcPlayer* createLibVlcPlayer(obs_source_t* source) {
    return new LibVlcPlayer(source);
}

} // namespace host::detail
