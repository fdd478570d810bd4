// The VLC source played by libVLC, with the dock driving it: media that really decode reach
// their end, take a seek and report a missing file, and pictures reach the host's frame store.
// Audio goes to libVLC's dummy output, so the runs are silent and alike on every machine.
#include "dock_session.hpp"

#include <QtTest>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>

#include <atomic>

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
    options.soundDevice = false;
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

} // namespace

class TestVlcPlayback : public QObject {
    Q_OBJECT

private slots:
    void trackPlaysToItsEnd_data();
    void trackPlaysToItsEnd();
    void seekReachesTheMiddle();
    void missingFileReachesError();
    void framesArriveInMemory();
};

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
