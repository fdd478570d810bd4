// The demo collection velvane-host opens when it is given none: generated media files and a
// scene collection in the host's file format that exercises every way a VLC source can be shown.
#pragma once

#include <QString>

namespace app {

// Makes sure the demo collection exists under folder and returns the path of its collection
// file. Missing media files are written again; an existing collection file is kept as it is,
// since the host saves the user's changes into it. On failure: an empty string and *error.
QString ensureDemoCollection(const QString& folder, QString* error);

} // namespace app
