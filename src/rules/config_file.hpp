// The module's own files in the host's configuration folder for it: small, regular files that are
// read whole and replaced whole.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The largest such file read. The module writes some hundred bytes; anything beyond this is not
// its file, and reading it would only cost memory and time at the host's start.
inline constexpr qint64 configFileLimit = 1 << 20;

struct ConfigFileRead {
    QByteArray bytes;
    bool missing = false; // nothing at path, or a link that leads nowhere
    QString problem;      // why a file that is there was not read; empty when it was
};

// The bytes of the file at path. Anything but a regular file of at most configFileLimit bytes (a
// folder, a pipe, a device, a larger file) is not read.
ConfigFileRead readConfigFile(const QString& path);

struct ConfigWriteError {
    enum Step {
        CreateFolder, // the folder that holds the file could not be made
        Save,         // opening, writing or committing failed; detail says why
    };
    Step step = Save;
    QString detail;
};

// What a write does with a pipe or a device that stands at the path itself. The module's own
// files take its place, for nothing else belongs there; a file whose path the user chose fails
// and leaves it, for it is someone's. Through a link, the save would replace what the link leads
// to: that always fails.
enum class OtherFileAtPath { Replaced, Kept };

// Replaces the file at path with bytes, creating its folder when needed. A failed write leaves the
// previous file as it was; so does a link that leads to anything but a regular file, which is an
// error.
std::optional<ConfigWriteError> writeConfigFile(const QString& path, const QByteArray& bytes,
                                                OtherFileAtPath other = OtherFileAtPath::Replaced);
