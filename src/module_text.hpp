// The module's locale texts.
#pragma once

#include <QString>

// The module's locale text for key; the key itself when the locale has none.
QString ui(const char* key);
