// Now playing: the line of text that says on stream what the dock plays, written into a text
// source and a text file of the user's choosing, and the dialog of the host's Tools menu where
// they are chosen.
#include "../now_playing/media_files.hpp"
#include "dock_session.hpp"
#include "dock/timing.hpp"
#include "small_disk_folder.hpp"
#include "rules/now_playing_text.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

using support::localeText;

constexpr qint64 trackMs = 60000;
constexpr char textSourceId[] = "text_ft2_source_v2";
const QString textSourceName = QStringLiteral("Now playing");
const QString idle = QStringLiteral("Nothing plays");
// Where the track stands as well as its name: a wrong place or count shows.
const QString placedTemplate = QStringLiteral("{position}/{count} {file}");
// What the user set in the text source besides its text.
const char* const ownSettings = R"({"font":{"face":"Sans","size":48},"color1":4278190335})";

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Put in the file behind the dock's back: it stays there until the dock writes the file again.
constexpr char untouched[] = "(not written since)";

// What a reader that opened the file before it was replaced still reads: the old file whole when
// the new one was renamed over it, the new text when it was rewritten in place.
QByteArray readAgain(QFile& opened) {
    return opened.seek(0) ? opened.readAll() : QByteArray("(unreadable)");
}

QString textOf(obs_source_t* source) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    return QString::fromUtf8(obs_data_get_string(settings, "text"));
}

// The source's settings without its text.
QJsonObject settingsBesideText(obs_source_t* source) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    QJsonObject object = QJsonDocument::fromJson(obs_data_get_json(settings)).object();
    object.remove(QStringLiteral("text"));
    return object;
}

obs_source_t* createTextSource(const QString& name) {
    OBSDataAutoRelease settings = obs_data_create_from_json(ownSettings);
    obs_data_set_string(settings, "text", "before");
    return obs_source_create(textSourceId, name.toUtf8().constData(), settings, nullptr);
}

QStringList warningsNaming(const QString& text) {
    return host::log().filter(QRegularExpression(QStringLiteral("^warning: \\[OBS-Velvane\\] .*") +
                                                 QRegularExpression::escape(text)));
}

QAction* toolsEntry() {
    QList<QAction*> found;
    if (const auto* menu = host::mainWindow()->findChild<QMenu*>(QStringLiteral("toolsMenu"))) {
        for (QAction* action : menu->actions()) {
            if (action->text() == localeText(QStringLiteral("NowPlayingMenu")))
                found << action;
        }
    }
    return found.size() == 1 ? found.front() : nullptr;
}

int toolsEntries() {
    const auto* menu = host::mainWindow()->findChild<QMenu*>(QStringLiteral("toolsMenu"));
    return menu ? int(menu->actions().size()) : 0;
}

QMessageBox* shownProblem() {
    auto* box = host::mainWindow()->findChild<QMessageBox*>(QStringLiteral("nowPlayingProblem"));
    return box && box->isVisible() ? box : nullptr;
}

// What the user sees of the dialog.
struct Dialog {
    QDialog* window = nullptr;
    QComboBox* textSource = nullptr;
    QLineEdit* textFile = nullptr;
    QLineEdit* textTemplate = nullptr;
    QLineEdit* idleText = nullptr;
    QLabel* problem = nullptr;

    // Opened from the Tools menu; no window when there is no single entry or no dialog.
    static Dialog open() {
        Dialog dialog;
        QAction* entry = toolsEntry();
        if (!entry)
            return dialog;
        entry->trigger();
        // A dialog closed before waits for the event loop to delete it.
        for (QDialog* window :
             host::mainWindow()->findChildren<QDialog*>(QStringLiteral("nowPlayingDialog"))) {
            if (window->isVisible())
                dialog.window = window;
        }
        if (!dialog.window)
            return {};
        dialog.textSource = dialog.window->findChild<QComboBox*>(QStringLiteral("textSource"));
        dialog.textFile = dialog.window->findChild<QLineEdit*>(QStringLiteral("textFile"));
        dialog.textTemplate = dialog.window->findChild<QLineEdit*>(QStringLiteral("textTemplate"));
        dialog.idleText = dialog.window->findChild<QLineEdit*>(QStringLiteral("idleText"));
        dialog.problem = dialog.window->findChild<QLabel*>(QStringLiteral("problem"));
        return dialog;
    }
    explicit operator bool() const {
        return window && textSource && textFile && textTemplate && idleText && problem;
    }
    QStringList sourceEntries() const {
        QStringList entries;
        for (int i = 0; i < textSource->count(); ++i)
            entries << textSource->itemText(i);
        return entries;
    }
    void ok() const {
        window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
};

class Dock : public support::DockSession {
public:
    explicit Dock(const support::ConfigFolder& config)
        : DockSession(config.options)
        , settingsFile(config.moduleFolder + QStringLiteral("/now-playing.json")) {}

