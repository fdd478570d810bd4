// The queue record and the playlist entries it is made from, read and written through the
// host's settings calls without any dock.
#include "rules/playlist_entry.hpp"
#include "rules/queue_record.hpp"
#include "rules/vlc_source.hpp"

#include <QtTest>

#include <algorithm>

#include <unistd.h>

namespace {

// Feeds the queue record's reader and writer, and the helpers for playlist entries, with settings
// built from JSON text, and compares the results with fixed values, exact JSON or, where sharing
// matters, with the very pointers. The small helpers first wrap a record under the key
// "OBS-Velvane" and reduce tracks to ids or paths. Tests of writing usually read the result back,
// so that both directions have to agree. Settings objects are reference counted: the getters hand
// out a reference to the stored object, not a copy, and the AutoRelease wrappers give it back at
// the end of their scope. Each test builds its own settings, so none depends on another having
// run.
OBSDataAutoRelease dataFrom(const QByteArray& json) {
    return obs_data_create_from_json(json.constData());
}

// Private settings holding record (JSON text) as the queue record; none for an empty text.
OBSDataAutoRelease privateSettingsWith(const QByteArray& record) {
    // The text is spliced in unchecked, so a row can put a value of a foreign type anywhere in it.
    // "{}" has no record key at all, which is not the same as an empty record.
    return dataFrom(record.isEmpty() ? QByteArray("{}") : "{\"OBS-Velvane\":" + record + "}");
}

// Order and repeats are kept, so a swapped or doubled track fails the comparison.
QStringList idsOf(const QList<Track>& tracks) {
    QStringList ids;
    for (const Track& track : tracks)
        ids << track.id;
    return ids;
}

// The counterpart of idsOf(): the two lists run in step, index by index.
QStringList pathsOf(const QList<Track>& tracks) {
    QStringList paths;
    for (const Track& track : tracks)
        paths << track.path;
    return paths;
}

// The file stays empty, which is enough where media files are told by their names. A failed
// QVERIFY2 leaves only this helper; the calling test carries on, with the failure recorded.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

} // namespace

// Qt Test runs the slots in the order declared here, not in that of the definitions below.
class TestRecord : public QObject {
    Q_OBJECT

private slots:
    void readingDecidesWhatCounts_data();
    void readingDecidesWhatCounts();
    void readingTakesTheWholeRecord();
    void endModeIsClamped_data();
    void endModeIsClamped();
    void wrongTypesReadAsMissing_data();
    void wrongTypesReadAsMissing();
    void millionTracks();
    void writingKeepsKeyOrder();
    void writingTakesOverOnlyUnchangedLists();
    void readArraysTakenOverOnlyAsWritten_data();
    void readArraysTakenOverOnlyAsWritten();
    void entryKinds_data();
    void entryKinds();
    void pathArraysRoundTrip();
    void decodingSharesOnlyTheSameText_data();
    void decodingSharesOnlyTheSameText();
    void playlistComparedAsRead_data();
    void playlistComparedAsRead();
    void leadingByteOrderMarkIsKept();
    void foldersExpandToTheirMediaFiles();
};

// The outcome goes into the table as an int, which Qt Test can store without the enum being made
// known to its meta-type system.
void TestRecord::readingDecidesWhatCounts_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("endMode");
    QTest::addColumn<QStringList>("ids"); // of a usable record

    // Only a fragment of an object: the rows put the version and the end mode before it and close
    // the brace.
    const QByteArray tracks =
        R"("tracks":[{"value":"/a.mp3","id":"A"},{"value":"/b.mp3","id":"B"}])";
    QTest::newRow("none") << QByteArray() << int(RecordReading::Absent) << 0 << QStringList();
    // A record of another version is not read even in part: its end mode 1 and its two tracks
    // count for nothing.
    QTest::newRow("version 2") << R"({"version":2,"endMode":1,)" + tracks + "}"
                               << int(RecordReading::Absent) << 0 << QStringList();
    QTest::newRow("no version") << R"({"endMode":1,)" + tracks + "}" << int(RecordReading::Absent)
                                << 0 << QStringList();
    // The text "1" is not converted to the number 1, so this is no known version.
    QTest::newRow("version as text") << R"({"version":"1","endMode":1,)" + tracks + "}"
                                     << int(RecordReading::Absent) << 0 << QStringList();
    // The one row here in which both parts are good: the end mode and the ids come through, in
    // order.
    QTest::newRow("good") << R"({"version":1,"endMode":1,)" + tracks + "}"
                          << int(RecordReading::Usable) << 1 << QStringList{"A", "B"};
    // An empty array is an answer, namely a queue without tracks; a missing array, further down,
    // is not.
    QTest::newRow("empty queue") << QByteArray(R"({"version":1,"tracks":[]})")
                                 << int(RecordReading::Usable) << 0 << QStringList();
    // An id is an opaque text, so nothing more is asked of it than not to be empty.
    QTest::newRow("ids of any form")
        << QByteArray(
               R"({"version":1,"tracks":[{"value":"/a","id":"x"},{"value":"/b","id":"{not a uuid}"}]})")
        << int(RecordReading::Usable) << 0 << QStringList{"x", "{not a uuid}"};
    // Each of these would read as an empty queue, and the next store would write that over the
    // user's entries: the queue is built from the playlist instead, the end mode still counts.
    QTest::newRow("an empty id")
        << QByteArray(
               R"({"version":1,"endMode":2,"tracks":[{"value":"/a","id":"A"},{"value":"/b","id":""}]})")
        << int(RecordReading::QueueUnusable) << 2 << QStringList();
    // A missing "value" reads as an empty path, and one such entry is enough to refuse the queue.
    QTest::newRow("an empty path")
        << QByteArray(R"({"version":1,"endMode":2,"tracks":[{"id":"A"}]})")
        << int(RecordReading::QueueUnusable) << 2 << QStringList();
    QTest::newRow("no tracks") << QByteArray(R"({"version":1,"endMode":2})")
                               << int(RecordReading::QueueUnusable) << 2 << QStringList();
    // A lone path is not taken for a list of one.
    QTest::newRow("tracks a string") << QByteArray(R"({"version":1,"endMode":2,"tracks":"/a.mp3"})")
                                     << int(RecordReading::QueueUnusable) << 2 << QStringList();
    QTest::newRow("tracks a number") << QByteArray(R"({"version":1,"endMode":2,"tracks":3})")
                                     << int(RecordReading::QueueUnusable) << 2 << QStringList();
    // The object would make a good track, but it does not stand in an array.
    QTest::newRow("tracks an object")
        << QByteArray(R"({"version":1,"endMode":2,"tracks":{"value":"/a","id":"A"}})")
        << int(RecordReading::QueueUnusable) << 2 << QStringList();
    // The number is not turned into the id "7"; it counts as no id.
    QTest::newRow("an id a number")
        << QByteArray(R"({"version":1,"endMode":2,"tracks":[{"value":"/a","id":7}]})")
        << int(RecordReading::QueueUnusable) << 2 << QStringList();
    QTest::newRow("a path a number")
        << QByteArray(R"({"version":1,"endMode":2,"tracks":[{"value":7,"id":"A"}]})")
        << int(RecordReading::QueueUnusable) << 2 << QStringList();
}

