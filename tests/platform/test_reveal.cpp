// revealFile on a real session bus: a private dbus-daemon started here, a file manager of the
// test's own on it that records what it is asked to show, and reveal_probe calling revealFile in a
// process of its own, as the host would, pointed at that bus through its environment.
#include <QtDBus>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
const QString fileManagerName = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString connectionName = QStringLiteral("test-file-manager");

// Where the probe looks for its session bus.
enum class Bus {
    Private, // the test's own dbus-daemon
    Nowhere, // an address with no bus behind it
    Unset,   // no address at all
};
} // namespace
Q_DECLARE_METATYPE(Bus)

// Takes ShowItems calls as a file manager would, and remembers each. One that does not answer
// keeps the reply back for good, as a hung file manager would.
class FileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    struct Call {
        QStringList uris;
        QString startupId;
    };
    QList<Call> calls;
    bool answers = true;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        calls.append({uris, startupId});
        if (!answers)
            setDelayedReply(true);
    }
};

class TestReveal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pathArrivesIntact_data();
    void pathArrivesIntact();
    void nobodyAnswers_data();
    void nobodyAnswers();

private:
    bool offer(FileManager* fileManager);
    void withdraw();
    QProcessEnvironment probeEnvironment(Bus bus) const;
    void runProbe(QProcess& probe, const QString& path, Bus bus);

    QTemporaryDir dir;
    QString filesDir;
    QProcess daemon;
    QString address;
};

void TestReveal::initTestCase() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        QSKIP("dbus-daemon is not installed (Debian's package dbus-daemon)");
    QVERIFY(dir.isValid());
    filesDir = dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(filesDir));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("runtime"))));

    // A bus of its own with no service folders, so that nothing on this machine can be started
    // on demand: a name nobody owns is answered with an error at once.
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    const QString socket = dir.filePath(QStringLiteral("bus")).toHtmlEscaped();
    config.write(QStringLiteral("<busconfig><type>session</type>"
                                "<listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                                "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                "<allow receive_sender=\"*\"/><allow own=\"*\"/>"
                                "</policy></busconfig>")
                     .arg(socket)
                     .toUtf8());
    config.close();

    // Should this process die before its clean-up, the bus goes with it.
    daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon.start(program, {QStringLiteral("--config-file=") + config.fileName(),
                           QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY2(daemon.waitForStarted(), qPrintable(daemon.errorString()));
    while (!daemon.canReadLine())
        QVERIFY2(daemon.waitForReadyRead(10000), daemon.readAllStandardError().constData());
    address = QString::fromUtf8(daemon.readLine().trimmed());

    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
}

void TestReveal::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(connectionName);
    daemon.kill();
    daemon.waitForFinished();
}

// Puts the file manager on the private bus under its well-known name.
bool TestReveal::offer(FileManager* fileManager) {
    QDBusConnection bus(connectionName);
    return bus.registerObject(fileManagerPath, fileManager, QDBusConnection::ExportAllSlots) &&
           bus.registerService(fileManagerName);
}

void TestReveal::withdraw() {
    QDBusConnection bus(connectionName);
    bus.unregisterService(fileManagerName);
    bus.unregisterObject(fileManagerPath);
}

QProcessEnvironment TestReveal::probeEnvironment(Bus bus) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these the bus library would find a bus anyway: the desktop's own at
    // $XDG_RUNTIME_DIR/bus, one that started this process, or one it launches for X11.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    environment.remove(QStringLiteral("DBUS_STARTER_ADDRESS"));
    environment.remove(QStringLiteral("DBUS_STARTER_BUS_TYPE"));
    environment.remove(QStringLiteral("DISPLAY"));
    const QString variable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
    switch (bus) {
    case Bus::Private:
        environment.insert(variable, address);
        break;
    case Bus::Nowhere:
        environment.insert(variable, QStringLiteral("unix:path=") + dir.filePath("no-bus"));
        break;
    case Bus::Unset:
        environment.remove(variable);
        break;
    }
    return environment;
}

