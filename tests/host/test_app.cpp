/*
 * Tests the host application from two sides. Inside this process a support::HostSession stands up
 * the host, a test creates sources or scenes, drives the widgets with clicks and keys, and reads
 * the result back through the host's own calls. From outside, DemoHome runs the velvane-host
 * program, and the tests judge its exit status, its error output and the JSON it leaves behind.
 * Widgets are looked up by object name, so renaming one breaks a test. Results that may arrive
 * through the event loop are awaited with the QTRY macros; a plain QCOMPARE right after an action
 * demands that it took effect at once.
 */
#include "host_session.hpp"

#include <demo_collection.hpp>
#include <hotkeys_page.hpp>
#include <main_window.hpp>
#include <playlist_editor.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

using support::itemNames;

// What readWav() found. The default value, with valid false, also stands for a file that cannot be
// opened or is laid out otherwise. The other fields may be filled while valid is false, so check
// it first.
struct WavFormat {
    bool valid = false;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 durationMs = 0;
};

// Reads one fixed layout: a 44-byte header with "RIFF" at 0, "WAVEfmt " at 8 and "data" at 36. A
// file with a further chunk before its samples counts as not valid here, even if a player would
// take it.
WavFormat readWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The length is tested first: the furthest read below takes the four bytes from offset 40,
    // which a file of 44 bytes just holds.
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt " ||
        bytes.mid(36, 4) != "data")
        return {};
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    WavFormat format;
    // Format tag 1 is plain PCM. The size at 4 counts what follows the first 8 bytes and the size
    // at 40 what follows the header, so a file cut to 100 bytes would need 92 and 56 there to
    // pass. The byte rate at 28 must not be zero, as the duration is divided by it.
    format.valid = u16(20) == 1 && u32(4) == quint32(bytes.size() - 8) &&
                   u32(40) == quint32(bytes.size() - 44) && u32(28) != 0;
    format.channels = u16(22);
    format.sampleRate = int(u32(24));
    format.bitsPerSample = u16(34);
    // Data bytes over bytes per second: at 8000 Hz, mono, 16 bits the rate is 16000, so 32000
    // bytes give 32000 * 1000 / 16000 = 2000 ms. The product is taken in 64 bits, since the factor
    // of 1000 would overflow 32 bits for larger files.
    format.durationMs = format.valid ? qint64(u32(40)) * 1000 / u32(28) : 0;
    return format;
}

// A scene that is not found yields the row "<missing>", which a failed comparison prints; an empty
// list would look like a scene without items.
QStringList itemsOfScene(const char* name) {
    OBSSourceAutoRelease source = obs_get_source_by_name(name);
    return source ? itemNames(obs_scene_from_source(source)) : QStringList{"<missing>"};
}

// Groups need a lookup of their own: obs_scene_from_source() gives null for a group's source.
QStringList itemsOfGroup(const char* name) {
    OBSSourceAutoRelease source = obs_get_source_by_name(name);
    return source ? itemNames(obs_group_from_source(source)) : QStringList{"<missing>"};
}

// The text belongs to the settings object, so it is copied into the QString before that object is
// released on return. A key that has neither a value nor a default reads as empty.
QString stringSetting(obs_source_t* source, const char* key) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return QString::fromUtf8(obs_data_get_string(settings, key));
}

// Falls back to the source's default where the key was never set, so true does not prove that
// someone wrote it.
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

