#include "settings_file.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString sourceUuidKey = QStringLiteral("sourceUuid");
const QString remainingTimeKey = QStringLiteral("remainingTime");

} // namespace

DockSettings readSettingsFile(const QString& path) {
    DockSettings settings;
    // Opening a named pipe would wait for a writer, and a device such as /dev/zero never ends:
    // either would hold up the host while it loads the module.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > settingsFileLimit)
        return settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    // Bounded again while reading: the file may have grown since it was looked at.
    const QByteArray bytes = file.read(settingsFileLimit + 1);
    if (bytes.size() > settingsFileLimit)
        return settings;
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    settings.sourceUuid = object.value(sourceUuidKey).toString();
    settings.remainingTime = object.value(remainingTimeKey).toBool(false);
    return settings;
}

std::optional<SettingsWriteError> writeSettingsFile(const QString& path,
                                                    const DockSettings& settings) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return SettingsWriteError{SettingsWriteError::CreateFolder, QString()};

    // The save file follows a link and renames its bytes over whatever the link leads to: through
    // a link to a pipe or a device it would replace that, /dev/zero itself for a host run as root.
    const QFileInfo target(path);
    if (target.isSymLink() && target.exists() && !target.isFile())
        return SettingsWriteError{SettingsWriteError::Save,
                                  QStringLiteral("%1 is no regular file")
                                      .arg(QDir::toNativeSeparators(target.canonicalFilePath()))};

    // Written beside the target and renamed over it on commit: a failed save keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return SettingsWriteError{SettingsWriteError::Save, file.errorString()};
    const QJsonObject object{{sourceUuidKey, settings.sourceUuid},
                             {remainingTimeKey, settings.remainingTime}};
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The bytes are flushed before the commit: on a full disk the toolkit's commit renames the
    // short file over the old one and still reports success. Left uncommitted, it is discarded.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        return SettingsWriteError{SettingsWriteError::Save, file.errorString()};
    return std::nullopt;
}
