// The queue record and playlist format as they reach the source's private settings and the saved
// scene collection, how a queue is loaded from them, and how outside playlist edits are noticed.
#include "dock_session.hpp"
#include "dock/timing.hpp"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QToolButton>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <optional>

namespace {

using support::jsonValues;
using support::recordOf;
using support::setRecord;
using support::uuidOf;
using support::valueArray;

QStringList recordIds(obs_source_t* source) {
    return jsonValues(recordOf(source).value("tracks"), "id");
}

QStringList recordPaths(obs_source_t* source) {
    return jsonValues(recordOf(source).value("tracks"), "value");
}

// Ids the dock made itself: none of them was taken from a record.
bool allFresh(const QStringList& ids) {
    return std::all_of(ids.cbegin(), ids.cend(), [](const QString& id) {
        return QUuid::fromString(id).toString(QUuid::WithoutBraces) == id;
    });
}

// The host's save count once it has stayed at saves for the dock's save delay and half of it
// again, for a busy machine, or as soon as it moves. Only a wait past that delay can show that a
// save it might have had due never comes, so this wait is bounded rather than waiting for a
// condition.
int saveCountAfterQuiet(int saves) {
    constexpr int quietMs = timing::saveDelayMs * 3 / 2;
    return QTest::qWaitFor([saves] { return host::saveCount() != saves; }, quietMs)
               ? host::saveCount()
               : saves;
}

// Writes paths into the source's playlist as its properties would: behind the dock's back.
void editPlaylist(obs_source_t* source, const QStringList& paths) {
    OBSDataAutoRelease settings = support::playlistSettings(paths);
    obs_source_update(source, settings);
}

// The keys of the JSON object that opens at the first '{' from `from` on, in written order.
QStringList keysInOrder(const QByteArray& json, qsizetype from) {
    QStringList keys;
    int depth = 0;
    for (qsizetype i = json.indexOf('{', from); i >= 0 && i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            while (end < json.size() && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            qsizetype after = end + 1;
            while (after < json.size() && QChar::isSpace(json.at(after)))
                ++after;
            if (depth == 1 && after < json.size() && json.at(after) == ':')
                keys << QString::fromUtf8(json.mid(i + 1, end - i - 1));
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            break;
        }
    }
    return keys;
}

// How the dock loses the source it is bound to.
enum class Loss { SourceRemoved, CollectionChanges, HostExits };

const QStringList twoTracks{"/media/a.mp3", "/media/b.mp3"};

// A record that the dock would accept for a source playing twoTracks.
QJsonObject validRecord() {
    return {{"version", 1},
            {"tracks", QJsonArray{QJsonObject{{"value", twoTracks[0]}, {"id", "id-a"}},
                                  QJsonObject{{"value", twoTracks[1]}, {"id", "id-b"}}}},
            {"observed", valueArray(twoTracks)},
            {"current", "id-b"},
            {"managed", true},
            {"originalLoop", false},
            {"originalShuffle", true},
            {"originalBehavior", "pause_unpause"},
            {"endMode", 1}};
}

// The dock with its end-of-queue choice at hand.
class Dock : public support::DockSession {
public:
    QComboBox* endModeBox() const { return find<QComboBox>("endMode"); }

    // Activates the dock and binds a new source that plays twoTracks and carries validRecord();
    // null when the selector does not offer it.
    obs_source_t* bindRecorded() {
        if (!activate())
            return nullptr;
        recorded = support::createVlcSource("Music", twoTracks);
        setRecord(recorded, validRecord());
        return refreshAndChoose(recorded) ? recorded.Get() : nullptr;
    }

private:
    OBSSourceAutoRelease recorded; // released before the host stops
};

} // namespace

