// The source selector as it follows the host's VLC sources and scenes, binding a chosen source,
// and handing a source back its own playlist.
#include "dock_session.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using support::recordOf;
using support::uuidOf;

// The dock with the source selector read as the user reads it.
class Dock : public support::DockSession {
public:
    // The labels after the placeholder.
    QStringList items() const {
        // Starts at 1, since index 0 is the placeholder, so a selector with nothing to offer gives
        // an empty list. The texts keep the selector's order, and comparing them checks the
        // sorting too.
        QStringList texts;
        for (int i = 1; i < selector()->count(); ++i)
            texts << selector()->itemText(i);
        return texts;
    }
    // Empty while the placeholder is shown, as that entry carries an empty string for its UUID.
    QString shownUuid() const { return selector()->currentData().toString(); }

    // Shows uuid in the selector, listed there or not, and picks it, as the user picks an entry.
    void showAndChoose(const QString& uuid) const {
        // findData gives -1 for an unlisted UUID. The entry is then appended, which puts it at
        // count() - 1, so an index can be set that a refresh alone would never offer.
        int index = selector()->findData(uuid);
        if (index < 0) {
            selector()->addItem(uuid, uuid);
            index = selector()->count() - 1;
        }
        selector()->setCurrentIndex(index);
    }
};

const QStringList threeTracks{"/media/one.mp3", "/media/two.mp3", "/media/three.mp3"};

} // namespace

// Holds no state of its own. Each test makes its Dock before its sources, so the references to the
// sources are released before the dock is destroyed.
class TestBinding : public QObject {
    Q_OBJECT

private slots:
    void labelsNameTheScenesThatShowASource();
    void unchangedSourcesRebuildNothing();
    void lastSourceGoneLeavesPlaceholder();
    void chosenSourceReturnsWithItsCollection();
    void viewOfVanishedSourceForgotten();
    // Qt Test pairs this with the slot of the same name without "_data" and runs that one once for
    // each row.
    void otherKindsOfSourceStayUnbound_data();
    void otherKindsOfSourceStayUnbound();
    void restoreHandsBackQueueAndOptions();
};

void TestBinding::labelsNameTheScenesThatShowASource() {
    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease alpha = support::createVlcSource("alpha");
    OBSSourceAutoRelease bravo = support::createVlcSource("bravo");
    OBSSourceAutoRelease charlie = support::createVlcSource("charlie");
    OBSSourceAutoRelease delta = support::createVlcSource("delta");
    // Put into scene A next to alpha below, and still expected to give no entry, as it is no VLC
    // source.
    OBSSourceAutoRelease picture = obs_source_create("image_source", "picture", nullptr, nullptr);

    // Case-insensitive order of scene names: A, b, C.
    OBSSceneAutoRelease lowerB = obs_scene_create("b");
    // Made and filled in the order b, A, C, so the expected A, b, C cannot come from insertion
    // order, nor from a case-sensitive sort, which would give A, C, b.
    OBSSceneAutoRelease upperA = obs_scene_create("A");
    OBSSceneAutoRelease upperC = obs_scene_create("C");
    obs_scene_add(lowerB, alpha);
    obs_scene_add(upperA, alpha);
    obs_scene_add(upperC, alpha);
    obs_scene_add(upperA, picture);

    // bravo inside group G of scene S, and also directly in S.
    OBSSceneAutoRelease s = obs_scene_create("S");
    obs_sceneitem_t* group = obs_scene_add_group2(s, "G", false);
    // The item is first added to S and then moved into the group. The next line adds a second
    // item, so bravo is reached by two ways through S, and the label must still name S once.
    obs_sceneitem_group_add_item(group, obs_scene_add(s, bravo));
    obs_scene_add(s, bravo);

    // charlie in scene Inner, which is shown inside scene Outer.
    OBSSceneAutoRelease outer = obs_scene_create("Outer");
    OBSSceneAutoRelease inner = obs_scene_create("Inner");
    obs_scene_add(inner, charlie);
    // charlie has no item of its own in Outer. Its label can name Outer only if nested scenes are
    // followed upwards.
    obs_scene_add(outer, obs_scene_get_source(inner));

    dock.refresh();
    QCOMPARE(dock.selector()->itemData(0).toString(), QString());
    // delta is in no scene, so its label is the bare name. It stands last, although by label text
    // alone it would come before "G / S".
    QCOMPARE(dock.items(), QStringList({QString::fromUtf8("A / b / C · alpha"),
                                        QString::fromUtf8("G / S · bravo"),
                                        QString::fromUtf8("Inner / Outer · charlie"), "delta"}));
    // Index 4 of the selector is the fourth source, because the placeholder takes index 0.
    QCOMPARE(dock.selector()->itemData(4).toString(), uuidOf(delta));
}

