// The dock's timers and waits: the one place for each of their lengths, which the dock's units
// use and the tests read to wait as long as the dock does.
#pragma once

#include <QtGlobal>

namespace timing {

// The tick reads the media state, moves the clock and applies the end of a track.
constexpr int tickMs = 250;
// A PLAYING state read this soon after a start may still be the previous track's.
constexpr qint64 armingDelayMs = 99;
// How long a seek may take to show in the media time before the dock stops waiting for it.
constexpr qint64 seekWaitMs = 999;
// The host's save follows the last store by this much, so that a burst of changes costs one.
constexpr int saveDelayMs = 500;

} // namespace timing
