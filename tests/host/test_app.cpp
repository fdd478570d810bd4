#include "host_session.hpp"

#include <demo_collection.hpp>
#include <main_window.hpp>
#include <playlist_editor.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QListWidget>
#include <QPushButton>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

using support::itemNames;

struct WavFormat {
    bool valid = false;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 durationMs = 0;
};

WavFormat readWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt " ||
        bytes.mid(36, 4) != "data")
        return {};
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    WavFormat format;
    format.valid = u16(20) == 1 && u32(4) == quint32(bytes.size() - 8) &&
                   u32(40) == quint32(bytes.size() - 44) && u32(28) != 0;
    format.channels = u16(22);
    format.sampleRate = int(u32(24));
    format.bitsPerSample = u16(34);
    format.durationMs = format.valid ? qint64(u32(40)) * 1000 / u32(28) : 0;
    return format;
}

QStringList itemsOfScene(const char* name) {
    OBSSourceAutoRelease source = obs_get_source_by_name(name);
    return source ? itemNames(obs_scene_from_source(source)) : QStringList{"<missing>"};
}

QStringList itemsOfGroup(const char* name) {
    OBSSourceAutoRelease source = obs_get_source_by_name(name);
    return source ? itemNames(obs_group_from_source(source)) : QStringList{"<missing>"};
}

QString stringSetting(obs_source_t* source, const char* key) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return QString::fromUtf8(obs_data_get_string(settings, key));
}

bool boolSetting(obs_source_t* source, const char* key) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return obs_data_get_bool(settings, key);
}

QStringList texts(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

void clickRow(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

} // namespace

class TestApp : public QObject {
    Q_OBJECT

private slots:
    void demoCollectionMediaAreRealWavFiles();
    void demoCollectionLoadsAsDescribed();
    void demoCollectionIsBuiltOnceAndRepaired();
    void demoCollectionReportsAnUnwritableFolder();
    void playlistEditorWritesOnlyItsKeys();
    void playlistEditorCancelAndRemovedSource();
    void panelShowsAndSwitchesScenes();
    void panelOpensThePlaylistEditor();
    void floatedDockGivesItsContentTheSize();
    void doubleClickReachesTheTrackList();
};

void TestApp::demoCollectionMediaAreRealWavFiles() {
    QTemporaryDir dir;
    QString error;
    QVERIFY(!app::ensureDemoCollection(dir.path(), &error).isEmpty());

    QDirIterator files(dir.filePath("media"), {"*.wav"}, QDir::Files, QDirIterator::Subdirectories);
    QSet<qint64> durations;
    int inFolder = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        const WavFormat format = readWav(path);
        QVERIFY2(format.valid, qPrintable(path));
        QCOMPARE(format.channels, 1);
        QCOMPARE(format.sampleRate, 8000);
        QCOMPARE(format.bitsPerSample, 16);
        QVERIFY2(format.durationMs >= 2000 && format.durationMs <= 9000, qPrintable(path));
        durations << format.durationMs;
        inFolder += QFileInfo(path).dir().dirName() == "folder";
    }
    QCOMPARE(durations.size(), 6); // every file has its own length
    QVERIFY(inFolder > 0 && inFolder < 6);
}

