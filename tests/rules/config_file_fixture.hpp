// What the tests of the module's config files put where such a file is read or written.
#pragma once

#include "pipe_wait_bound.hpp"
#include "rules/config_file.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <optional>

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Puts at path what kind names: "file" holding contents, "folder", "link" to a file beside it
// holding contents, "dangling" (a link that leads nowhere), "fifo" (a named pipe), "zero" (a link
// to /dev/zero); "none" puts nothing there. Whether that worked.
inline bool putAt(const QString& path, const QString& kind, const QByteArray& contents = {}) {
    const QString beside = QFileInfo(path).absolutePath() + QStringLiteral("/beside");
    if (kind == QLatin1String("file"))
        return writeFile(path, contents);
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path);
    if (kind == QLatin1String("link"))
        return writeFile(beside, contents) && QFile::link(beside, path);
    if (kind == QLatin1String("dangling"))
        return QFile::link(beside, path);
    if (kind == QLatin1String("fifo"))
        return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == QLatin1String("zero"))
        return QFile::link(QStringLiteral("/dev/zero"), path);
    return kind == QLatin1String("none");
}

// Whether write, given a link at path to /dev/null, fails to save and leaves the link as it was:
// the save would otherwise replace the device.
template <typename Write>
bool refusesDeviceLink(const QString& path, Write write) {
    if (!QFile::link(QStringLiteral("/dev/null"), path))
        return false;
    const std::optional<ConfigWriteError> error = write(path);
    return error && error->step == ConfigWriteError::Save &&
           QFileInfo(path).symLinkTarget() == QLatin1String("/dev/null");
}
