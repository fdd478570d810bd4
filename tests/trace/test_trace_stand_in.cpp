// The scenario in the stand-in host, with the module loaded as the host loads it and media that
// plays in real time, held to the trace recorded in the host's real program.
#include "host_session.hpp"
#include "source_trace.hpp"

#include <obsapi/obsapi.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Spelled exactly as the enumerators, because these names end up in the trace's text and are
// compared with the recorded one.
const char* stateName(obs_media_state state) {
    switch (state) {
    case OBS_MEDIA_STATE_NONE:
        return "OBS_MEDIA_STATE_NONE";
    case OBS_MEDIA_STATE_PLAYING:
        return "OBS_MEDIA_STATE_PLAYING";
    case OBS_MEDIA_STATE_OPENING:
        return "OBS_MEDIA_STATE_OPENING";
    case OBS_MEDIA_STATE_BUFFERING:
        return "OBS_MEDIA_STATE_BUFFERING";
    case OBS_MEDIA_STATE_PAUSED:
        return "OBS_MEDIA_STATE_PAUSED";
    case OBS_MEDIA_STATE_STOPPED:
        return "OBS_MEDIA_STATE_STOPPED";
    case OBS_MEDIA_STATE_ENDED:
        return "OBS_MEDIA_STATE_ENDED";
    case OBS_MEDIA_STATE_ERROR:
        return "OBS_MEDIA_STATE_ERROR";
    }
    return "?";
}

class StandIn : public trace::TracedHost {
public:
    explicit StandIn(const QString& folder)
        : folder(folder) {}

    bool start() override {
        host::Options options;
        options.configDir = trace::configIn(folder);
        options.realTimeMedia = true;
        // The new session is built before the pointer drops an old one, so quit() has to come
        // between two starts, as it does in the scenario.
        session = std::make_unique<support::HostSession>(options);
        const QStringList paths = trace::trackPaths(folder);
        // The tracks get 3000, 4000 and 5000 ms, the lengths of the fixture's tones. The trace
        // names a track by its reported length, within 300 ms, so these have to agree with
        // trackMs().
        for (int i = 0; i < paths.size(); ++i)
            host::setMediaDuration(paths.at(i), trace::trackMs(i));
        if (!session->started() || !session->loadVelvane())
            return failed(QStringLiteral("the host or the module did not start"));
        return host::openCollection(savedCollection()) ||
               failed(QStringLiteral("the collection did not open"));
    }
    bool quit() override {
        // Destroying the session is the exit. The scenario reads the saved collection right after
        // this returns.
        session.reset();
        return true;
    }
    bool press(const QString& hotkeyName) override {
        return host::triggerHotkeyByName(hotkeyName.toUtf8().constData()) ||
               failed(QStringLiteral("no hotkey ") + hotkeyName);
    }
    bool setProgramScene(const QString& name) override {
        OBSSourceAutoRelease scene = obs_get_source_by_name(name.toUtf8().constData());
        if (!scene)
            return failed(QStringLiteral("no scene ") + name);
        obs_frontend_set_current_scene(scene);
        return true;
    }
    trace::Observation observe() override {
        trace::Observation observation;
        OBSSourceAutoRelease program = obs_frontend_get_current_scene();
        observation.programScene = QString::fromUtf8(obs_source_get_name(program));
        OBSSourceAutoRelease source =
            obs_get_source_by_name(trace::sourceName.toUtf8().constData());
        const obs_media_state state = obs_source_media_get_state(source);
        // In the states other than playing and paused the length stays at -1, and the trace line
        // then names no track.
        observation.mediaState = QLatin1String(stateName(state));
        // As obs-websocket reports it.
        if (state == OBS_MEDIA_STATE_PLAYING || state == OBS_MEDIA_STATE_PAUSED)
            observation.durationMs = obs_source_media_get_duration(source);
        return observation;
    }
    QString savedCollection() const override { return trace::collectionIn(folder); }
    QString lastError() const override { return error; }

private:
    // Returns false so that it can stand to the right of || and both record the reason and give
    // the result.
    bool failed(const QString& why) {
        error = why;
        return false;
    }

    QString folder;
    std::unique_ptr<support::HostSession> session;
    QString error;
};

} // namespace

class TestTraceStandIn : public QObject {
    Q_OBJECT

private slots:
    void traceAsRecordedInTheRealHost() {
        // Checked before the host starts: with nothing recorded, every line would count as a
        // difference, and only after the tracks had played in real time.
        const QStringList expected = trace::recorded();
        QVERIFY2(!expected.isEmpty(), "no trace recorded in the real host to compare with");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(trace::writeFixture(folder.path(), trace::sourceUuid));
        // Declared after the folder and so destroyed before it: a session still open because a
        // step was refused ends while its files exist.
        StandIn host(folder.path());
        const QString differences = trace::differences(expected, trace::run(host));
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }
};

QTEST_MAIN(TestTraceStandIn)
#include "test_trace_stand_in.moc"
