#include "tag_reader.hpp"

#include "rules/playlist_entry.hpp"

#include <QFile>
#include <QFileInfo>

#include <fileref.h>
#include <tag.h>
#include <tfilestream.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <memory>
#include <utility>

namespace {

QString fromTagLib(const TagLib::String& text) {
    // wchar_t holds UTF-16 on Windows and UTF-32 elsewhere, which fromWCharArray tells apart.
    return QString::fromWCharArray(text.toCWString(), qsizetype(text.size()));
}

// A stream of path, for reading only, when path is a regular file. Anything else is refused
// before TagLib sees it: reading a FIFO waits for a writer, and a device never ends. The look
// comes before the file is opened, since opening a device may act on it.
std::unique_ptr<TagLib::FileStream> openRegularFile(const QString& path) {
    if (!QFileInfo(path).isFile())
        return nullptr;
#ifdef Q_OS_WIN
    auto stream =
        std::make_unique<TagLib::FileStream>(reinterpret_cast<const wchar_t*>(path.utf16()), true);
    return stream->isOpen() ? std::move(stream) : nullptr;
#else
    // The file may have been replaced since the look: it is opened without waiting for a writer,
    // and what was opened is looked at once more.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        // From here on the stream closes the descriptor.
        auto stream = std::make_unique<TagLib::FileStream>(descriptor, true);
        if (stream->isOpen())
            return stream;
    }
    ::close(descriptor);
    return nullptr;
#endif
}

} // namespace

TrackTags readTrackTags(const QString& path) {
    const QString file = localFilePath(path);
    if (file.isEmpty())
        return {};
    const std::unique_ptr<TagLib::FileStream> stream = openRegularFile(file);
    if (!stream)
        return {};
    // The stream has no name, so the format is told by the file's content rather than by its
    // extension. The audio properties are not needed, and would cost a scan of the file.
    const TagLib::FileRef media(stream.get(), false);
    const TagLib::Tag* tag = media.isNull() ? nullptr : media.tag();
    if (!tag)
        return {};
    return {fromTagLib(tag->artist()), fromTagLib(tag->title()), fromTagLib(tag->album())};
}

TagReader::TagReader(QObject* parent)
    : QObject(parent) {
    // Reads wait on the disk more than on the processor; two keep one slow file from holding up
    // the next.
    pool.setMaxThreadCount(2);
    // Queued to this object, and dropped with it when it is gone by the time a read ends.
    connect(
        this, &TagReader::readFinished, this,
        [this](const QString& path, const QString& artist, const QString& title,
               const QString& album) {
            known.insert(path, TrackTags{artist, title, album});
            emit tagsRead(path);
        },
        Qt::QueuedConnection);
}

TagReader::~TagReader() {
    // Reads not yet begun are dropped; the ones under way end with their file.
    pool.clear();
    pool.waitForDone();
    // Taken once more, so that ThreadSanitizer, blind to the pool's own wait, sees the reads' last
    // hold of the list end before the list does.
    const std::lock_guard<std::mutex> lock(waitingLock);
    waiting.clear();
}

std::optional<TrackTags> TagReader::tags(const QString& path) {
    const auto found = known.constFind(path);
    if (found != known.cend())
        return *found;
    known.insert(path, std::nullopt);
    {
        const std::lock_guard<std::mutex> lock(waitingLock);
        waiting.append(path);
    }
    pool.start([this] { readNext(); });
    return std::nullopt;
}

void TagReader::readNext() {
    QString path;
    {
        const std::lock_guard<std::mutex> lock(waitingLock);
        path = waiting.takeFirst();
    }
    const TrackTags read = readTrackTags(path);
    emit readFinished(path, read.artist, read.title, read.album, QPrivateSignal());
}
