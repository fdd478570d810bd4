// Input the dock never wrote and would not write: odd playlist entries, records with keys of the
// wrong types, ids shared between tracks or a million tracks, settings files that are no file the
// dock wrote, and a config folder that takes no writes. Each gets a clear message where the user
// should see one, otherwise the safe state, and nothing is lost.
#include "dock_session.hpp"
#include "pipe_wait_bound.hpp"
#include "small_disk_folder.hpp"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QUuid>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

using support::currentMarker;
using support::localeText;
using support::recordOf;
using support::recordTracks;

// What the list's size role holds besides a size in bytes.
namespace size {
constexpr qint64 notLocal = -1; // an address
constexpr qint64 missing = -3;
} // namespace size

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes into folder until its file system has no room left; false when it never fills.
bool fillUp(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder + "/filler").constData(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'x');
    bool full = false;
    for (int i = 0; i < 1 << 16 && !full; ++i)
        full =
            ::write(fd, chunk.constData(), size_t(chunk.size())) < chunk.size() && errno == ENOSPC;
    ::close(fd);
    return full;
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oddEntries_data();
    void oddEntries();
    void wrongTypedRecord_data();
    void wrongTypedRecord();
    void repeatedIdsMadeAnew();
    void millionTracks();
    void oddSettingsFiles_data();
    void oddSettingsFiles();
    void failedSavesKeepOldFiles_data();
    void failedSavesKeepOldFiles();

private:
    QString noNamespace; // why the test has no mount namespace of its own; empty when it has one
};

void TestBadInput::initTestCase() {
    // Only this thread moves into the new namespace; it is the one that writes files.
    noNamespace = support::enterPrivateMounts();
}

void TestBadInput::oddEntries_data() {
    QTest::addColumn<QString>("entry"); // $DIR is the session's own folder
    QTest::addColumn<int>("length");    // padded to this many characters with a long name
    QTest::addColumn<QString>("made");  // a file made first, "" for none
    QTest::addColumn<QString>("label"); // the long name for a padded entry
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("plays"); // else the double-click says the file is missing

    // The longest path the system takes, and one character more.
    QTest::newRow("a path of 4,095 characters") << "" << 4095 << "$ENTRY"
                                                << "" << qint64(3) << true;
    QTest::newRow("a path of 4,096 characters") << "" << 4096 << "$ENTRY"
                                                << "" << size::missing << false;
    QTest::newRow("line breaks and tabs") << "$DIR/two\nlines\tand\r.mp3" << 0 << "$ENTRY"
                                          << "two\nlines\tand\r.mp3" << qint64(3) << true;
    // Such a path is taken for an address, which is never looked up on disk.
    QTest::newRow(":// inside a plain path") << "$DIR/odd://name.mp3" << 0 << "$DIR/odd:/name.mp3"
                                             << "name.mp3" << size::notLocal << true;
    QTest::newRow("a leading -") << "-name.mp3" << 0 << ""
                                 << "-name.mp3" << size::missing << false;
    // The name ends at the NUL for the system: the file before it must not stand in.
    QTest::newRow("an encoded NUL in a file URL")
        << "file://$DIR/a%00b.mp3" << 0 << "$DIR/a" << QStringLiteral("a") + QChar(0) + "b.mp3"
        << size::missing << false;
}

