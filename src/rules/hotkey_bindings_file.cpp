/*
 * Loads and stores hotkey bindings as one JSON object. Reading goes through stages, the file, the
 * JSON, its top-level object, then each requested name, and the first that fails returns empty
 * bindings with its reason. Writing checks nothing and hands the text to writeConfigFile.
 */
#include "hotkey_bindings_file.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {

bool isBinding(const QJsonValue& value) {
    if (!value.isObject())
        return false;
    const QJsonObject binding = value.toObject();
    if (!binding.value(QLatin1String("key")).isString())
        return false;
    // A modifier may be left out, but one that is there must be true or false: a 1 or a null under
    // "shift" fails the binding.
    for (const char* modifier : {"shift", "control", "alt", "command"}) {
        const QJsonValue held = binding.value(QLatin1String(modifier));
        if (!held.isUndefined() && !held.isBool())
            return false;
    }
    return true;
}

} // namespace

HotkeyBindingsRead readHotkeyBindingsFile(const QString& path, const QList<QString>& names) {
    const ConfigFileRead file = readConfigFile(path);
    if (file.missing || !file.problem.isEmpty())
        return {{}, file.problem};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {{}, error.errorString()};
    if (!document.isObject())
        return {{}, QStringLiteral("it holds no JSON object")};
    const QJsonObject bindings = document.object();
    for (const QString& name : names) {
        const QJsonValue value = bindings.value(name);
        if (value.isUndefined())
            continue;
        const QJsonArray list = value.toArray();
        // toArray gives an empty array for any other value, which all_of would accept, so isArray
        // has to be asked as well. An empty list is sound.
        if (!value.isArray() || !std::all_of(list.begin(), list.end(), isBinding))
            return {{}, QStringLiteral("%1 holds no list of bindings").arg(name)};
    }
    return {bindings, {}};
}

std::optional<ConfigWriteError> writeHotkeyBindingsFile(const QString& path,
                                                        const QJsonObject& bindings) {
    return writeConfigFile(path, QJsonDocument(bindings).toJson());
}
