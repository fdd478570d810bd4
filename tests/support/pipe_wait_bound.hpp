// A bound on how long a test lets a reader wait at a named pipe.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace support {

// Opening a named pipe to read waits for a writer: a reader that takes a pipe for one of its
// files would hold the run until ctest's own timeout, and say nothing of where. While the guard
// lives past its bound, it opens the pipe at path for writing and closes it again, which lets
// such a reader go on with nothing read; released() then tells the test to fail, in seconds.
// Anything but a pipe at path (through a link or not) is left alone. Header-only, for the
// suites of the rules, which link nothing of the host's.
class PipeWaitBound {
public:
    explicit PipeWaitBound(const QString& path,
                           std::chrono::milliseconds bound = std::chrono::seconds(5))
        : path(QFile::encodeName(path))
        , bound(bound)
        , thread([this] { watch(); }) {}
    ~PipeWaitBound() {
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        thread.join();
    }
    PipeWaitBound(const PipeWaitBound&) = delete;
    PipeWaitBound& operator=(const PipeWaitBound&) = delete;

    // Whether a reader was still waiting at the pipe when the bound ran out.
    bool released() const {
        const std::lock_guard lock(mutex);
        return wasReleased;
    }

private:
    void watch() {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, bound, [this] { return done; }))
            return;
        // Until the guard goes: a reader may reach the pipe only now, or open it again.
        do {
            struct stat status {};
            if (::stat(path.constData(), &status) != 0 || !S_ISFIFO(status.st_mode))
                continue;
            // Without a reader, a write end that does not block is refused at once.
            const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
                wasReleased = true;
            }
        } while (!changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return done; }));
    }

    const QByteArray path;
    const std::chrono::milliseconds bound;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool wasReleased = false;
    std::thread thread; // last: started once the rest is in place
};

} // namespace support