void TestApp::demoCollectionLoadsAsDescribed() {
    QTemporaryDir dir; // outlives the session, which saves the collection as it stops
    support::HostSession session;
    QVERIFY(session.started());
    QString error;
    const QString collection = app::ensureDemoCollection(dir.path(), &error);
    QCOMPARE(collection, dir.filePath("collection.json"));
    QVERIFY(host::openCollection(collection));

    obs_frontend_source_list scenes = {};
    obs_frontend_get_scenes(&scenes);
    QStringList sceneNames;
    for (size_t i = 0; i < scenes.sources.num; ++i)
        sceneNames << obs_source_get_name(scenes.sources.array[i]);
    obs_frontend_source_list_free(&scenes);
    QCOMPARE(sceneNames, QStringList({"Main", "Intermission", "Nested"}));
    OBSSourceAutoRelease current = obs_frontend_get_current_scene();
    QCOMPARE(obs_source_get_name(current), "Main");

    QCOMPARE(itemsOfScene("Main"), QStringList({"Clips", "Overlay Group", "Stream"}));
    QCOMPARE(itemsOfGroup("Overlay Group"), QStringList({"Music"}));
    QCOMPARE(itemsOfScene("Intermission"), QStringList({"Backdrop", "Nested"}));
    QCOMPARE(itemsOfScene("Nested"), QStringList({"Folder Loop"}));

    OBSSourceAutoRelease backdrop = obs_get_source_by_name("Backdrop");
    QVERIFY(backdrop);
    QCOMPARE(obs_source_get_id(backdrop), "color_source_v3");

    OBSSourceAutoRelease music = obs_get_source_by_name("Music");
    OBSSourceAutoRelease folderLoop = obs_get_source_by_name("Folder Loop");
    OBSSourceAutoRelease stream = obs_get_source_by_name("Stream");
    OBSSourceAutoRelease clips = obs_get_source_by_name("Clips");
    for (obs_source_t* source : {music.Get(), folderLoop.Get(), stream.Get(), clips.Get()}) {
        QVERIFY(source);
        QCOMPARE(obs_source_get_unversioned_id(source), "vlc_source");
    }
    const QStringList tracks = support::playlistOf(music);
    QCOMPARE(tracks.size(), 3);
    for (const QString& track : tracks)
        QVERIFY2(readWav(track).valid, qPrintable(track));
    const QStringList folder = support::playlistOf(folderLoop);
    QCOMPARE(folder.size(), 1);
    QVERIFY(QFileInfo(folder.first()).isDir());
    QVERIFY(!QDir(folder.first()).entryList({"*.wav"}, QDir::Files).isEmpty());
    QCOMPARE(support::playlistOf(stream), QStringList{"https://example.invalid/live.m3u8"});
    // ffmpeg renders the clips into this folder when the host starts; the folder is there first.
    QCOMPARE(support::playlistOf(clips), QStringList{dir.filePath("media/clips")});
    QVERIFY(QFileInfo(dir.filePath("media/clips")).isDir());
}

void TestApp::demoCollectionIsBuiltOnceAndRepaired() {
    QTemporaryDir dir;
    QString error;
    const QString collection = app::ensureDemoCollection(dir.path(), &error);
    QVERIFY(!collection.isEmpty());

    // The host saves the user's changes into the collection: a later run keeps them.
    QFile edited(collection);
    QVERIFY(edited.open(QIODevice::WriteOnly));
    edited.write(R"({"name": "Edited"})");
    edited.close();
    // A media file removed or cut short (an interrupted run) is written again.
    const QString removed = dir.filePath("media/Opening.wav");
    const QString truncated = dir.filePath("media/folder/Loop Two.wav");
    QVERIFY(QFile::remove(removed));
    QVERIFY(QFile::resize(truncated, 100));

    QCOMPARE(app::ensureDemoCollection(dir.path(), &error), collection);
    QVERIFY(edited.open(QIODevice::ReadOnly));
    QCOMPARE(edited.readAll(), QByteArray(R"({"name": "Edited"})"));
    QVERIFY(readWav(removed).valid);
    QVERIFY(readWav(truncated).valid);
}

void TestApp::demoCollectionReportsAnUnwritableFolder() {
    QTemporaryDir dir;
    const QString blocker = dir.filePath("demo");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly)); // a file where the folder should be

    QString error;
    QVERIFY(app::ensureDemoCollection(blocker, &error).isEmpty());
    QVERIFY2(error.contains(blocker), qPrintable(error));
}

