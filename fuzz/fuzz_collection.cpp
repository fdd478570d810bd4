// Any bytes as a scene collection file, opened by the stand-in host with the real module loaded,
// as a collection switch in a running host. Opening must neither crash nor hang the host or the
// dock, which lists the collection's sources on every switch. A collection the host opened must
// save, open again from what it saved, and save the same text again: the host's own files always
// reopen, and the first save has nothing left to drop.
#include "host_fixture.hpp"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>

namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    fuzz::check(file.open(QIODevice::ReadOnly), "a saved collection reads");
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startHost(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::clearLog();
    // Each switch saves the collection it leaves over its file: the input gets a file of its own.
    if (!host::openCollection(fuzz::writeScratchFile(QStringLiteral("input.json"), data, size)))
        return 0;

    const QString first = fuzz::scratchPath(QStringLiteral("first.json"));
    const QString second = fuzz::scratchPath(QStringLiteral("second.json"));
    fuzz::check(host::saveCollection(first), "the opened collection saves");
    fuzz::check(host::openCollection(first), "the saved collection opens again");
    fuzz::check(host::saveCollection(second), "the reopened collection saves");
    const QByteArray firstText = contentsOf(first);
    const QByteArray secondText = contentsOf(second);
    if (firstText != secondText)
        fuzz::fail(QStringLiteral("saved as\n%1\nthen, reopened, as\n%2")
                       .arg(QString::fromUtf8(firstText), QString::fromUtf8(secondText)));
    QCoreApplication::sendPostedEvents();
    return 0;
}
