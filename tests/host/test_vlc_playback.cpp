// The VLC source played by libVLC, with the dock driving it: media that really decode reach
// their end, take a seek and report a missing file, and pictures reach the host's frame store.
// Audio is handed over as the real VLC source hands it to the host, and let go, so the runs are
// silent and alike on every machine; VELVANE_TEST_SOUND_DEVICE=1 sends it to the sound device
// instead, as the case with a sound device and tools/vlc-end-probe have it.
#include "dock_session.hpp"

#include <QtTest>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using support::playlistOf;
using support::writeWav;

// A second of 10 uncompressed pictures of one colour (full-range Y'CbCr 4:2:0), which libVLC's
// raw video demuxer reads without any codec library.
QString writeY4m(const QString& path, QSize size, int y, int cb, int cr) {
    QByteArray bytes = QStringLiteral("YUV4MPEG2 W%1 H%2 F10:1 Ip A1:1 C420jpeg\n")
                           .arg(size.width())
                           .arg(size.height())
                           .toLatin1();
    const int luma = size.width() * size.height();
    for (int frame = 0; frame < 10; ++frame) {
        bytes += "FRAME\n";
        bytes += QByteArray(luma, char(y));
        bytes += QByteArray(luma / 4, char(cb));
        bytes += QByteArray(luma / 4, char(cr));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

host::Options libVlcOptions(const support::ConfigFolder& config) {
    host::Options options = config.options;
    options.libVlc = true;
    options.soundDevice = qEnvironmentVariableIntValue("VELVANE_TEST_SOUND_DEVICE") == 1;
    return options;
}

// Counts one of the source's signals, raised on the host's thread.
class SignalCount {
public:
    SignalCount(obs_source_t* source, const char* signal)
        : handler(obs_source_get_signal_handler(source))
        , signal(signal) {
        signal_handler_connect(handler, signal, &SignalCount::raised, this);
    }
    ~SignalCount() { signal_handler_disconnect(handler, signal, &SignalCount::raised, this); }
    SignalCount(const SignalCount&) = delete;
    SignalCount& operator=(const SignalCount&) = delete;

    int count() const { return raisedCount; }

private:
    static void raised(void* data, calldata_t*) { ++static_cast<SignalCount*>(data)->raisedCount; }

    signal_handler_t* handler;
    const char* signal;
    std::atomic<int> raisedCount{0};
};

// How each entry a looping source plays went: from its "media_started" to the next one's, and the
// first time other than 0 that the source reported meanwhile, with when it did.
class EntryTimes {
public:
    struct Entry {
        qint64 startedMs;         // since the recorder was made
        qint64 firstTime = 0;     // 0: none reported yet
        qint64 firstTimeAtMs = 0; // since the entry's start
    };

    explicit EntryTimes(obs_source_t* source)
        : source(source)
        , handler(obs_source_get_signal_handler(source)) {
        clock.start();
        signal_handler_connect(handler, "media_started", &EntryTimes::started, this);
        // The time as the dock reads it, more often than the source moves it.
        sampler.setInterval(5);
        QObject::connect(&sampler, &QTimer::timeout, [this] { sampleTime(); });
        sampler.start();
    }
    ~EntryTimes() {
        signal_handler_disconnect(handler, "media_started", &EntryTimes::started, this);
    }
    EntryTimes(const EntryTimes&) = delete;
    EntryTimes& operator=(const EntryTimes&) = delete;

    int startCount() const {
        const std::lock_guard lock(mutex);
        return int(entries.size());
    }

    // How long entry `index` played before the next started.
    qint64 spanMs(int index) const {
        const std::lock_guard lock(mutex);
        return entries[index + 1].startedMs - entries[index].startedMs;
    }

    Entry entry(int index) const {
        const std::lock_guard lock(mutex);
        return entries[index];
    }

private:
    // The host's signal thread.
    static void started(void* data, calldata_t*) {
        auto* self = static_cast<EntryTimes*>(data);
        const std::lock_guard lock(self->mutex);
        self->entries.push_back({self->clock.elapsed()});
    }

    void sampleTime() {
        const int64_t time = obs_source_media_get_time(source);
        const std::lock_guard lock(mutex);
        if (entries.empty() || entries.back().firstTime != 0 || time <= 0)
            return;
        entries.back().firstTime = time;
        entries.back().firstTimeAtMs = clock.elapsed() - entries.back().startedMs;
    }

    obs_source_t* const source;
    signal_handler_t* const handler;
    QElapsedTimer clock;
    QTimer sampler;
    mutable std::mutex mutex; // guards entries
    std::vector<Entry> entries;
};

// Built before the session that uses it.
struct LibVlcConfig {
    support::ConfigFolder config;
};

class Dock : private LibVlcConfig, public support::DockSession {
public:
    Dock()
        : support::DockSession(libVlcOptions(config)) {}

    // A VLC source with these files, bound in the shown, active window so that rows take clicks.
    bool open(const QStringList& playlist) {
        if (!activate() || !showWindow({1100, 700}))
            return false;
        host::mainWindow()->activateWindow();
        source = support::createVlcSource("Music", playlist);
        return QTest::qWaitForWindowActive(host::mainWindow()) && refreshAndChoose(source);
    }

    QString clockText() const { return find<QLabel>(QStringLiteral("playbackTime"))->text(); }

    OBSSourceAutoRelease source;
};

// Real media take real time: a little beyond what they last.
constexpr int playWaitMs = 5000;
// The process's first playback starts libVLC, which loads its plugins: seconds under a sanitizer
// on a busy machine. A bound on a hang, not a time to meet.
constexpr int libVlcStartWaitMs = 60000;

} // namespace

class TestVlcPlayback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void entryEndsAsInTheRealHost();
    void entryEndsAsInTheRealHostWithASoundDevice();
    void trackPlaysToItsEnd_data();
    void trackPlaysToItsEnd();
    void seekReachesTheMiddle();
    void missingFileReachesError();
    void framesArriveInMemory();
};