    // Sends the text to the text source "Now playing" and to a text file of its own folder, with
    // this template; the idle text is `idle`. Before the module loads.
    bool setUpOutputs(const QString& textTemplate) {
        textFile = scratchPath(QStringLiteral("out/now-playing.txt"));
        const QJsonObject choices{{"textSource", textSourceName},
                                  {"textFile", textFile},
                                  {"template", textTemplate},
                                  {"idleText", idle}};
        return QDir().mkpath(QFileInfo(textFile).path()) &&
               writeFile(settingsFile, QJsonDocument(choices).toJson());
    }

    // The text source, the three tracks a to c in "Music", bound in the shown window.
    bool open(const QStringList& names = {"a.mp4", "b.mp4", "c.mp4"}) {
        text = createTextSource(textSourceName);
        for (const QString& name : names)
            paths << mediaFile(name, trackMs);
        source = support::createVlcSource("Music", paths);
        return activate() && showWindow({1100, 700}) && refreshAndChoose(source);
    }

    // open(), then the row started and its text written.
    bool openPlaying(int row, const QString& expected) {
        if (!setUpOutputs(placedTemplate) || !open())
            return false;
        doubleClickRow(row);
        return waitStarted(source, paths[row]) &&
               QTest::qWaitFor([&] { return textOf(text) == expected; });
    }

    // Another VLC source, with a track of its own that does not play, chosen in the selector.
    bool chooseOther() {
        other = support::createVlcSource("Other", {mediaFile("d.mp4", trackMs)});
        return refreshAndChoose(other);
    }

    QToolButton* button(const QString& name) const { return find<QToolButton>(name); }
    void setEndMode(int mode) const {
        find<QComboBox>(QStringLiteral("endMode"))->setCurrentIndex(mode);
    }
    // Selects the row alone, as a click would.
    void select(int row) const { list()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect); }

    QString settingsFile;
    QString textFile;
    QStringList paths;
    OBSSourceAutoRelease source;
    OBSSourceAutoRelease text;
    OBSSourceAutoRelease other;
};

// For a dock whose source plays nothing, where no clock shows the ticks (waitArmingTick): what
// the host's thread held has been raised and its completions run, and a tick has had the time to
// tell of a track. Such a tick comes no sooner than the arming delay after the switch, and within
// a tick's period after that; one more period is for a busy machine. Only time can show that a
// text does not come.
void waitPastTellingTick() {
    support::deliverSignals();
    QTest::qWait(int(timing::armingDelayMs) + 2 * timing::tickMs);
}

} // namespace

class TestNowPlayingOutput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void textFollowsPlayback_data();
    void textFollowsPlayback();
    void unchangedTextNotWrittenAgain_data();
    void unchangedTextNotWrittenAgain();
    void cancelledSwitchNeverShown_data();
    void cancelledSwitchNeverShown();
    void idleToldOnceAtACollectionSwitch();
    void missingTextSourceSkipped_data();
    void missingTextSourceSkipped();
    void fileReplacedWholeInUtf8();
    void fileThatCannotBeWritten_data();
    void fileThatCannotBeWritten();
    void tagsShownOnceRead();
    void choicesSurviveARestart_data();
    void choicesSurviveARestart();
    void failedSaveOfChoicesTriedAgain();
    void dialogAppliesAtOnce();
    void dialogRefusesUnusableFile_data();
    void dialogRefusesUnusableFile();
    void dialogByKeyboard();

private:
    QString noPrivateMounts;
};

void TestNowPlayingOutput::initTestCase() {
    noPrivateMounts = support::enterPrivateMounts();
}