// The click goes to the viewport, as that child receives the mouse in an item view and
// visualItemRect() is given in its coordinates. Nothing is scrolled here: the row must already be
// in sight.
void clickRow(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

// A file that is missing, unreadable or not a JSON object gives an empty object, whose values read
// as empty strings and false. Callers that care about the difference test for the file itself.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// The demo's sources as a velvane-host run with this data folder finds them, by name.
class DemoHome {
public:
    // Builds the demo under velvane-host/demo in the temporary folder, which host() hands to the
    // program as XDG_DATA_HOME. Both must agree, or the program would build a second demo and the
    // UUIDs read here would not match its own.
    DemoHome() {
        QString error;
        collection = app::ensureDemoCollection(home.filePath("velvane-host/demo"), &error);
    }
    // To be checked before the rest is used: without a collection the lookups below give empty
    // values instead of failing.
    bool ready() const { return !collection.isEmpty(); }
    QString collectionPath() const { return collection; }

    // Parses the collection anew on each call, so after a run of the host it shows what that run
    // saved. An unknown name gives an empty object.
    QJsonObject source(const QString& name) const {
        for (const QJsonValue& source : readJson(collection).value("sources").toArray()) {
            if (source["name"].toString() == name)
                return source.toObject();
        }
        return {};
    }
    // An unknown name gives an empty string. hostStartsWithTheChosenSource() leans on this: an
    // earlier choice of "" is written as an empty UUID, which means none.
    QString uuidOf(const QString& name) const { return source(name).value("uuid").toString(); }

    // A status of -1 stands for a run without an exit code of its own: it never started, crashed
    // or ran out of time. The errors then end with what QProcess says about it.
    struct Run {
        int status = -1;
        QString errors;
    };
    // velvane-host from beside this test, offscreen and with this data folder, until it ends.
    Run host(const QStringList& arguments) const {
        QProcess process;
        // Starts from this process's environment and replaces two variables, so the library paths
        // and the like that the test itself was started with still reach the program.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + "/velvane-host", arguments);
        // False after 60 seconds and also where the program could not be started. A program still
        // running is killed, as otherwise it would go on using the temporary folders.
        const bool ended = process.waitForFinished(60000);
        if (!ended)
            process.kill();
        Run run;
        run.errors = QString::fromUtf8(process.readAllStandardError());
        // An exit code means something only after a normal exit, so a crash keeps the -1.
        if (ended && process.exitStatus() == QProcess::NormalExit)
            run.status = process.exitCode();
        else
            run.errors += process.errorString();
        return run;
    }

private:
    // Deletes the folder along with this object, so the collection path is good only as long as
    // the DemoHome lives.
    QTemporaryDir home;
    // Path of the collection file; empty where the demo could not be built.
    QString collection;
};

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot whose name ends
// in _data is no test of its own: it fills the table from which the slot of the same name is run
// once per row.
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
    void panelFollowsTheTextOfTextSources();
    void floatedDockGivesItsContentTheSize();
    void hiddenDockOpensFromTheDocksMenu();
    void doubleClickReachesTheTrackList();
    void searchAndContextMenuReachTheDock();
    void keyCombinations_data();
    void keyCombinations();
    void hotkeysPageBindsAndPresses();
    void hostStartsWithTheChosenSource_data();
    void hostStartsWithTheChosenSource();
    void hostPlaysTheFirstTrackOfANewConfig();

private:
    // One demo for every run of the host: its clips are rendered once.
    DemoHome demo;
};

void TestApp::demoCollectionMediaAreRealWavFiles() {
    QTemporaryDir dir;
    QString error;
    QVERIFY(!app::ensureDemoCollection(dir.path(), &error).isEmpty());

    QDirIterator files(dir.filePath("media"), {"*.wav"}, QDir::Files, QDirIterator::Subdirectories);
    // A set, so two clips of equal length would count once and miss the 6 expected below.
    QSet<qint64> durations;
    int inFolder = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        const WavFormat format = readWav(path);
        QVERIFY2(format.valid, qPrintable(path));
        QCOMPARE(format.channels, 1);
        QCOMPARE(format.sampleRate, 8000);
        QCOMPARE(format.bitsPerSample, 16);
        // At 16000 bytes a second these bounds stand for 32000 to 144000 bytes of samples, so a
        // header without sound fails too.
        QVERIFY2(format.durationMs >= 2000 && format.durationMs <= 9000, qPrintable(path));
        durations << format.durationMs;
        // The comparison adds 1 for a file directly inside a directory called "folder" and 0 for
        // others. The check at the end wants some of the clips there and some elsewhere.
        inFolder += QFileInfo(path).dir().dirName() == "folder";
    }
    QCOMPARE(durations.size(), 6); // every file has its own length
    QVERIFY(inFolder > 0 && inFolder < 6);
}

