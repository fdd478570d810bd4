// VLC sources played by libVLC: every call into libVLC is made on the host's own thread, which
// may wait for libVLC's threads; libVLC's events only update what the source reports, under the
// source's lock, and never call back into libVLC. What the module reads is that state, so no
// reader waits for libVLC.
#include "vlc_playlist.hpp"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <pulse/simple.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace host::detail {
namespace {

// PulseAudio's simple playback calls, from the library that libVLC's own PulseAudio output uses,
// loaded on the first use of a sound device: the stand-in needs no sound library to run without.
struct PulseSimple {
    decltype(&pa_simple_new) open = nullptr;
    decltype(&pa_simple_write) write = nullptr;
    decltype(&pa_simple_free) close = nullptr;
};

const PulseSimple* pulseSimple() {
    static const std::optional<PulseSimple> loaded = []() -> std::optional<PulseSimple> {
        QLibrary library(QStringLiteral("pulse-simple"), 0); // stays loaded: never unloaded
        const auto resolve = [&library](auto& call, const char* name) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(library.resolve(name));
            return call != nullptr;
        };
        PulseSimple calls;
        if (resolve(calls.open, "pa_simple_new") && resolve(calls.write, "pa_simple_write") &&
            resolve(calls.close, "pa_simple_free"))
            return calls;
        return std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

// A sound server to send audio to: PulseAudio's, or PipeWire's in its place.
bool hasSoundServer() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return qEnvironmentVariableIsSet("PULSE_SERVER") ||
           (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native")));
}

// Decided once, with the libVLC instance, for the life of the process.
bool audioToDevice() {
    static const bool toDevice = options().soundDevice && hasSoundServer() && pulseSimple();
    return toDevice;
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
    QByteArrayList given = {"--quiet", "--no-video-title-show", "--no-stats",
                            "--no-sub-autodetect-file"};
    // For measuring how libVLC's options change the playback, e.g. "--file-caching=0": added last,
    // so they win.
    given += qgetenv("VELVANE_LIBVLC_ARGS").split(' ');
    given.removeAll(QByteArray());
    std::vector<const char*> arguments;
    for (const QByteArray& argument : given)
        arguments.push_back(argument.constData());
    state.vlc = libvlc_new(int(arguments.size()), arguments.data());
    if (state.vlc)
        blog(LOG_INFO, "libVLC %s plays the VLC sources; audio %s", libvlc_get_version(),
             audioToDevice() ? "to the sound device" : "handed over and discarded");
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

// The audio takes the real VLC source's way: libVLC hands it to callbacks, as the real source's
// hand it to the host's mixer. No output of libVLC's paces that way, so libVLC reports an entry's
// end once it has handed over the entry's last samples, its file-caching (a second by default)
// before they are due, with a sound device or without one, and the next entry starts then.
// Without a sound device the audio is let go. With one it is queued and played as the host's
// mixer plays what its source hands it: from the first samples on, one after another, and audio
// dated before the end of what is queued takes its place from that date on. So the next entry's
// first samples, dated a second before the end of the entry before, cut that second off; the
// last entry is heard to its end.
class AudioOutput {
public:
    ~AudioOutput() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (writer.joinable())
            writer.join();
    }

    static void attach(libvlc_media_player_t* player, AudioOutput* output) {
        libvlc_audio_set_callbacks(player, &AudioOutput::play, nullptr, nullptr, nullptr, nullptr,
                                   output);
        libvlc_audio_set_format_callbacks(player, &AudioOutput::setup, nullptr);
    }

private:
    // libVLC's audio thread, one entry after another. Each entry starts with a setup.
    static int setup(void** opaque, char* format, unsigned* rate, unsigned* channels) {
        auto* self = static_cast<AudioOutput*>(*opaque);
        *channels = std::min(*channels, 2u); // as the real source asks for a stereo host
        if (!audioToDevice())
            return 0; // as decoded: nothing hears it
        std::memcpy(format, "S16N", 4);
        {
            const std::lock_guard lock(self->mutex);
            if (*rate != self->format.rate || *channels != self->format.channels) {
                self->format = {PA_SAMPLE_S16NE, *rate, uint8_t(*channels)};
                self->queued.clear(); // of another format
            }
        }
        if (!self->writer.joinable())
            self->writer = std::thread([self] { self->writeQueued(); });
        return 0;
    }

    // date: when libVLC's clock has the samples due, in microseconds.
    static void play(void* opaque, const void* samples, unsigned count, int64_t date) {
        auto* self = static_cast<AudioOutput*>(opaque);
        if (!audioToDevice())
            return;
        {
            const std::lock_guard lock(self->mutex);
            self->placeAt(date);
            self->queued.append(static_cast<const char*>(samples),
                                qsizetype(count * frameBytes(self->format)));
            self->queuedEnd = date + int64_t(count) * 1'000'000 / self->format.rate;
        }
        self->wake.notify_one();
    }

    // Under the lock: what is queued from date on gives way, as the mixer lets it. Audio that
    // follows on within the mixer's smoothing is taken as following on.
    void placeAt(int64_t date) {
        constexpr int64_t smoothingUs = 70'000;
        if (queued.isEmpty() || date >= queuedEnd - smoothingUs)
            return;
        const int64_t keptUs = durationUs(queued.size()) - (queuedEnd - date);
        queued.truncate(qsizetype(bytesFor(std::max<int64_t>(keptUs, 0))));
    }

    int64_t durationUs(qsizetype bytes) const {
        return int64_t(bytes / frameBytes(format)) * 1'000'000 / format.rate;
    }

    size_t bytesFor(int64_t us) const {
        return size_t(us * format.rate / 1'000'000) * frameBytes(format);
    }

    static size_t frameBytes(const pa_sample_spec& sample) {
        return sample.channels * sizeof(int16_t);
    }

    // The writer's thread: the stream is its own. Writing waits while the sound device plays, so
    // libVLC's thread only queues.
    void writeQueued() {
        pa_simple* stream = nullptr; // none when it could not be opened: the audio is let go
        pa_sample_spec streamFormat = {};
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return stopping || !queued.isEmpty(); });
            if (stopping)
                break;
            const pa_sample_spec wanted = format;
            const QByteArray piece = queued.left(qsizetype(bytesFor(pieceUs)));
            queued.remove(0, piece.size());
            lock.unlock();
            if (wanted.rate != streamFormat.rate || wanted.channels != streamFormat.channels) {
                if (stream)
                    pulseSimple()->close(stream);
                streamFormat = wanted;
                stream = openStream(wanted);
            }
            if (stream)
                pulseSimple()->write(stream, piece.constData(), size_t(piece.size()), nullptr);
            lock.lock();
        }
        lock.unlock();
        if (stream)
            pulseSimple()->close(stream);
    }

    static pa_simple* openStream(const pa_sample_spec& sample) {
        // A short buffer of the device's own: what libVLC hands over ahead waits in the queue,
        // where later audio can take its place.
        const auto bytes =
            uint32_t(size_t(sample.rate) * 2 * pieceUs / 1'000'000 * frameBytes(sample));
        const pa_buffer_attr buffer = {uint32_t(-1), bytes, uint32_t(-1), uint32_t(-1),
                                       uint32_t(-1)};
        return pulseSimple()->open(nullptr, "velvane-host", PA_STREAM_PLAYBACK, nullptr,
                                   "VLC source", &sample, nullptr, &buffer, nullptr);
    }

    static constexpr int64_t pieceUs = 20'000;

    std::thread writer; // libVLC's audio thread starts it, the destructor ends it

    std::mutex mutex; // guards what follows
    std::condition_variable wake;
    pa_sample_spec format = {}; // of what is queued
    QByteArray queued;          // handed over, not yet written
    int64_t queuedEnd = 0;      // when what is queued is due to end, by libVLC's clock
    bool stopping = false;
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
        // Stopping waits for libVLC's threads, so the host's thread does it; the frames and the
        // audio output stay until libVLC has let go of its outputs.
        const auto release = [player = player, frames = frames, audio = audio] {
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
                if (!pause && (state == OBS_MEDIA_STATE_STOPPED || state == OBS_MEDIA_STATE_NONE) &&
                    !playlist.isEmpty())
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
        AudioOutput::attach(player, audio.get());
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
    const std::shared_ptr<AudioOutput> audio = std::make_shared<AudioOutput>();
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