void TestRecord::readingDecidesWhatCounts() {
    QFETCH(QByteArray, record);
    QFETCH(int, outcome);
    QFETCH(int, endMode);
    QFETCH(QStringList, ids);

    const OBSDataAutoRelease settings = privateSettingsWith(record);
    const RecordReading reading = readQueueRecord(settings);
    QCOMPARE(int(reading.outcome), outcome);
    // Checked for each outcome: the end mode 2 outlives an unusable queue, while an absent record
    // gives 0 even where its text says 1.
    QCOMPARE(reading.record.endMode, endMode);
    // For an unusable queue the list must be empty: in the row "an empty id" the good track A is
    // not handed out alone.
    QCOMPARE(idsOf(reading.record.tracks), ids);
}

void TestRecord::readingTakesTheWholeRecord() {
    // The values differ from what missing keys read as, so a key that is not read shows up below.
    const OBSDataAutoRelease settings = privateSettingsWith(R"({
        "version": 1,
        "tracks": [{"value": "/m/a.mp3", "id": "A"}, {"value": "rtsp://cam/1", "id": "B"}],
        "observed": [{"value": "/m"}, {"value": ""}, {"value": "rtsp://cam/1"}],
        "current": "B", "managed": true, "originalLoop": true, "originalShuffle": true,
        "originalBehavior": "pause_unpause", "endMode": 1})");
    const RecordReading reading = readQueueRecord(settings);
    QCOMPARE(reading.outcome, RecordReading::Usable);
    const QueueRecord& record = reading.record;
    QCOMPARE(pathsOf(record.tracks), QStringList({"/m/a.mp3", "rtsp://cam/1"}));
    // The record does not store sizes, so a track read from it has none until something looks at
    // the file.
    for (const Track& track : record.tracks)
        QCOMPARE(track.size, track_size::unknown);
    // The empty entry in the middle is dropped and the rest close up, whereas an empty path among
    // the tracks would refuse the whole queue.
    QCOMPARE(record.observed, QStringList({"/m", "rtsp://cam/1"}));
    QCOMPARE(record.current, QStringLiteral("B"));
    QVERIFY(record.managed && record.originalLoop && record.originalShuffle);
    QCOMPARE(record.originalBehavior, QStringLiteral("pause_unpause"));

    // What a record leaves out reads as the empty values, and the source's own behaviour.
    const OBSDataAutoRelease bare = privateSettingsWith(R"({"version":1,"tracks":[]})");
    const QueueRecord defaults = readQueueRecord(bare).record;
    QVERIFY(defaults.observed.isEmpty() && defaults.current.isEmpty());
    QVERIFY(!defaults.managed && !defaults.originalLoop && !defaults.originalShuffle);
    // A missing behaviour reads as "stop_restart", not as the empty text that a newly made
    // QueueRecord holds.
    QCOMPARE(defaults.originalBehavior, QStringLiteral("stop_restart"));
}

// The stored value is raw JSON, so the rows can also hold fractions, texts and numbers too large
// for an integer. The valid range is 0 to 2; a number outside goes to the nearer end, and what is
// no number reads as 0.
void TestRecord::endModeIsClamped_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("endMode");

    QTest::newRow("stop") << QByteArray("0") << 0;
    QTest::newRow("next") << QByteArray("1") << 1;
    QTest::newRow("repeat") << QByteArray("2") << 2;
    // Above the range: the highest mode, not a fallback to 0.
    QTest::newRow("7") << QByteArray("7") << 2;
    QTest::newRow("-1") << QByteArray("-1") << 0;
    // Clamped as read: cut to 32 bits first, these would read as next and as repeat.
    QTest::newRow("2^32 + 1") << QByteArray("4294967297") << 2;
    // Cut to 32 bits this would become 2147483647 and then be clamped to 2, the wrong end.
    QTest::newRow("-2^31 - 1") << QByteArray("-2147483649") << 0;
    // The fraction is cut off, not rounded up to 2.
    QTest::newRow("a fraction") << QByteArray("1.9") << 1;
    // A text is not converted, even when it spells a valid mode.
    QTest::newRow("text") << QByteArray("\"2\"") << 0;
    // Far beyond any 64-bit integer. C++ leaves converting such a double to an integer undefined,
    // so the limits have to be applied before the conversion.
    QTest::newRow("1e300") << QByteArray("1e300") << 2;
    QTest::newRow("-1e300") << QByteArray("-1e300") << 0;
    // About 1e20, where a signed 64-bit integer ends near 9.2e18; it has to reach the upper end
    // without wrapping round.
    QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << 2;
    QTest::newRow("below 64 bits") << QByteArray("-99999999999999999999") << 0;
    // The array is not opened for the 2 inside it.
    QTest::newRow("an array") << QByteArray("[2]") << 0;
    // A boolean is not the number 1.
    QTest::newRow("true") << QByteArray("true") << 0;
}

