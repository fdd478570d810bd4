// The dock's own settings file: the two user choices that belong to no scene collection.
#pragma once

#include <QString>

struct DockSettings {
    QString sourceUuid;
    bool remainingTime = false;
};

// The choices stored at path. A file that is missing, unreadable or not what the dock writes
// reads as the defaults, silently: the next save rewrites it.
DockSettings readDockSettings(const QString& path);