// Loads the built collection into a running host and compares scenes, items and settings as the
// host sees them, not as the JSON spells them.
void TestApp::demoCollectionLoadsAsDescribed() {
    QTemporaryDir dir; // outlives the session, which saves the collection as it stops
    support::HostSession session;
    QVERIFY(session.started());
    QString error;
    const QString collection = app::ensureDemoCollection(dir.path(), &error);
    QCOMPARE(collection, dir.filePath("collection.json"));
    QVERIFY(host::openCollection(collection));

    // The list holds a reference to each scene until it is freed. The names are copied into
    // QStrings before that, as they belong to the sources.
    obs_frontend_source_list scenes = {};
    obs_frontend_get_scenes(&scenes);
    QStringList sceneNames;
    for (size_t i = 0; i < scenes.sources.num; ++i)
        sceneNames << obs_source_get_name(scenes.sources.array[i]);
    obs_frontend_source_list_free(&scenes);
    QCOMPARE(sceneNames, QStringList({"Main", "Intermission", "Nested"}));
    OBSSourceAutoRelease current = obs_frontend_get_current_scene();
    QCOMPARE(obs_source_get_name(current), "Main");

    QCOMPARE(itemsOfScene("Main"),
             QStringList({"Clips", "Overlay Group", "Stream", "Now Playing"}));
    // "Music" sits inside the group and is therefore not in the list of "Main" above, which shows
    // the group as a single item.
    QCOMPARE(itemsOfGroup("Overlay Group"), QStringList({"Music"}));
    QCOMPARE(itemsOfScene("Intermission"), QStringList({"Backdrop", "Nested"}));
    QCOMPARE(itemsOfScene("Nested"), QStringList({"Folder Loop"}));

    OBSSourceAutoRelease backdrop = obs_get_source_by_name("Backdrop");
    QVERIFY(backdrop);
    // This id carries the version suffix, so a newer kind of the same source would differ. The VLC
    // check further down compares the unversioned id, as isVlcSource() does.
    QCOMPARE(obs_source_get_id(backdrop), "color_source_v3");
    OBSSourceAutoRelease nowPlaying = obs_get_source_by_name("Now Playing");
    QVERIFY(nowPlaying);
    QCOMPARE(obs_source_get_id(nowPlaying), "text_ft2_source_v2");
    QCOMPARE(stringSetting(nowPlaying, "text"), QString());

    OBSSourceAutoRelease music = obs_get_source_by_name("Music");
    OBSSourceAutoRelease folderLoop = obs_get_source_by_name("Folder Loop");
    OBSSourceAutoRelease stream = obs_get_source_by_name("Stream");
    OBSSourceAutoRelease clips = obs_get_source_by_name("Clips");
    // The list holds bare pointers; the four variables above keep the references for as long as
    // the loop needs them. Null is tested first, since a missing source has no id to ask for.
    for (obs_source_t* source : {music.Get(), folderLoop.Get(), stream.Get(), clips.Get()}) {
        QVERIFY(source);
        QCOMPARE(obs_source_get_unversioned_id(source), "vlc_source");
    }
    const QStringList tracks = support::playlistOf(music);
    QCOMPARE(tracks.size(), 3);
    for (const QString& track : tracks)
        QVERIFY2(readWav(track).valid, qPrintable(track));
    // A folder stays one entry in the playlist and is not spread into its files, so the entry
    // itself must be a directory that holds clips.
    const QStringList folder = support::playlistOf(folderLoop);
    QCOMPARE(folder.size(), 1);
    QVERIFY(QFileInfo(folder.first()).isDir());
    QVERIFY(!QDir(folder.first()).entryList({"*.wav"}, QDir::Files).isEmpty());
    QCOMPARE(support::playlistOf(stream), QStringList{"https://example.invalid/live.m3u8"});
    // ffmpeg renders the clips into this folder when the host starts; the folder is there first.
    QCOMPARE(support::playlistOf(clips), QStringList{dir.filePath("media/clips")});
    QVERIFY(QFileInfo(dir.filePath("media/clips")).isDir());
}

// Calls the builder twice on one folder and changes things in between: the collection must survive
// as edited, while damaged media must come back.
void TestApp::demoCollectionIsBuiltOnceAndRepaired() {
    QTemporaryDir dir;
    QString error;
    const QString collection = app::ensureDemoCollection(dir.path(), &error);
    QVERIFY(!collection.isEmpty());

    // The host saves the user's changes into the collection: a later run keeps them.
    QFile edited(collection);
    QVERIFY(edited.open(QIODevice::WriteOnly));
    // Text that a freshly built collection would not equal, so the comparison after the second
    // call shows whether the file was written over.
    edited.write(R"({"name": "Edited"})");
    edited.close();
    // A media file removed or cut short (an interrupted run) is written again.
    const QString removed = dir.filePath("media/Opening.wav");
    const QString truncated = dir.filePath("media/folder/Loop Two.wav");
    QVERIFY(QFile::remove(removed));
    // 100 bytes leave the whole header in place. The damage shows only when the sizes in the
    // header are held against the length of the file, as readWav() does.
    QVERIFY(QFile::resize(truncated, 100));

    QCOMPARE(app::ensureDemoCollection(dir.path(), &error), collection);
    QVERIFY(edited.open(QIODevice::ReadOnly));
    QCOMPARE(edited.readAll(), QByteArray(R"({"name": "Edited"})"));
    QVERIFY(readWav(removed).valid);
    QVERIFY(readWav(truncated).valid);
}

