/*
 * Stores the dock's settings as one compact JSON object and reads them back, leaving file access
 * and its limits to readConfigFile and writeConfigFile.
 */
#include "settings_file.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString sourceUuidKey = QStringLiteral("sourceUuid");
const QString remainingTimeKey = QStringLiteral("remainingTime");

} // namespace

DockSettings readSettingsFile(const QString& path) {
    // Bytes that do not parse give a null document, whose object is empty, so each lookup below
    // falls back to its default.
    const QJsonObject object = QJsonDocument::fromJson(readConfigFile(path).bytes).object();
    DockSettings settings;
    settings.sourceUuid = object.value(sourceUuidKey).toString();
    settings.remainingTime = object.value(remainingTimeKey).toBool(false);
    return settings;
}

std::optional<ConfigWriteError> writeSettingsFile(const QString& path,
                                                  const DockSettings& settings) {
    const QJsonObject object{{sourceUuidKey, settings.sourceUuid},
                             {remainingTimeKey, settings.remainingTime}};
    return writeConfigFile(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}
