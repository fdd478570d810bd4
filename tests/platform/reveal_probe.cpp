// Stands in for the host's process in the reveal test: calls revealFile once, on whatever session
// bus its environment names, and reports the answer in its exit status (0 taken, 1 not) and how
// long the call took, in milliseconds, on standard output. A process connects to its session bus
// once, so each bus situation needs a process of its own.
#include "platform/reveal_file.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: reveal_probe FILE\n", stderr);
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const bool taken = revealFile(arguments.at(1));
    std::printf("%lld\n", static_cast<long long>(timer.elapsed()));
    return taken ? 0 : 1;
}
