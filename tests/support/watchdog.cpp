/*
 * Ends the process when a stretch of work outlasts its bound. A thread of its own sleeps on a
 * condition variable until the stretch counter moves, the destructor sets done, or the bound runs
 * out. The mutex guards the counter, the context and done, which the two threads share.
 */
#include "watchdog.hpp"

#include <cstdio>
#include <cstdlib>

namespace support {

Watchdog::Watchdog(std::chrono::seconds bound, const QByteArray& context)
    : bound(bound)
    , stretchContext(context)
    , thread([this] { watch(); }) {}

Watchdog::~Watchdog() {
    {
        // The lock is let go before join(): watch() has to take it again to see done and return.
        const std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    thread.join();
}

void Watchdog::arm(const QByteArray& context) {
    {
        const std::lock_guard lock(mutex);
        ++stretch;
        stretchContext = context;
    }
    changed.notify_all();
}

void Watchdog::describe(const QByteArray& context) {
    const std::lock_guard lock(mutex);
    stretchContext = context;
}

void Watchdog::watch() {
    std::unique_lock lock(mutex);
    while (!done) {
        // A counter rather than a flag: if 4 was watched and two calls of arm() make it 6 before
        // this thread wakes, the change still shows.
        const quint64 watched = stretch;
        if (!changed.wait_for(lock, bound, [&] { return done || stretch != watched; })) {
            // Printed and ended here: the thread that would report it is the one that hangs.
            std::fprintf(stderr, "FAIL! not ended in %lld s: %s\n",
                         static_cast<long long>(bound.count()), stretchContext.constData());
            std::fflush(stderr);
            std::abort();
        }
    }
}

} // namespace support
