#include "now_playing_settings.hpp"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace {

const QString textSourceKey = QStringLiteral("textSource");
const QString textFileKey = QStringLiteral("textFile");
const QString templateKey = QStringLiteral("template");
const QString idleTextKey = QStringLiteral("idleText");

// The string under key into choice; a missing key keeps the default quietly, anything but a
// string keeps it and is named in problems.
void readString(const QJsonObject& object, const QString& key, QString& choice,
                QStringList& problems) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return;
    if (!value.isString()) {
        problems.append(QStringLiteral("%1 holds no text").arg(key));
        return;
    }
    choice = value.toString();
}

} // namespace

NowPlayingSettings readNowPlayingSettings(const QString& path, QString* problem) {
    NowPlayingSettings settings;
    const auto failed = [&](const QString& why) {
        if (problem)
            *problem = why;
        return settings;
    };
    if (problem)
        problem->clear();
    const ConfigFileRead file = readConfigFile(path);
    if (file.missing)
        return settings;
    if (!file.problem.isEmpty())
        return failed(file.problem);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return failed(error.errorString());
    if (!document.isObject())
        return failed(QStringLiteral("it holds no JSON object"));

    // The four choices do not depend on each other: one that cannot be used falls back alone, so
    // that the text still goes where the user sent it.
    const QJsonObject object = document.object();
    QStringList problems;
    readString(object, textSourceKey, settings.textSource, problems);
    readString(object, textFileKey, settings.textFile, problems);
    readString(object, templateKey, settings.textTemplate, problems);
    readString(object, idleTextKey, settings.idleText, problems);
    // A relative path would be written wherever the host happens to run.
    if (!settings.textFile.isEmpty() && !QDir::isAbsolutePath(settings.textFile)) {
        problems.append(QStringLiteral("%1 is no absolute path").arg(textFileKey));
        settings.textFile.clear();
    }
    if (problem)
        *problem = problems.join(QStringLiteral("; "));
    return settings;
}

std::optional<ConfigWriteError> writeNowPlayingSettings(const QString& path,
                                                        const NowPlayingSettings& settings) {
    const QJsonObject object{{textSourceKey, settings.textSource},
                             {textFileKey, settings.textFile},
                             {templateKey, settings.textTemplate},
                             {idleTextKey, settings.idleText}};
    return writeConfigFile(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}
