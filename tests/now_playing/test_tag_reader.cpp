// The tags of media files as TagLib reads them, and the reader that reads them off the caller's
// thread and keeps them per path.
#include "media_files.hpp"
#include "now_playing/tag_reader.hpp"

#include <QtTest>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

// QtTest stores data columns and hands them to QFETCH through the meta-type system, so both types
// are declared to it before a table uses them.
Q_DECLARE_METATYPE(MediaFormat)
Q_DECLARE_METATYPE(TrackTags)

char* toString(const TrackTags& tags) {
    // QCOMPARE prints a mismatch through this overload. The three texts go into one arg call,
    // which fills all the places in a single pass: a title that itself holds "%1" is printed as it
    // is.
    return QTest::toString(QStringLiteral("artist \"%1\", title \"%2\", album \"%3\"")
                               .arg(tags.artist, tags.title, tags.album));
}
char* toString(const std::optional<TrackTags>& tags) {
    // QtTest frees the returned text with delete[], so the literal has to be copied by qstrdup. An
    // empty optional prints differently from tags that were read and are empty.
    return tags ? toString(*tags) : qstrdup("nothing yet");
}

namespace {

// readTrackTags(entry) on a thread of its own, so that a read that blocks fails the test instead
// of hanging it; nothing when it has not returned within the limit.
std::optional<TrackTags> readWithin(const QString& entry, std::chrono::seconds limit) {
    // Shared with the thread, which may outlive this call: a promise on this stack would be gone
    // by the time a late read sets its value.
    auto result = std::make_shared<std::promise<TrackTags>>();
    std::future<TrackTags> read = result->get_future();
    // Left to itself when it blocks: the test has failed by then.
    std::thread([result, entry] { result->set_value(readTrackTags(entry)); }).detach();
    // Returning on a timeout does not wait for the thread: the future comes from a promise, and
    // unlike one from std::async its destructor does not block.
    if (read.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return read.get();
}

// Each of the three texts has a character outside ASCII, so a wrong text encoding shows in
// whichever field it hits.
const TrackTags someTags{QStringLiteral("Sigur Rós"), QStringLiteral("Hoppípolla"),
                         QStringLiteral("Takk…")};

} // namespace

// QtTest runs the private slots in the order declared, each after its _data slot has filled its
// table. They share one folder, and files made by one case are still there for the next:
// numberedFiles(40), called by two cases, writes to the same 40 paths.
class TestTagReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTags_data();
    void readsTags();
    void readsNothing_data();
    void readsNothing();
    void leavesNoFileOpen();
    void readsOnceThenKeeps_data();
    void readsOnceThenKeeps();
    void readsManyPathsAtOnce();
    void destroyedWhileReading();

private:
    QString pathOf(const QString& name) const { return folder.filePath(name); }
    // Paths of count files, each tagged with its number as its title.
    QList<QString> numberedFiles(int count);

    QTemporaryDir folder;
};

void TestTagReader::initTestCase() {
    // When this fails, QtTest runs none of the test functions, so they may take the folder for
    // granted.
    QVERIFY(folder.isValid());
}

// File 7 is "numbered 7.flac" with the title "7" and no album, so a caller can tell from the tags
// which file they came from. One failed write gives an empty list, which callers have to check
// for.
QList<QString> TestTagReader::numberedFiles(int count) {
    QList<QString> paths;
    for (int i = 0; i < count; ++i) {
        const QString path = pathOf(QStringLiteral("numbered %1.flac").arg(i));
        if (!writeTaggedFile(path, MediaFormat::Flac, {someTags.artist, QString::number(i), {}}))
            return {};
        paths.append(path);
    }
    return paths;
}