void TestBadInput::oddEntries() {
    QFETCH(QString, entry);
    QFETCH(int, length);
    QFETCH(QString, made);
    QFETCH(QString, label);
    QFETCH(qint64, size);
    QFETCH(bool, plays);

    support::DockSession dock;
    const QString folder = QDir(dock.scratchPath(QString())).absolutePath();
    QVERIFY(QFileInfo(folder).isDir() || QDir().mkpath(folder));
    if (length > 0) {
        const QString deep = QString(QString(200, 'd') + '/').repeated(19);
        label = QString(length - int(folder.size() + 1 + deep.size()), 'n');
        entry = folder + '/' + deep + label;
        QCOMPARE(entry.size(), length);
    }
    entry.replace("$DIR", folder);
    made.replace("$ENTRY", entry).replace("$DIR", folder);
    if (!made.isEmpty()) {
        QFile file(made);
        const bool writable = QDir().mkpath(QFileInfo(made).absolutePath()) &&
                              file.open(QIODevice::WriteOnly) && file.write("abc") == 3;
        // The one character too many is what the system refuses.
        QCOMPARE(writable, length < 4096);
    }
    // A relative entry is looked for in the working folder, which must not hold it.
    QVERIFY(!QFileInfo::exists(QStringLiteral("-name.mp3")));

    QVERIFY(dock.activate() && dock.showWindow({900, 500}));
    obs_source_t* source = dock.bind({entry});
    QVERIFY(source);
    QCOMPARE(dock.rowPaths(), QStringList{entry});
    const QListWidgetItem* row = dock.list()->item(0);
    QCOMPARE(row->text(), label);
    QCOMPARE(row->data(support::sizeRole).toLongLong(), size);
    const QString missingText = localeText(QStringLiteral("FileMissing")).arg(entry);
    QCOMPARE(row->data(Qt::AccessibleDescriptionRole).toString(),
             size == size::missing ? missingText : QString());
    QCOMPARE(recordTracks(source, "value"), QStringList{entry});
    const QStringList ids = dock.rowIds();

    // Through the saved collection and back, as after a restart: the same entry, the same id.
    const QString collection = dock.scratchPath(QStringLiteral("collection.json"));
    const QByteArray uuid = obs_source_get_uuid(source);
    QVERIFY(host::saveCollection(collection));
    QVERIFY(host::openCollection(collection));
    OBSSourceAutoRelease reopened = obs_get_source_by_uuid(uuid.constData());
    QVERIFY(reopened);
    QVERIFY(dock.refreshAndChoose(reopened));
    QCOMPARE(dock.rowIds(), ids);
    QCOMPARE(recordTracks(reopened, "value"), QStringList{entry});
    QCOMPARE(support::playlistOf(reopened), QStringList{entry});

    host::clearLog();
    dock.doubleClickRow(0);
    auto* message = dock.find<QLabel>(QStringLiteral("message"));
    if (plays) {
        QVERIFY(dock.waitStarted(reopened, entry));
        QVERIFY(message->isHidden());
        return;
    }
    QVERIFY(message->isVisibleTo(dock.dock()));
    QCOMPARE(message->text(), QStringLiteral("\u26A0 ") + missingText);
    host::flushSignals();
    QCOMPARE(support::playlistOf(reopened), QStringList{entry});
    QCOMPARE(recordOf(reopened).value("managed").toBool(), false);
}

void TestBadInput::wrongTypedRecord_data() {
    QTest::addColumn<QByteArray>("record"); // $A and $B stand for the playlist's two entries
    QTest::addColumn<bool>("queueKept");    // with its ids A and B; else made from the playlist

    // Of types the dock never writes there: each reads as missing, and the source's playlist
    // still holds what the queue is made from.
    const QByteArray wrong = R"("current":7,"managed":"true","originalLoop":[true],)"
                             R"("originalShuffle":"yes","originalBehavior":3,"endMode":"2")";
    const QByteArray observed = R"("observed":[{"value":"$A"},{"value":"$B"}],)";
    const QByteArray queue =
        R"("tracks":[{"value":"$A","id":"A"},{"value":"$B","id":"B"}],)" + observed;
    QTest::newRow("every key") << R"({"version":"1",)" + queue + wrong + '}' << false;
    // Read as an empty queue, the tracks would be gone with the next store.
    QTest::newRow("every key but the version and what it observed")
        << R"({"version":1,"tracks":"$A",)" + observed + wrong + '}' << false;
    QTest::newRow("every key but the version and the queue")
        << R"({"version":1,)" + queue + wrong + '}' << true;
}