class TestQueue : public QObject {
    Q_OBJECT

private slots:
    void recordReachesSavedCollection();
    void burstOfStoresSavesOnce();
    void noSaveWithoutLiveDock_data();
    void noSaveWithoutLiveDock();
    void loadChoosesRecordOrPlaylist_data();
    void loadChoosesRecordOrPlaylist();
    void foldersExpandInPlace();
    void idsSurviveRestart();
    void queueSurvivesSaveMidSwitch_data();
    void queueSurvivesSaveMidSwitch();
    void refreshKeepsCurrentRow();
    void outsideEditReloads_data();
    void outsideEditReloads();
    void outsideEditDropsUndo();
    void largeQueueRoundTrip();
};

void TestQueue::recordReachesSavedCollection() {
    Dock dock;
    QVERIFY(dock.activate());
    const QString file = dock.scratchPath("collection.json");
    QString uuid;
    {
        OBSSourceAutoRelease source = support::createVlcSource("Music", twoTracks);
        uuid = uuidOf(source);
        QVERIFY(host::saveCollection(file));
    }
    QVERIFY(host::openCollection(file));
    OBSSourceAutoRelease source = obs_get_source_by_uuid(uuid.toUtf8().constData());
    QVERIFY(source);

    const int saves = host::saveCount();
    QVERIFY(dock.refreshAndChoose(source));
    QTRY_COMPARE(host::saveCount(), saves + 1);

    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray json = saved.readAll();
    const qsizetype sourceAt = json.indexOf(uuid.toUtf8());
    QVERIFY(sourceAt >= 0);
    const qsizetype recordAt = json.indexOf("\"OBS-Velvane\"", sourceAt);
    QVERIFY(recordAt >= 0);
    QCOMPARE(keysInOrder(json, recordAt),
             QStringList({"version", "tracks", "observed", "current", "managed", "originalLoop",
                          "originalShuffle", "originalBehavior", "endMode"}));
    QCOMPARE(keysInOrder(json, json.indexOf("\"tracks\"", recordAt)), QStringList({"value", "id"}));
    QCOMPARE(keysInOrder(json, json.indexOf("\"observed\"", recordAt)), QStringList({"value"}));

    // Values as the collection file holds them.
    const QJsonArray sources = QJsonDocument::fromJson(json).object().value("sources").toArray();
    QJsonObject record;
    for (const QJsonValue& entry : sources) {
        if (entry.toObject().value("uuid").toString() == uuid)
            record = entry.toObject()
                         .value("private_settings")
                         .toObject()
                         .value("OBS-Velvane")
                         .toObject();
    }
    QCOMPARE(record.value("version").toInt(), 1);
    QCOMPARE(jsonValues(record.value("tracks"), "value"), twoTracks);
    QCOMPARE(jsonValues(record.value("tracks"), "id"), dock.rowIds());
    QCOMPARE(jsonValues(record.value("observed"), "value"), twoTracks);
    QCOMPARE(record.value("current").toString(), QString());
    QCOMPARE(record.value("managed").toBool(), false);
    // The VLC source's own defaults, captured on first sight.
    QCOMPARE(record.value("originalLoop").toBool(), true);
    QCOMPARE(record.value("originalShuffle").toBool(), false);
    QCOMPARE(record.value("originalBehavior").toString(), QString("stop_restart"));
    QCOMPARE(record.value("endMode").toInt(), 0);
}

void TestQueue::burstOfStoresSavesOnce() {
    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source = support::createVlcSource("Music", twoTracks);
    int saves = host::saveCount();
    QVERIFY(dock.refreshAndChoose(source));
    QTRY_COMPARE(host::saveCount(), saves + 1);

    saves = host::saveCount();
    QElapsedTimer sinceLast;
    // The burst is spread out on purpose: each store well inside the save delay of the one
    // before, and the delay of the first running out before that of the last.
    constexpr int spacingMs = timing::saveDelayMs * 3 / 10;
    for (int mode : {1, 0, 2}) {
        if (sinceLast.isValid())
            QTest::qWait(spacingMs);
        dock.endModeBox()->setCurrentIndex(mode);
        sinceLast.start();
    }
    QCOMPARE(recordOf(source).value("endMode").toInt(), 2);
    QCOMPARE(host::saveCount(), saves);

    QTRY_VERIFY_WITH_TIMEOUT(host::saveCount() != saves, 4 * timing::saveDelayMs);
    const qint64 savedAfter = sinceLast.elapsed();
    QCOMPARE(host::saveCount(), saves + 1);
    // A coarse timer may fire up to 5 % early; the first store's delay ran out two spacings
    // short of a whole delay after the last store.
    QVERIFY2(savedAfter >= timing::saveDelayMs * 95 / 100 && savedAfter < 2 * timing::saveDelayMs,
             qPrintable(QString("saved %1 ms after the last store").arg(savedAfter)));
    QCOMPARE(saveCountAfterQuiet(saves + 1), saves + 1);
}