// libVLC's plugins, which decode, come apart from the library the build links.
void TestVlcPlayback::initTestCase() {
    support::ConfigFolder config;
    support::HostSession session(libVlcOptions(config));
    QVERIFY(session.started());
    OBSSourceAutoRelease source =
        support::createVlcSource("Probe", {writeWav(session.scratchPath("probe.wav"), 500)});
    QTRY_VERIFY_WITH_TIMEOUT(obs_source_media_get_state(source) == OBS_MEDIA_STATE_PLAYING ||
                                 obs_source_media_get_state(source) == OBS_MEDIA_STATE_ERROR,
                             libVlcStartWaitMs);
    if (obs_source_media_get_state(source) == OBS_MEDIA_STATE_ERROR)
        QSKIP(
            "libVLC cannot play a WAV file here: it needs its plugins (Debian's vlc-plugin-base)");
}

// The real host's libVLC reports an entry's end once it has handed the entry's last samples over,
// its file-caching (a second) before they would be heard, and the next entry starts then: a 2 s
// entry gives way after about 1 s, a 3 s one after about 2 s. Each entry's line tells the
// measurement (tools/vlc-end-probe collects them).
void TestVlcPlayback::entryEndsAsInTheRealHost() {
    support::ConfigFolder config;
    support::HostSession session(libVlcOptions(config));
    QVERIFY(session.started());
    const QList<int> lengths = {2000, 3000};
    QStringList playlist;
    for (const int length : lengths)
        playlist << writeWav(session.scratchPath(QStringLiteral("%1.wav").arg(length)), length);
    OBSSourceAutoRelease source = support::createVlcSource("Music", playlist); // looping
    EntryTimes times(source);

    // Each entry's span ends with the start of the one after it: the first again, at the end.
    QTRY_VERIFY_WITH_TIMEOUT(times.startCount() > lengths.size(), 2 * playWaitMs);
    for (int index = 0; index < lengths.size(); ++index) {
        const EntryTimes::Entry entry = times.entry(index);
        qInfo("entry %d ms: next after %lld ms; first time %lld ms, at %lld ms", lengths[index],
              times.spanMs(index), entry.firstTime, entry.firstTimeAtMs);
    }
    for (int index = 0; index < lengths.size(); ++index) {
        const qint64 span = times.spanMs(index);
        const QByteArray what =
            QByteArray::number(lengths[index]) + " ms played " + QByteArray::number(span) + " ms";
        QVERIFY2(span > lengths[index] - 1400 && span < lengths[index] - 600, what);
        // The time moves in steps, the first some time after the start.
        const EntryTimes::Entry entry = times.entry(index);
        QVERIFY2(entry.firstTime > 0 && entry.firstTimeAtMs > 100, what);
    }
}

// The same with a sound device: a PulseAudio server of the test's own, with a null sink, which the
// case above plays to in a process of its own (libVLC's choice of output is made once a process).
void TestVlcPlayback::entryEndsAsInTheRealHostWithASoundDevice() {
    const QString server = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (server.isEmpty())
        QSKIP("no PulseAudio server to play to (Debian's pulseaudio)");
    QTemporaryDir scratch;
    QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("run")) &&
            QFile::setPermissions(scratch.filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
    const QString socket = scratch.filePath(QStringLiteral("native"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), scratch.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("run")));

    QProcess pulse;
    pulse.setProcessEnvironment(environment);
    pulse.setProcessChannelMode(QProcess::MergedChannels);
    pulse.start(server, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                         "module-null-sink", "-L",
                         "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    QVERIFY2(pulse.waitForStarted(), qPrintable(pulse.errorString()));
    const auto stopServer = qScopeGuard([&pulse] {
        pulse.terminate();
        pulse.waitForFinished();
    });
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(socket), pulse.readAll().constData(), playWaitMs);

    QProcess probe;
    environment.insert(QStringLiteral("PULSE_SERVER"), "unix:" + socket);
    environment.insert(QStringLiteral("VELVANE_TEST_SOUND_DEVICE"), QStringLiteral("1"));
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationFilePath(), {"entryEndsAsInTheRealHost"});
    QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QProcess::NotRunning, 4 * playWaitMs);
    const QByteArray output = probe.readAll();
    QVERIFY2(output.contains("audio to the sound device"), output.constData());
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             output.constData());
}