void TestBadInput::wrongTypedRecord() {
    QFETCH(QByteArray, record);
    QFETCH(bool, queueKept);

    const QStringList playlist{"/media/a.mp3", "/media/b.mp3"};
    support::DockSession dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source = support::createVlcSource("Music", playlist);
    record.replace("$A", playlist[0].toUtf8()).replace("$B", playlist[1].toUtf8());
    support::setRecord(source, QJsonDocument::fromJson(record).object());
    host::clearLog();
    QVERIFY(dock.refreshAndChoose(source));

    QCOMPARE(dock.rowPaths(), playlist);
    const QStringList ids = dock.rowIds();
    QCOMPARE(ids == QStringList({"A", "B"}), queueKept);
    for (int row = 0; row < 2; ++row)
        QVERIFY(!dock.list()->item(row)->text().startsWith(currentMarker));
    QCOMPARE(dock.find<QComboBox>(QStringLiteral("endMode"))->currentIndex(), 0);
    QVERIFY(dock.find<QLabel>(QStringLiteral("message"))->isHidden());
    QVERIFY(host::log().filter(QStringLiteral("[OBS-Velvane]")).isEmpty());
    QCOMPARE(support::playlistOf(source), playlist);

    // Written back whole, every key of its own type: from now on the record reads as it is.
    const QJsonObject rewritten = recordOf(source);
    QCOMPARE(rewritten.value("version"), QJsonValue(1));
    QCOMPARE(recordTracks(source, "id"), ids);
    QCOMPARE(recordTracks(source, "value"), playlist);
    QCOMPARE(rewritten.value("observed"),
             QJsonValue(QJsonArray{QJsonObject{{"value", playlist[0]}},
                                   QJsonObject{{"value", playlist[1]}}}));
    QCOMPARE(rewritten.value("current"), QJsonValue(""));
    QCOMPARE(rewritten.value("managed"), QJsonValue(false));
    // Read from the record when its queue counts, else from the source: "loop" is on by default.
    QCOMPARE(rewritten.value("originalLoop"), QJsonValue(!queueKept));
    QCOMPARE(rewritten.value("originalShuffle"), QJsonValue(false));
    QCOMPARE(rewritten.value("originalBehavior"), QJsonValue("stop_restart"));
    QCOMPARE(rewritten.value("endMode"), QJsonValue(0));
}

void TestBadInput::repeatedIdsMadeAnew() {
    // One id on several tracks names none of them: the first keeps it, as the current track and
    // the remembered selection mean that one, and each later one gets an id of its own in its
    // place. Nothing else changes, and the record keeps the new ids.
    const QStringList playlist{"/media/a.mp3", "/media/b.mp3", "/media/c.mp3", "/media/d.mp3"};
    QJsonArray tracks;
    const char* recordIds[] = {"twin", "solo", "twin", "twin"};
    for (int i = 0; i < 4; ++i)
        tracks.append(QJsonObject{{"value", playlist[i]}, {"id", recordIds[i]}});
    QJsonArray observed;
    for (const QString& path : playlist)
        observed.append(QJsonObject{{"value", path}});

    support::DockSession dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source = support::createVlcSource("Twins", playlist);
    support::setRecord(source, {{"version", 1},
                                {"tracks", tracks},
                                {"observed", observed},
                                {"current", "twin"},
                                {"endMode", 1}});
    QVERIFY(dock.refreshAndChoose(source));
    QCOMPARE(dock.rowPaths(), playlist);
    const QStringList ids = dock.rowIds();
    QCOMPARE(ids.mid(0, 2), QStringList({"twin", "solo"}));
    for (const QString& made : ids.mid(2))
        QVERIFY2(!QUuid::fromString(made).isNull() && made.size() == 36, qPrintable(made));
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
    const QJsonObject record = recordOf(source);
    QCOMPARE(recordTracks(source, "id"), ids);
    QCOMPARE(record.value("current").toString(), QStringLiteral("twin"));
    QCOMPARE(record.value("endMode").toInt(), 1);
    QVERIFY(dock.list()->item(0)->text().startsWith(currentMarker));
    QVERIFY(!dock.list()->item(2)->text().startsWith(currentMarker));

    // Kept from now on, and each row is one track again.
    dock.selector()->setCurrentIndex(0);
    QVERIFY(dock.choose(source));
    QCOMPARE(dock.rowIds(), ids);
    dock.list()->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    dock.action(QStringLiteral("remove"))->trigger();
    QCOMPARE(dock.rowIds(), QStringList({ids[0], ids[1], ids[3]}));
    dock.action(QStringLiteral("undoRemove"))->trigger();
    QCOMPARE(recordTracks(source, "id"), ids);
    QCOMPARE(recordTracks(source, "value"), playlist);
}

void TestBadInput::millionTracks() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("under ThreadSanitizer a million rows take eight times the 1.7 GB they take "
          "otherwise, more than the machine can spare; nothing here runs on a second thread");