void TestQueue::noSaveWithoutLiveDock_data() {
    QTest::addColumn<Loss>("loss");
    QTest::addColumn<bool>("storeFirst");
    QTest::newRow("store after the source is removed") << Loss::SourceRemoved << false;
    QTest::newRow("store after the host exits") << Loss::HostExits << false;
    QTest::newRow("save due as the collection changes") << Loss::CollectionChanges << true;
    QTest::newRow("save due as the host exits") << Loss::HostExits << true;
}

void TestQueue::noSaveWithoutLiveDock() {
    QFETCH(Loss, loss);
    QFETCH(bool, storeFirst);
    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source = support::createVlcSource("Music", twoTracks);
    int saves = host::saveCount();
    QVERIFY(dock.refreshAndChoose(source));
    QTRY_COMPARE(host::saveCount(), saves + 1);

    saves = host::saveCount();
    if (storeFirst)
        dock.endModeBox()->setCurrentIndex(2);
    switch (loss) {
    case Loss::SourceRemoved:
        obs_source_remove(source);
        break;
    case Loss::CollectionChanges:
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
        break;
    case Loss::HostExits:
        host::sendEvent(OBS_FRONTEND_EVENT_EXIT);
        break;
    }
    if (!storeFirst)
        dock.endModeBox()->setCurrentIndex(2);
    // A store made in time stays in the source; only its save is dropped.
    QCOMPARE(recordOf(source).value("endMode").toInt(), storeFirst ? 2 : 0);
    QCOMPARE(saveCountAfterQuiet(saves), saves);
}

void TestQueue::loadChoosesRecordOrPlaylist_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("endMode");
    QTest::addColumn<QString>("current");

    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject record = validRecord();
        if (value.isUndefined())
            record.remove(QLatin1String(key));
        else
            record.insert(QLatin1String(key), value);
        return record;
    };
    QJsonObject emptyId = validRecord();
    QJsonArray tracks = emptyId.value("tracks").toArray();
    tracks[1] = QJsonObject{{"value", twoTracks[1]}, {"id", ""}};
    emptyId.insert("tracks", tracks);

    QTest::newRow("no record") << QJsonObject() << false << 0 << "";
    QTest::newRow("record holds") << validRecord() << true << 1 << "id-b";
    QTest::newRow("observed differs in one character")
        << with("observed", valueArray({"/media/a.mp3", "/media/c.mp3"})) << false << 1 << "";
    QTest::newRow("a track without id") << emptyId << false << 1 << "";
    QTest::newRow("version 2") << with("version", 2) << false << 0 << "";
    QTest::newRow("no version") << with("version", QJsonValue::Undefined) << false << 0 << "";
    QTest::newRow("end mode above range") << with("endMode", 7) << true << 2 << "id-b";
    QTest::newRow("end mode below range") << with("endMode", -1) << true << 0 << "id-b";
    QTest::newRow("end mode above 32 bits")
        << with("endMode", qint64(4294967297)) << true << 2 << "id-b";
    QTest::newRow("end mode below 32 bits")
        << with("endMode", qint64(-2147483649)) << true << 0 << "id-b";
    QTest::newRow("current names no track") << with("current", "id-gone") << true << 1 << "";
    // A record that names no queue of its own cannot stand for the playlist it observed.
    QTest::newRow("no tracks") << with("tracks", QJsonValue::Undefined) << false << 1 << "";
    QTest::newRow("tracks a string") << with("tracks", "id-a") << false << 1 << "";
    QTest::newRow("tracks a number") << with("tracks", 2) << false << 1 << "";
    QTest::newRow("tracks an object")
        << with("tracks", QJsonObject{{"value", twoTracks[0]}, {"id", "id-a"}}) << false << 1 << "";
}

