// The resident memory the dock holds per track: bound to a queue of 100,000 tracks whose record
// restores, less bound to an empty queue, both sources in the host all along. Reported as the
// system sees it right after the binding, and once the heap has handed back the pages that only
// the binding's temporaries used. Its own process, so that no other benchmark's heap weighs in.
#include "fixture.hpp"

#include <QFile>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace {

using namespace bench;

QString emptyQueue;
QString smallQueue;
QString fullQueue;

#if defined(__GLIBC__)
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}
#endif

void residentPerTrack(benchmark::State& state) {
#if defined(__GLIBC__)
    // What the first rows ever shown make the toolkit set up once does not count.
    dock().bind(smallQueue);
    for (auto _ : state) {
        dock().bind(emptyQueue);
        malloc_trim(0);
        const qint64 empty = residentBytes();
        state.SetIterationTime(secondsOf([] { dock().bind(fullQueue); }));
        const qint64 bound = residentBytes();
        malloc_trim(0);
        const qint64 kept = residentBytes();
        if (empty < 0 || bound < 0 || kept < 0)
            state.SkipWithError("/proc/self/statm cannot be read");
        state.counters["memory:resident, empty queue"] = double(empty);
        state.counters["memory:per track"] = double(bound - empty) / libraryTracks;
        state.counters["memory:per track, heap trimmed"] = double(kept - empty) / libraryTracks;
    }
    state.counters["tracks"] = libraryTracks;
#else
    for (auto _ : state)
        state.SkipWithError("resident memory is read on Linux only");
#endif
}

} // namespace

int main(int argc, char** argv) {
    return bench::run(argc, argv, [] {
        emptyQueue = addVlcSource(QStringLiteral("empty queue"), {});
        const auto addRestoring = [](int tracks) {
            const Queue queue = libraryQueue(tracks);
            const QString uuid = addVlcSource(QStringLiteral("queue %1").arg(tracks), queue.paths);
            writeRecord(uuid, queue, queue.paths);
            return uuid;
        };
        smallQueue = addRestoring(100);
        fullQueue = addRestoring(libraryTracks);
        benchmark::RegisterBenchmark("resident memory", residentPerTrack)
            ->Iterations(1)
            ->Repetitions(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    });
}
