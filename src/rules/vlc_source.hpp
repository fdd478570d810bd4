// What the dock knows of the host's VLC source: its type, and the settings it reads and writes.
#pragma once

#include <obsapi/obsapi.h>

#include <QString>

namespace key {
inline constexpr char playlist[] = "playlist";
inline constexpr char value[] = "value"; // an entry's text in a playlist item
inline constexpr char loop[] = "loop";
inline constexpr char shuffle[] = "shuffle";
inline constexpr char playbackBehavior[] = "playback_behavior";
} // namespace key

namespace fixed {
inline constexpr char vlcSourceType[] = "vlc_source";
inline constexpr char alwaysPlay[] = "always_play";
// The source's own default, taken where a behaviour was never set.
inline constexpr char stopRestart[] = "stop_restart";
} // namespace fixed

// A source of the host's VLC type.
bool isVlcSource(obs_source_t* source);

// A new reference to the source while it lives and the host has not removed it; else null. The
// host's lookups still find a removed source that something holds.
obs_source_t* liveSource(obs_weak_source_t* weak);

// A string of the host's settings (UTF-8) to the letter: one that begins with U+FEFF keeps it,
// where QString::fromUtf8 would take it for a byte order mark and drop it, and a path that
// begins so would name another file.
QString settingsText(const char* text);

// A "playback_behavior" as read from settings (UTF-8); the source's own default where none is set.
QString playbackBehaviorFrom(const char* behavior);
