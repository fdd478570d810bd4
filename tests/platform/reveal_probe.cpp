// Stands in for the host's process in the reveal test: calls revealFile once, on whatever session
// bus its environment names, then runs its event loop for the wait given, as the host's window
// would. It prints how long the call took to return, in milliseconds, and what came of it:
// "failed" (the request could not be made), "refused" (the file manager refused it within the
// wait) or "sent" (nothing said otherwise within the wait). With --drop-context, the context goes
// right after the call, as a dock closed before the answer would. A process connects to its
// session bus once, so each bus situation needs a process of its own.
#include "platform/reveal_file.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const bool dropContext = arguments.removeAll(QStringLiteral("--drop-context")) > 0;
    bool waitGiven = false;
    const int waitMs = arguments.value(2).toInt(&waitGiven);
    if (arguments.size() != 3 || !waitGiven) {
        std::fputs("usage: reveal_probe FILE WAIT_MS [--drop-context]\n", stderr);
        return 2;
    }

    auto context = std::make_unique<QObject>();
    bool refused = false;
    QElapsedTimer timer;
    timer.start();
    const bool sent = revealFile(arguments.at(1), context.get(), [&] {
        refused = true;
        QCoreApplication::quit();
    });
    const qint64 returnedMs = timer.elapsed();
    if (sent) {
        if (dropContext)
            context.reset();
        QTimer::singleShot(waitMs, &app, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    std::printf("%lld %s\n", static_cast<long long>(returnedMs),
                !sent     ? "failed"
                : refused ? "refused"
                          : "sent");
    return 0;
}
