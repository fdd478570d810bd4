#include "internal.hpp"

// Placeholder until the VLC source is built.
namespace host {
void setMediaDuration(const QString&, int64_t) {}
void advanceMedia(int64_t) {}
void holdStopSignals(bool) {}
int releaseStopSignals() { return 0; }
void flushSignals() {}
} // namespace host
