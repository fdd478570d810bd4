// Windows: Explorer shows the file selected when started with its "/select," form.
#include "platform/reveal_file.hpp"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {
// The Windows folder's own Explorer, not whichever explorer.exe a search of the host's folder and
// the current folder would find first.
QString explorerPath() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return QStringLiteral("explorer.exe");
    return QString::fromWCharArray(folder, int(length)) + QStringLiteral("\\explorer.exe");
}
} // namespace

// Starting Explorer is the whole request: it is taken or refused at once, so refused is never
// called.
bool revealFile(const QString& filePath, QObject*, std::function<void()>) {
    QProcess explorer;
    explorer.setProgram(explorerPath());
    // Explorer parses its command line itself rather than as C runtime arguments, so the quoting
    // that QProcess would add does not reach it: the select form is written out whole, the path in
    // double quotes so that commas and spaces in it stay part of it. A Windows file name cannot
    // contain a double quote, so nothing in the path can end the quoted part early.
    const QString path = QDir::toNativeSeparators(QFileInfo(filePath).absoluteFilePath());
    explorer.setNativeArguments(QStringLiteral("/select,\"") + path + QLatin1Char('"'));
    return explorer.startDetached();
}
