// macOS: the Finder shows the file selected when asked through "open -R".
#include "platform/reveal_file.hpp"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

// Starting the Finder's helper is the whole request: it is taken or refused at once, so refused is
// never called.
bool revealFile(const QString& filePath, QObject*, std::function<void()>) {
    // One entry of the argument list and no shell, so the name stays data; made absolute, it
    // starts with "/" and so cannot pass for one of open's options.
    return QProcess::startDetached(QStringLiteral("/usr/bin/open"),
                                   {QStringLiteral("-R"), QFileInfo(filePath).absoluteFilePath()});
}