// Each row spoils one key of an otherwise good record. The keys version, tracks and endMode are
// left to the tables above.
void TestRecord::wrongTypesReadAsMissing_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value"); // JSON of a type the writer never puts there

    QTest::newRow("observed a string") << QByteArray("observed") << QByteArray(R"("/m/a.mp3")");
    QTest::newRow("observed an object")
        << QByteArray("observed") << QByteArray(R"({"value":"/m/a.mp3"})");
    // Here the list is an array, but its entry holds no text, so nothing is observed.
    QTest::newRow("observed numbers") << QByteArray("observed") << QByteArray(R"([{"value":1}])");
    QTest::newRow("current a number") << QByteArray("current") << QByteArray("1");
    QTest::newRow("current an object") << QByteArray("current") << QByteArray(R"({"id":"A"})");
    QTest::newRow("managed a string") << QByteArray("managed") << QByteArray(R"("true")");
    // Only a JSON boolean sets a flag; 1 does not pass for true.
    QTest::newRow("managed a number") << QByteArray("managed") << QByteArray("1");
    QTest::newRow("originalLoop an array") << QByteArray("originalLoop") << QByteArray("[true]");
    QTest::newRow("originalShuffle a string")
        << QByteArray("originalShuffle") << QByteArray(R"("yes")");
    QTest::newRow("originalBehavior a number") << QByteArray("originalBehavior") << QByteArray("3");
    // The text inside the object must not be picked up as the behaviour.
    QTest::newRow("originalBehavior an object")
        << QByteArray("originalBehavior") << QByteArray(R"({"a":"always_play"})");
}

// Builds three records that differ in one key only: intact, of a wrong type, and without the key.
// Each is read and written again, and the wrong one has to come out exactly like the one without
// the key.
void TestRecord::wrongTypesReadAsMissing() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    // Every key holds what the writer would write, and none of it is what a missing key reads
    // as; then one key at a time gets a foreign type or goes.
    const QList<std::pair<QByteArray, QByteArray>> good{
        {"version", "1"},
        {"tracks", R"([{"value":"/m/a.mp3","id":"A"}])"},
        {"observed", R"([{"value":"/m/a.mp3"}])"},
        {"current", R"("A")"},
        {"managed", "true"},
        {"originalLoop", "true"},
        {"originalShuffle", "true"},
        {"originalBehavior", R"("pause_unpause")"},
        {"endMode", "1"}};
    // Joins the good members into a record, with replaced in place of the row's key. An empty
    // replaced leaves the key out, which JSON text could not mean otherwise, as no JSON value is
    // empty.
    const auto recordWith = [&](const QByteArray& replaced) {
        QByteArrayList members;
        for (const auto& [name, json] : good) {
            if (name != key)
                members << '"' + name + "\":" + json;
            else if (!replaced.isEmpty())
                members << '"' + name + "\":" + replaced;
        }
        return privateSettingsWith('{' + members.join(',') + '}');
    };
    // Compared as the writer puts them, which covers every member of the record.
    const auto written = [](const RecordReading& reading) {
        // A new settings object each time, so that nothing from the record that was read can pass
        // into the text.
        OBSDataAutoRelease settings = obs_data_create();
        writeQueueRecord(settings, reading.record);
        // The text belongs to settings, so it is copied into the QByteArray before settings is
        // released.
        return QByteArray(obs_data_get_json(settings));
    };

    const auto own = std::find_if(good.cbegin(), good.cend(),
                                  [&key](const auto& member) { return member.first == key; });
    // A key misspelt in the table would be found nowhere, and own would then point past the end.
    QVERIFY(own != good.cend());
    const OBSDataAutoRelease intact = recordWith(own->second);
    const OBSDataAutoRelease wrong = recordWith(value);
    const OBSDataAutoRelease missing = recordWith(QByteArray());
    const QByteArray asMissing = written(readQueueRecord(missing));
    // Shows that the key makes a difference at all; otherwise the last comparison would hold for a
    // reader that ignores it.
    QVERIFY(written(readQueueRecord(intact)) != asMissing);
    const RecordReading reading = readQueueRecord(wrong);
    // A wrong type beside the tracks costs only that key, not the queue.
    QCOMPARE(reading.outcome, RecordReading::Usable);
    // For example, managed given as 1 is written back as false, just as when the key is missing.
    QCOMPARE(written(reading), asMissing);
}