// No folder can be made where a file of that name stands. The failure is told by an empty path,
// and the message must name the folder for the user to find it.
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
        // obs_source_update() merges these keys into the settings, so the playlist set at creation
        // stays. "network_caching" is the key the editor must leave alone; it is read back at the
        // end.
        OBSDataAutoRelease settings = obs_data_create();
        obs_data_set_bool(settings, "shuffle", true);
        obs_data_set_string(settings, "playback_behavior", "pause_unpause");
        obs_data_set_int(settings, "network_caching", 400);
        obs_source_update(source, settings);
    }

    // Created after the update, since the widgets are expected to show the source's settings as
    // soon as the editor exists.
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

    // From a, b, c: moving row 0 down gives b, a, c, and removing row 2 then takes c, which leaves
    // b, a. The row is chosen anew before each button, because both act on the current one.
    entries->setCurrentRow(0);
    QTest::mouseClick(editor.findChild<QPushButton*>("moveDownButton"), Qt::LeftButton);
    entries->setCurrentRow(2);
    QTest::mouseClick(editor.findChild<QPushButton*>("removeButton"), Qt::LeftButton);
    QCOMPARE(texts(entries), QStringList({"/m/b.mp4", "/m/a.mp4"}));
    loop->setChecked(false);
    // Looked up by the value that goes into the settings, not by the label shown, so a reworded
    // label does not matter.
    behavior->setCurrentIndex(behavior->findData("always_play"));
    QTest::mouseClick(editor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);

    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(support::playlistOf(source), QStringList({"/m/b.mp4", "/m/a.mp4"}));
    QVERIFY(!boolSetting(source, "loop"));
    // Never touched in the editor, so it must keep the value it had before.
    QVERIFY(boolSetting(source, "shuffle"));
    QCOMPARE(stringSetting(source, "playback_behavior"), "always_play");
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    QCOMPARE(obs_data_get_int(settings, "network_caching"), 400);
}

// Opens three editors on one source in turn: one cancelled, one accepted, and one whose source is
// removed while it is open. The second starts from what the first left untouched.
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
        // Emptying the list changes the widget alone. After reject() the source must still have
        // its entry.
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
        // Marks the source as removed, but the reference held above keeps the object alive. The
        // editor thus meets a source that still exists and must refuse it because it was removed.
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
    // Makes "First" the program scene before the panel exists, so the panel has to read the state
    // it finds and cannot rely on a change event.
    obs_frontend_set_current_scene(obs_scene_get_source(first));

    auto panel = std::make_unique<app::ControlPanel>();
    panel->show();
    auto* scenes = panel->findChild<QListWidget*>("sceneList");
    auto* studioMode = panel->findChild<QCheckBox*>("studioModeCheck");
    QVERIFY(scenes && studioMode);
    QTRY_COMPARE(scenes->count(), 2);
    // The mark follows the name in the row's text, hence startsWith() for one and contains() for
    // the other.
    QVERIFY(scenes->item(0)->text().startsWith("First") &&
            scenes->item(0)->text().contains("Program"));
    QVERIFY(!scenes->item(1)->text().contains("Program"));

    clickRow(scenes, 1);
    OBSSourceAutoRelease program = obs_frontend_get_current_scene();
    // The host has switched by the time the click returns, while the row's text may follow later
    // and is awaited. obs_scene_get_source() lends its pointer, so it is compared without a
    // release.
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
    // The assignment releases the reference held from before and takes over the new one.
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
    // Without a VLC source there is nothing to edit, so the button starts disabled. It returns to
    // that state at the end, when the last source leaves.
    QVERIFY(!edit->isEnabled());

    OBSSourceAutoRelease music = support::createVlcSource("Music", {"/m/a.mp4"});
    // A source of another kind, which must not show in the list; without it the test could not
    // tell a filtered list from a full one.
    OBSSourceAutoRelease other = obs_source_create("color_source_v3", "Backdrop", nullptr, nullptr);
    QTRY_COMPARE(texts(sources), QStringList{"Music"});
    QVERIFY(edit->isEnabled());

    QTest::mouseClick(edit, Qt::LeftButton);
    // The click has returned with the editor open, so the panel does not run it in a nested event
    // loop. It is found as a child of the panel.
    auto* editor = panel.findChild<app::PlaylistEditor*>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(texts(editor->findChild<QListWidget*>("playlistEntries")), QStringList{"/m/a.mp4"});

    // A removed source leaves the list.
    editor->reject();
    // The reference in music outlives the removal, so the row has to go because the source was
    // removed, not because it was destroyed.
    obs_source_remove(music);
    QTRY_VERIFY(sources->count() == 0);
    QVERIFY(!edit->isEnabled());
}