void TestVlcPlayback::trackPlaysToItsEnd_data() {
    QTest::addColumn<int>("endMode");
    QTest::addColumn<bool>("nextPlays");

    QTest::newRow("stop") << 0 << false;
    QTest::newRow("next") << 1 << true;
}

void TestVlcPlayback::trackPlaysToItsEnd() {
    QFETCH(int, endMode);
    QFETCH(bool, nextPlays);

    Dock dock;
    const QString first = writeWav(dock.scratchPath("first.wav"), 2000);
    const QString second = writeWav(dock.scratchPath("second.wav"), 6000);
    QVERIFY(dock.open({first, second}));
    SignalCount ended(dock.source, "media_ended");
    dock.find<QComboBox>(QStringLiteral("endMode"))->setCurrentIndex(endMode);

    dock.doubleClickRow(0);
    QVERIFY(dock.waitStarted(dock.source, first));
    // The length comes from decoding the file, not from anything the test set.
    QTRY_COMPARE(obs_source_media_get_duration(dock.source), int64_t{2000});
    QVERIFY(dock.waitForClock("StatusPlaying", "0:00", "0:02"));

    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, playWaitMs);
    if (nextPlays) {
        QTRY_VERIFY_WITH_TIMEOUT(dock.waitStarted(dock.source, second), playWaitMs);
        QTRY_COMPARE(obs_source_media_get_duration(dock.source), int64_t{6000});
    } else {
        QTRY_COMPARE(playlistOf(dock.source), QStringList());
        QTRY_COMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_STOPPED);
    }
}

void TestVlcPlayback::seekReachesTheMiddle() {
    Dock dock;
    const QString song = writeWav(dock.scratchPath("song.wav"), 6000);
    QVERIFY(dock.open({song}));
    dock.doubleClickRow(0);
    QVERIFY(dock.waitStarted(dock.source, song));
    QVERIFY(dock.waitForClock("StatusPlaying", "0:00", "0:06"));

    // Let go in the middle, as a drag of the slider does.
    auto* seek = dock.find<QSlider>(QStringLiteral("seek"));
    seek->setSliderDown(true);
    seek->setSliderPosition(500);
    seek->setSliderDown(false);

    // The media itself reports the new time, and the dock's clock follows it.
    QTRY_VERIFY(obs_source_media_get_time(dock.source) >= 3000);
    QVERIFY(obs_source_media_get_time(dock.source) < 4500);
    QVERIFY(dock.waitForClock("StatusPlaying", "0:03", "0:06"));
    QCOMPARE(dock.clockText(), QStringLiteral("0:03"));
    QCOMPARE(obs_source_media_get_state(dock.source), OBS_MEDIA_STATE_PLAYING);
}

void TestVlcPlayback::missingFileReachesError() {
    support::ConfigFolder config;
    support::HostSession session(libVlcOptions(config));
    QVERIFY(session.started());
    OBSSourceAutoRelease source =
        support::createVlcSource("Music", {session.scratchPath("missing.wav")});

    QTRY_COMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_ERROR);
    QCOMPARE(obs_source_media_get_duration(source), int64_t{0});
}

void TestVlcPlayback::framesArriveInMemory() {
    support::ConfigFolder config;
    support::HostSession session(libVlcOptions(config));
    QVERIFY(session.started());
    // Red: the picture must arrive with its channels in the toolkit's order.
    const QString clip = writeY4m(session.scratchPath("red.y4m"), QSize(32, 24), 76, 85, 255);
    OBSSourceAutoRelease source = support::createVlcSource("Clip", {clip});

    QTRY_VERIFY(!host::videoFrame(source).isNull());
    const QImage frame = host::videoFrame(source);
    QCOMPARE(frame.size(), QSize(32, 24));
    const QColor centre = frame.pixelColor(16, 12);
    QVERIFY2(centre.red() > 200 && centre.green() < 60 && centre.blue() < 60,
             qPrintable(centre.name()));
    // Not every source decodes pictures.
    QVERIFY(host::videoFrame(nullptr).isNull());
}

QTEST_MAIN(TestVlcPlayback)
#include "test_vlc_playback.moc"