void TestRecord::millionTracks() {
    // Binding a queue this long through the dock takes far longer than this suite may; the
    // reader is where the whole record is taken in, and it is taken whole.
    constexpr int count = 1000000;
    QueueRecord record;
    record.tracks.reserve(count);
    // Only id and path are given, which is all that the record stores. The id is the index, so the
    // last one is "999999".
    for (int i = 0; i < count; ++i)
        record.tracks.append(Track{QString::number(i), QStringLiteral("/m/%1.mp3").arg(i)});
    record.current = QString::number(count - 1);
    OBSDataAutoRelease settings = obs_data_create();
    writeQueueRecord(settings, record);

    QElapsedTimer clock;
    // Started after building and writing, so that only the read is timed.
    clock.start();
    const RecordReading reading = readQueueRecord(settings);
    const qint64 readMs = clock.elapsed();
    QCOMPARE(reading.outcome, RecordReading::Usable);
    QCOMPARE(reading.record.tracks.size(), count);
    // The last path and the count together show that the reader did not stop early.
    QCOMPARE(reading.record.tracks.last().path, QStringLiteral("/m/%1.mp3").arg(count - 1));
    QCOMPARE(reading.record.current, record.current);

    // A hole in the very last track still makes the whole queue unusable.
    OBSDataAutoRelease data = obs_data_get_obj(settings, "OBS-Velvane");
    // These getters return the stored objects themselves, so the change made through last reaches
    // settings without anything being put back.
    OBSDataArrayAutoRelease tracks = obs_data_get_array(data, "tracks");
    OBSDataAutoRelease last = obs_data_array_item(tracks, count - 1);
    obs_data_set_string(last, "id", "");
    // Only the last entry is spoilt, so the reader has to look at all of them before it calls the
    // queue usable.
    QCOMPARE(readQueueRecord(settings).outcome, RecordReading::QueueUnusable);
    // The time is reported but not judged, since it depends on the machine.
    qInfo("1,000,000 tracks read in %lld ms", readMs);
}

// The empty tracks array keeps the record usable, so the end mode is the only thing in question.
void TestRecord::endModeIsClamped() {
    QFETCH(QByteArray, stored);
    QFETCH(int, endMode);
    const OBSDataAutoRelease settings =
        privateSettingsWith(R"({"version":1,"tracks":[],"endMode":)" + stored + "}");
    QCOMPARE(readQueueRecord(settings).record.endMode, endMode);
}

void TestRecord::writingKeepsKeyOrder() {
    QueueRecord record;
    // The sizes 12 and -1 must not appear in the JSON below.
    record.tracks = {Track{"A", "/m/a b.mp3", 12}, Track{"B", "http://radio/x", -1}};
    record.observed = {"/m"};
    record.current = "A";
    record.managed = true;
    // Set while originalLoop stays false, so that exchanging the two flags would show.
    record.originalShuffle = true;
    record.originalBehavior = "always_play";
    record.endMode = 2;

    // Written over whatever stood there, foreign keys included.
    OBSDataAutoRelease settings = privateSettingsWith(R"({"version":7,"extra":true})");
    // A key beside the record, not in it: the writer replaces the record alone and leaves the rest
    // of the settings.
    obs_data_set_string(settings, "other", "kept");
    writeQueueRecord(settings, record);
    // Compared as whole text, so the order of the keys counts too. The old record's "extra" is
    // gone and its version 7 has become 1, while the record keeps its place before "other".
    QCOMPARE(
        QByteArray(obs_data_get_json(settings)),
        QByteArray(
            R"({"OBS-Velvane":{"version":1,)"
            R"("tracks":[{"value":"/m/a b.mp3","id":"A"},{"value":"http://radio/x","id":"B"}],)"
            R"("observed":[{"value":"/m"}],"current":"A","managed":true,)"
            R"("originalLoop":false,"originalShuffle":true,)"
            R"("originalBehavior":"always_play","endMode":2},"other":"kept"})"));

    const RecordReading reading = readQueueRecord(settings);
    QCOMPARE(reading.outcome, RecordReading::Usable);
    QCOMPARE(idsOf(reading.record.tracks), QStringList({"A", "B"}));
    QCOMPARE(pathsOf(reading.record.tracks), pathsOf(record.tracks));
    QCOMPARE(reading.record.observed, record.observed);

    // An empty queue still writes both arrays, so that it reads back as a usable, empty queue.
    writeQueueRecord(settings, QueueRecord{});
    OBSDataAutoRelease empty = obs_data_get_obj(settings, "OBS-Velvane");
    // A default record writes its behaviour as an empty text; the writer does not put in the
    // "stop_restart" that the reader uses for a missing key.
    QCOMPARE(QByteArray(obs_data_get_json(empty)),
             QByteArray(R"({"version":1,"tracks":[],"observed":[],"current":"","managed":false,)"
                        R"("originalLoop":false,"originalShuffle":false,"originalBehavior":"",)"
                        R"("endMode":0})"));
    // Had the tracks array been left out, this would read as QueueUnusable.
    QCOMPARE(readQueueRecord(settings).outcome, RecordReading::Usable);
}

