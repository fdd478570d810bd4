// The file that keeps the key bindings of the dock's hotkeys: a JSON object that maps each
// hotkey's name to the list of its bindings, each as the host saves one (the key's name under
// "key", and the modifiers "shift", "control", "alt" and "command" that it holds).
#pragma once

#include "config_file.hpp"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct HotkeyBindingsRead {
    QJsonObject bindings; // by hotkey name; empty unless the file was read and is sound
    QString problem;      // why a file that is there was not used; empty when it was
};

// The bindings stored at path for the hotkeys named. A missing file holds none. A file that is
// no config file the module could read, is no JSON object, or gives one of the names anything but
// a list of bindings is not used at all: half of the user's bindings would be worse than none.
// Names of other hotkeys pass as they are, for a later version of the module may have written
// them.
HotkeyBindingsRead readHotkeyBindingsFile(const QString& path, const QList<QString>& names);

// Replaces the file at path with the bindings, as writeConfigFile does.
std::optional<ConfigWriteError> writeHotkeyBindingsFile(const QString& path,
                                                        const QJsonObject& bindings);