void TestApp::panelFollowsTheTextOfTextSources() {
    support::HostSession session;
    QVERIFY(session.started());
    app::ControlPanel panel;
    auto* list = panel.findChild<QListWidget*>("textSourceList");
    QVERIFY(list);
    QVERIFY(!list->accessibleName().isEmpty());

    OBSSourceAutoRelease text =
        obs_source_create("text_ft2_source_v2", "Now Playing", nullptr, nullptr);
    OBSSourceAutoRelease music = support::createVlcSource("Music", {"/m/a.mp4"});
    // A source without text is listed with a remark in place of it. The VLC source must not appear
    // here.
    QTRY_COMPARE(texts(list), QStringList{"Now Playing (no text)"});

    // What a module writes shows with the panel's next poll, about a second later.
    OBSDataAutoRelease change = obs_data_create();
    // Raw UTF-8, as the host stores text: c3 b6 is U+00F6, e2 80 93 is U+2013 and c3 b3 is U+00F3.
    // The expected row spells the same characters as escapes.
    obs_data_set_string(change, "text", "Bj\xc3\xb6rk \xe2\x80\x93 J\xc3\xb3ga");
    obs_source_update(text, change);
    // Leaves room for about two polls and is shorter than the macro's usual five seconds, so a
    // much slower poll would fail.
    QTRY_COMPARE_WITH_TIMEOUT(texts(list), QStringList{"Now Playing: Bj\u00f6rk \u2013 J\u00f3ga"},
                              2000);

    obs_source_remove(text);
    QTRY_VERIFY(list->count() == 0);
}

void TestApp::floatedDockGivesItsContentTheSize() {
    support::HostSession session;
    QVERIFY(session.started());
    auto* content = new QWidget;
    // The lower bound that the 10 by 10 request further down runs into.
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
        // The size asked for is that of the content, so the dock around it must come out larger by
        // its title bar and frame.
        QTRY_COMPARE(content->size(), size);
    }
    // A size below the content's minimum is not refused: the call succeeds and the content ends at
    // 300 by 100.
    QVERIFY(app::floatDock(content, QSize(10, 10)));
    QTRY_COMPARE(content->size(), QSize(300, 100));

    // A widget that sits in no dock, and null, are answered with false.
    QWidget loose;
    QVERIFY(!app::floatDock(&loose, QSize(920, 200)));
    QVERIFY(!app::floatDock(nullptr, QSize(920, 200)));
}

void TestApp::hiddenDockOpensFromTheDocksMenu() {
    support::HostSession session;
    QMainWindow* window = host::mainWindow();
    auto* content = new QLabel(QStringLiteral("content"));
    QVERIFY(obs_frontend_add_dock_by_id("Test-Dock", "Test", content));
    auto* dock = qobject_cast<QDockWidget*>(content->parentWidget());
    // A newly added dock starts hidden, which is the state the menu entry has to change.
    QVERIFY(dock && dock->isHidden());

    // As the user opens it: from its entry in the Docks menu, floating where the host left it.
    QVERIFY(app::openFromDocksMenu(window, content));
    QVERIFY(!dock->isHidden() && dock->isFloating());
    // Takes the floating dock back into the window, on the right-hand side.
    app::placeDocks(window);
    QVERIFY(!dock->isFloating());
    QCOMPARE(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);

    QLabel loose;
    QVERIFY(!app::openFromDocksMenu(window, &loose));
}

// The helper is given only the content widget and has to find the list inside it by itself.
void TestApp::doubleClickReachesTheTrackList() {
    QWidget content;
    auto* list = new QListWidget(&content);
    list->setObjectName(QStringLiteral("playlist"));
    // Far more rows than a content 200 pixels high can show, so row 30 starts out of sight.
    for (int row = 0; row < 40; ++row)
        list->addItem(QStringLiteral("track %1").arg(row));
    content.resize(300, 200);
    content.show();
    QSignalSpy doubleClicked(list, &QListWidget::itemDoubleClicked);

    // A row below the fold is scrolled to first, so that the click lands on it.
    QVERIFY(app::doubleClickRow(&content, 30));
    // One signal for one call; a second would mean that the helper clicked too often. In the next
    // line the first index picks the signal and the second its argument.
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(doubleClicked.at(0).at(0).value<QListWidgetItem*>(), list->item(30));
    QCOMPARE(list->currentRow(), 30);

    // Rows run from 0 to 39, so 40 is the first one past the end. The count is compared again at
    // the close, as a refused call must not have clicked anything.
    QVERIFY(!app::doubleClickRow(&content, 40));
    QVERIFY(!app::doubleClickRow(&content, -1));
    QWidget empty;
    QVERIFY(!app::doubleClickRow(&empty, 0));
    QVERIFY(!app::doubleClickRow(nullptr, 0));
    QCOMPARE(doubleClicked.count(), 1);
}

