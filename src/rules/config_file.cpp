#include "config_file.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

ConfigFileRead readConfigFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, true, {}};
    // Opening a named pipe would wait for a writer, and a device such as /dev/zero never ends:
    // either would hold up the host while it loads the module.
    if (!info.isFile())
        return {{}, false, QStringLiteral("it is no regular file")};
    if (info.size() > configFileLimit)
        return {{}, false, QStringLiteral("it is larger than %1 bytes").arg(configFileLimit)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, false, file.errorString()};
    // Bounded again while reading: the file may have grown since it was looked at.
    QByteArray bytes = file.read(configFileLimit + 1);
    if (bytes.size() > configFileLimit)
        return {{}, false, QStringLiteral("it is larger than %1 bytes").arg(configFileLimit)};
    return {bytes, false, {}};
}

std::optional<ConfigWriteError> writeConfigFile(const QString& path, const QByteArray& bytes,
                                                OtherFileAtPath other) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return ConfigWriteError{ConfigWriteError::CreateFolder, QString()};

    // The save file follows a link and renames its bytes over whatever the link leads to: through
    // a link to a pipe or a device it would replace that, /dev/zero itself for a host run as root.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() &&
        (target.isSymLink() || other == OtherFileAtPath::Kept))
        return ConfigWriteError{ConfigWriteError::Save,
                                QStringLiteral("%1 is no regular file")
                                    .arg(QDir::toNativeSeparators(target.canonicalFilePath()))};

    // Written beside the target and renamed over it on commit: a failed save keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ConfigWriteError{ConfigWriteError::Save, file.errorString()};
    // The bytes are flushed before the commit: on a full disk the toolkit's commit renames the
    // short file over the old one and still reports success. Left uncommitted, it is discarded.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        return ConfigWriteError{ConfigWriteError::Save, file.errorString()};
    return std::nullopt;
}