void TestQueue::loadChoosesRecordOrPlaylist() {
    QFETCH(QJsonObject, record);
    QFETCH(bool, restored);
    QFETCH(int, endMode);
    QFETCH(QString, current);

    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source = support::createVlcSource("Music", twoTracks);
    if (!record.isEmpty())
        setRecord(source, record);
    QVERIFY(dock.refreshAndChoose(source));

    const QJsonObject stored = recordOf(source);
    const QStringList ids = recordIds(source);
    QCOMPARE(stored.value("version").toInt(), 1);
    QCOMPARE(recordPaths(source), twoTracks);
    QCOMPARE(dock.rowIds(), ids);
    QCOMPARE(jsonValues(stored.value("observed"), "value"), twoTracks);
    QCOMPARE(stored.value("current").toString(), current);
    QCOMPARE(stored.value("endMode").toInt(), endMode);
    QCOMPARE(dock.endModeBox()->currentIndex(), endMode);
    if (restored) {
        QCOMPARE(ids, QStringList({"id-a", "id-b"}));
        QCOMPARE(stored.value("managed").toBool(), true);
        QCOMPARE(stored.value("originalLoop").toBool(), false);
        QCOMPARE(stored.value("originalShuffle").toBool(), true);
        QCOMPARE(stored.value("originalBehavior").toString(), QString("pause_unpause"));
    } else {
        QVERIFY2(allFresh(ids), qPrintable(ids.join(", ")));
        QCOMPARE(stored.value("managed").toBool(), false);
        QCOMPARE(stored.value("originalLoop").toBool(), true);
        QCOMPARE(stored.value("originalShuffle").toBool(), false);
        QCOMPARE(stored.value("originalBehavior").toString(), QString("stop_restart"));
    }
}