#endif
    // Far beyond any real queue, and taken whole: the dock drives the source, the middle track
    // is current. What binding it costs is printed; most of it goes into the million rows.
    constexpr int count = 1000000;
    constexpr int current = count / 2;
    const auto idOf = [](int i) { return "id-" + QByteArray::number(i); };
    const auto pathOf = [](int i) { return "/media/" + QByteArray::number(i) + ".mp3"; };
    QByteArray record = R"({"version":1,"managed":true,"current":")" + idOf(current) +
                        R"(","observed":[{"value":")" + pathOf(current) + R"("}],"tracks":[)";
    for (int i = 0; i < count; ++i)
        record += QByteArray(i ? "," : "") + R"({"value":")" + pathOf(i) + R"(","id":")" + idOf(i) +
                  "\"}";
    record += "]}";

    support::DockSession dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source =
        support::createVlcSource("Long", {QString::fromLatin1(pathOf(current))});
    {
        OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
        OBSDataAutoRelease data = obs_data_create_from_json(record.constData());
        obs_data_set_obj(privateSettings, "OBS-Velvane", data);
    }
    record.clear();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(dock.refreshAndChoose(source));
    const qint64 bindMs = clock.elapsed();
    QCOMPARE(dock.list()->count(), count);
    QVERIFY(dock.list()->item(current)->text().startsWith(currentMarker));
    const QJsonObject stored = recordOf(source);
    const QJsonArray tracks = stored.value("tracks").toArray();
    QCOMPARE(tracks.size(), count);
    for (int i : {0, current, count - 1}) {
        QCOMPARE(tracks.at(i)["id"].toString().toLatin1(), idOf(i));
        QCOMPARE(tracks.at(i)["value"].toString().toLatin1(), pathOf(i));
    }
    QCOMPARE(stored.value("current").toString().toLatin1(), idOf(current));
    QVERIFY(stored.value("managed").toBool());
    qInfo("a queue of 1,000,000 tracks bound in %lld ms", bindMs);
    // Seconds on the host's thread, which the user sees as a pause: long, and yet no hang.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 limitMs = 180000; // the sanitizer's checks take some three times as long
#else
    constexpr qint64 limitMs = 60000;
#endif
    QVERIFY2(bindMs < limitMs, qPrintable(QString::number(bindMs)));
}

void TestBadInput::oddSettingsFiles_data() {
    QTest::addColumn<QString>("kind");        // what stands at the settings path
    QTest::addColumn<QByteArray>("contents"); // of a file; $UUID stands for the source's
    QTest::addColumn<bool>("replaced"); // by the first save; else the save says why and keeps it

    // Each would name the source and remaining time, were it read.
    const QByteArray named = R"({"remainingTime":true,"sourceUuid":"$UUID"})";
    QTest::newRow("binary") << "file"
                            << QByteArray("\xff\xfe\0", 3) + named + QByteArray("\0\x80", 2)
                            << true;
    QTest::newRow("100 MB") << "file" << named + QByteArray(100 << 20, ' ') << true;
    QTest::newRow("a JSON array") << "file" << '[' + named + ']' << true;
    // Opened, a pipe would wait for a writer and hold up the host's start.
    QTest::newRow("a named pipe") << "pipe" << QByteArray() << true;
    // Followed by the save, a link would have the pipe or the device replaced by a file.
    QTest::newRow("a link to a named pipe") << "link to pipe" << QByteArray() << false;
    QTest::newRow("a link to an endless device") << "link to device" << QByteArray() << false;
}