void TestApp::searchAndContextMenuReachTheDock() {
    QWidget content;
    auto* search = new QLineEdit(&content);
    search->setObjectName(QStringLiteral("search"));
    auto* list = new QListWidget(&content);
    list->setObjectName(QStringLiteral("playlist"));
    for (int row = 0; row < 40; ++row)
        list->addItem(QStringLiteral("track %1").arg(row));
    // With this policy the list emits customContextMenuRequested for a right click instead of
    // handling the event itself.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QMenu menu;
    menu.addAction(QStringLiteral("Remove"));
    QListWidgetItem* clicked = nullptr;
    // The position comes in viewport coordinates, which itemAt() takes as they are and the menu
    // needs as global ones. popup() returns at once, where exec() would hold up the helper until
    // the menu closed. With the menu as context, the connection ends when the menu is destroyed.
    connect(list, &QListWidget::customContextMenuRequested, &menu, [&](QPoint pos) {
        clicked = list->itemAt(pos);
        menu.popup(list->viewport()->mapToGlobal(pos));
    });
    content.resize(300, 200);
    content.show();

    QVERIFY(app::typeSearch(&content, QStringLiteral("tone")));
    QCOMPARE(search->text(), QStringLiteral("tone"));

    // A row below the fold is scrolled to first, so that the click lands on it.
    QCOMPARE(app::openContextMenu(&content, 30), &menu);
    QCOMPARE(clicked, list->item(30));
    // Closed first, so that no popup from the successful call is still open while the refusals are
    // tried.
    menu.close();

    QVERIFY(!app::openContextMenu(&content, 40));
    QWidget empty;
    QVERIFY(!app::openContextMenu(&empty, 0));
    QVERIFY(!app::typeSearch(&empty, QStringLiteral("tone")));
}

// Each row pairs a Qt key combination with the modifier mask and the key code that the host should
// use for it.
void TestApp::keyCombinations_data() {
    QTest::addColumn<QKeyCombination>("toolkit");
    QTest::addColumn<uint32_t>("modifiers");
    QTest::addColumn<int>("key"); // OBS_KEY_NONE: the host has no code for it

    // QFETCH insists on the very type a column was declared with, hence the casts of the enum
    // values to uint32_t and int.
    QTest::newRow("ctrl+shift+F5")
        << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F5)
        << uint32_t(INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY) << int(OBS_KEY_F5);
    QTest::newRow("escape") << QKeyCombination(Qt::Key_Escape) << 0u << int(OBS_KEY_ESCAPE);
    // Qt keeps this key, usually the one on the keypad, apart from Key_Return, and the host's code
    // must do so too.
    QTest::newRow("enter") << QKeyCombination(Qt::Key_Enter) << 0u << int(OBS_KEY_ENTER);
    QTest::newRow("page down") << QKeyCombination(Qt::Key_PageDown) << 0u << int(OBS_KEY_PAGEDOWN);
    QTest::newRow("alt+meta+Z") << QKeyCombination(Qt::AltModifier | Qt::MetaModifier, Qt::Key_Z)
                                << uint32_t(INTERACT_ALT_KEY | INTERACT_COMMAND_KEY)
                                << int(OBS_KEY_Z);
    QTest::newRow("at, after the host's quote")
        << QKeyCombination(Qt::Key_At) << 0u << int(OBS_KEY_AT);
    QTest::newRow("tilde") << QKeyCombination(Qt::Key_AsciiTilde) << 0u << int(OBS_KEY_ASCIITILDE);
    QTest::newRow("a key the host lacks")
        << QKeyCombination(Qt::Key_VolumeUp) << 0u << int(OBS_KEY_NONE);
}

// Converts each row to the host's form and back again; the second step shows that neither the key
// nor a modifier was lost on the way.
void TestApp::keyCombinations() {
    QFETCH(QKeyCombination, toolkit);
    QFETCH(uint32_t, modifiers);
    QFETCH(int, key);
    const obs_key_combination_t host = app::hostCombination(toolkit);
    QCOMPARE(int(host.key), key);
    // Without a host code there is nothing to convert back, and the modifiers of such a row are
    // not looked at.
    if (key == OBS_KEY_NONE)
        return;
    QCOMPARE(host.modifiers, modifiers);
    QCOMPARE(app::toolkitCombination(host), toolkit);
}

