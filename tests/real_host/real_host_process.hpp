// The host's program, started by the suite as often as its cases need it (through the program
// that tools/real-host session names in VELVANE_REAL_HOST_START) and ended as a user ends it, or
// as a crash or a power cut would.
#pragma once

#include <QProcess>
#include <QString>

class RealHostProcess {
public:
    ~RealHostProcess();
    bool start();
    bool running() const { return process.state() != QProcess::NotRunning; }
    // Asks the host to quit as Exit does, and waits for it within boundMs. How it ended: "exit 0",
    // "exit N" or "signal N"; "still running" when it did not end in time, and is then killed.
    QString quit(int boundMs);
    // Ends the host at once, with no chance to save anything.
    void kill();
    QString lastError() const { return process.errorString(); }

private:
    QString outcome() const;
    void unmapWindows();

    QProcess process;
};