void TestTagReader::readsTags_data() {
    QTest::addColumn<MediaFormat>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asFileUrl");
    QTest::addColumn<TrackTags>("tags");

    QTest::newRow("MP3, ID3v2.4") << MediaFormat::Mp3Id3v24 << "Hoppípolla.mp3" << false
                                  << someTags;
    // U+1F3B5 does not fit in one UTF-16 unit and is stored as the pair D83C DFB5, so a reader
    // that takes each unit for a character fails here.
    QTest::newRow("MP3, ID3v2.3 in UTF-16, beyond the BMP")
        << MediaFormat::Mp3Id3v23 << "東京.mp3" << false
        << TrackTags{"東京事変", "群青日和 \U0001F3B5", "教育"};
    QTest::newRow("FLAC, quotes") << MediaFormat::Flac << "\"Quoted\" 'name'.flac" << false
                                  << TrackTags{"Guns N' Roses", "\"Sweet\" Child", "'Appetite'"};
    // The album ends in a line break that has to come back as well: a reader that trims its texts
    // fails this row.
    QTest::newRow("Ogg Opus, a line break kept")
        << MediaFormat::OggOpus << "Björk.opus" << false
        << TrackTags{"Björk", "Line one\nLine two", "Début\r\n"};
    // A bare # would start the URL's fragment and cut the name short; encoded it is %23, and ó is
    // %C3%B3. The reader has to decode both to find the file.
    QTest::newRow("file URL, encoded")
        << MediaFormat::Flac << "Sigur Rós 東京 #1.flac" << true << someTags;
    QTest::newRow("artist alone") << MediaFormat::OggOpus << "artist.opus" << false
                                  << TrackTags{"Sigur Rós", {}, {}};
}

void TestTagReader::readsTags() {
    QFETCH(MediaFormat, format);
    QFETCH(QString, name);
    QFETCH(bool, asFileUrl);
    QFETCH(TrackTags, tags);

    const QString path = pathOf(name);
    QVERIFY(writeTaggedFile(path, format, tags));
    const QString entry = asFileUrl ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) : path;
    QCOMPARE(readTrackTags(entry), tags);
}