void TestBadInput::oddSettingsFiles() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(bool, replaced);

    const support::ConfigFolder config;
    const QString& path = config.settingsFile;
    // What a link leads to lies outside the config folder.
    const QString elsewhere = config.root.filePath(QStringLiteral("elsewhere"));
    const QByteArray target = QFile::encodeName(kind == "pipe" ? path : elsewhere);
    support::DockSession dock(config.options);
    QVERIFY(dock.started());
    OBSSourceAutoRelease source = support::createVlcSource("Clip");
    const QByteArray uuid = obs_source_get_uuid(source);

    if (kind == "file") {
        QVERIFY(writeFile(path, contents.replace("$UUID", uuid)));
    } else if (kind == "link to device") {
        // The machine's own /dev/zero would be what a fault replaces.
        if (::mknod(target.constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
            QSKIP(qPrintable("a device node of our own cannot be made: " + errnoText()));
    } else {
        QCOMPARE(::mkfifo(target.constData(), 0600), 0);
    }
    if (kind.startsWith("link"))
        QVERIFY(QFile::link(elsewhere, path));
    const auto typeOf = [](const QByteArray& file) {
        struct stat status {};
        return ::lstat(file.constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
    };
    const auto targetType = typeOf(target);

    // The host starts without delay, and the dock with no source chosen and elapsed time.
    {
        const support::PipeWaitBound bound(QFile::decodeName(target));
        QVERIFY(dock.activate());
        QVERIFY2(!bound.released(), "the dock's start waited at the pipe for a writer");
    }
    QCOMPARE(dock.selector()->currentIndex(), 0);
    QCOMPARE(dock.find<QLabel>(QStringLiteral("playbackTime"))->text(), QStringLiteral("0:00"));
    auto* message = dock.find<QLabel>(QStringLiteral("message"));
    QVERIFY(message->isHidden());

    QVERIFY(dock.choose(source));
    if (replaced) {
        QCOMPARE(readFile(path), R"({"remainingTime":false,"sourceUuid":")" + uuid + "\"}");
        QVERIFY(message->isHidden());
        return;
    }
    const QString prefix = localeText(QStringLiteral("SaveSettingsError")).arg(QString());
    QVERIFY2(message->isVisibleTo(dock.dock()) &&
                 message->text().startsWith(QStringLiteral("\u26A0 ") + prefix) &&
                 message->text().contains(elsewhere),
             qPrintable(message->text()));
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(typeOf(target), targetType);
}

void TestBadInput::failedSavesKeepOldFiles_data() {
    QTest::addColumn<bool>("full"); // else read-only
    QTest::newRow("a read-only config folder") << false;
    QTest::newRow("a full disk") << true;
}

void TestBadInput::failedSavesKeepOldFiles() {
    QFETCH(bool, full);
    const bool root = geteuid() == 0;
    if (full && !root)
        QSKIP("a full disk needs a tmpfs, which only root can mount");
    if (root && !noNamespace.isEmpty())
        QSKIP(qPrintable(noNamespace));

    const support::ConfigFolder config;
    const QString& folder = config.moduleFolder;
    support::SmallDiskFolder disk(folder);
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(disk.error()));
    const QString& settings = config.settingsFile;
    const QString collection = folder + QStringLiteral("/collection.json");

    support::DockSession dock(config.options);
    QVERIFY(dock.started());
    OBSSourceAutoRelease source = support::createVlcSource("Music", {"/media/a.mp3"});
    const QByteArray oldSettings = R"({"remainingTime":true,"sourceUuid":"gone"})";
    QVERIFY(writeFile(settings, oldSettings));
    QVERIFY(host::saveCollection(collection));
    const QByteArray oldCollection = readFile(collection);
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    if (full)
        QVERIFY(fillUp(folder));
    else
        QVERIFY2(disk.setReadOnly(true), qPrintable(errnoText()));

    // The host's save of the collection, then the dock's of its settings: each fails and keeps
    // its old file, and says why, the host in its log and the dock in its message.
    OBSSourceAutoRelease added = support::createVlcSource("More", {"/media/b.mp3"});
    host::clearLog();
    QVERIFY(!host::saveCollection(collection));
    QCOMPARE(readFile(collection), oldCollection);
    QCOMPARE(host::log().filter(QStringLiteral("warning: Could not save scene collection")).size(),
             1);

    QVERIFY(dock.load());
    host::clearLog();
    QVERIFY(dock.choose(source));
    QCOMPARE(readFile(settings), oldSettings);
    auto* message = dock.find<QLabel>(QStringLiteral("message"));
    QVERIFY(message->isVisibleTo(dock.dock()));
    const QString prefix = localeText(QStringLiteral("SaveSettingsError")).arg(QString());
    QVERIFY2(message->text().startsWith(QStringLiteral("\u26A0 ") + prefix) &&
                 message->text().size() > prefix.size() + 2,
             qPrintable(message->text()));
    // No temporary file is left behind either.
    QStringList expected = entries;
    if (full)
        expected << QStringLiteral("filler");
    expected.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
