// Changing the queue of a bound source, each change ending with a store of the whole queue record:
// a store alone (choosing another end mode), beside the same record built with the host's settings
// calls alone; removing, undoing the removal and moving a row at the start and at the end of the
// queue, beside a rebuild of a plain list with the same rows plus that store; and starting a
// track up to the stop request, beside writing the one-entry settings the switch hands the source.
#include "fixture.hpp"

#include <QAction>
#include <QComboBox>
#include <QTest>
#include <QToolButton>

namespace {

using namespace bench;

std::map<int, QString> sourceOfSize;
std::map<int, Queue> queueOfSize;

// A source of this size bound, and its record in the host's form.
struct Bound {
    Queue queue;
    RecordText record;
    // Where a baseline puts the record it builds: the source's own stays the dock's.
    OBSDataAutoRelease scratch = obs_data_create();
};

Bound bindQueue(int tracks) {
    dock().bind(sourceOfSize.at(tracks));
    const Queue& queue = queueOfSize.at(tracks);
    return Bound{queue, recordText(queue, queue.paths)};
}

void storeQueue(benchmark::State& state, int tracks) {
    const Bound bound = bindQueue(tracks);
    QComboBox* endModes = dock().endMode;
    Measured measured;
    for (auto _ : state) {
        const int next = (endModes->currentIndex() + 1) % endModes->count();
        const double cost = secondsOf([&] { endModes->setCurrentIndex(next); });
        measured.addBaseline(secondsOf([&] { putRecord(bound.scratch, bound.record); }));
        measured.addCost("storeQueue", cost);
        state.SetIterationTime(cost);
    }
    endModes->setCurrentIndex(0);
    measured.report(state, tracks);
}

enum class At { Start, End };

// Removes the row, undoes that, moves it one row in and back, each timed alone.
void editRow(benchmark::State& state, int tracks, At at) {
    const Bound bound = bindQueue(tracks);
    QListWidget* list = dock().list;
    const int row = at == At::Start ? 0 : tracks - 1;
    const char* suffix = at == At::Start ? " at the start" : " at the end";
    QAction* remove = dock().action("remove");
    QAction* undo = dock().action("undoRemove");
    QAction* moveIn = dock().action(at == At::Start ? "moveDown" : "moveUp");
    QAction* moveBack = dock().action(at == At::Start ? "moveUp" : "moveDown");
    QList<qint64> sizes;
    for (int i = 0; i < tracks; ++i)
        sizes.append(list->item(i)->data(support::sizeRole).toLongLong());
    PlainList plain;
    plain.fill(bound.queue.paths, bound.queue.ids, sizes);

    Measured measured;
    const auto timed = [&](const std::string& what, QAction* action) {
        settle();
        const double seconds = secondsOf([action] { action->trigger(); });
        measured.addCost(what + suffix, seconds);
        return seconds;
    };
    for (auto _ : state) {
        list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        double seconds = timed("remove", remove);
        if (list->count() != tracks - 1)
            state.SkipWithError("the row was not removed");
        seconds += timed("undo", undo);
        list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        seconds += timed("move", moveIn);
        seconds += timed("move", moveBack);
        settle();
        measured.addBaseline(secondsOf([&] {
            plain.widget()->clear();
            plain.fill(bound.queue.paths, bound.queue.ids, sizes);
            putRecord(bound.scratch, bound.record);
        }));
        state.SetIterationTime(seconds);
    }
    OBSSourceAutoRelease source = sourceOf(sourceOfSize.at(tracks));
    if (support::recordTracks(source, "id") != bound.queue.ids)
        state.SkipWithError("the queue did not come back to its order");
    measured.report(state, tracks);
}

void startTrack(benchmark::State& state, int tracks) {
    const Bound bound = bindQueue(tracks);
    QListWidget* list = dock().list;
    QToolButton* play = dock().playPause;
    Measured measured;
    int started = 0;
    for (auto _ : state) {
        // The first and the last track in turn: the marker moves across the whole list.
        const int row = started++ % 2 == 0 ? 0 : tracks - 1;
        list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        settle();
        const double cost = secondsOf([play] { play->click(); });
        // The host stops the source on its own thread; the dock ends the switch when told.
        if (!QTest::qWaitFor([play] { return play->isEnabled(); }))
            state.SkipWithError("the switch did not end");
        const QByteArray& path = bound.record.paths[size_t(row)];
        measured.addBaseline(secondsOf([&path] {
            OBSDataAutoRelease settings = obs_data_create();
            OBSDataArrayAutoRelease playlist = obs_data_array_create();
            OBSDataAutoRelease entry = obs_data_create();
            obs_data_set_string(entry, "value", path.constData());
            obs_data_array_push_back(playlist, entry);
            obs_data_set_array(settings, "playlist", playlist);
            obs_data_set_bool(settings, "loop", false);
            obs_data_set_bool(settings, "shuffle", false);
            obs_data_set_string(settings, "playback_behavior", "always_play");
            benchmark::DoNotOptimize(settings.Get());
        }));
        measured.addCost("start a track", cost);
        state.SetIterationTime(cost);
    }
    measured.report(state, tracks);
}

} // namespace

int main(int argc, char** argv) {
    return bench::run(argc, argv, [] {
        for (int tracks : trackCounts) {
            Queue& queue = queueOfSize[tracks] = libraryQueue(tracks);
            const QString uuid = sourceOfSize[tracks] =
                addVlcSource(QStringLiteral("queue %1").arg(tracks), queue.paths);
            writeRecord(uuid, queue, queue.paths);
        }
        registerPerSize("storeQueue", "the same record through host calls", trackCounts,
                        linearIterations(0.3), storeQueue);
        for (At at : {At::Start, At::End}) {
            registerPerSize(
                at == At::Start ? "edit at the start" : "edit at the end",
                "plain list rebuilt plus the same store", trackCounts, linearIterations(3),
                [at](benchmark::State& state, int tracks) { editRow(state, tracks, at); });
        }
        // Last: it leaves the sources playing.
        registerPerSize("start a track", "the one-entry settings through host calls", trackCounts,
                        linearIterations(0.5), startTrack);
    });
}