void TestNowPlayingOutput::textFollowsPlayback_data() {
    QTest::addColumn<int>("started");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("shown"); // afterwards

    QTest::newRow("next") << 0 << "next"
                          << "2/3 b";
    QTest::newRow("previous from the first") << 0 << "previous"
                                             << "3/3 c";
    QTest::newRow("end mode next") << 0 << "end next"
                                   << "2/3 b";
    QTest::newRow("end mode next after the last") << 2 << "end next" << idle;
    QTest::newRow("end mode stop") << 0 << "end stop" << idle;
    QTest::newRow("stop") << 0 << "stop" << idle;
    QTest::newRow("the current track removed") << 1 << "remove 1" << idle;
    QTest::newRow("a later track removed") << 0 << "remove 2"
                                           << "1/2 a";
    QTest::newRow("the current track moved down") << 0 << "move down"
                                                  << "2/3 a";
    QTest::newRow("the source given back its playlist") << 0 << "restore" << idle;
    QTest::newRow("another source chosen") << 0 << "other source" << idle;
    QTest::newRow("a scene collection switch") << 0 << "collection" << idle;
}

void TestNowPlayingOutput::textFollowsPlayback() {
    QFETCH(int, started);
    QFETCH(QString, step);
    QFETCH(QString, shown);
    const support::ConfigFolder config;
    Dock dock(config);
    const QStringList names{"a", "b", "c"};
    const QString playing = QStringLiteral("%1/3 %2").arg(started + 1).arg(names[started]);
    QVERIFY(dock.openPlaying(started, playing));
    QCOMPARE(readFile(dock.textFile), playing.toUtf8());
    const QJsonObject own = settingsBesideText(dock.text);

    if (step == "next" || step == "previous" || step == "stop") {
        dock.button(step)->click();
    } else if (step.startsWith("end ")) {
        dock.setEndMode(step == "end next" ? 1 : 0);
        // The text is written once a tick has seen the track play, which arms its end.
        host::advanceMedia(trackMs);
    } else if (step.startsWith("remove ")) {
        dock.select(step.back().digitValue());
        dock.action("remove")->trigger();
    } else if (step == "move down") {
        dock.action("moveDown")->trigger();
    } else if (step == "restore") {
        dock.action("restorePlaylist")->trigger();
    } else if (step == "other source") {
        QVERIFY(dock.chooseOther());
    } else {
        host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
    }

    QTRY_COMPARE(textOf(dock.text), shown);
    QCOMPARE(readFile(dock.textFile), shown.toUtf8());
    // The text alone: whatever else the user set in the source stays.
    QCOMPARE(settingsBesideText(dock.text), own);
}

void TestNowPlayingOutput::unchangedTextNotWrittenAgain_data() {
    QTest::addColumn<QString>("step");

    QTest::newRow("repeat: the same track again") << "repeat";
    QTest::newRow("stopped, then another source chosen") << "stop, other source";
}

void TestNowPlayingOutput::unchangedTextNotWrittenAgain() {
    QFETCH(QString, step);
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.openPlaying(0, "1/3 a"));
    QSignalSpy announced(dock.dock(), SIGNAL(trackPlaying(QString, int, int)));

    if (step == "repeat") {
        QVERIFY(writeFile(dock.textFile, untouched));
        dock.setEndMode(2);
        host::advanceMedia(trackMs);
        // Played again from its start, through a full switch.
        QTRY_VERIFY(obs_source_media_get_state(dock.source) == OBS_MEDIA_STATE_PLAYING &&
                    obs_source_media_get_time(dock.source) == 0);
        QVERIFY(dock.waitStarted(dock.source, dock.paths[0]));
        QVERIFY(dock.waitArmingTick());
    } else {
        dock.button("stop")->click();
        QCOMPARE(readFile(dock.textFile), idle.toUtf8());
        QVERIFY(writeFile(dock.textFile, untouched));
        QVERIFY(dock.chooseOther());
        waitPastTellingTick();
    }
    QCOMPARE(readFile(dock.textFile), QByteArray(untouched));

    QCOMPARE(textOf(dock.text), step == "repeat" ? QStringLiteral("1/3 a") : idle);
    QCOMPARE(announced.count(), 0);
}

