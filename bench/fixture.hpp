// What every benchmark of the dock shares: real media files, sources whose queue record restores,
// the dock's widgets as the user reaches them, and the plain list widget a baseline fills.
//
// Each benchmark measures an operation of the dock and its baseline, the bare work the operation
// cannot avoid, in turns within the same iterations, so that a machine busy with other work slows
// both alike and the ratio holds; measured.hpp reports them.
#pragma once

#include "measured.hpp"
#include <dock_session.hpp>
#include "rules/track.hpp"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QListWidget>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace bench {

// The queue sizes of the table's columns.
inline const QList<int> trackCounts{1000, 10000, 100000};
inline constexpr int libraryTracks = 100000;
inline constexpr int tracksPerAlbum = 100;
inline constexpr int flatFolderTracks = 10000;

// Real, empty media files for everything that stats: 100,000 in 1,000 album folders of 100
// ("album 7/track 712.mp3"), and one folder of 10,000 more. Made once into the folder that
// VELVANE_BENCH_FILES names (tools/bench gives one per run), or else into a temporary folder of
// the process.
class MediaLibrary {
public:
    static const MediaLibrary& instance();

    QString trackPath(int track) const;
    QString albumFolder(int album) const;
    QString flatFolder() const;
    // The first count tracks of the albums, in order.
    QList<QString> tracks(int count) const;

private:
    explicit MediaLibrary(const QString& root);
    QString root;
};

// A queue as the dock's record holds it.
struct Queue {
    QList<QString> paths;
    QList<QString> ids;
};
// The first count tracks of the library, each with a fresh id.
Queue libraryQueue(int count);

// A new VLC source with this playlist, kept until the host stops; its UUID.
QString addVlcSource(const QString& name, const QList<QString>& playlist);
obs_source_t* sourceOf(const QString& uuid); // the caller releases it
// A queue record in the host's own form: UTF-8 strings, as the host's settings calls take them.
struct RecordText {
    std::vector<QByteArray> paths;
    std::vector<QByteArray> ids;
    std::vector<QByteArray> observed;
    QByteArray currentId; // empty: no current track; else the dock drives the source
};
RecordText recordText(const Queue& queue, const QList<QString>& observed,
                      const QString& currentId = {});
// Builds the record with the host's settings calls alone, with every key the dock writes, and
// puts it into privateSettings in place of the one there.
void putRecord(obs_data_t* privateSettings, const RecordText& record);
// Writes queue as the dock's record in the source's private settings, observing the playlist
// given, so that binding the source restores the queue. A current id makes the dock drive it.
void writeRecord(const QString& uuid, const Queue& queue, const QList<QString>& observed,
                 const QString& currentId = {});
// Drops the source's record, so that binding builds the queue from the playlist anew.
void forgetRecord(const QString& uuid);

// The dock's widgets, found by object name once the module is loaded.
struct Dock {
    QComboBox* selector = nullptr;
    QLineEdit* search = nullptr;
    QListWidget* list = nullptr;
    QComboBox* endMode = nullptr;
    QToolButton* playPause = nullptr;
    QLabel* clock = nullptr;

    QAction* action(const char* objectName) const;
    // Picks the source in the selector as the user does; an empty UUID picks the placeholder.
    void choose(const QString& uuid) const;
    // Chooses the source unless it is bound already, with no filter, and lets the view settle.
    void bind(const QString& uuid) const;
    bool binds(const QString& uuid) const;
};
const Dock& dock();

// Lets posted work run (layouts, paints, queued completions), so that it lands in no timing.
void settle();

template <class Work>
double secondsOf(Work&& work) {
    QElapsedTimer timer;
    timer.start();
    std::forward<Work>(work)();
    return double(timer.nsecsElapsed()) / 1e9;
}

// A list widget as plain as the toolkit makes it, laid out like the dock's list: the same size,
// uniform item sizes, the same selection mode. Shown, as the dock is.
class PlainList {
public:
    PlainList();
    QListWidget* widget() { return &list; }

    // Fills the list with one row per track, as addRow, and makes the first row current, as the
    // dock does after a fill. A size of track_size::unknown is asked of the file system, one stat
    // per file.
    void fill(const QList<QString>& paths, const QList<QString>& ids, const QList<qint64>& sizes);
    // Appends one row: the file name, and the track's id, path and size in the dock's roles.
    void addRow(const QString& label, const QString& id, const QString& path, qint64 size);
    // The same with the file's name and size from file, its one stat.
    void addRow(const QFileInfo& file, const QString& id, const QString& path);
    // Makes the row current, selects only it and brings it into view.
    void makeCurrent(int row);

private:
    QListWidget list;
};

// Registers one benchmark per queue size in counts, named "name/size", with this label for the
// baseline column and the iterations given for each size.
void registerPerSize(const char* name, const char* baselineLabel, const QList<int>& counts,
                     const std::function<int(int)>& iterations,
                     std::function<void(benchmark::State&, int)> run);
// Iterations for work that grows with the queue, whose iteration (setup and baseline included)
// takes about this long at 100,000 tracks: a second and a half of them per repetition, from 3 to
// 40, enough for a stable median at every size without the largest taking minutes.
std::function<int(int)> linearIterations(double secondsAt100k);

// Starts the stand-in host with the module loaded and its window shown, calls prepare to make
// sources and register benchmarks, ends the host's loading, runs the benchmarks, calls finish to
// let go of the widgets they made, and stops.
int run(int argc, char** argv, const std::function<void()>& prepare,
        const std::function<void()>& finish = {});

} // namespace bench
