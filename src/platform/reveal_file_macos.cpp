// macOS: the Finder shows the file selected when asked through "open -R".
#include "platform/reveal_file.hpp"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

bool revealFile(const QString& filePath) {
    // One entry of the argument list and no shell, so the name stays data; made absolute, it
    // starts with "/" and so cannot pass for one of open's options.
    return QProcess::startDetached(QStringLiteral("/usr/bin/open"),
                                   {QStringLiteral("-R"), QFileInfo(filePath).absoluteFilePath()});
}
