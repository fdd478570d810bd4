// Showing a file in the desktop's file manager: the one command whose body differs per platform,
// one unit per platform beside this header.
#pragma once

#include <QString>

// Shows the file at filePath selected in the desktop's file manager (a relative path counts from
// the current folder). True when the request was taken; otherwise the caller falls back to opening
// the folder. Whatever the name holds, it reaches the file manager as one argument or one URL,
// never through a shell.
bool revealFile(const QString& filePath);