void TestQueue::foldersExpandInPlace() {
    QTemporaryDir media;
    QVERIFY(media.isValid());
    const QDir folder(media.path());
    for (const char* name : {"b.mp3", "A.MP3", "notes.txt", ".x.mp3"}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(folder.mkpath("inner.mp3"));
    QFile deep(folder.filePath("inner.mp3/deep.mp3"));
    QVERIFY(deep.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(folder.filePath("b.mp3"), folder.filePath("c.ogg")));

    const QString folderUrl = QUrl::fromLocalFile(media.path()).toString();
    const QStringList playlist{"/media/first.mp3", media.path(), folderUrl};

    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source = support::createVlcSource("Music", playlist);
    QVERIFY(dock.refreshAndChoose(source));

    QCOMPARE(recordPaths(source),
             QStringList({"/media/first.mp3", folder.filePath("A.MP3"), folder.filePath("b.mp3"),
                          folder.filePath("c.ogg"), folderUrl}));
    QCOMPARE(jsonValues(recordOf(source).value("observed"), "value"), playlist);
    QCOMPARE(support::playlistOf(source), playlist);
}

void TestQueue::idsSurviveRestart() {
    QTemporaryDir disk;
    const QString file = disk.filePath("collection.json");
    std::optional<Dock> dock(std::in_place);
    QVERIFY(dock->activate());
    QByteArray freshUuid, recordedUuid;
    QStringList freshIds;
    {
        OBSSourceAutoRelease fresh = support::createVlcSource("Fresh", twoTracks);
        OBSSourceAutoRelease recorded = support::createVlcSource("Recorded", twoTracks);
        setRecord(recorded, validRecord());
        freshUuid = obs_source_get_uuid(fresh);
        recordedUuid = obs_source_get_uuid(recorded);
        QVERIFY(dock->refreshAndChoose(fresh));
        dock->endModeBox()->setCurrentIndex(2);
        freshIds = recordIds(fresh);
        QVERIFY(dock->refreshAndChoose(recorded));
        QVERIFY(host::saveCollection(file));
    }

    // As the host exits and starts again: everything but the files on disk is gone.
    dock.emplace();
    QVERIFY(dock->activate());
    QVERIFY(host::openCollection(file));
    OBSSourceAutoRelease fresh = obs_get_source_by_uuid(freshUuid.constData());
    OBSSourceAutoRelease recorded = obs_get_source_by_uuid(recordedUuid.constData());
    QVERIFY(fresh && recorded);

    QVERIFY(dock->refreshAndChoose(fresh));
    QCOMPARE(dock->rowIds(), freshIds);
    QCOMPARE(dock->endModeBox()->currentIndex(), 2);
    QVERIFY(dock->refreshAndChoose(recorded));
    QCOMPARE(dock->rowIds(), QStringList({"id-a", "id-b"}));
    QCOMPARE(recordOf(recorded).value("current").toString(), QString("id-b"));
    QCOMPARE(recordOf(recorded).value("managed").toBool(), true);
}

void TestQueue::queueSurvivesSaveMidSwitch_data() {
    QTest::addColumn<bool>("playingBefore");
    QTest::addColumn<int>("starts"); // before the source has stopped for the first

    QTest::newRow("the source's own playlist taken over") << false << 1;
    QTest::newRow("from one track to the next") << true << 1;
    // The second start must still count the track the source plays among what it may hold.
    QTest::newRow("a second start overtaking the first") << true << 2;
}

// The host may save, and then exit or crash, after the dock has written a start into the record
// and before the source has stopped to take it.
void TestQueue::queueSurvivesSaveMidSwitch() {
    QFETCH(bool, playingBefore);
    QFETCH(int, starts);
    QTemporaryDir disk;
    const QString file = disk.filePath("collection.json");
    std::optional<Dock> dock(std::in_place);
    QVERIFY(dock->activate());
    const QStringList paths{dock->mediaFile("a.mp3", 60000), dock->mediaFile("b.mp3", 60000),
                            dock->mediaFile("c.mp3", 60000)};
    obs_source_t* source = dock->bind(paths);
    QVERIFY(source);
    const QByteArray uuid = obs_source_get_uuid(source);
    const QStringList ids = dock->rowIds();
    QToolButton* next = dock->find<QToolButton>("next");
    if (playingBefore) {
        next->click();
        QVERIFY(dock->waitStarted(source, paths[0]));
    }
    const QStringList held = support::playlistOf(source);
    {
        const support::HeldStopSignals stops;
        for (int start = 0; start < starts; ++start)
            next->click();
        QCOMPARE(support::playlistOf(source), held);
        QVERIFY(host::saveCollection(file));
    }
    // Once the source has taken the start, the record holds what it plays alone.
    QTRY_VERIFY(!recordOf(source).contains("switchingFrom"));

    dock.emplace();
    QVERIFY(dock->activate());
    QVERIFY(host::openCollection(file));
    OBSSourceAutoRelease reopened = obs_get_source_by_uuid(uuid.constData());
    QVERIFY(reopened);
    QCOMPARE(support::playlistOf(reopened), held);
    QVERIFY(dock->refreshAndChoose(reopened));
    QCOMPARE(dock->rowIds(), ids);
    // The start never reached the source: as after a switch called off, no track is current.
    const QJsonObject record = recordOf(reopened);
    QCOMPARE(record.value("current").toString(), QString());
    QCOMPARE(jsonValues(record.value("observed"), "value"), held);
    QVERIFY(!record.contains("switchingFrom"));
    for (int row = 0; row < dock->list()->count(); ++row)
        QVERIFY(!dock->list()->item(row)->text().startsWith(support::currentMarker));
}

void TestQueue::refreshKeepsCurrentRow() {
    Dock dock;
    obs_source_t* source = dock.bindRecorded();
    QVERIFY(source);
    // Not the first row: that one a list without a current row falls back to anyway.
    dock.list()->setCurrentRow(1);

    dock.refresh();
    QCOMPARE(dock.rowIds(), QStringList({"id-a", "id-b"}));
    QCOMPARE(dock.list()->currentRow(), 1);
    QCOMPARE(dock.selectedRows(), QList<int>{1});
}

void TestQueue::outsideEditReloads_data() {
    QTest::addColumn<bool>("recordFollows");
    QTest::newRow("playlist edited") << false;
    // Whoever edited the playlist also left a record that observed it, with ids of its own: the
    // edit still wins, so the record's queue is not taken either.
    QTest::newRow("record edited to match") << true;
}

void TestQueue::outsideEditReloads() {
    QFETCH(bool, recordFollows);
    Dock dock;
    obs_source_t* source = dock.bindRecorded();
    QVERIFY(source);
    QCOMPARE(dock.rowIds(), QStringList({"id-a", "id-b"}));
    dock.list()->setCurrentRow(1);

    const QStringList edited{"/media/a.mp3", "/media/b.mp3", "/media/c.mp3"};
    if (recordFollows) {
        QJsonObject record = validRecord();
        record.insert("tracks", QJsonArray{QJsonObject{{"value", edited[0]}, {"id", "id-x"}},
                                           QJsonObject{{"value", edited[1]}, {"id", "id-y"}},
                                           QJsonObject{{"value", edited[2]}, {"id", "id-z"}}});
        record.insert("observed", valueArray(edited));
        record.insert("current", "id-z");
        setRecord(source, record);
    }
    editPlaylist(source, edited);
    QTRY_COMPARE_WITH_TIMEOUT(dock.rowPaths(), edited, 2000);

    const QJsonObject stored = recordOf(source);
    const QStringList ids = recordIds(source);
    QVERIFY2(allFresh(ids), qPrintable(ids.join(", ")));
    QCOMPARE(dock.rowIds(), ids);
    QCOMPARE(recordPaths(source), edited);
    QCOMPARE(stored.value("current").toString(), QString());
    QCOMPARE(stored.value("managed").toBool(), false);
    QCOMPARE(stored.value("originalBehavior").toString(), QString("stop_restart"));
    QCOMPARE(stored.value("endMode").toInt(), 1);
    QCOMPARE(jsonValues(stored.value("observed"), "value"), edited);
    // The id that was current names no track any more: the list starts over at its top.
    QCOMPARE(dock.list()->currentRow(), 0);
    QCOMPARE(dock.selectedRows(), QList<int>{0});
}

void TestQueue::outsideEditDropsUndo() {
    Dock dock;
    obs_source_t* source = dock.bindRecorded();
    QVERIFY(source);

    // Something to undo, which the reload must not bring back.
    dock.list()->setCurrentRow(0);
    dock.list()->findChild<QAction*>("remove")->trigger();
    QCOMPARE(dock.rowIds(), QStringList({"id-b"}));

    const QStringList edited{"/media/a.mp3", "/media/b.mp3", "/media/c.mp3"};
    editPlaylist(source, edited);
    QTRY_COMPARE_WITH_TIMEOUT(dock.rowPaths(), edited, 2000);
    const QStringList ids = dock.rowIds();

    dock.list()->findChild<QAction*>("undoRemove")->trigger();
    QCOMPARE(dock.rowIds(), ids);
    QCOMPARE(recordPaths(source), edited);
}

void TestQueue::largeQueueRoundTrip() {
    QStringList playlist;
    playlist.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        playlist << QStringLiteral("/media/large/track-%1.mp3").arg(i, 6, 10, QLatin1Char('0'));

    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source = support::createVlcSource("Large", playlist);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(dock.refreshAndChoose(source));
    const qint64 fromPlaylist = clock.elapsed();
    const QStringList ids = recordIds(source);
    QCOMPARE(ids.size(), 100000);

    clock.start();
    dock.refresh();
    const qint64 fromRecord = clock.elapsed();
    QCOMPARE(recordIds(source), ids);
    qInfo("100000 tracks: bound from the playlist in %lld ms, reloaded from the record in %lld ms",
          fromPlaylist, fromRecord);
}

QTEST_MAIN(TestQueue)
#include "test_queue.moc"
