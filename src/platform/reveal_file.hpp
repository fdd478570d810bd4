// Showing a file in the desktop's file manager: the one command whose body differs per platform,
// one unit per platform beside this header.
#pragma once

#include <QString>

#include <functional>

class QObject;

// Asks the desktop's file manager to show the file at filePath selected (a relative path counts
// from the current folder), without waiting for it: a file manager that has to be started first
// may take seconds, and the caller's thread is the host's user-interface thread.
//
// False when the request could not be made at all; the caller falls back to opening the folder at
// once. True when it was sent. Should the file manager refuse it later, refused is called, once,
// on context's thread and only while context lives, never before this returns; call this from
// context's thread. A file manager that is slow to answer, or never does, has not refused: the
// request reached it. Whatever the name holds, it reaches the file manager as one argument or one
// URL, never through a shell.
bool revealFile(const QString& filePath, QObject* context, std::function<void()> refused);
