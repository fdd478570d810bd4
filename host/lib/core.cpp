#include "internal.hpp"

// Placeholder until the core is built.
namespace host {
namespace detail {
const Options& options()
{
    static const Options defaults;
    return defaults;
}
} // namespace detail
bool start(const Options&) { return false; }
void stop() {}
QStringList log() { return {}; }
void clearLog() {}
} // namespace host