// Goes through a queue's life with one WrittenArrays passed to each write, which remembers the
// arrays of the last one. After a write two things are checked: the JSON equals that of a write
// without this memory, and the unchanged parts are the same objects as before, not equal copies.
void TestRecord::writingTakesOverOnlyUnchangedLists() {
    const auto recordJson = [](obs_data_t* settings) {
        OBSDataAutoRelease record = obs_data_get_obj(settings, "OBS-Velvane");
        return QByteArray(obs_data_get_json(record));
    };
    // The reference for the comparisons: the same record written into new settings without a
    // WrittenArrays, so nothing can be reused.
    const auto writtenAfresh = [&recordJson](const QueueRecord& record) {
        OBSDataAutoRelease settings = obs_data_create();
        writeQueueRecord(settings, record);
        return recordJson(settings);
    };
    // Held, so that no later array can take the address of one let go.
    const auto tracksArray = [](obs_data_t* settings) {
        OBSDataAutoRelease record = obs_data_get_obj(settings, "OBS-Velvane");
        return OBSDataArrayAutoRelease(obs_data_get_array(record, "tracks"));
    };

    QueueRecord record;
    record.tracks = {Track{"A", "/m/a.mp3"}, Track{"B", "/m/b.mp3"}};
    record.observed = {"/m/a.mp3", "/m/b.mp3"};
    OBSDataAutoRelease settings = obs_data_create();
    WrittenArrays written;
    // The first write finds nothing to reuse and fills written for the next ones.
    writeQueueRecord(settings, record, &written);
    const OBSDataArrayAutoRelease first = tracksArray(settings);

    // A start: the same queue, another observed list, and the one before it, which the source
    // holds until it stops, taken over as it is.
    const OBSDataArrayAutoRelease observedBefore = [&settings] {
        OBSDataAutoRelease record = obs_data_get_obj(settings, "OBS-Velvane");
        return OBSDataArrayAutoRelease(obs_data_get_array(record, "observed"));
    }();
    // Taken before observed gets its new value in the next statement; the other way round, the old
    // playlist would be lost. The second list is empty, so that an empty playlist has to survive
    // as well.
    record.switchingFrom = {record.observed, {}};
    record.observed = {"/m/b.mp3"};
    record.current = "B";
    record.managed = true;
    writeQueueRecord(settings, record, &written);
    QCOMPARE(recordJson(settings), writtenAfresh(record));
    // Equal pointers mean that the tracks array was passed on, not built again from the same
    // tracks.
    QCOMPARE(tracksArray(settings).Get(), first.Get());
    // Each entry of "switchingFrom" is an object with its list under "playlist"; index counts the
    // playlists from before, the oldest first.
    const auto switchingArray = [&settings](size_t index) {
        OBSDataAutoRelease stored = obs_data_get_obj(settings, "OBS-Velvane");
        OBSDataArrayAutoRelease switching = obs_data_get_array(stored, "switchingFrom");
        OBSDataAutoRelease before = obs_data_array_item(switching, index);
        return OBSDataArrayAutoRelease(obs_data_get_array(before, "playlist"));
    };
    // The array that stood under "observed" now stands here: it is found again by its content,
    // although it moved to another key.
    QCOMPARE(switchingArray(0).Get(), observedBefore.Get());
    // Sharing arrays must not change what is read: both lists come back, the empty one included.
    QCOMPARE(readQueueRecord(settings).record.switchingFrom, record.switchingFrom);

    // Another start before the source has stopped: what it leaves joins the playlists from before,
    // whose arrays stay the same.
    record.switchingFrom.append(record.observed);
    // Again only after the old list has been appended. The record now names three playlists from
    // before: the one with both files, the empty one and the one with b.mp3.
    record.observed = {"/m/a.mp3"};
    writeQueueRecord(settings, record, &written);
    QCOMPARE(recordJson(settings), writtenAfresh(record));
    QCOMPARE(switchingArray(0).Get(), observedBefore.Get());

    // The switch done, the record names no playlist from before.
    record.switchingFrom.clear();
    writeQueueRecord(settings, record, &written);
    // The key is left out altogether, not written as an empty array.
    QVERIFY(!recordJson(settings).contains("switchingFrom"));
    QVERIFY(written.switchingArrays.empty()); // nor are its arrays held any longer

    // A queue changed since is written anew, with the objects of the tracks it kept, in its order.
    const auto trackObject = [&tracksArray](obs_data_t* settings, size_t index) {
        // The array from tracksArray() is released at the end of this statement; the returned item
        // has a reference of its own and stays valid.
        return OBSDataAutoRelease(obs_data_array_item(tracksArray(settings), index));
    };
    // The object of track A, at index 0 for now. Holding it keeps its address from being given to
    // a new object.
    const OBSDataAutoRelease kept = trackObject(settings, 0);
    // Track A moves from index 0 to 1 behind the new C. B keeps its id but gets another path, so
    // its old object would no longer say the right thing.
    record.tracks = {Track{"C", "/m/c.mp3"}, record.tracks.at(0), Track{"B", "/m/other.mp3"}};
    writeQueueRecord(settings, record, &written);
    QCOMPARE(recordJson(settings), writtenAfresh(record));
    // Track A was found again in its new place although the array around it is new.
    QCOMPARE(trackObject(settings, 1).Get(), kept.Get());
}

// The last two columns say whether the reader hands out a stored array for reuse. It may do so
// only where writing the list afresh would give the same array, and it decides for each of the two
// on its own.
void TestRecord::readArraysTakenOverOnlyAsWritten_data() {
    QTest::addColumn<QByteArray>("tracks");
    QTest::addColumn<QByteArray>("observed");
    QTest::addColumn<bool>("tracksTaken");
    QTest::addColumn<bool>("observedTaken");

    const QByteArray tracks =
        R"([{"value":"/m/a.mp3","id":"A"},{"value":"/m/\u00e9.mp3","id":"B"}])";
    const QByteArray observed = R"([{"value":"/m/a.mp3"},{"value":"/m/\u00e9.mp3"}])";
    QTest::newRow("as written") << tracks << observed << true << true;
    // Reusing these would carry the foreign keys "size" and "x" into the record written next.
    QTest::newRow("a key more") << QByteArray(R"([{"value":"/m/a.mp3","id":"A","size":3}])")
                                << QByteArray(R"([{"value":"/m/a.mp3","x":1}])") << false << false;
    // The same content, but the writer puts "value" first, so the tracks are built anew. The
    // observed entries have one key each and are not affected.
    QTest::newRow("keys in another order")
        << QByteArray(R"([{"id":"A","value":"/m/a.mp3"}])") << observed << false << true;
    // Keys and order are right, yet the repeated id alone rules the tracks array out.
    QTest::newRow("an id repeated")
        << QByteArray(R"([{"value":"/m/a.mp3","id":"A"},{"value":"/m/b.mp3","id":"A"}])")
        << observed << false << true;
    // The mark is read as part of the path, so the list and the stored array still say the same.
    QTest::newRow("a leading U+FEFF")
        << QByteArray(R"([{"value":"\ufeff/m/a.mp3","id":"A"}])")
        << QByteArray(R"([{"value":"\ufeff/m/a.mp3"}])") << true << true;
    // Reading skips the empty entry, so the list has one path where the array has two entries.
    QTest::newRow("an empty observed entry")
        << tracks << QByteArray(R"([{"value":"/m/a.mp3"},{"value":""}])") << true << false;
    // The number reads as no text and is skipped like an empty entry, with the same result.
    QTest::newRow("a number for a path")
        << tracks << QByteArray(R"([{"value":"/m/a.mp3"},{"value":7}])") << true << false;
}

