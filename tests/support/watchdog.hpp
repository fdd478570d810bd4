// Ends the test run when a stretch of work on the user-interface thread has not ended in time.
#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace support {

// A wait for a condition cannot interrupt a call that never returns (a wait on the host's thread,
// a walk of the scenes that never ends): without this, such a hang would hold the run until
// ctest's own timeout and say nothing of what hung. The first stretch starts with the watchdog;
// arm() starts the next one with its whole bound again.
class Watchdog {
public:
    Watchdog(std::chrono::seconds bound, const QByteArray& context);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // A new stretch starts; context is what to print if it does not end in time.
    void arm(const QByteArray& context);
    // What to print instead, as the stretch goes on; the time it has stays as it was.
    void describe(const QByteArray& context);

private:
    void watch();

    const std::chrono::seconds bound;
    std::mutex mutex;
    std::condition_variable changed;
    quint64 stretch = 0;
    QByteArray stretchContext;
    bool done = false;
    std::thread thread; // last: started once the rest is in place
};

} // namespace support
