// What both ways of playing a VLC source share: its playlist as the settings give it (folders
// expanded, the entry playing, "loop"), the media signals a change owes, and the calls the
// source type makes on whichever plays the entries, a simulated clock or libVLC.
#pragma once

#include "source_internal.hpp"

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace host::detail {

// The file an entry names, or nothing for a stream.
std::optional<QString> localPath(const QString& entry);

// "playback_behavior": what the source does as the program comes to show it and stops showing it.
enum class Behavior { stopRestart, pauseUnpause, alwaysPlay };
// As the real source reads it: case aside, anything unknown is "stop_restart".
Behavior behaviorOf(obs_data_t* settings);

// What an update of the real source does after it has stopped and rebuilt its list: it starts
// the first entry only with "always_play" or while the source is shown on air.
bool startsWhenUpdated(obs_source_t* source, obs_data_t* settings);

class VlcPlaylist {
public:
    // Takes "playlist" and "loop" from settings and builds the entries anew, the first current.
    void rebuild(obs_data_t* settings);
    // As rebuild, but keeps a playlist that is playing on unchanged; true when it was rebuilt.
    bool update(obs_data_t* settings, bool playing);

    bool isEmpty() const { return entries.isEmpty(); }
    int index() const { return at; }
    const QString& current() const { return entries[at]; }
    void moveTo(int index) { at = index; }
    // The entry after the current one, the first again when looping; none at the end.
    std::optional<int> following() const { return stepped(1); }
    // delta places from the current entry, wrapping around when looping.
    std::optional<int> stepped(int delta) const;

private:
    QStringList given;   // as the settings gave it
    QStringList entries; // with folders expanded
    bool loop = true;
    int at = 0;
};

// The signals a change owes, in the order it owes them, handed to the host's thread: never
// raised inside the caller's call or on its thread.
class Announcements {
public:
    explicit Announcements(obs_source_t* source)
        : source(source) {}
    ~Announcements();
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    void entryStarted() { owed.push_back(obs_source_media_started); }
    // The real source raises "media_ended" at the end of every entry, the last one's included.
    void entryEnded() { owed.push_back(obs_source_media_ended); }
    void playlistEnded() { entryEnded(); }

private:
    obs_source_t* source;
    std::vector<void (*)(obs_source_t*)> owed; // the host's calls that raise them
};

// One VLC source's player: the source type's media calls land here.
class VlcPlayer {
public:
    virtual ~VlcPlayer() = default;
    // The type's update: the behaviour kept for what follows on and off air, then the player's.
    void applySettings(obs_data_t* settings);
    // Shown in the program, the real source plays what it holds, as play does, and taken off air
    // it stops (and its picture goes) or pauses; playing always, it does neither.
    void activate();
    void deactivate();

    virtual void update(obs_data_t* settings) = 0;
    virtual void playPause(bool pause) = 0;
    virtual void restart() = 0;
    virtual void stop() = 0;
    virtual void step(int delta) = 0;
    virtual void setTime(int64_t ms) = 0;
    virtual obs_media_state currentState() = 0;
    virtual int64_t currentTime() = 0;
    virtual int64_t currentDuration() = 0;
    virtual QImage latestFrame() { return {}; }

private:
    // Written by the update and read by (de)activation, both on the host's thread once the
    // source is created.
    std::atomic<Behavior> behavior{Behavior::stopRestart};
};

// libvlc_player.cpp: a player that decodes the entries with libVLC.
VlcPlayer* createLibVlcPlayer(obs_source_t* source);

} // namespace host::detail