void TestApp::hotkeysPageBindsAndPresses() {
    support::HostSession session;
    // Collects the calls the host makes to the hotkey. record() is static because the host takes a
    // plain function pointer; the object reaches it through data. The caller's thread is noted on
    // construction, here in the test, and compared on every press.
    struct Presses {
        QList<bool> pressed;
        QList<bool> onOtherThread;
        Qt::HANDLE caller = QThread::currentThreadId();
        static void record(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
            auto* presses = static_cast<Presses*>(data);
            presses->pressed << pressed;
            presses->onOtherThread << (QThread::currentThreadId() != presses->caller);
        }
    } presses;
    const obs_hotkey_id play =
        obs_hotkey_register_frontend("play", "Play it", Presses::record, &presses);
    // Needs no callback: this hotkey is only bound to a key and never pressed.
    obs_hotkey_register_frontend("stop", "Stop it", nullptr, nullptr);
    obs_key_combination_t ctrlF5{INTERACT_CONTROL_KEY, OBS_KEY_F5};
    obs_hotkey_load_bindings(play, &ctrlF5, 1);

    app::HotkeysPage page;
    page.show();
    // The edits are named "key:" plus the name a hotkey was registered with, while the accessible
    // names use its description.
    auto* playKey = page.findChild<QKeySequenceEdit*>("key:play");
    auto* stopKey = page.findChild<QKeySequenceEdit*>("key:stop");
    QVERIFY(playKey && stopKey);
    QCOMPARE(playKey->keySequence(), QKeySequence(Qt::ControlModifier | Qt::Key_F5));
    QCOMPARE(stopKey->accessibleName(), QStringLiteral("Key for Stop it"));
    QVERIFY(stopKey->keySequence().isEmpty());

    // A key typed into the edit binds nothing until OK, as the host's settings apply it.
    auto* ok = page.findChild<QPushButton*>("hotkeysOk");
    auto* cancel = page.findChild<QPushButton*>("hotkeysCancel");
    QVERIFY(ok && cancel && !ok->isEnabled());
    stopKey->setFocus();
    QTest::keyClick(stopKey, Qt::Key_F6, Qt::ShiftModifier);
    // Lists the bindings of both hotkeys, not just those of "stop", so the Ctrl+F5 of "play" is in
    // each expected list. The lambda captures nothing, as it must pass for a C callback; the list
    // travels through data.
    const auto stopBindings = [] {
        QList<QKeyCombination> bindings;
        obs_enum_hotkey_bindings(
            [](void* data, size_t, obs_hotkey_binding_t* binding) {
                static_cast<QList<QKeyCombination>*>(data)->append(
                    app::toolkitCombination(obs_hotkey_binding_get_key_combination(binding)));
                // True asks the host to go on to the next binding.
                return true;
            },
            &bindings);
        return bindings;
    };
    // A key sequence edit waits a moment for further keys before it counts the entry as finished,
    // so the button may follow late.
    QTRY_VERIFY(ok->isEnabled());
    QCOMPARE(stopBindings(), QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_F5});
    // Then applied, shown as the host holds it, and the host's configuration saved.
    const int saves = host::saveCount();
    ok->click();
    QCOMPARE(stopBindings(), (QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_F5,
                                                     Qt::ShiftModifier | Qt::Key_F6}));
    QVERIFY(!ok->isEnabled());
    // The page replaces its edits after applying, so the old pointer is only compared, never
    // followed. It is looked up again before its next use.
    QTRY_VERIFY(page.findChild<QKeySequenceEdit*>("key:stop") != stopKey);
    QCOMPARE(page.findChild<QKeySequenceEdit*>("key:stop")->keySequence(),
             QKeySequence(Qt::ShiftModifier | Qt::Key_F6));
    QTRY_COMPARE(host::saveCount(), saves + 1);

    // Cancel drops what was typed since.
    stopKey = page.findChild<QKeySequenceEdit*>("key:stop");
    stopKey->setFocus();
    QTest::keyClick(stopKey, Qt::Key_F7);
    QTRY_VERIFY(cancel->isEnabled());
    cancel->click();
    // Cancel rebuilds the edits as well. The new one shows Shift+F6 again, the binding last
    // applied, and the host's bindings are as before.
    QTRY_VERIFY(page.findChild<QKeySequenceEdit*>("key:stop") != stopKey);
    QCOMPARE(page.findChild<QKeySequenceEdit*>("key:stop")->keySequence(),
             QKeySequence(Qt::ShiftModifier | Qt::Key_F6));
    QCOMPARE(stopBindings(), (QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_F5,
                                                     Qt::ShiftModifier | Qt::Key_F6}));

    // Pressed from the page: key-down and key-up, as a key the user presses reaches the hotkey,
    // on the user-interface thread.
    auto* press = page.findChild<QPushButton*>("press:play");
    QCOMPARE(press->accessibleName(), QStringLiteral("Press Play it"));
    press->click();
    // One click gives two calls, down (true) and then up (false). Both have arrived when click()
    // returns.
    QCOMPARE(presses.pressed, (QList<bool>{true, false}));
    QCOMPARE(presses.onOtherThread, (QList<bool>{false, false}));
}

