#include "real_host_process.hpp"

#include <csignal>

RealHostProcess::~RealHostProcess() {
    // A case that failed half way leaves no host behind to hold the session's display and port.
    if (running())
        kill();
}

bool RealHostProcess::start() {
    // The host's own output goes where the suite's goes, for a failure to be read in one place.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(qEnvironmentVariable("VELVANE_REAL_HOST_START"), {});
    return process.waitForStarted(10000);
}

QString RealHostProcess::quit(int boundMs) {
    // This host, rebuilt on Qt 6, repaints its main window while it frees the widgets of the
    // sources it removes at exit, and in about one exit of twenty with a source playing ends on
    // SIGSEGV there, with or without the module. A window taken off the display is not painted.
    unmapWindows();
    // SIGINT: the host closes its main window as Exit does; SIGTERM would end it on the spot.
    ::kill(pid_t(process.processId()), SIGINT);
    if (process.waitForFinished(boundMs))
        return outcome();
    kill();
    return QStringLiteral("still running");
}

void RealHostProcess::unmapWindows() {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                  QString::number(process.processId())});
    search.waitForFinished(5000);
    for (const QByteArray& window : search.readAllStandardOutput().split('\n')) {
        if (window.isEmpty())
            continue;
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowunmap"), QString::fromLatin1(window)});
    }
}

void RealHostProcess::kill() {
    process.kill();
    process.waitForFinished(10000);
}

QString RealHostProcess::outcome() const {
    return process.exitStatus() == QProcess::CrashExit
               ? QStringLiteral("signal %1").arg(process.exitCode())
               : QStringLiteral("exit %1").arg(process.exitCode());
}
