// The scenario in the host's real program, driven over its WebSocket, held to the trace recorded
// there before. With VELVANE_TRACE_RECORD naming a file, the run also writes its trace to it: the
// way to record the trace again once the host, or what the dock asks of it, has changed.
//
// As the real-host suite does, the program runs in two roles: started by ctest it writes the
// fixture and becomes tools/real-host session ... -- <itself>, and the case runs in the session.
#include "real_host_client.hpp"
#include "real_host_fixture.hpp"
#include "real_host_process.hpp"
#include "source_trace.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

namespace {

using realhost::answerBoundMs;
using realhost::exitBoundMs;
using realhost::startBoundMs;

QString fixtureFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/real_host_trace_fixture");
}

class RealHost : public trace::TracedHost {
public:
    bool start() override {
        if (!process.start()) {
            error = process.lastError();
            return false;
        }
        return opened(client.open(realhost::serverUrl(), startBoundMs));
    }
    bool quit() override {
        client.close();
        error = process.quit(exitBoundMs);
        return error == QLatin1String("exit 0");
    }
    bool press(const QString& hotkeyName) override {
        return ask(QStringLiteral("TriggerHotkeyByName"), {{"hotkeyName", hotkeyName}})
            .value("ok")
            .toBool();
    }
    bool setProgramScene(const QString& name) override {
        return ask(QStringLiteral("SetCurrentProgramScene"), {{"sceneName", name}})
            .value("ok")
            .toBool();
    }
    trace::Observation observe() override {
        const QJsonObject status =
            ask(QStringLiteral("GetMediaInputStatus"), {{"inputName", trace::sourceName}});
        return {status.value("mediaState").toString(), status.value("mediaDuration").toInteger(-1),
                ask(QStringLiteral("GetCurrentProgramScene"))
                    .value("currentProgramSceneName")
                    .toString()};
    }
    QString savedCollection() const override {
        return realhost::collectionFile(QStringLiteral("Velvane"));
    }
    QString lastError() const override { return error; }

    ~RealHost() override {
        client.close();
        if (process.running())
            process.quit(exitBoundMs);
    }

private:
    QJsonObject ask(const QString& type, const QJsonObject& data = {}) {
        const QJsonObject answer = client.request(type, data, answerBoundMs);
        if (!answer.value("ok").toBool())
            error = client.lastError();
        return answer;
    }
    bool opened(bool open) {
        if (!open)
            error = client.lastError();
        return open;
    }

    RealHostProcess process;
    RealHostClient client;
    QString error;
};

} // namespace

class TestTraceRealHost : public QObject {
    Q_OBJECT

private slots:
    void traceAsRecorded() {
        if (!qEnvironmentVariableIsSet("VELVANE_REAL_HOST_START"))
            QSKIP(
                "VELVANE_REAL_HOST_MODULE names no test module: tools/test --real-host builds one "
                "and the host's real program, and runs this suite");
        RealHost host;
        const QStringList lines = trace::run(host);
        if (const QString path = qEnvironmentVariable("VELVANE_TRACE_RECORD"); !path.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
            file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        const QString differences = trace::differences(trace::recorded(), lines);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Without a module named there is nothing to run; with one, a missing piece is a failure.
    if (!qEnvironmentVariableIsSet("VELVANE_REAL_HOST_START") &&
        qEnvironmentVariableIsSet("VELVANE_REAL_HOST_MODULE")) {
        if (!trace::writeFixture(fixtureFolder(), trace::sourceName)) {
            qCritical("cannot write the fixture in %s", qPrintable(fixtureFolder()));
            return 1;
        }
        return realhost::becomeSession(fixtureFolder(), argc, argv);
    }
    TestTraceRealHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_trace_real_host.moc"