void TestApp::hostStartsWithTheChosenSource_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("earlier"); // the source chosen before; noFile: never any
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("chosen"); // the source chosen after; empty: none

    // Starts with '<', by which the test tells "no file at all" from "", a file that holds an
    // empty choice. The first lets the program pick the demo's own source; the second must be
    // respected.
    const QString noFile = "<no settings file>";
    QTest::newRow("a new config folder: the demo's own source")
        << QStringList() << noFile << 0 << QString(app::demoSourceName);
    QTest::newRow("an earlier choice of none stays") << QStringList() << "" << 0 << "";
    QTest::newRow("--source over an earlier choice")
        << QStringList{"--source", "Folder Loop"} << "Clips" << 0 << "Folder Loop";
    QTest::newRow("--source on a new config folder")
        << QStringList{"--source", "Stream"} << noFile << 0 << "Stream";
    // The path is not in the table; "<demo>" is a placeholder that the test replaces with the path
    // of the shared demo.
    QTest::newRow("another collection: nothing chosen for it")
        << QStringList{"--collection", "<demo>"} << noFile << 0 << "";
    // A refused name ends the program with status 2 and leaves the choice as it was: none here,
    // "Clips" in the next row, where the source exists but is of the wrong kind.
    QTest::newRow("an unknown name") << QStringList{"--source", "Nobody"} << noFile << 2 << "";
    QTest::newRow("the name of a source of another kind")
        << QStringList{"--source", "Backdrop"} << "Clips" << 2 << "Clips";
}

void TestApp::hostStartsWithTheChosenSource() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, earlier);
    QFETCH(int, status);
    QFETCH(QString, chosen);
    QVERIFY(demo.ready());
    arguments.replaceInStrings("<demo>", demo.collectionPath());

    // A new config folder for each row, so no row sees the choice that another one saved.
    QTemporaryDir config;
    const QString settings = config.filePath("obs-velvane/settings.json");
    const bool hadFile = !earlier.startsWith('<');
    if (hadFile) {
        QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "remainingTime" has nothing to do with the chosen source. It is written to see that a
        // run which changes the choice keeps the other settings.
        file.write(QJsonDocument(
                       QJsonObject{{"sourceUuid", demo.uuidOf(earlier)}, {"remainingTime", true}})
                       .toJson());
    }

    const DemoHome::Run run =
        demo.host(arguments + QStringList{"--config", config.path(), "--screenshot",
                                          config.filePath("shot.png")});
    QVERIFY2(run.status == status, qPrintable(run.errors));
    // The message has to name both the option and the value refused; in the rows that fail, the
    // value is the last argument.
    if (status != 0)
        QVERIFY2(run.errors.contains("--source") && run.errors.contains(arguments.last()),
                 qPrintable(run.errors));
    // Where nothing was stored and nothing is chosen, the program must not leave a settings file
    // behind.
    if (!hadFile && chosen.isEmpty())
        QVERIFY(!QFileInfo::exists(settings));
    // With no file this is an empty object, so the two comparisons below still hold: an empty
    // UUID, and false for "remainingTime".
    const QJsonObject saved = readJson(settings);
    QCOMPARE(saved.value("sourceUuid").toString(), chosen.isEmpty() ? "" : demo.uuidOf(chosen));
    // The rest of what the dock keeps is the user's too.
    QCOMPARE(saved.value("remainingTime").toBool(), hadFile);
}

void TestApp::hostPlaysTheFirstTrackOfANewConfig() {
    QVERIFY(demo.ready());
    QTemporaryDir config;
    const DemoHome::Run run = demo.host(
        {"--play", "1", "--config", config.path(), "--screenshot", config.filePath("shot.png")});
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    // Neither a row missing nor the dock not shown playing by the time of the picture.
    QVERIFY2(!run.errors.contains("--play"), qPrintable(run.errors));

    // The source holds the one track the dock plays, as saved when the host exits.
    const QJsonObject music = demo.source(app::demoSourceName);
    const QJsonArray playlist = music["settings"]["playlist"].toArray();
    QCOMPARE(playlist.size(), 1);
    // Compared as a full path, put together from the collection's own folder, because the playlist
    // stores the clip that way.
    QCOMPARE(playlist.first()["value"].toString(),
             QFileInfo(demo.collectionPath()).dir().filePath("media/Opening.wav"));
}

// Creates the application object the widgets need and runs the slots of TestApp. The .moc include
// after it brings in the code moc generates for a Q_OBJECT class that is declared in a .cpp;
// without it the test would not link.
QTEST_MAIN(TestApp)
#include "test_app.moc"
