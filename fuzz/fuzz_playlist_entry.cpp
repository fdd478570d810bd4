// Any playlist entries: the kinds, local paths, labels and folder texts the dock makes of them,
// the settings arrays that carry them, and the queue they make. Nothing may crash or hang; an
// array the dock writes must read back as the same entries; every track of a new queue must get
// an id of its own.
//
// An input that the host reads as JSON is a source's settings, and its entries are those of its
// "playlist"; any other input is text with one entry per line (a NUL ends a line too: the host's
// strings cannot hold one). Relative entries name the run's
// scratch folder, where "media" is a folder of media files.
#include "support.hpp"

#include "rules/display_text.hpp"
#include "rules/playlist_entry.hpp"

#include <QSet>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

QList<QString> entriesIn(std::string text) {
    OBSDataAutoRelease settings = obs_data_create_from_json(text.c_str());
    if (settings)
        return pathsIn(settings, "playlist");
    std::replace(text.begin(), text.end(), '\0', '\n');
    return QString::fromStdString(text).split(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InScratchFolder inScratch;
    const QList<QString> entries =
        entriesIn(std::string(reinterpret_cast<const char*>(data), size));
    QList<QString> kept;
    for (const QString& entry : entries) {
        entryKind(entry);
        localFilePath(entry);
        folderText(entry);
        fuzz::check(labelFor(entry, true) ==
                        QStringLiteral("\u25B6\uFE0E ") + labelFor(entry, false),
                    "the current track's label is the label, marked");
        if (!entry.isEmpty())
            kept.append(entry);
    }

    OBSDataAutoRelease settings = obs_data_create();
    OBSDataArrayAutoRelease array = pathArray(entries);
    obs_data_set_array(settings, "playlist", array);
    fuzz::check(pathsIn(settings, "playlist") == kept,
                "an array written reads back as its non-empty entries");

    QSet<QString> ids;
    for (const Track& track : tracksFromPlaylist(entries)) {
        fuzz::check(track.id.size() == 36 && !ids.contains(track.id), "a new track's id is new");
        ids.insert(track.id);
    }
    return 0;
}
