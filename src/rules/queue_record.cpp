#include "queue_record.hpp"
#include "playlist_entry.hpp"
#include "vlc_source.hpp"

#include <QHash>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace field {
constexpr char record[] = "OBS-Velvane"; // in the source's private settings
constexpr char version[] = "version";
constexpr char tracks[] = "tracks";
constexpr char id[] = "id";
constexpr char observed[] = "observed";
constexpr char current[] = "current";
constexpr char managed[] = "managed";
constexpr char originalLoop[] = "originalLoop";
constexpr char originalShuffle[] = "originalShuffle";
constexpr char originalBehavior[] = "originalBehavior";
constexpr char endMode[] = "endMode";
constexpr char switchingFrom[] = "switchingFrom";
constexpr char playlist[] = "playlist"; // of each object in switchingFrom
} // namespace field

// The only version written, and the only one accepted.
constexpr long long recordVersion = 1;

QString stringIn(obs_data_t* data, const char* key) {
    return settingsText(obs_data_get_string(data, key));
}

// The positions of the tracks whose id an earlier track has already. Found by sorting hashes
// rather than through a set of the ids: at a million tracks, a set's scattered nodes would cost
// twice what reading the whole record does.
std::vector<qsizetype> repeatedIds(const QList<Track>& tracks) {
    const auto hashOf = [](const QString& id) {
        return std::hash<std::u16string_view>()(
            {reinterpret_cast<const char16_t*>(id.utf16()), size_t(id.size())});
    };
    std::vector<std::pair<size_t, qsizetype>> byHash;
    byHash.reserve(size_t(tracks.size()));
    for (qsizetype i = 0; i < tracks.size(); ++i)
        byHash.emplace_back(hashOf(tracks.at(i).id), i);
    std::sort(byHash.begin(), byHash.end());

    std::vector<qsizetype> repeated;
    for (auto run = byHash.begin(); run != byHash.end();) {
        const size_t hash = run->first;
        const auto end = std::find_if(run, byHash.end(),
                                      [hash](const auto& entry) { return entry.first != hash; });
        // One hash, in the order of the queue: the ids themselves decide, the first of each
        // keeping it.
        std::stable_sort(run, end, [&tracks](const auto& a, const auto& b) {
            return tracks.at(a.second).id < tracks.at(b.second).id;
        });
        for (auto entry = run; ++entry != end;) {
            if (tracks.at(entry->second).id == tracks.at((entry - 1)->second).id)
                repeated.push_back(entry->second);
        }
        run = end;
    }
    return repeated;
}

// The record's queue, or none when "tracks" is no array or any entry lacks its path or its id:
// a queue with a hole cannot be trusted as a whole. The writer always writes the array, even
// empty, so a record without one was not written by the dock.
//
// An id names one track. Where a later entry has the id of an earlier one, it keeps its place
// and gets an id of its own: one id on two tracks would make a removal take both, and previous
// and next go round between them.
//
// asWritten tells whether trackArray would make the very same array of the tracks read.
std::optional<QList<Track>> tracksIn(obs_data_t* record, const QList<QString>& playlist,
                                     bool& asWritten) {
    asWritten = false;
    OBSDataArrayAutoRelease array = obs_data_get_array(record, field::tracks);
    if (!array)
        return std::nullopt;
    const size_t count = obs_data_array_count(array);
    QList<Track> tracks;
    tracks.reserve(qsizetype(count));
    bool allAsWritten = true;
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease item = obs_data_array_item(array, i);
        const ObjectStrings strings = stringsIn(item, {key::value, field::id});
        Track track;
        track.path =
            decodeSharing(strings.values.at(0),
                          qsizetype(i) < playlist.size() ? playlist.at(qsizetype(i)) : QString());
        track.id = settingsText(strings.values.at(1));
        if (track.path.isEmpty() || track.id.isEmpty())
            return std::nullopt;
        allAsWritten = allAsWritten && strings.asWritten;
        tracks.append(std::move(track));
    }
    const std::vector<qsizetype> repeated = repeatedIds(tracks);
    for (const qsizetype repeat : repeated)
        tracks[repeat].id = newTrackId();
    asWritten = allAsWritten && repeated.empty();
    return tracks;
}

// The array of tracks. Where written holds an array, the object it has for a track that is still
// the same track (its id and its path) goes into the new array as it is: a reorder, a removal or
// an undo makes new objects only for the tracks that are new.
obs_data_array_t* trackArray(const QList<Track>& tracks, const WrittenArrays& written) {
    QHash<QString, qsizetype> writtenAt;
    if (written.tracksArray) {
        writtenAt.reserve(written.tracks.size());
        for (qsizetype i = 0; i < written.tracks.size(); ++i)
            writtenAt.insert(written.tracks.at(i).id, i);
    }
    obs_data_array_t* array = obs_data_array_create();
    for (const Track& track : tracks) {
        const auto at = writtenAt.constFind(track.id);
        if (at != writtenAt.cend() && written.tracks.at(*at).path == track.path) {
            OBSDataAutoRelease item = obs_data_array_item(written.tracksArray, size_t(*at));
            obs_data_array_push_back(array, item);
            continue;
        }
        OBSDataAutoRelease item = obs_data_create();
        obs_data_set_string(item, key::value, track.path.toUtf8().constData());
        obs_data_set_string(item, field::id, track.id.toUtf8().constData());
        obs_data_array_push_back(array, item);
    }
    return array;
}