void TestRecord::readArraysTakenOverOnlyAsWritten() {
    QFETCH(QByteArray, tracks);
    QFETCH(QByteArray, observed);
    QFETCH(bool, tracksTaken);
    QFETCH(bool, observedTaken);

    // The other keys stand as the writer would put them, so only the two arrays can make a
    // difference.
    OBSDataAutoRelease settings =
        privateSettingsWith(R"({"version":1,"tracks":)" + tracks + R"(,"observed":)" + observed +
                            R"(,"current":"","managed":false,"originalLoop":false,)"
                            R"("originalShuffle":false,"originalBehavior":"stop_restart",)"
                            R"("endMode":0})");
    // Not const, because the arrays are moved out of it further down.
    RecordReading reading = readQueueRecord(settings);
    QCOMPARE(reading.outcome, RecordReading::Usable);
    // A null array is how the reader says that the stored one cannot be reused.
    QCOMPARE(reading.tracksArray != nullptr, tracksTaken);
    QCOMPARE(reading.observedArray != nullptr, observedTaken);

    // Written back as the dock does after a restore: just what writing the record afresh makes.
    OBSDataAutoRelease fresh = obs_data_create();
    // Written first and without any memory, as the text to compare with.
    writeQueueRecord(fresh, reading.record);
    // Each list is paired with the array it was read from, or with null where that was refused.
    // Only the arrays are moved; reading.record is needed once more below.
    WrittenArrays written{reading.record.tracks,
                          std::move(reading.tracksArray),
                          reading.record.observed,
                          std::move(reading.observedArray),
                          {},
                          {}};
    writeQueueRecord(settings, reading.record, &written);
    // In the row "a key more" this shows that "size" and "x" are gone; where the arrays were
    // reused, that reuse changed nothing.
    QCOMPARE(QByteArray(obs_data_get_json(settings)), QByteArray(obs_data_get_json(fresh)));
}

// The kind goes by how an entry is written and, for a plain path, by whether a folder stands
// there. The last column is the path on this machine, empty for an entry that has none.
void TestRecord::entryKinds_data() {
    QTest::addColumn<QString>("entry"); // $DIR is a folder that exists
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("local");

    // Nothing exists at this path: what is not found to be a folder counts as a file.
    QTest::newRow("plain path") << "/music/a b.mp3" << int(EntryKind::File) << "/music/a b.mp3";
    // A URL by kind, although it leads to a local path, which comes back with %20 decoded.
    QTest::newRow("file URL") << "file:///music/a%20b.mp3" << int(EntryKind::Url)
                              << "/music/a b.mp3";
    QTest::newRow("stream") << "rtsp://camera/live" << int(EntryKind::Url) << "";
    // The characters "://" make a URL wherever they stand, so this absolute path has no local
    // file.
    QTest::newRow(":// inside a path") << "/music/odd://name.mp3" << int(EntryKind::Url) << "";
    QTest::newRow("folder") << "$DIR" << int(EntryKind::Folder) << "$DIR";
    // The kind stays Url although the folder exists, which is why such an entry is not expanded in
    // foldersExpandToTheirMediaFiles().
    QTest::newRow("file URL of a folder") << "file://$DIR" << int(EntryKind::Url) << "$DIR";
    // The path is given back as it is, not made absolute.
    QTest::newRow("relative path") << "a.mp3" << int(EntryKind::File) << "a.mp3";
}

void TestRecord::entryKinds() {
    QFETCH(QString, entry);
    QFETCH(int, kind);
    QFETCH(QString, local);
    QTemporaryDir dir;
    // The folder's name is known only now, so it is filled into the entry and the expected path
    // alike. dir has to live until the checks are done, since its removal would turn the folder
    // into a file by kind.
    entry.replace("$DIR", dir.path());
    local.replace("$DIR", dir.path());
    QCOMPARE(int(entryKind(entry)), kind);
    QCOMPARE(localFilePath(entry), local);
}

// Reads a list with gaps, replaces it and reads it again.
void TestRecord::pathArraysRoundTrip() {
    const OBSDataAutoRelease settings =
        dataFrom(R"({"playlist":[{"value":"a"},{"value":""},{"other":"x"},{"value":"b"}]})");
    // An entry with an empty "value" and one without the key are both skipped, which leaves two of
    // four.
    QCOMPARE(pathsIn(settings, "playlist"), QStringList({"a", "b"}));
    QVERIFY(pathsIn(settings, "missing").isEmpty());

    // Written entries carry "value" alone; an empty list still writes an array.
    OBSDataArrayAutoRelease array = pathArray({"/a", "\u00e9/b"});
    // The settings take a reference of their own, so the array outlives the wrapper here. Setting
    // the key again replaces the old list.
    obs_data_set_array(settings, "playlist", array);
    OBSDataArrayAutoRelease empty = pathArray({});
    obs_data_set_array(settings, "empty", empty);
    QCOMPARE(QByteArray(obs_data_get_json(settings)),
             QByteArray("{\"playlist\":[{\"value\":\"/a\"},{\"value\":\"\xc3\xa9/b\"}],"
                        "\"empty\":[]}"));
    QCOMPARE(pathsIn(settings, "playlist"), QStringList({"/a", "\u00e9/b"}));
}

