// The dock's settings file, read and written without any dock.
#include "rules/settings_file.hpp"

#include <QtTest>

#include <sys/stat.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
    void writing();
    void failedWritesKeepTheOldFile_data();
    void failedWritesKeepTheOldFile();
};

void TestSettingsFile::reading_data() {
    QTest::addColumn<QString>("kind"); // what stands at the path
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("sourceUuid");
    QTest::addColumn<bool>("remainingTime");

    QTest::newRow("what the dock writes")
        << "file" << QByteArray(R"({"remainingTime":true,"sourceUuid":"u-1"})") << "u-1" << true;
    QTest::newRow("extra keys") << "file" << QByteArray(R"({"a":[1],"sourceUuid":"u-1","z":{}})")
                                << "u-1" << false;
    QTest::newRow("wrong types") << "file"
                                 << QByteArray(R"({"sourceUuid":5,"remainingTime":"true"})") << ""
                                 << false;
    QTest::newRow("not an object") << "file" << QByteArray(R"(["u-1", true])") << "" << false;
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
                                      QByteArray(settingsFileLimit, ' ')
                               << "" << false;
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
    if (kind == "file")
        QVERIFY(writeFile(path, contents));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "link")
        QVERIFY(writeFile(dir.filePath("real.json"), contents) &&
                QFile::link(dir.filePath("real.json"), path));
    else if (kind == "fifo")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", path));

    const DockSettings settings = readSettingsFile(path);
    QCOMPARE(settings.sourceUuid, sourceUuid);
    QCOMPARE(settings.remainingTime, remainingTime);
}

void TestSettingsFile::writing() {
    QTemporaryDir dir;
    // The folders are made on the way; the file is one compact line, keys in order.
    const QString path = dir.filePath("config/obs-velvane/settings.json");
    QVERIFY(!writeSettingsFile(path, DockSettings{"u-1", true}));
    QCOMPARE(readFile(path), QByteArray(R"({"remainingTime":true,"sourceUuid":"u-1"})"));

    // Every write replaces the whole file, whatever else it held.
    QVERIFY(writeFile(path, R"({"a":1,"remainingTime":true,"sourceUuid":"u-1","z":2})"));
    QVERIFY(!writeSettingsFile(path, DockSettings{QString(), false}));
    QCOMPARE(readFile(path), QByteArray(R"({"remainingTime":false,"sourceUuid":""})"));
    const DockSettings back = readSettingsFile(path);
    QVERIFY(back.sourceUuid.isEmpty() && !back.remainingTime);
}

void TestSettingsFile::failedWritesKeepTheOldFile_data() {
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<int>("step");

    QTest::newRow("a folder at the file's place") << "folder" << int(SettingsWriteError::Save);
    QTest::newRow("a file at the folder's place")
        << "file" << int(SettingsWriteError::CreateFolder);
}

void TestSettingsFile::failedWritesKeepTheOldFile() {
    QFETCH(QString, blocker);
    QFETCH(int, step);

    QTemporaryDir dir;
    const QString folder = dir.filePath("obs-velvane");
    const QString path = folder + "/settings.json";
    if (blocker == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(writeFile(folder, "old"));

    const auto error = writeSettingsFile(path, DockSettings{"u-1", true});
    QVERIFY(error);
    QCOMPARE(int(error->step), step);
    // A failed save says why; a folder that cannot be made has nothing more to say.
    QCOMPARE(error->detail.isEmpty(), step == SettingsWriteError::CreateFolder);
    QCOMPARE(QFileInfo(path).isDir(), blocker == "folder");
    if (blocker == "file")
        QCOMPARE(readFile(folder), QByteArray("old"));
}

QTEST_APPLESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