void TestNowPlayingOutput::idleToldOnceAtACollectionSwitch() {
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.openPlaying(0, "1/3 a"));
    QSignalSpy told(dock.dock(), SIGNAL(playbackIdle()));
    host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
    QCOMPARE(textOf(dock.text), idle);
    QCOMPARE(readFile(dock.textFile), idle.toUtf8());

    // The host removes the collection's sources before its clean-up event: nothing is looked for
    // there any more, so nothing is missed either.
    host::clearLog();
    obs_source_remove(dock.text);
    host::sendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);
    // A suspended dock's ticks do nothing: only what the events posted is still to come.
    support::deliverSignals();
    QCOMPARE(told.count(), 1);
    QCOMPARE(warningsNaming(textSourceName).size(), 0);
}

void TestNowPlayingOutput::cancelledSwitchNeverShown_data() {
    QTest::addColumn<QString>("cancel");

    QTest::newRow("stop") << "stop";
    QTest::newRow("another source chosen") << "other source";
    QTest::newRow("the source given back its playlist") << "restore";
}

void TestNowPlayingOutput::cancelledSwitchNeverShown() {
    QFETCH(QString, cancel);
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.openPlaying(0, "1/3 a"));
    QSignalSpy announced(dock.dock(), SIGNAL(trackPlaying(QString, int, int)));
    {
        support::HeldStopSignals held;
        dock.button("next")->click();
        if (cancel == "stop") {
            dock.button("stop")->click();
        } else if (cancel == "restore") {
            dock.action("restorePlaylist")->trigger();
        } else {
            QVERIFY(dock.chooseOther());
        }
        QVERIFY(held.release() >= 1);
    }
    waitPastTellingTick();

    QCOMPARE(announced.count(), 0);
    QCOMPARE(textOf(dock.text), idle);
    QCOMPARE(readFile(dock.textFile), idle.toUtf8());
}

void TestNowPlayingOutput::missingTextSourceSkipped_data() {
    QTest::addColumn<bool>("renamed"); // else removed

    QTest::newRow("removed") << false;
    QTest::newRow("renamed") << true;
}

void TestNowPlayingOutput::missingTextSourceSkipped() {
    QFETCH(bool, renamed);
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.openPlaying(0, "1/3 a"));
    const auto lose = [&](obs_source_t* source) {
        if (renamed)
            obs_source_set_name(source, "Renamed");
        else
            obs_source_remove(source);
    };
    const auto next = [&](const QString& shown) {
        dock.button("next")->click();
        return QTest::qWaitFor([&] { return readFile(dock.textFile) == shown.toUtf8(); });
    };
    host::clearLog();

    lose(dock.text);
    QVERIFY(next("2/3 b"));
    QVERIFY(next("3/3 c"));
    // The file goes on; the source that went keeps what it had.
    QCOMPARE(textOf(dock.text), QStringLiteral("1/3 a"));
    QCOMPARE(warningsNaming(textSourceName).size(), 1);
    QVERIFY(!shownProblem());

    // A source of that name again is written, and a loss after that is told again.
    OBSSourceAutoRelease again = createTextSource(textSourceName);
    QVERIFY(next("1/3 a"));
    QCOMPARE(textOf(again), QStringLiteral("1/3 a"));
    lose(again);
    QVERIFY(next("2/3 b"));
    QCOMPARE(warningsNaming(textSourceName).size(), 2);
}

void TestNowPlayingOutput::fileReplacedWholeInUtf8() {
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.setUpOutputs(QStringLiteral("\u266A {file}")));
    const QByteArray before = "a longer text from before, which must not show through";
    QVERIFY(writeFile(dock.textFile, before));
    QFile oldFile(dock.textFile);
    QVERIFY(oldFile.open(QIODevice::ReadOnly));
    QVERIFY(dock.open({QStringLiteral("Café Señor.mp4"), QStringLiteral("Zürich.mp4")}));

    dock.doubleClickRow(0);
    const QByteArray first = QStringLiteral("\u266A Café Señor").toUtf8();
    QTRY_COMPARE(readFile(dock.textFile), first);
    QVERIFY(first.startsWith("\xE2\x99\xAA Caf\xC3\xA9")); // UTF-8, no byte-order mark
    QCOMPARE(readAgain(oldFile), before);
    QFile firstFile(dock.textFile);
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    dock.button("next")->click();
    QTRY_COMPARE(readFile(dock.textFile), QStringLiteral("\u266A Zürich").toUtf8());
    QCOMPARE(readAgain(firstFile), first);
    // Nothing left beside it.
    QCOMPARE(QDir(QFileInfo(dock.textFile).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(dock.textFile).fileName()});
}