// Shared means that the result uses the buffer of the known string, which saves memory when
// thousands of paths appear in both the playlist and the record. It is only right when both hold
// the same text.
void TestRecord::decodingSharesOnlyTheSameText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("known");
    QTest::addColumn<bool>("shared");

    QTest::newRow("the same ASCII") << QByteArray("/m/a.mp3") << "/m/a.mp3" << true;
    // Five characters before the dot would be miscounted by bytes: é is two bytes in the text and
    // one unit in the QString, yet both are the same.
    QTest::newRow("the same beyond ASCII")
        << QByteArray("/m/\xc3\xa9.mp3") << "/m/\u00e9.mp3" << true;
    QTest::newRow("another ASCII") << QByteArray("/m/b.mp3") << "/m/a.mp3" << false;
    // Five bytes against five UTF-16 units: equal lengths, but "/m/é" is not "/m/éa", so comparing
    // lengths does not settle it.
    QTest::newRow("another of the same length")
        << QByteArray("/m/\xc3\xa9") << "/m/\u00e9a" << false;
    // A lone byte E9 is not valid UTF-8 and decodes to U+FFFD, so it must not be matched with é.
    QTest::newRow("Latin-1 bytes") << QByteArray("/m/\xe9.mp3") << "/m/\u00e9.mp3" << false;
    // A leading U+FEFF is a character of the text like any other.
    const QByteArray marked("\xef\xbb\xbf/m/a.mp3");
    QTest::newRow("a leading U+FEFF") << marked << QChar(0xfeff) + QString("/m/a.mp3") << true;
    QTest::newRow("a leading U+FEFF left out") << marked << "/m/a.mp3" << false;
    // Without a known string the text is simply decoded.
    QTest::newRow("nothing known") << QByteArray("/m/a.mp3") << QString() << false;
}

void TestRecord::decodingSharesOnlyTheSameText() {
    QFETCH(QByteArray, text);
    QFETCH(QString, known);
    QFETCH(bool, shared);

    const QString decoded = decodeSharing(text.constData(), known);
    // Sharing or not, the result has to be what plain decoding gives.
    QCOMPARE(decoded, settingsText(text.constData()));
    // Copies of a QString share one buffer until one is changed, so equal addresses mean that
    // nothing new was allocated.
    QCOMPARE(decoded.constData() == known.constData(), shared);

    // A record's paths share the playlist's strings where they hold the same text there.
    OBSDataAutoRelease settings = obs_data_create();
    OBSDataArrayAutoRelease entries = obs_data_array_create();
    for (const QByteArray& value : {QByteArray("/first.mp3"), text}) {
        OBSDataAutoRelease entry = obs_data_create();
        obs_data_set_string(entry, "value", value.constData());
        obs_data_array_push_back(entries, entry);
    }
    obs_data_set_array(settings, "playlist", entries);
    // The known strings are matched by position. The first one differs from its entry, which must
    // not keep the second from being shared.
    const QList<QString> paths = pathsIn(settings, "playlist", {"/other.mp3", known});
    QCOMPARE(paths, QStringList({"/first.mp3", decoded}));
    QCOMPARE(paths.at(1).constData() == known.constData(), shared);
}

// The column holds says whether the settings' playlist reads as exactly these paths, in number,
// order and text.
void TestRecord::playlistComparedAsRead_data() {
    QTest::addColumn<QList<QByteArray>>("entries"); // none: no playlist at all
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("holds");

    const QList<QByteArray> two{"/m/a.mp3", "/m/\xc3\xa9.mp3"};
    QTest::newRow("the same") << two << QStringList{"/m/a.mp3", "/m/\u00e9.mp3"} << true;
    // The first path matches, but the playlist goes on after it, so a comparison that stops at the
    // end of paths would be wrong.
    QTest::newRow("one more") << two << QStringList{"/m/a.mp3"} << false;
    // The opposite case: the playlist ends while a path is still expected.
    QTest::newRow("one less") << two << QStringList{"/m/a.mp3", "/m/\u00e9.mp3", "/m/c.mp3"}
                              << false;
    QTest::newRow("one changed") << two << QStringList{"/m/a.mp3", "/m/e.mp3"} << false;
    // Empty entries are skipped, as reading skips them.
    QTest::newRow("empty entries")
        << QList<QByteArray>{"", "/m/a.mp3", ""} << QStringList{"/m/a.mp3"} << true;
    const QList<QByteArray> marked{"\xef\xbb\xbf/m/a.mp3"};
    QTest::newRow("a leading U+FEFF")
        << marked << QStringList{QChar(0xfeff) + QString("/m/a.mp3")} << true;
    QTest::newRow("a leading U+FEFF left out") << marked << QStringList{"/m/a.mp3"} << false;
    // The invalid byte reads as U+FFFD, so a path observed earlier from the same bytes holds that
    // character and still matches.
    QTest::newRow("not UTF-8") << QList<QByteArray>{"/m/\xe9.mp3"} << QStringList{"/m/\ufffd.mp3"}
                               << true;
    // Taking the byte for Latin-1 would give é, which is not what reading gives.
    QTest::newRow("Latin-1 read as such")
        << QList<QByteArray>{"/m/\xe9.mp3"} << QStringList{"/m/\u00e9.mp3"} << false;
    // A missing playlist counts as an empty one.
    QTest::newRow("no playlist, nothing observed") << QList<QByteArray>() << QStringList() << true;
    QTest::newRow("no playlist") << QList<QByteArray>() << QStringList{"/m/a.mp3"} << false;
}

