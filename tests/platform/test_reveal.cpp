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

// What the file manager on the private bus does with a request.
enum class Answer {
    Absent,  // there is none: nobody owns its name
    AtOnce,  // a running one
    Late,    // one that the bus has to start first, after lateAnswerMs
    Never,   // a hung one: the reply is kept back for good
    Refusal, // an error reply
};
constexpr int lateAnswerMs = 2000;

// What the probe printed: how long revealFile took to return, and what came of the request.
struct ProbeReport {
    qint64 returnedMs = -1;
    QString outcome;
};
} // namespace
Q_DECLARE_METATYPE(Bus)
Q_DECLARE_METATYPE(Answer)

// Takes ShowItems calls as a file manager would, and remembers each.
class FileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    struct Call {
        QStringList uris;
        QString startupId;
    };
    QList<Call> calls;
    Answer answer = Answer::AtOnce;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        calls.append({uris, startupId});
        switch (answer) {
        case Answer::Absent:
        case Answer::AtOnce:
            break;
        case Answer::Late:
            setDelayedReply(true);
            QTimer::singleShot(
                lateAnswerMs, this,
                [bus = connection(), reply = message().createReply()] { bus.send(reply); });
            break;
        case Answer::Never:
            setDelayedReply(true);
            break;
        case Answer::Refusal:
            sendErrorReply(QDBusError::Failed, QStringLiteral("not now"));
            break;
        }
    }
};

class TestReveal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pathArrivesIntact_data();
    void pathArrivesIntact();
    void neverWaitsOnTheFileManager_data();
    void neverWaitsOnTheFileManager();

private:
    bool offer(FileManager* fileManager);
    void withdraw();
    QProcessEnvironment probeEnvironment(Bus bus) const;
    void runProbe(const QStringList& arguments, Bus bus, ProbeReport& report);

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
void TestReveal::runProbe(const QStringList& arguments, Bus bus, ProbeReport& report) {
    QProcess probe;
    probe.setProcessEnvironment(probeEnvironment(bus));
    probe.setWorkingDirectory(filesDir);
    probe.start(QStringLiteral(VELVANE_REVEAL_PROBE), arguments);
    QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QProcess::NotRunning, 30000);
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    const QStringList fields =
        QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(u' ');
    QCOMPARE(fields.size(), 2);
    report = {fields.at(0).toLongLong(), fields.at(1)};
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
    // Long enough for the request to arrive; the probe is not told of an answer that took it.
    ProbeReport report;
    runProbe({path, QStringLiteral("500")}, Bus::Private, report);
    withdraw();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(report.outcome, QStringLiteral("sent"));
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

void TestReveal::neverWaitsOnTheFileManager_data() {
    QTest::addColumn<Bus>("bus");
    QTest::addColumn<Answer>("fileManager");
    QTest::addColumn<bool>("dropContext");
    QTest::addColumn<int>("waitMs");      // the probe's wait for a refusal after the call
    QTest::addColumn<QString>("outcome"); // "failed": the caller opens the folder at once
    QTest::addColumn<int>("calls");

    // Only a refusal opens the folder: an answer that is slow to come, or never comes, means a
    // request that reached the file manager, and the folder as well would be a second window.
    QTest::newRow("file manager answers at once")
        << Bus::Private << Answer::AtOnce << false << 500 << "sent" << 1;
    QTest::newRow("file manager answers late")
        << Bus::Private << Answer::Late << false << lateAnswerMs + 1000 << "sent" << 1;
    QTest::newRow("file manager never answers")
        << Bus::Private << Answer::Never << false << 3000 << "sent" << 1;
    // Told within a short wait: a file manager's error, or the bus's own for a name nobody owns,
    // comes at once; a context that is gone hears of neither.
    QTest::newRow("file manager refuses")
        << Bus::Private << Answer::Refusal << false << 500 << "refused" << 1;
    QTest::newRow("no file manager on the bus")
        << Bus::Private << Answer::Absent << false << 500 << "refused" << 0;
    QTest::newRow("context gone before the refusal")
        << Bus::Private << Answer::Absent << true << 500 << "sent" << 0;
    // A connection to no bus fails at once, before any request.
    QTest::newRow("bus address leads nowhere")
        << Bus::Nowhere << Answer::Absent << false << 0 << "failed" << 0;
    QTest::newRow("no bus address") << Bus::Unset << Answer::Absent << false << 0 << "failed" << 0;
}

void TestReveal::neverWaitsOnTheFileManager() {
    QFETCH(Bus, bus);
    QFETCH(Answer, fileManager);
    QFETCH(bool, dropContext);
    QFETCH(int, waitMs);
    QFETCH(QString, outcome);
    QFETCH(int, calls);

    FileManager offered;
    offered.answer = fileManager;
    if (fileManager != Answer::Absent)
        QVERIFY(offer(&offered));
    QStringList arguments{dir.filePath(QStringLiteral("files/track.mp3")), QString::number(waitMs)};
    if (dropContext)
        arguments.append(QStringLiteral("--drop-context"));
    ProbeReport report;
    runProbe(arguments, bus, report);
    withdraw();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(report.outcome, outcome);
    // The host's window waits for nothing, not even for a bus to refuse.
    QVERIFY2(report.returnedMs >= 0 && report.returnedMs < 500,
             qPrintable(QStringLiteral("took %1 ms").arg(report.returnedMs)));
    QCOMPARE(offered.calls.size(), calls);
}

QTEST_GUILESS_MAIN(TestReveal)
#include "test_reveal.moc"
