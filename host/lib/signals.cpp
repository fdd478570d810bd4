#include "internal.hpp"

// Placeholder until signals are built.
namespace host::detail {
void startHostThread() {}
void stopHostThread() {}
void postToHostThread(std::function<void()>) {}
} // namespace host::detail