void TestNowPlayingOutput::fileThatCannotBeWritten_data() {
    QTest::addColumn<QString>("kind");

    QTest::newRow("its folder read-only") << "read-only";
    QTest::newRow("a link to a device") << "device link";
    // Another program reads the pipe: a file in its place would cut it off.
    QTest::newRow("a named pipe") << "pipe";
    QTest::newRow("its folder gone") << "folder gone";
}

void TestNowPlayingOutput::fileThatCannotBeWritten() {
    QFETCH(QString, kind);
    if (kind == "read-only" && ::geteuid() == 0 && !noPrivateMounts.isEmpty())
        QSKIP(qPrintable(noPrivateMounts));
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.setUpOutputs(placedTemplate));
    const QString folder = QFileInfo(dock.textFile).path();
    std::optional<support::SmallDiskFolder> readOnly;
    if (kind == "read-only") {
        readOnly.emplace(folder);
        if (!readOnly->error().isEmpty())
            QSKIP(qPrintable(readOnly->error()));
        QVERIFY(writeFile(dock.textFile, "old"));
    }
    QVERIFY(dock.open());
    dock.doubleClickRow(0);
    QTRY_COMPARE(textOf(dock.text), QStringLiteral("1/3 a"));
    QTRY_COMPARE(readFile(dock.textFile), QByteArray("1/3 a"));

    if (kind == "read-only")
        QVERIFY(readOnly->setReadOnly(true));
    else if (kind == "device link")
        QVERIFY(QFile::remove(dock.textFile) && QFile::link("/dev/null", dock.textFile));
    else if (kind == "pipe")
        QVERIFY(QFile::remove(dock.textFile) &&
                ::mkfifo(QFile::encodeName(dock.textFile).constData(), 0600) == 0);
    else
        QVERIFY(QDir(folder).removeRecursively());
    host::clearLog();

    // Two tracks on: the source follows, the file keeps what it had, the message comes once.
    dock.button("next")->click();
    QTRY_COMPARE(textOf(dock.text), QStringLiteral("2/3 b"));
    QTRY_VERIFY(shownProblem());
    shownProblem()->close();
    dock.button("next")->click();
    QTRY_COMPARE(textOf(dock.text), QStringLiteral("3/3 c"));
    QCOMPARE(warningsNaming(QDir::toNativeSeparators(dock.textFile)).size(), 2);
    QVERIFY(!shownProblem());
    if (kind == "read-only") {
        QCOMPARE(readFile(dock.textFile), QByteArray("1/3 a"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"now-playing.txt"});
    } else if (kind == "device link") {
        QCOMPARE(QFileInfo(dock.textFile).symLinkTarget(), QStringLiteral("/dev/null"));
    } else if (kind == "pipe") {
        struct stat status {};
        QVERIFY(::lstat(QFile::encodeName(dock.textFile).constData(), &status) == 0 &&
                S_ISFIFO(status.st_mode));
    } else {
        // The user's folder is not made anew where it went.
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Once a write works again, the next failure is told again.
    if (kind != "read-only")
        return;
    QVERIFY(readOnly->setReadOnly(false));
    dock.button("previous")->click();
    QTRY_COMPARE(readFile(dock.textFile), QByteArray("2/3 b"));
    QVERIFY(readOnly->setReadOnly(true));
    dock.button("next")->click();
    QTRY_VERIFY(shownProblem());
    QCOMPARE(readFile(dock.textFile), QByteArray("2/3 b"));
}

void TestNowPlayingOutput::tagsShownOnceRead() {
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.setUpOutputs(defaultNowPlayingTemplate));
    QVERIFY(dock.open({"tagged.mp3", "artist only.mp3", "no media.mp3"}));
    QVERIFY(writeTaggedFile(dock.paths[0], MediaFormat::Mp3Id3v24,
                            {QStringLiteral("Ána"), QStringLiteral("Song {title}"), {}}));
    QVERIFY(writeTaggedFile(dock.paths[1], MediaFormat::Mp3Id3v23,
                            {QStringLiteral("Someone"), {}, QStringLiteral("Album")}));

    // Each read off the dock's thread, and shown once read: the tags, else the file's name.
    const QStringList shown{QStringLiteral("Ána \u2013 Song {title}"), "artist only", "no media"};
    dock.doubleClickRow(0);
    for (int row = 0; row < shown.size(); ++row) {
        if (row > 0)
            dock.button("next")->click();
        QTRY_COMPARE(textOf(dock.text), shown[row]);
        QCOMPARE(readFile(dock.textFile), shown[row].toUtf8());
    }
}

