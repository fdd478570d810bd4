/*
 * Loads and saves the dock's settings as a small JSON object holding the selected source's UUID
 * and the choice between remaining and elapsed time. Both directions use the same two keys, so
 * what saveSelection writes is what readDockSettings finds.
 */
#include "settings_file.hpp"
#include "velvane.hpp"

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

DockSettings readDockSettings(const QString& path) {
    DockSettings settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    // Bytes that do not parse, or whose top level is no object, give an empty object, and both
    // lookups below then yield their defaults.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    settings.sourceUuid = object.value(sourceUuidKey).toString();
    settings.remainingTime = object.value(remainingTimeKey).toBool(false);
    return settings;
}

void Velvane::saveSelection() {
    if (settingsPath.isEmpty())
        return;
    // Succeeds also when the folder already exists; QSaveFile does not create folders itself.
    if (!QDir().mkpath(QFileInfo(settingsPath).absolutePath())) {
        showError(ui("CreateSettingsError"));
        return;
    }

    // Written beside the target and renamed over it on commit: a failed save keeps the old file.
    QSaveFile file(settingsPath);
    if (!file.open(QIODevice::WriteOnly)) {
        showError(ui("SaveSettingsError").arg(file.errorString()));
        return;
    }
    const QJsonObject object{{sourceUuidKey, selectedUuid}, {remainingTimeKey, showRemaining}};
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The order matters: after a short write the commit is skipped, so the incomplete data never
    // replaces the old file.
    if (file.write(bytes) != bytes.size() || !file.commit())
        showError(ui("SaveSettingsError").arg(file.errorString()));
}