void TestApp::playlistEditorWritesOnlyItsKeys() {
    support::HostSession session;
    QVERIFY(session.started());
    OBSSourceAutoRelease source =
        support::createVlcSource("Clips", {"/m/a.mp4", "/m/b.mp4", "/m/c.mp4"});
    {
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_bool(settings, "shuffle", true);
        obs_data_set_string(settings, "playback_behavior", "pause_unpause");
        obs_data_set_int(settings, "network_caching", 400);
        obs_source_update(source, settings);
    }

    app::PlaylistEditor editor(source);
    auto* entries = editor.findChild<QListWidget*>("playlistEntries");
    auto* loop = editor.findChild<QCheckBox*>("loopCheck");
    auto* shuffle = editor.findChild<QCheckBox*>("shuffleCheck");
    auto* behavior = editor.findChild<QComboBox*>("behaviorBox");
    QVERIFY(entries && loop && shuffle && behavior);
    QCOMPARE(texts(entries), QStringList({"/m/a.mp4", "/m/b.mp4", "/m/c.mp4"}));
    QVERIFY(loop->isChecked()); // the source's default
    QVERIFY(shuffle->isChecked());
    QCOMPARE(behavior->currentData().toString(), "pause_unpause");

    entries->setCurrentRow(0);
    QTest::mouseClick(editor.findChild<QPushButton*>("moveDownButton"), Qt::LeftButton);
    entries->setCurrentRow(2);
    QTest::mouseClick(editor.findChild<QPushButton*>("removeButton"), Qt::LeftButton);
    QCOMPARE(texts(entries), QStringList({"/m/b.mp4", "/m/a.mp4"}));
    loop->setChecked(false);
    behavior->setCurrentIndex(behavior->findData("always_play"));
    QTest::mouseClick(editor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);

    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(support::playlistOf(source), QStringList({"/m/b.mp4", "/m/a.mp4"}));
    QVERIFY(!boolSetting(source, "loop"));
    QVERIFY(boolSetting(source, "shuffle"));
    QCOMPARE(stringSetting(source, "playback_behavior"), "always_play");
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    QCOMPARE(obs_data_get_int(settings, "network_caching"), 400);
}

void TestApp::playlistEditorCancelAndRemovedSource() {
    support::HostSession session;
    QVERIFY(session.started());
    OBSSourceAutoRelease source = support::createVlcSource("Clips", {"/m/a.mp4"});
    {
        // A behaviour this editor does not offer survives an edit of the playlist alone.
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_string(settings, "playback_behavior", "future_mode");
        obs_source_update(source, settings);
    }

    {
        app::PlaylistEditor editor(source);
        editor.findChild<QListWidget*>("playlistEntries")->clear();
        editor.reject();
        QCOMPARE(support::playlistOf(source), QStringList{"/m/a.mp4"});
    }
    {
        app::PlaylistEditor editor(source);
        editor.findChild<QListWidget*>("playlistEntries")->setCurrentRow(0);
        QTest::mouseClick(editor.findChild<QPushButton*>("removeButton"), Qt::LeftButton);
        editor.accept();
        QVERIFY(support::playlistOf(source).isEmpty());
        QCOMPARE(stringSetting(source, "playback_behavior"), "future_mode");
    }
    {
        app::PlaylistEditor editor(source);
        obs_source_remove(source);
        // The warning is modal: close it once it shows.
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        editor.accept();
        QCOMPARE(editor.result(), int(QDialog::Rejected));
    }
}

void TestApp::panelShowsAndSwitchesScenes() {
    support::HostSession session;
    QVERIFY(session.started());
    OBSSceneAutoRelease first = obs_scene_create("First");
    OBSSceneAutoRelease second = obs_scene_create("Second");
    obs_frontend_set_current_scene(obs_scene_get_source(first));

    auto panel = std::make_unique<app::ControlPanel>();
    panel->show();
    auto* scenes = panel->findChild<QListWidget*>("sceneList");
    auto* studioMode = panel->findChild<QCheckBox*>("studioModeCheck");
    QVERIFY(scenes && studioMode);
    QTRY_COMPARE(scenes->count(), 2);
    QVERIFY(scenes->item(0)->text().startsWith("First") &&
            scenes->item(0)->text().contains("Program"));
    QVERIFY(!scenes->item(1)->text().contains("Program"));

    clickRow(scenes, 1);
    OBSSourceAutoRelease program = obs_frontend_get_current_scene();
    QCOMPARE(program.Get(), obs_scene_get_source(second));
    QTRY_VERIFY(scenes->item(1)->text().contains("Program"));
    QVERIFY(scenes->item(1)->font().bold());
    QVERIFY(!scenes->item(0)->font().bold());

    // In studio mode a click picks the preview; the program stays.
    studioMode->click();
    QVERIFY(obs_frontend_preview_program_mode_active());
    clickRow(scenes, 0);
    OBSSourceAutoRelease preview = obs_frontend_get_current_preview_scene();
    QCOMPARE(preview.Get(), obs_scene_get_source(first));
    program = obs_frontend_get_current_scene();
    QCOMPARE(program.Get(), obs_scene_get_source(second));
    QTRY_VERIFY(scenes->item(0)->text().contains("Preview"));
    QVERIFY(scenes->item(1)->text().contains("Program"));

    // Studio mode switched elsewhere shows in the check box.
    obs_frontend_set_preview_program_mode(false);
    QTRY_VERIFY(!studioMode->isChecked());
    QTRY_VERIFY(!scenes->item(0)->text().contains("Preview"));
}