void TestNowPlayingOutput::choicesSurviveARestart_data() {
    QTest::addColumn<bool>("hostExits"); // else the module alone is unloaded and loaded again

    QTest::newRow("the host exits") << true;
    QTest::newRow("the module is loaded again") << false;
}

void TestNowPlayingOutput::choicesSurviveARestart() {
    QFETCH(bool, hostExits);
    const support::ConfigFolder config;
    const QString typedTemplate = QStringLiteral("{artist} \u2013 {title} {bpm} {Title");
    const QString file = config.root.filePath(QStringLiteral("np.txt"));
    std::optional<Dock> dock(std::in_place, config);
    {
        OBSSourceAutoRelease zed = createTextSource(QStringLiteral("Zed"));
        OBSSourceAutoRelease alpha = createTextSource(QStringLiteral("alpha"));
        OBSSourceAutoRelease music = support::createVlcSource("Music");
        QVERIFY(dock->activate());
        QVERIFY(dock->choose(music)); // the dock's own settings file is written

        const Dialog dialog = Dialog::open();
        QVERIFY(dialog);
        // Text sources only, by name.
        QCOMPARE(dialog.sourceEntries(),
                 (QStringList{localeText("NowPlayingNoSource"), "alpha", "Zed"}));
        QCOMPARE(dialog.textSource->currentIndex(), 0);
        QCOMPARE(dialog.textTemplate->text(), QStringLiteral("{artist} \u2013 {title}"));
        dialog.textSource->setCurrentIndex(2);
        dialog.textFile->setText(QDir::toNativeSeparators(file));
        dialog.textTemplate->setText(typedTemplate);
        dialog.idleText->setText(QStringLiteral("Be right back"));
        dialog.ok();
        QVERIFY(!dialog.window->isVisible());
    }
    QCOMPARE(QJsonDocument::fromJson(readFile(dock->settingsFile)).object(),
             (QJsonObject{{"textSource", "Zed"},
                          {"textFile", file},
                          {"template", typedTemplate},
                          {"idleText", "Be right back"}}));
    const QJsonObject settings = QJsonDocument::fromJson(readFile(config.settingsFile)).object();
    QCOMPARE(settings.keys(), (QStringList{"remainingTime", "sourceUuid"}));

    if (hostExits) {
        dock.reset();
        dock.emplace(config);
        QVERIFY(dock->load());
    } else {
        host::unloadModules();
        QVERIFY(!toolsEntry());
        QVERIFY(dock->load());
    }
    // One entry, not one per load.
    QCOMPARE(toolsEntries(), 1);
    const Dialog dialog = Dialog::open();
    QVERIFY(dialog);
    // "Zed" is gone for now, and stays the choice.
    QCOMPARE(dialog.textSource->currentText(), localeText("NowPlayingSourceMissing").arg("Zed"));
    QCOMPARE(dialog.textFile->text(), QDir::toNativeSeparators(file));
    QCOMPARE(dialog.textTemplate->text(), typedTemplate);
    QCOMPARE(dialog.idleText->text(), QStringLiteral("Be right back"));
    dialog.ok();
    QCOMPARE(QJsonDocument::fromJson(readFile(dock->settingsFile)).object().value("textSource"),
             QJsonValue("Zed"));
}

// The user is told the choices were not saved, mends the cause, and confirms the same choices.
void TestNowPlayingOutput::failedSaveOfChoicesTriedAgain() {
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(QDir().mkpath(dock.settingsFile)); // a folder where the file goes
    QVERIFY(dock.load());
    const auto confirm = [] {
        const Dialog dialog = Dialog::open();
        if (!dialog)
            return false;
        dialog.idleText->setText(QStringLiteral("Be right back"));
        dialog.ok();
        return true;
    };
    QVERIFY(confirm());
    QTRY_VERIFY(shownProblem());
    shownProblem()->close();

    QVERIFY(QDir(dock.settingsFile).removeRecursively());
    QVERIFY(confirm());
    QCOMPARE(QJsonDocument::fromJson(readFile(dock.settingsFile)).object().value("idleText"),
             QJsonValue("Be right back"));
    QVERIFY(!shownProblem());
}

