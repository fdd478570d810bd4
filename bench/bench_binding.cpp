// Choosing a source in the selector at the sizes that whole music folders reach: one whose queue
// record restores, and ones whose queue is built from their playlist, of files, of album folders
// or of one folder of 10,000 files. The baseline shows the same rows in a plain list widget: the
// same items with the same roles, one stat per file, the same folder listings, and the first row
// made current as the dock does.
#include "fixture.hpp"
#include "rules/playlist_entry.hpp"

#include <QDir>
#include <QFileInfo>

namespace {

using namespace bench;

enum class Built { FromRecord, FromPlaylist };

struct Case {
    const char* row;
    const char* baseline;
    Built built;
    // The source's playlist for a queue of this many tracks.
    std::function<QList<QString>(int)> playlist;
    QList<int> counts = trackCounts;
};

// Shows the files a playlist stands for as the dock finds them, with one stat per entry, which
// tells a folder from a file and gives a file its size, the folder's media files listed by the
// dock's own name patterns, and one stat per file listed.
void showPlaylist(PlainList& plain, const QList<QString>& playlist, const QList<QString>& ids) {
    qsizetype next = 0;
    for (const QString& entry : playlist) {
        const QFileInfo file(entry);
        if (!file.isDir()) {
            plain.addRow(file, ids[next++], entry);
            continue;
        }
        const QFileInfoList listed = QDir(entry).entryInfoList(
            mediaFilePatterns(), QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& found : listed) {
            const QString path = found.absoluteFilePath();
            plain.addRow(QFileInfo(path), ids[next++], path);
        }
    }
    plain.makeCurrent(0);
}

void chooseSource(benchmark::State& state, int tracks, const Case& chosen, const QString& uuid,
                  const Queue& queue) {
    const Dock& shown = dock();
    shown.bind(QString());
    const QList<QString> playlist = chosen.playlist(tracks);
    const QList<qint64> unknownSizes(queue.paths.size(), track_size::unknown);
    PlainList plain;
    Measured measured;
    for (auto _ : state) {
        shown.choose(QString());
        if (chosen.built == Built::FromPlaylist)
            forgetRecord(uuid);
        settle();
        const double cost = secondsOf([&] { shown.choose(uuid); });
        if (shown.list->count() != queue.ids.size())
            state.SkipWithError("the dock did not show the queue");

        plain.widget()->clear();
        settle();
        measured.addBaseline(secondsOf([&] {
            if (chosen.built == Built::FromPlaylist)
                showPlaylist(plain, playlist, queue.ids);
            else
                plain.fill(queue.paths, queue.ids, unknownSizes);
        }));
        measured.addCost(chosen.row, cost);
        state.SetIterationTime(cost);
    }
    measured.report(state, tracks);
}

} // namespace

int main(int argc, char** argv) {
    return bench::run(argc, argv, [] {
        const MediaLibrary& library = MediaLibrary::instance();
        const auto files = [&library](int tracks) { return library.tracks(tracks); };
        const auto albums = [&library](int tracks) {
            QList<QString> folders;
            for (int album = 0; album * tracksPerAlbum < tracks; ++album)
                folders.append(library.albumFolder(album));
            return folders;
        };
        const QList<Case> cases{
            {"choose: record restores", "plain list, same items and roles, 1 stat per file",
             Built::FromRecord, files},
            {"choose: built from a playlist of files",
             "plain list, same items and roles, 1 stat per file", Built::FromPlaylist, files},
            {"choose: built from album folders of 100 files",
             "the same plus the same folder listings", Built::FromPlaylist, albums},
            {"choose: built from one folder of 10,000 files",
             "the same plus the same folder listing",
             Built::FromPlaylist,
             [&library](int) { return QList<QString>{library.flatFolder()}; },
             {flatFolderTracks}},
        };
        for (const Case& chosen : cases) {
            for (int tracks : chosen.counts) {
                const QList<QString> playlist = chosen.playlist(tracks);
                const QString uuid =
                    addVlcSource(QStringLiteral("%1 %2").arg(chosen.row).arg(tracks), playlist);
                // The ids a restore shows; a queue built anew gets fresh ones, as many.
                const Queue queue = libraryQueue(tracks);
                if (chosen.built == Built::FromRecord)
                    writeRecord(uuid, queue, playlist);
                registerPerSize(chosen.row, chosen.baseline, {tracks}, linearIterations(1.4),
                                [chosen, uuid, queue](benchmark::State& state, int size) {
                                    chooseSource(state, size, chosen, uuid, queue);
                                });
            }
        }
    });
}