QList<QList<QString>> playlistsIn(obs_data_t* record) {
    QList<QList<QString>> playlists;
    OBSDataArrayAutoRelease array = obs_data_get_array(record, field::switchingFrom);
    const size_t count = array ? obs_data_array_count(array) : 0;
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease item = obs_data_array_item(array, i);
        playlists.append(pathsIn(item, field::playlist));
    }
    return playlists;
}

// The playlist a switch leaves is most often the one observed until then, and a start that
// overtakes another leaves the same ones again: their arrays in written are taken over, so that
// a start in a large playlist makes no object per entry.
obs_data_array_t* playlistsArray(const QList<QList<QString>>& playlists, WrittenArrays& written) {
    const auto writtenFor = [&written](const QList<QString>& playlist) -> obs_data_array_t* {
        if (written.observedArray && playlist.isSharedWith(written.observed))
            return written.observedArray;
        for (qsizetype i = 0; i < written.switchingFrom.size(); ++i) {
            if (playlist.isSharedWith(written.switchingFrom.at(i)))
                return written.switchingArrays.at(size_t(i));
        }
        return nullptr;
    };
    std::vector<OBSDataArrayAutoRelease> arrays;
    obs_data_array_t* array = obs_data_array_create();
    for (const QList<QString>& playlist : playlists) {
        OBSDataAutoRelease item = obs_data_create();
        obs_data_array_t* kept = writtenFor(playlist);
        OBSDataArrayAutoRelease made = kept ? nullptr : pathArray(playlist);
        obs_data_set_array(item, field::playlist, kept ? kept : made.Get());
        obs_data_array_push_back(array, item);
        arrays.emplace_back(obs_data_get_array(item, field::playlist));
    }
    written.switchingFrom = playlists;
    written.switchingArrays = std::move(arrays);
    return array;
}

} // namespace

qint32 clampEndMode(long long mode) {
    return qint32(std::clamp<long long>(mode, end_mode::stop, end_mode::repeat));
}

RecordReading readQueueRecord(obs_data_t* privateSettings, const QList<QString>& playlist) {
    RecordReading reading;
    OBSDataAutoRelease data = obs_data_get_obj(privateSettings, field::record);
    if (!data || obs_data_get_int(data, field::version) != recordVersion)
        return reading;

    QueueRecord& record = reading.record;
    record.endMode = clampEndMode(obs_data_get_int(data, field::endMode));
    bool tracksAsWritten = false;
    std::optional<QList<Track>> tracks = tracksIn(data, playlist, tracksAsWritten);
    if (!tracks) {
        reading.outcome = RecordReading::QueueUnusable;
        return reading;
    }
    reading.outcome = RecordReading::Usable;
    record.tracks = std::move(*tracks);
    if (tracksAsWritten)
        reading.tracksArray = obs_data_get_array(data, field::tracks);
    bool observedAsWritten = false;
    record.observed = pathsIn(data, field::observed, playlist, &observedAsWritten);
    if (observedAsWritten)
        reading.observedArray = obs_data_get_array(data, field::observed);
    record.current = stringIn(data, field::current);
    record.managed = obs_data_get_bool(data, field::managed);
    record.originalLoop = obs_data_get_bool(data, field::originalLoop);
    record.originalShuffle = obs_data_get_bool(data, field::originalShuffle);
    record.originalBehavior =
        playbackBehaviorFrom(obs_data_get_string(data, field::originalBehavior));
    record.switchingFrom = playlistsIn(data);
    return reading;
}

void writeQueueRecord(obs_data_t* privateSettings, const QueueRecord& record,
                      WrittenArrays* written) {
    // The old record goes first, so that a large queue is not held twice while the new one is
    // built.
    obs_data_set_obj(privateSettings, field::record, nullptr);
    WrittenArrays unkept;
    WrittenArrays& arrays = written ? *written : unkept;
    OBSDataArrayAutoRelease switchingArray;
    if (!record.switchingFrom.isEmpty()) {
        switchingArray = playlistsArray(record.switchingFrom, arrays);
    } else {
        // The switch is over: a large playlist left behind is not held on to.
        arrays.switchingFrom.clear();
        arrays.switchingArrays.clear();
    }
    if (!arrays.tracksArray || !record.tracks.isSharedWith(arrays.tracks)) {
        arrays.tracksArray = trackArray(record.tracks, arrays);
        arrays.tracks = record.tracks;
    }
    if (!arrays.observedArray || !record.observed.isSharedWith(arrays.observed)) {
        arrays.observedArray = pathArray(record.observed);
        arrays.observed = record.observed;
    }

    // A new object each time: nothing of an older or foreign record survives.
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_int(data, field::version, recordVersion);
    obs_data_set_array(data, field::tracks, arrays.tracksArray);
    obs_data_set_array(data, field::observed, arrays.observedArray);
    obs_data_set_string(data, field::current, record.current.toUtf8().constData());
    obs_data_set_bool(data, field::managed, record.managed);
    obs_data_set_bool(data, field::originalLoop, record.originalLoop);
    obs_data_set_bool(data, field::originalShuffle, record.originalShuffle);
    obs_data_set_string(data, field::originalBehavior,
                        record.originalBehavior.toUtf8().constData());
    obs_data_set_int(data, field::endMode, record.endMode);
    if (switchingArray)
        obs_data_set_array(data, field::switchingFrom, switchingArray);
    obs_data_set_obj(privateSettings, field::record, data);
}
