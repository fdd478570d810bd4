/*
 * Looks up a locale text by its key and decodes it from UTF-8.
 */
#include "module_text.hpp"

#include <obsapi/obsapi.h>

QString ui(const char* key) {
    return QString::fromUtf8(obs_module_text(key));
}