void TestTagReader::readsNothing_data() {
    QTest::addColumn<QString>("entry");

    // The files are made while the table is filled, which happens once before the first row runs,
    // so they all exist by then.
    QVERIFY(writeMediaFile(pathOf("untagged.mp3"), MediaFormat::Mp3Id3v24));
    QTest::newRow("untagged MP3") << pathOf("untagged.mp3");
    QVERIFY(writeMediaFile(pathOf("untagged.flac"), MediaFormat::Flac));
    QTest::newRow("untagged FLAC") << pathOf("untagged.flac");
    QVERIFY(writeMediaFile(pathOf("untagged.opus"), MediaFormat::OggOpus));
    QTest::newRow("untagged Ogg Opus") << pathOf("untagged.opus");

    // Named like an MP3 but holding plain text: the suffix alone must not produce tags.
    QFile notes(pathOf("notes.mp3"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("Artist: nobody\n") > 0);
    notes.close();
    QTest::newRow("no media file") << notes.fileName();
    // The temporary QFile creates the file and closes it at the end of the statement, leaving it
    // with no bytes.
    QVERIFY(QFile(pathOf("empty.flac")).open(QIODevice::WriteOnly));
    QTest::newRow("empty file") << pathOf("empty.flac");

    const QString vanished = pathOf("vanished.flac");
    QVERIFY(writeTaggedFile(vanished, MediaFormat::Flac, someTags));
    QVERIFY(QFile::remove(vanished));
    QTest::newRow("file that vanished") << vanished;

    // Taken for a path, the address would name this tagged file below the working folder.
    QVERIFY(QDir(folder.path()).mkpath("http:/radio.example"));
    QVERIFY(
        writeTaggedFile(pathOf("http:/radio.example/live.mp3"), MediaFormat::Mp3Id3v24, someTags));
    QTest::newRow("stream URL") << "http://radio.example/live.mp3";

    // Opening one for reading waits for a writer.
    QCOMPARE(::mkfifo(QFile::encodeName(pathOf("pipe.mp3")).constData(), 0600), 0);
    QTest::newRow("FIFO") << pathOf("pipe.mp3");
    QTest::newRow("nothing") << QString();
}

void TestTagReader::readsNothing() {
    QFETCH(QString, entry);
    const QString workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    const std::optional<TrackTags> read = readWithin(entry, std::chrono::seconds(10));
    // Put back before the result is checked, because a failing check returns at once and would
    // leave later cases in the wrong folder.
    QVERIFY(QDir::setCurrent(workingFolder));
    QVERIFY2(read, "the read blocked");
    QCOMPARE(*read, TrackTags{});
}

void TestTagReader::leavesNoFileOpen() {
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    if (!descriptors.exists())
        QSKIP("no /proc/self/fd to count the open files in");
    const QString tagged = pathOf("open.mp3");
    QVERIFY(writeTaggedFile(tagged, MediaFormat::Mp3Id3v24, someTags));
    const QString notMedia = pathOf("open.txt");
    QVERIFY(QFile(notMedia).open(QIODevice::WriteOnly));

    // Counted after both files are written, so that only the reads can change it. One descriptor
    // left open per read of either file would add 20 over the rounds.
    const qsizetype before = descriptors.entryList(QDir::Files).size();
    for (int round = 0; round < 20; ++round) {
        QCOMPARE(readTrackTags(tagged), someTags);
        QCOMPARE(readTrackTags(notMedia), TrackTags{});
    }
    QCOMPARE(descriptors.entryList(QDir::Files).size(), before);
}

void TestTagReader::readsOnceThenKeeps_data() {
    QTest::addColumn<bool>("readable");
    QTest::addColumn<TrackTags>("tags");

    QTest::newRow("tagged file") << true << someTags;
    // Kept too: asked again, it would be read again on every ask.
    QTest::newRow("file that cannot be read") << false << TrackTags{};
}

void TestTagReader::readsOnceThenKeeps() {
    QFETCH(bool, readable);
    QFETCH(TrackTags, tags);

    // Each row has its own path: the tagged file stays in the folder, and under a shared name the
    // second row would find it readable.
    const QString path = pathOf(QStringLiteral("kept %1.mp3").arg(readable));
    if (readable)
        QVERIFY(writeTaggedFile(path, MediaFormat::Mp3Id3v24, tags));
    TagReader reader;
    QSignalSpy read(&reader, &TagReader::tagsRead);

    // The first ask has nothing to give and starts the read. The spy is already connected, so the
    // signal cannot be missed.
    QVERIFY(!reader.tags(path));
    QVERIFY(!reader.tags(path)); // while the first read is under way
    QVERIFY(read.wait());
    QCOMPARE(read.count(), 1);
    QCOMPARE(read.first().first().toString(), path);
    // For the unreadable file this is an optional that holds empty tags, not an empty optional:
    // "read, nothing found" stays distinct from "not read yet".
    QCOMPARE(reader.tags(path), std::optional(tags));

    // Kept, not read again: what the file now says is not seen.
    QVERIFY(writeTaggedFile(path, MediaFormat::Mp3Id3v24, {"Other", "Other", "Other"}));
    QCOMPARE(reader.tags(path), std::optional(tags));
    // A second read would signal later, so the absence of one is given 200 ms to be disproved.
    QVERIFY(!read.wait(200));
}

void TestTagReader::readsManyPathsAtOnce() {
    const QList<QString> paths = numberedFiles(40);
    QVERIFY(!paths.isEmpty());
    TagReader reader;
    QList<QString> read;
    QSet<QThread*> threads;
    // A direct connection runs the lambda on whichever thread emits, which is what the case
    // records. A queued one would run it on the reader's thread in any case and prove nothing.
    connect(
        &reader, &TagReader::tagsRead, &reader,
        [&](const QString& path) {
            read.append(path);
            threads.insert(QThread::currentThread());
        },
        Qt::DirectConnection);

    for (const QString& path : paths)
        QVERIFY(!reader.tags(path));
    QTRY_COMPARE(read.size(), paths.size());
    // With 40 signals in all, 40 different paths mean that each path was signalled exactly once.
    QCOMPARE(QSet<QString>(read.cbegin(), read.cend()).size(), paths.size());
    QCOMPARE(threads, QSet<QThread*>{reader.thread()});
    // Title i belongs to path i, so answers swapped between paths show up here.
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(reader.tags(paths.at(i)),
                 std::optional(TrackTags{someTags.artist, QString::number(i), {}}));
}

void TestTagReader::destroyedWhileReading() {
    const QList<QString> paths = numberedFiles(40);
    QVERIFY(!paths.isEmpty());
    // Declared outside the reader's block, so that a late signal would still have a live counter
    // to raise.
    int signalled = 0;
    {
        TagReader reader;
        connect(&reader, &TagReader::tagsRead, this, [&signalled] { ++signalled; });
        // No event loop runs between these asks and the end of the block, so the reader goes
        // before any posted result can reach it.
        for (const QString& path : paths)
            reader.tags(path);
    }
    // What the reads under way posted to the reader, delivered to it were it still alive.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(signalled, 0);
}

QTEST_GUILESS_MAIN(TestTagReader)
#include "test_tag_reader.moc"