// Runs the probe in the files' folder, where a shell that ran part of a name would leave its
// traces, while this process's event loop keeps the file manager answering.
void TestReveal::runProbe(QProcess& probe, const QString& path, Bus bus) {
    probe.setProcessEnvironment(probeEnvironment(bus));
    probe.setWorkingDirectory(filesDir);
    probe.start(QStringLiteral(VELVANE_REVEAL_PROBE), {path});
    QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QProcess::NotRunning, 30000);
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
}

void TestReveal::pathArrivesIntact_data() {
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "track.mp3";
    QTest::newRow("spaces") << "my  song .mp3";
    QTest::newRow("quotes") << "it's \"live\".mp3";
    QTest::newRow("shell syntax") << "a; $(touch pwned) `touch pwned` && x | y > z.mp3";
    QTest::newRow("leading dash") << "-rf --help.mp3";
    QTest::newRow("non-ASCII") << "Ünïcødé 音楽 🎵.flac";
    QTest::newRow("URL syntax") << "100%20 #1?x=y&z.mp3";
    QTest::newRow("backslash and newline") << "back\\slash\nnext line.mp3";
    QTest::newRow("in an odd folder") << "-a b; $(touch pwned)/it's.mp3";
}

void TestReveal::pathArrivesIntact() {
    QFETCH(QString, name);
    const QString path = QDir(filesDir).filePath(name);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    FileManager fileManager;
    QVERIFY(offer(&fileManager));
    QProcess probe;
    runProbe(probe, path, Bus::Private);
    withdraw();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(fileManager.calls.size(), 1);
    const FileManager::Call call = fileManager.calls.first();
    QCOMPARE(call.uris.size(), 1);
    QCOMPARE(call.startupId, QString());
    // A valid URI (printable ASCII, no spaces) that decodes to exactly the path.
    const QString uri = call.uris.first();
    for (const QChar c : uri)
        QVERIFY2(c > QLatin1Char(' ') && c < QChar(0x7f), qPrintable(uri));
    QVERIFY2(uri.startsWith(QLatin1String("file:///")), qPrintable(uri));
    QCOMPARE(QUrl::fromPercentEncoding(uri.mid(7).toLatin1()), path);
    QVERIFY(!QFileInfo::exists(QDir(filesDir).filePath(QStringLiteral("pwned"))));
}

void TestReveal::nobodyAnswers_data() {
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<bool>("fileManagerThere");
    QTest::addColumn<int>("withinMs");

    // The bus itself answers for a name nobody owns, and a connection to no bus fails at once:
    // neither may wait for a file manager.
    QTest::newRow("no file manager on the bus") << Bus::Private << false << 500;
    QTest::newRow("bus address leads nowhere") << Bus::Nowhere << false << 500;
    QTest::newRow("no bus address") << Bus::Unset << false << 500;
    // Held to a short wait of its own, well short of D-Bus's default of 25 seconds.
    QTest::newRow("file manager never answers") << Bus::Private << true << 3000;
}

void TestReveal::nobodyAnswers() {
    QFETCH(Bus, bus);
    QFETCH(bool, fileManagerThere);
    QFETCH(int, withinMs);

    FileManager fileManager;
    fileManager.answers = false;
    if (fileManagerThere)
        QVERIFY(offer(&fileManager));
    QProcess probe;
    runProbe(probe, dir.filePath(QStringLiteral("files/track.mp3")), bus);
    withdraw();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(probe.exitCode(), 1);
    const qint64 ms = probe.readAllStandardOutput().trimmed().toLongLong();
    QVERIFY2(ms < withinMs, qPrintable(QStringLiteral("took %1 ms").arg(ms)));
    // The one that never answers was asked: it is the wait that ended, not the sending.
    QCOMPARE(fileManager.calls.size(), fileManagerThere ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestReveal)
#include "test_reveal.moc"
