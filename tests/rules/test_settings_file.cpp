// The dock's settings file and its hotkeys' bindings file, read and written without any dock.
#include "rules/hotkey_bindings_file.hpp"
#include "rules/settings_file.hpp"

#include "config_file_fixture.hpp"

#include <QtTest>

// Each reading test takes a row's kind and contents, has putAt() set them up in a temporary
// folder, and reads the path. The two readers differ on bad input: the settings reader gives
// defaults and says nothing, while the bindings reader reports a problem and gives no bindings.
// The writing tests check the bytes or the round trip, and what is left on disk after a failure.
class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
    void writing();
    void failedWritesKeepTheOldFile_data();
    void failedWritesKeepTheOldFile();
    void hotkeyBindingsReading_data();
    void hotkeyBindingsReading();
    void hotkeyBindingsWriting();
};

// Whatever cannot be read as settings must give the defaults, an empty uuid and false, which is
// why so many rows expect the same pair.
void TestSettingsFile::reading_data() {
    QTest::addColumn<QString>("kind"); // what stands at the path
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("sourceUuid");
    QTest::addColumn<bool>("remainingTime");

    QTest::newRow("what the dock writes")
        << "file" << QByteArray(R"({"remainingTime":true,"sourceUuid":"u-1"})") << "u-1" << true;
    QTest::newRow("extra keys") << "file" << QByteArray(R"({"a":[1],"sourceUuid":"u-1","z":{}})")
                                << "u-1" << false;
    // Each value of the wrong type falls back to its own default: the text "true" is not taken for
    // the boolean.
    QTest::newRow("wrong types") << "file"
                                 << QByteArray(R"({"sourceUuid":5,"remainingTime":"true"})") << ""
                                 << false;
    QTest::newRow("not an object") << "file" << QByteArray(R"(["u-1", true])") << "" << false;
    // Only the closing brace is gone, and the uuid could still be made out, but nothing is taken
    // from a file that does not parse.
    QTest::newRow("corrupt") << "file" << QByteArray(R"({"sourceUuid":"u-1")") << "" << false;
    QTest::newRow("empty") << "file" << QByteArray() << "" << false;
    // What the dock writes, wrapped in bytes that are neither JSON nor UTF-8.
    QTest::newRow("binary garbage")
        << "file" << QByteArray("\xff\xfe\0{\"sourceUuid\":\"u-1\"}\0\x80\xc3", 26) << "" << false;
    QTest::newRow("missing") << "none" << QByteArray() << "" << false;
    QTest::newRow("a folder") << "folder" << QByteArray() << "" << false;
    // Valid JSON, but no file the dock wrote is this large.
    QTest::newRow("too large") << "file"
                               << QByteArray(R"({"sourceUuid":"u-1"})") +
                                      QByteArray(configFileLimit, ' ')
                               << "" << false;
    // A link is followed, so a settings file kept elsewhere still works; what it leads to decides,
    // as the row with /dev/zero shows.
    QTest::newRow("a link to a good file")
        << "link" << QByteArray(R"({"sourceUuid":"u-1"})") << "u-1" << false;
    // Opening a pipe would wait for a writer forever; /dev/zero never ends.
    QTest::newRow("a named pipe") << "fifo" << QByteArray() << "" << false;
    QTest::newRow("a link to /dev/zero") << "zero" << QByteArray() << "" << false;
}

void TestSettingsFile::reading() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(QString, sourceUuid);
    QFETCH(bool, remainingTime);

    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    QVERIFY(putAt(path, kind, contents));

    // The bound has to exist before the read starts: a read stuck at a pipe would never get to a
    // later line.
    const support::PipeWaitBound bound(path);
    const DockSettings settings = readSettingsFile(path);
    QVERIFY2(!bound.released(), "the read waited at the pipe for a writer");
    QCOMPARE(settings.sourceUuid, sourceUuid);
    QCOMPARE(settings.remainingTime, remainingTime);
}

void TestSettingsFile::writing() {
    QTemporaryDir dir;
    // The folders are made on the way; the file is one compact line, keys in order.
    const QString path = dir.filePath("config/obs-velvane/settings.json");
    // The writer returns an error or nothing, so an empty result is success and the check is
    // negated.
    QVERIFY(!writeSettingsFile(path, DockSettings{"u-1", true}));
    QCOMPARE(readFile(path), QByteArray(R"({"remainingTime":true,"sourceUuid":"u-1"})"));

    // Every write replaces the whole file, whatever else it held.
    QVERIFY(writeFile(path, R"({"a":1,"remainingTime":true,"sourceUuid":"u-1","z":2})"));
    // A null string and a false flag are written out as "" and false, not left out, so the file
    // has both keys whatever the settings.
    QVERIFY(!writeSettingsFile(path, DockSettings{QString(), false}));
    QCOMPARE(readFile(path), QByteArray(R"({"remainingTime":false,"sourceUuid":""})"));
    const DockSettings back = readSettingsFile(path);
    QVERIFY(back.sourceUuid.isEmpty() && !back.remainingTime);
}

void TestSettingsFile::failedWritesKeepTheOldFile_data() {
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<int>("step");

    // The steps travel as int, a type the data table knows without a declaration, and are compared
    // as int in the test.
    QTest::newRow("a folder at the file's place") << "folder" << int(ConfigWriteError::Save);
    QTest::newRow("a file at the folder's place") << "file" << int(ConfigWriteError::CreateFolder);
}

