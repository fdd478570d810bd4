// The dock's own settings file: the two user choices that belong to no scene collection.
#pragma once

#include <QString>

#include <optional>

struct DockSettings {
    QString sourceUuid;
    bool remainingTime = false;
};

// The largest settings file read. The dock writes some hundred bytes; anything beyond this is not
// its file, and reading it would only cost memory and time at the host's start.
inline constexpr qint64 settingsFileLimit = 1 << 20;

// The choices stored at path. Anything but a regular file of at most settingsFileLimit bytes
// holding what the dock writes (missing, unreadable, corrupt, a pipe, a device, too large) reads
// as the defaults, silently: the next save rewrites it, unless a link leads there.
DockSettings readSettingsFile(const QString& path);

struct SettingsWriteError {
    enum Step {
        CreateFolder, // the folder that holds the file could not be made
        Save,         // opening, writing or committing failed; detail says why
    };
    Step step = Save;
    QString detail;
};

// Replaces the file at path with exactly these choices, creating its folder when needed. A failed
// write leaves the previous file as it was; so does a link that leads to anything but a regular
// file, which is an error.
std::optional<SettingsWriteError> writeSettingsFile(const QString& path,
                                                    const DockSettings& settings);
