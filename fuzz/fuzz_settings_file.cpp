// Any bytes as the dock's settings file. Reading must neither crash nor hang, and the choices it
// reads must come back unchanged once the dock has written them.
#include "support.hpp"

#include "rules/settings_file.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DockSettings read =
        readSettingsFile(fuzz::writeScratchFile(QStringLiteral("settings.json"), data, size));

    const QString saved = fuzz::scratchPath(QStringLiteral("saved.json"));
    fuzz::check(!writeSettingsFile(saved, read), "the choices are written");
    const DockSettings reread = readSettingsFile(saved);
    if (reread.sourceUuid != read.sourceUuid || reread.remainingTime != read.remainingTime)
        fuzz::fail(QStringLiteral("read \"%1\" and %2, written and read back \"%3\" and %4")
                       .arg(read.sourceUuid)
                       .arg(read.remainingTime)
                       .arg(reread.sourceUuid)
                       .arg(reread.remainingTime));
    return 0;
}