void TestSettingsFile::failedWritesKeepTheOldFile() {
    QFETCH(QString, blocker);
    QFETCH(int, step);

    QTemporaryDir dir;
    const QString folder = dir.filePath("obs-velvane");
    const QString path = folder + "/settings.json";
    // A folder at the path itself leaves the parent in order, so only the save can fail. A plain
    // file named like the parent stops the writer earlier, when it makes the folder.
    if (blocker == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(writeFile(folder, "old"));

    const auto error = writeSettingsFile(path, DockSettings{"u-1", true});
    // QVERIFY leaves the test when there is no error, so the lines below can dereference it.
    QVERIFY(error);
    QCOMPARE(int(error->step), step);
    // A failed save says why; a folder that cannot be made has nothing more to say.
    QCOMPARE(error->detail.isEmpty(), step == ConfigWriteError::CreateFolder);
    // The blocking folder must survive the failed save. In the other row the path lies beneath a
    // plain file, so there is no folder to find.
    QCOMPARE(QFileInfo(path).isDir(), blocker == "folder");
    if (blocker == "file")
        QCOMPARE(readFile(folder), QByteArray("old"));
}

// A file that is not there is no problem, just no bindings. One that is there but cannot be taken
// whole is a problem and gives no names at all, even where some of its entries are good.
void TestSettingsFile::hotkeyBindingsReading_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("names"); // the names the bindings read give
    QTest::addColumn<bool>("problem");

    QTest::newRow("what the dock writes")
        << "file" << QByteArray(R"({"a.next":[{"control":true,"key":"OBS_KEY_F5"}],"a.stop":[]})")
        << QStringList{"a.next", "a.stop"} << false;
    // The value 7 would be wrong for a hotkey the reader was asked about, but "later.hotkey" is
    // not among those names, so it is kept as it stands.
    QTest::newRow("every modifier, and another hotkey's odd entry")
        << "file"
        << QByteArray(R"({"a.next":[{"alt":false,"command":true,"key":"OBS_KEY_A","shift":true)"
                      R"(}],"later.hotkey":7})")
        << QStringList{"a.next", "later.hotkey"} << false;
    QTest::newRow("missing") << "none" << QByteArray() << QStringList() << false;
    // Treated like a file that is not there: no bindings and no problem.
    QTest::newRow("a link that leads nowhere")
        << "dangling" << QByteArray() << QStringList() << false;
    // Some 7 KiB, which a user who binds many keys may well have: read whole, like any file of
    // the module's own.
    QByteArray manyBindings = R"({"a.next":[{"key":"OBS_KEY_F1"})";
    // Each round adds 36 bytes, so 200 of them make 7200, all within a single hotkey's list.
    for (int binding = 0; binding < 200; ++binding)
        manyBindings += R"(,{"control":true,"key":"OBS_KEY_F2"})";
    manyBindings += R"(],"a.stop":[]})";
    QTest::newRow("many bindings")
        << "file" << manyBindings << QStringList{"a.next", "a.stop"} << false;
    // The entry for "a.stop" is good, yet it is dropped along with the bad one: bindings are read
    // all or none.
    QTest::newRow("a binding without its key")
        << "file" << QByteArray(R"({"a.next":[{"control":true}],"a.stop":[]})") << QStringList()
        << true;
    QTest::newRow("a modifier as text")
        << "file" << QByteArray(R"({"a.stop":[{"key":"OBS_KEY_F6","shift":"yes"}]})")
        << QStringList() << true;
    QTest::newRow("one binding, not a list")
        << "file" << QByteArray(R"({"a.stop":{"key":"OBS_KEY_F6"}})") << QStringList() << true;
    QTest::newRow("not an object")
        << "file" << QByteArray(R"([{"key":"OBS_KEY_F6"}])") << QStringList() << true;
    QTest::newRow("corrupt") << "file" << QByteArray(R"({"a.stop":[)") << QStringList() << true;
    QTest::newRow("a folder") << "folder" << QByteArray() << QStringList() << true;
    QTest::newRow("a named pipe") << "fifo" << QByteArray() << QStringList() << true;
    // One byte past the limit.
    QTest::newRow("too large") << "file" << QByteArray(configFileLimit + 1, ' ') << QStringList()
                               << true;
}

void TestSettingsFile::hotkeyBindingsReading() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, names);
    QFETCH(bool, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath("hotkeys.json");
    QVERIFY(putAt(path, kind, contents));

    const support::PipeWaitBound bound(path);
    // The list names the hotkeys whose entries are checked; entries under other names pass through
    // unchecked.
    const HotkeyBindingsRead read = readHotkeyBindingsFile(path, {"a.next", "a.stop"});
    QVERIFY2(!bound.released(), "the read waited at the pipe for a writer");
    // A QJsonObject gives its keys sorted, so the names in the table must be in that order too.
    QCOMPARE(read.bindings.keys(), names);
    QCOMPARE(!read.problem.isEmpty(), problem);
}

void TestSettingsFile::hotkeyBindingsWriting() {
    QTemporaryDir dir;
    const QString path = dir.filePath("deeper/hotkeys.json");
    const QJsonObject bindings{
        {"a.next", QJsonArray{QJsonObject{{"key", "OBS_KEY_F5"}, {"control", true}}}},
        {"a.stop", QJsonArray()}};
    QVERIFY(!writeHotkeyBindingsFile(path, bindings));
    // Compared as JSON values, so spacing does not matter, but the empty list of "a.stop" must
    // come back as an empty list and not be dropped.
    QCOMPARE(readHotkeyBindingsFile(path, {"a.next", "a.stop"}).bindings, bindings);

    // The helper chooses the path and gets the write as a function. The lambda holds the bindings
    // by reference, so it must be called before this test returns.
    QVERIFY(refusesDeviceLink(dir.filePath("device.json"), [&](const QString& device) {
        return writeHotkeyBindingsFile(device, bindings);
    }));
}

// No application object is created, so what these tests call must work without one and without an
// event loop.
QTEST_APPLESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