void TestApp::panelOpensThePlaylistEditor() {
    support::HostSession session;
    QVERIFY(session.started());
    app::ControlPanel panel;
    auto* sources = panel.findChild<QListWidget*>("vlcSourceList");
    auto* edit = panel.findChild<QPushButton*>("editPlaylistButton");
    QVERIFY(sources && edit);
    QVERIFY(!edit->isEnabled());

    OBSSourceAutoRelease music = support::createVlcSource("Music", {"/m/a.mp4"});
    OBSSourceAutoRelease other = obs_source_create("color_source_v3", "Backdrop", nullptr, nullptr);
    QTRY_COMPARE(texts(sources), QStringList{"Music"});
    QVERIFY(edit->isEnabled());

    QTest::mouseClick(edit, Qt::LeftButton);
    auto* editor = panel.findChild<app::PlaylistEditor*>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(texts(editor->findChild<QListWidget*>("playlistEntries")), QStringList{"/m/a.mp4"});

    // A removed source leaves the list.
    editor->reject();
    obs_source_remove(music);
    QTRY_VERIFY(sources->count() == 0);
    QVERIFY(!edit->isEnabled());
}

void TestApp::floatedDockGivesItsContentTheSize() {
    support::HostSession session;
    QVERIFY(session.started());
    auto* content = new QWidget;
    content->setMinimumSize(300, 100);
    QVERIFY(obs_frontend_add_dock_by_id("Test-Dock", "Test", content));
    host::mainWindow()->show();
    auto* dock = qobject_cast<QDockWidget*>(content->parentWidget());
    QVERIFY(dock);
    // A title bar inside the dock, as on X11, where the window system draws none for it.
    dock->setTitleBarWidget(new QLabel(QStringLiteral("Test")));

    // From the window and again while floating: the title bar comes on top of the size.
    for (const QSize size : {QSize(920, 200), QSize(500, 120)}) {
        QVERIFY(app::floatDock(content, size));
        QVERIFY(dock->isFloating());
        QTRY_COMPARE(content->size(), size);
    }
    QVERIFY(app::floatDock(content, QSize(10, 10)));
    QTRY_COMPARE(content->size(), QSize(300, 100));

    QWidget loose;
    QVERIFY(!app::floatDock(&loose, QSize(920, 200)));
    QVERIFY(!app::floatDock(nullptr, QSize(920, 200)));
}

void TestApp::doubleClickReachesTheTrackList() {
    QWidget content;
    auto* list = new QListWidget(&content);
    list->setObjectName(QStringLiteral("playlist"));
    for (int row = 0; row < 40; ++row)
        list->addItem(QStringLiteral("track %1").arg(row));
    content.resize(300, 200);
    content.show();
    QSignalSpy doubleClicked(list, &QListWidget::itemDoubleClicked);

    // A row below the fold is scrolled to first, so that the click lands on it.
    QVERIFY(app::doubleClickRow(&content, 30));
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(doubleClicked.at(0).at(0).value<QListWidgetItem*>(), list->item(30));
    QCOMPARE(list->currentRow(), 30);

    QVERIFY(!app::doubleClickRow(&content, 40));
    QVERIFY(!app::doubleClickRow(&content, -1));
    QWidget empty;
    QVERIFY(!app::doubleClickRow(&empty, 0));
    QVERIFY(!app::doubleClickRow(nullptr, 0));
    QCOMPARE(doubleClicked.count(), 1);
}

QTEST_MAIN(TestApp)
#include "test_app.moc"