void TestNowPlayingOutput::dialogAppliesAtOnce() {
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.open());
    dock.doubleClickRow(1);
    QVERIFY(dock.waitStarted(dock.source, dock.paths[1]));
    QVERIFY(dock.waitArmingTick());
    QCOMPARE(textOf(dock.text), QStringLiteral("before")); // no source chosen yet

    const QString file = dock.scratchPath(QStringLiteral("np.txt"));
    const Dialog dialog = Dialog::open();
    QVERIFY(dialog);
    dialog.textSource->setCurrentText(textSourceName);
    dialog.textFile->setText(file);
    dialog.textTemplate->setText(QStringLiteral("Now: {file} ({position} of {count})"));
    dialog.ok();
    // The file name stands in for the tags the file lacks.
    const QString shown = QStringLiteral("Now: b (2 of 3)");
    QTRY_COMPARE(textOf(dock.text), shown);
    QCOMPARE(readFile(file), shown.toUtf8());

    // And back to none: the source keeps its last text, the file is no longer written.
    const Dialog again = Dialog::open();
    QVERIFY(again);
    again.textSource->setCurrentIndex(0);
    again.textFile->clear();
    again.ok();
    dock.button("stop")->click();
    QCOMPARE(textOf(dock.text), shown);
    QCOMPARE(readFile(file), shown.toUtf8());
}

void TestNowPlayingOutput::dialogRefusesUnusableFile_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem"); // its text; %1: what was typed

    QTest::newRow("a relative path") << "now-playing.txt" << localeText("NowPlayingRelativeFile");
    QTest::newRow("a folder") << "$DIR" << localeText("NowPlayingFileIsFolder");
}

void TestNowPlayingOutput::dialogRefusesUnusableFile() {
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.load());
    typed.replace("$DIR", QDir::toNativeSeparators(config.root.path()));

    const Dialog dialog = Dialog::open();
    QVERIFY(dialog);
    dialog.textFile->setText(typed);
    dialog.ok();
    QVERIFY(dialog.window->isVisible());
    QVERIFY(dialog.problem->isVisible());
    problem.replace("%1", typed);
    QVERIFY2(dialog.problem->text().contains(problem), qPrintable(dialog.problem->text()));
    QCOMPARE(dialog.window->focusWidget(), dialog.textFile);
    QVERIFY(!QFileInfo::exists(dock.settingsFile));
}

void TestNowPlayingOutput::dialogByKeyboard() {
    const support::ConfigFolder config;
    Dock dock(config);
    QVERIFY(dock.load());
    QVERIFY(dock.showWindow({900, 600}));
    const Dialog dialog = Dialog::open();
    QVERIFY(dialog);
    QTRY_COMPARE(QApplication::activeWindow(), dialog.window);

    // Each field is reached by its label's key and named by its label.
    const struct {
        Qt::Key key;
        QWidget* field;
        const char* labelKey;
    } rows[] = {{Qt::Key_T, dialog.textSource, "NowPlayingSource"},
                {Qt::Key_F, dialog.textFile, "NowPlayingFile"},
                {Qt::Key_R, dialog.textTemplate, "NowPlayingTemplate"},
                {Qt::Key_W, dialog.idleText, "NowPlayingIdle"}};
    for (const auto& row : rows) {
        QTest::keyClick(dialog.window, row.key, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), row.field);
        QCOMPARE(row.field->accessibleName(), localeText(row.labelKey).remove(QLatin1Char('&')));
    }
    QVERIFY(!dialog.textTemplate->accessibleDescription().isEmpty());

    // Escape leaves without a change.
    dialog.idleText->setText(QStringLiteral("typed, then thought better of"));
    QTest::keyClick(dialog.idleText, Qt::Key_Escape);
    QVERIFY(!dialog.window->isVisible());
    QVERIFY(!QFileInfo::exists(dock.settingsFile));
}

QTEST_MAIN(TestNowPlayingOutput)
#include "test_now_playing_output.moc"
