#include "support.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// The toolkit warns about odd inputs (a NUL in a file name, ...) at every turn; printing that
// would cost more than the input. What is critical or fatal still shows.
const QtMessageHandler toolkitDefault = qInstallMessageHandler(
    [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            toolkitDefault(type, context, message);
    });

QString mediaFolderParent() {
    static const QString parent = [] {
        const QDir scratch(scratchPath(QString()));
        check(scratch.mkpath(QStringLiteral("media/sub")), "the media folder");
        for (const char* name : {"A.MP3", "b.mp3", "c.ogg", "notes.txt", ".hidden.mp3"}) {
            QFile file(scratch.filePath(QStringLiteral("media/") + QLatin1String(name)));
            check(file.open(QIODevice::WriteOnly), "a media file");
        }
        return scratch.path();
    }();
    return parent;
}

} // namespace

void fail(const QString& what) {
    // Written whole: what comes from an input may hold a NUL.
    const QByteArray text = "fuzz check failed: " + what.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::abort();
}

QString scratchPath(const QString& name) {
    static const QTemporaryDir scratch;
    check(scratch.isValid(), "a scratch folder");
    return scratch.filePath(name);
}

QString writeScratchFile(const QString& name, const uint8_t* data, size_t size) {
    const QString path = scratchPath(name);
    QFile file(path);
    check(file.open(QIODevice::WriteOnly) &&
              file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
          "the input is written");
    return path;
}

InScratchFolder::InScratchFolder()
    : previous(QDir::currentPath()) {
    check(QDir::setCurrent(mediaFolderParent()), "the scratch folder as the working folder");
}

InScratchFolder::~InScratchFolder() {
    QDir::setCurrent(previous);
}

} // namespace fuzz
