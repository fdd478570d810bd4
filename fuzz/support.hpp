// What every fuzz target shares: how a failed check ends the run, and a scratch folder.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Ends the run with what went wrong; libFuzzer keeps the input that led here.
[[noreturn]] void fail(const QString& what);
inline void check(bool ok, const char* what) {
    if (!ok)
        fail(QString::fromUtf8(what));
}

// A path in a folder of the run's own, removed when the run ends.
QString scratchPath(const QString& name);
// Writes an input as it is into the scratch folder; the file's path.
QString writeScratchFile(const QString& name, const uint8_t* data, size_t size);

// While it lives, the scratch folder is the working folder, with a folder "media" in it that holds
// media files (one in capitals, one hidden), a file of another kind and a subfolder: relative
// playlist entries of an input name these. Only while an input runs: libFuzzer's own relative
// paths (corpus folders, crash files) name what they named where the run started.
class InScratchFolder {
public:
    InScratchFolder();
    ~InScratchFolder();
    InScratchFolder(const InScratchFolder&) = delete;
    InScratchFolder& operator=(const InScratchFolder&) = delete;

private:
    QString previous;
};

} // namespace fuzz
