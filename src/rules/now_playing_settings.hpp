// The now-playing choices, in a file of their own in the module's config folder: which text
// source to fill, which text file to write, the template, and what to show when nothing plays.
#pragma once

#include "config_file.hpp"
#include "now_playing_text.hpp"

#include <QString>

#include <optional>

struct NowPlayingSettings {
    QString textSource; // a text source's name; empty: none
    QString textFile;   // an absolute path; empty: none
    QString textTemplate = defaultNowPlayingTemplate;
    QString idleText; // while nothing plays

    bool operator==(const NowPlayingSettings& other) const {
        return textSource == other.textSource && textFile == other.textFile &&
               textTemplate == other.textTemplate && idleText == other.idleText;
    }
    bool operator!=(const NowPlayingSettings& other) const { return !(*this == other); }
};

// The choices stored at path; the defaults for a file that is missing or that the module cannot
// use (with problem set, for a file that is there, saying why). Within a sound object each choice
// stands alone: one that holds anything but text, or a text file that is no absolute path, falls
// back to its default and is named in problem, and the others are kept. Other keys are ignored.
NowPlayingSettings readNowPlayingSettings(const QString& path, QString* problem = nullptr);

// Replaces the file at path with these choices, as writeConfigFile does.
std::optional<ConfigWriteError> writeNowPlayingSettings(const QString& path,
                                                        const NowPlayingSettings& settings);