void TestRecord::playlistComparedAsRead() {
    QFETCH(QList<QByteArray>, entries);
    QFETCH(QStringList, paths);
    QFETCH(bool, holds);

    OBSDataAutoRelease settings = obs_data_create();
    // No entries means that the key itself stays unset, which is what the last two rows are about.
    if (!entries.isEmpty()) {
        OBSDataArrayAutoRelease array = obs_data_array_create();
        for (const QByteArray& value : entries) {
            OBSDataAutoRelease entry = obs_data_create();
            obs_data_set_string(entry, "value", value.constData());
            obs_data_array_push_back(array, entry);
        }
        obs_data_set_array(settings, "playlist", array);
    }
    QCOMPARE(holdsPaths(settings, "playlist", paths), holds);
    // Holds holdsPaths() to its meaning: it has to give the same answer as reading the list and
    // comparing, in each row.
    QCOMPARE(pathsIn(settings, "playlist") == paths, holds);
}

void TestRecord::leadingByteOrderMarkIsKept() {
    // U+FEFF may begin a file name; a decoder that takes it for a byte order mark names another
    // file, and the queue handed back to the source would lose the character.
    const QString name = QStringLiteral("\uFEFFintro.mp3");
    OBSDataAutoRelease settings = obs_data_create();
    OBSDataArrayAutoRelease array = pathArray({name});
    obs_data_set_array(settings, "playlist", array);
    QCOMPARE(pathsIn(settings, "playlist"), QStringList{name});

    QueueRecord record;
    // The name also serves as id and as current, so each of these texts passes through the writer
    // and the reader with the mark in front.
    record.tracks = {Track{name, name}};
    record.observed = {name};
    record.current = name;
    // The settings already hold a playlist under another key; the record goes in beside it.
    writeQueueRecord(settings, record);
    const QueueRecord read = readQueueRecord(settings).record;
    QCOMPARE(pathsOf(read.tracks), QStringList{name});
    QCOMPARE(idsOf(read.tracks), QStringList{name});
    QCOMPARE(read.observed, QStringList{name});
    QCOMPARE(read.current, name);
}

void TestRecord::foldersExpandToTheirMediaFiles() {
    QTemporaryDir dir;
    // An extension in capitals counts; notes.txt has the wrong one, and .x.mp3 is left out as a
    // hidden file.
    for (const char* name : {"b.mp3", "A.MP3", "notes.txt", ".x.mp3", "c.mpeg"})
        touch(dir.filePath(name));
    // A folder named like a media file: it is neither listed itself nor searched, so inner.mp3
    // must not turn up.
    QVERIFY(QDir(dir.path()).mkdir("sub.mp3"));
    touch(dir.filePath("sub.mp3/inner.mp3"));
    touch(dir.filePath("unreadable.mp3"));
    // A link to a file counts like a file and is listed under its own name, not that of its
    // target.
    QVERIFY(QFile::link(dir.filePath("b.mp3"), dir.filePath("link.ogg")));
    const bool root = geteuid() == 0; // root reads a file whatever its mode says
    // Leaves the owner only the right to write, so the file has a fitting name but cannot be
    // opened for reading.
    QVERIFY(QFile::setPermissions(dir.filePath("unreadable.mp3"), QFileDevice::WriteOwner));

    // In the order of their names, which is the order the tracks get in the queue.
    QStringList expected{dir.filePath("A.MP3"), dir.filePath("b.mp3"), dir.filePath("c.mpeg"),
                         dir.filePath("link.ogg")};
    // This name sorts after the others, so appending it keeps the list in order.
    if (root)
        expected.append(dir.filePath("unreadable.mp3"));
    QCOMPARE(mediaFilesIn(dir.path()), expected);
    // A folder that does not exist gives an empty list.
    QVERIFY(mediaFilesIn(dir.filePath("gone")).isEmpty());
    // A pattern added or dropped changes this count and has to be entered here too.
    QCOMPARE(mediaFilePatterns().size(), 19);

    // A folder entry is replaced in place; everything else stays one track, each with its own id.
    const QList<Track> tracks = tracksFromPlaylist(
        {"/first.mp3", dir.path(), "http://radio/x", "file://" + dir.path(), dir.filePath("gone")});
    // None of these is expanded: a stream, a folder written as a URL, and a path where nothing
    // exists. The last stays in the queue as a track instead of vanishing.
    const QStringList after{"http://radio/x", "file://" + dir.path(), dir.filePath("gone")};
    // The files take the place of the folder entry, between what stood before and after it.
    QCOMPARE(pathsOf(tracks), QStringList{"/first.mp3"} + expected + after);
    QSet<QString> ids;
    for (const Track& track : tracks) {
        QCOMPARE(track.size, track_size::unknown);
        // A UUID in lower case without braces, in groups of 8, 4, 4, 4 and 12 digits. Reading a
        // record accepts other ids too; this is the form given to new tracks.
        QVERIFY2(QRegularExpression("^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$")
                     .match(track.id)
                     .hasMatch(),
                 qPrintable(track.id));
        ids.insert(track.id);
    }
    // The set drops repeats, so equal sizes mean that no two tracks share an id.
    QCOMPARE(ids.size(), tracks.size());
}

// Runs with a QCoreApplication but no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestRecord)
#include "test_record.moc"
