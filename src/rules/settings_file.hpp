// The dock's own settings file: the two user choices that belong to no scene collection.
#pragma once

#include "config_file.hpp"

#include <QString>

#include <optional>

struct DockSettings {
    QString sourceUuid;
    bool remainingTime = false;
};

// The choices stored at path. Anything but a regular file of at most configFileLimit bytes
// holding what the dock writes (missing, unreadable, corrupt, a pipe, a device, too large) reads
// as the defaults, silently: the next save rewrites it, unless a link leads there.
DockSettings readSettingsFile(const QString& path);

// Replaces the file at path with exactly these choices, creating its folder when needed. A failed
// write leaves the previous file as it was; so does a link that leads to anything but a regular
// file, which is an error.
std::optional<ConfigWriteError> writeSettingsFile(const QString& path,
                                                  const DockSettings& settings);