void TestBinding::unchangedSourcesRebuildNothing() {
    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease first = support::createVlcSource("first", threeTracks);
    OBSSourceAutoRelease second = support::createVlcSource("second");
    dock.refreshAndChoose(second);
    QCOMPARE(dock.shownUuid(), uuidOf(second));

    // Attached after the choice, so the rows put in while binding are not counted. Watching the
    // model also catches a rebuild that ends with the same texts.
    QSignalSpy removed(dock.selector()->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(dock.selector()->model(), &QAbstractItemModel::rowsInserted);
    dock.selector()->showPopup();
    QVERIFY(dock.selector()->view()->isVisible());
    dock.refresh();
    dock.refresh();
    QCOMPARE(removed.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QVERIFY(dock.selector()->view()->isVisible());
    dock.selector()->hidePopup();

    // A renamed source changes its label: one rebuild, and the choice is found again by UUID.
    obs_source_set_name(second, "renamed");
    dock.refresh();
    // The number of signals depends on how the rows are taken out, singly or at once, so only
    // their presence is checked.
    QVERIFY(removed.count() > 0);
    QCOMPARE(dock.items(), QStringList({"first", "renamed"}));
    QCOMPARE(dock.shownUuid(), uuidOf(second));
}

void TestBinding::lastSourceGoneLeavesPlaceholder() {
    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease source = support::createVlcSource("only", threeTracks);
    dock.refreshAndChoose(source);
    QCOMPARE(dock.rowPaths(), threeTracks);

    // The test still holds a reference, so the source object lives on. It must leave the selector
    // because it is marked removed, not because it is destroyed.
    obs_source_remove(source);
    dock.refresh();
    QCOMPARE(dock.selector()->count(), 1);
    QCOMPARE(dock.selector()->currentIndex(), 0);
    QCOMPARE(dock.list()->count(), 0);

    // The placeholder alone is what it already shows.
    QSignalSpy removed(dock.selector()->model(), &QAbstractItemModel::rowsRemoved);
    dock.refresh();
    QCOMPARE(removed.count(), 0);
}

void TestBinding::chosenSourceReturnsWithItsCollection() {
    QTemporaryDir disk;
    const QString withSource = disk.filePath("with.json");
    const QString without = disk.filePath("without.json");
    Dock dock;
    QVERIFY(dock.activate());
    // Saved before Music is created, so opening this collection later leaves the dock without its
    // chosen source.
    QVERIFY(host::saveCollection(without));
    QString uuid;
    {
        // The block drops the test's reference before the collections are switched, leaving just
        // the UUID text to recognise the source by.
        OBSSourceAutoRelease source = support::createVlcSource("Music", threeTracks);
        uuid = uuidOf(source);
        dock.refreshAndChoose(source);
        QVERIFY(host::saveCollection(withSource));
    }

    QVERIFY(host::openCollection(without));
    QCOMPARE(dock.selector()->count(), 1);
    QCOMPARE(dock.list()->count(), 0);

    QVERIFY(host::openCollection(withSource));
    // The test itself neither refreshes nor chooses after opening a collection: the dock must find
    // its earlier choice again by UUID.
    QCOMPARE(dock.shownUuid(), uuid);
    QCOMPARE(dock.rowPaths(), threeTracks);
}

// Both long sources have the same paths but different current rows, 7 and 30, neither of which is
// the default 0, so a mixed-up or lost view shows.
void TestBinding::viewOfVanishedSourceForgotten() {
    QStringList fifty;
    for (int i = 1; i <= 50; ++i)
        fifty << QStringLiteral("/media/%1.mp3").arg(i);
    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease kept = support::createVlcSource("kept", fifty);
    OBSSourceAutoRelease gone = support::createVlcSource("gone", fifty);
    OBSSourceAutoRelease other = support::createVlcSource("other", threeTracks);

    // Each left with a row of its own current, so that each has a view to remember.
    QVERIFY(dock.refreshAndChoose(kept));
    dock.list()->setCurrentRow(7);
    QVERIFY(dock.choose(gone));
    dock.list()->setCurrentRow(30);
    const QStringList goneIds = dock.rowIds();
    const QString goneUuid = uuidOf(gone);
    // Unbinds gone before its deletion, so what is tested is a remembered view and not the one on
    // display.
    QVERIFY(dock.choose(other));

    // Deleted, listed no more, and brought back whole under its old UUID, as undoing a deletion
    // in the host brings a source back.
    OBSDataAutoRelease saved = obs_save_source(gone);
    obs_source_remove(gone);
    gone = nullptr;
    // This refresh has to come between removal and reload: it is where the dock sees the list
    // without the source and can drop its view.
    dock.refresh();
    QCOMPARE(dock.items(), QStringList({"kept", "other"}));
    OBSSourceAutoRelease back = obs_load_source(saved);
    QCOMPARE(uuidOf(back), goneUuid);
    QVERIFY(dock.refreshAndChoose(back));
    // The track ids came back unchanged, so row 0 below means the view was forgotten, not that its
    // row could no longer be matched.
    QCOMPARE(dock.rowIds(), goneIds);
    QCOMPARE(dock.list()->currentRow(), 0);

    // Pruning spares the views of the sources still listed.
    QVERIFY(dock.choose(kept));
    QCOMPARE(dock.list()->currentRow(), 7);
}

void TestBinding::otherKindsOfSourceStayUnbound_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("scene") << "scene";
    QTest::newRow("image source") << "image";
    QTest::newRow("no such source") << "missing";
}

void TestBinding::otherKindsOfSourceStayUnbound() {
    QFETCH(QString, kind);
    Dock dock;
    QVERIFY(dock.activate());
    OBSSourceAutoRelease music = support::createVlcSource("Music", threeTracks);
    // Binds a real source first, so the empty list expected later is a change from three rows and
    // not just the initial state.
    dock.refreshAndChoose(music);
    QCOMPARE(dock.list()->count(), 3);

    OBSSceneAutoRelease scene = kind == "scene" ? obs_scene_create("Scene") : nullptr;
    OBSSourceAutoRelease image =
        kind == "image" ? obs_source_create("image_source", "Picture", nullptr, nullptr) : nullptr;
    // Borrowed from whichever holder above is set, and null for "missing", where neither is.
    obs_source_t* other = scene ? obs_scene_get_source(scene) : image.Get();
    host::clearLog();
    dock.showAndChoose(other ? uuidOf(other)
                             : QStringLiteral("0c9b0d1e-0000-4000-8000-000000000000"));

    QCOMPARE(dock.list()->count(), 0);
    QVERIFY(dock.find<QLabel>("message")->isHidden());
    QVERIFY(host::log().filter("warning:").isEmpty());
    if (other)
        QVERIFY(recordOf(other).isEmpty());
}

void TestBinding::restoreHandsBackQueueAndOptions() {
    Dock dock;
    QVERIFY(dock.activate());
    // The source as the dock leaves it while it plays the second track for the user.
    OBSSourceAutoRelease source = support::createVlcSource("Music", {threeTracks[1]});
    {
        // Each option differs from the original kept in the record below, so a right value after
        // the restore can only come from there.
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_bool(settings, "loop", false);
        obs_data_set_bool(settings, "shuffle", false);
        obs_data_set_string(settings, "playback_behavior", "always_play");
        obs_source_update(source, settings);

        QJsonArray tracks;
        for (int i = 0; i < threeTracks.size(); ++i)
            tracks.append(QJsonObject{{"value", threeTracks[i]}, {"id", QString("id-%1").arg(i)}});
        // "observed" matches the one-track playlist the source holds, and "id-1" is that same
        // track, two.mp3, in the queue of three.
        const QJsonObject record{{"version", 1},
                                 {"tracks", tracks},
                                 {"observed", QJsonArray{QJsonObject{{"value", threeTracks[1]}}}},
                                 {"current", "id-1"},
                                 {"managed", true},
                                 {"originalLoop", true},
                                 {"originalShuffle", true},
                                 {"originalBehavior", "pause_unpause"},
                                 {"endMode", 1}};
        support::setRecord(source, record);
    }
    dock.refreshAndChoose(source);
    // Three rows from a source whose playlist holds one track: the queue was read from the record.
    QCOMPARE(dock.rowPaths(), threeTracks);

    QAction* restore = dock.list()->findChild<QAction*>("restorePlaylist");
    QVERIFY(restore);
    restore->trigger();

    QCOMPARE(support::playlistOf(source), threeTracks);
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    QCOMPARE(obs_data_get_bool(settings, "loop"), true);
    QCOMPARE(obs_data_get_bool(settings, "shuffle"), true);
    QCOMPARE(obs_data_get_string(settings, "playback_behavior"), "pause_unpause");

    const QJsonObject record = recordOf(source);
    // Handed back, the source is no longer managed and has no current track, and "observed" grows
    // from one entry to the three now in its playlist. The end mode is not part of what is handed
    // back and stays 1.
    QCOMPARE(record.value("managed").toBool(), false);
    QCOMPARE(record.value("current").toString(), QString());
    QCOMPARE(record.value("observed").toArray().size(), 3);
    QCOMPARE(record.value("endMode").toInt(), 1);
    QCOMPARE(dock.rowPaths(), threeTracks);
}

QTEST_MAIN(TestBinding)
#include "test_binding.moc"
