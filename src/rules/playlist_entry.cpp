#include "playlist_entry.hpp"
#include "vlc_source.hpp"

#include <QAnyStringView>
#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstring>
#include <utility>

namespace {

bool isUrlEntry(const QString& entry) {
    // Looked for through its colons: the toolkit finds one character fast, and takes ten times as
    // long to find the three, which every row of a rebuild asks for.
    for (qsizetype colon = entry.indexOf(u':'); colon >= 0;
         colon = entry.indexOf(u':', colon + 1)) {
        if (QStringView(entry).sliced(colon + 1).startsWith(u"//"))
            return true;
    }
    return false;
}

qint64 localFileSize(const QFileInfo& file) {
    return file.isFile() ? file.size() : track_size::missing;
}

// Whether decoding the host's string gives text, found with no string made.
bool decodesTo(const char* hostText, const QString& text) {
    const QByteArrayView utf8(hostText);
    // Most paths are ASCII, which decodes byte for character: one pass over both, without an
    // early exit, so that it vectorizes.
    if (utf8.size() == text.size()) {
        const QChar* chars = text.constData();
        char16_t bits = 0;
        char16_t differences = 0;
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            bits |= uchar(utf8[i]);
            differences |= uchar(utf8[i]) ^ chars[i].unicode();
        }
        if (bits < 0x80)
            return differences == 0;
    }
    // Decoding replaces what is not UTF-8: anything else decodes to exactly the characters it
    // reads as.
    if (utf8.isValidUtf8())
        return QAnyStringView::equal(QUtf8StringView(utf8), text);
    return settingsText(hostText) == text;
}

} // namespace

EntryKind entryKind(const QString& entry, qint64* fileSize) {
    if (fileSize)
        *fileSize = track_size::unknown;
    if (isUrlEntry(entry))
        return EntryKind::Url;
    const QFileInfo file(entry);
    if (file.isDir())
        return EntryKind::Folder;
    // An entry such as "file:/a" is no URL, yet names another file than itself.
    if (fileSize && localFilePath(entry) == entry)
        *fileSize = localFileSize(file);
    return EntryKind::File;
}

QString localFilePath(const QString& entry) {
    // A URL's scheme is what precedes its first colon, so only an entry that starts with the file
    // scheme can be a file URL: every row of a large queue is asked, and a parse costs far more
    // than the look.
    if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(entry, QUrl::TolerantMode);
        if (url.scheme() == QLatin1String("file"))
            return url.toLocalFile();
    }
    if (isUrlEntry(entry))
        return {};
    return entry;
}

qint64 trackSizeOf(const QString& entry) {
    const QString local = localFilePath(entry);
    return local.isEmpty() ? track_size::notLocal : localFileSize(QFileInfo(local));
}

QString decodeSharing(const char* text, const QString& known) {
    return !known.isEmpty() && decodesTo(text, known) ? known : settingsText(text);
}

ObjectStrings stringsIn(obs_data_t* object, std::initializer_list<const char*> keys) {
    // Read through the object's items in their order, which tells what the object holds besides
    // the strings, for as long as it holds just what a writer would.
    ObjectStrings strings;
    strings.asWritten = true;
    obs_data_item_t* item = obs_data_first(object);
    for (const char* key : keys) {
        strings.asWritten = strings.asWritten && item &&
                            std::strcmp(obs_data_item_get_name(item), key) == 0 &&
                            obs_data_item_has_user_value(item);
        if (!strings.asWritten) {
            strings.values.append(obs_data_get_string(object, key));
            continue;
        }
        // Anything but a string reads as an empty one; UTF-8 decodes to characters that encode
        // back to the same bytes.
        const char* value = obs_data_item_get_string(item);
        strings.values.append(value);
        strings.asWritten = value && *value && QByteArrayView(value).isValidUtf8();
        obs_data_item_next(&item);
    }
    strings.asWritten = strings.asWritten && !item;
    obs_data_item_release(&item);
    return strings;
}

QList<QString> pathsIn(obs_data_t* settings, const char* key, const QList<QString>& known,
                       bool* asWritten) {
    QList<QString> paths;
    OBSDataArrayAutoRelease array = obs_data_get_array(settings, key);
    if (asWritten)
        *asWritten = array != nullptr;
    if (!array)
        return paths;
    const size_t count = obs_data_array_count(array);
    paths.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease item = obs_data_array_item(array, i);
        const char* text = nullptr;
        if (asWritten) {
            const ObjectStrings strings = stringsIn(item, {key::value});
            text = strings.values.first();
            *asWritten = *asWritten && strings.asWritten;
        } else {
            text = obs_data_get_string(item, key::value);
        }
        QString path =
            decodeSharing(text, paths.size() < known.size() ? known.at(paths.size()) : QString());
        if (!path.isEmpty())
            paths.append(std::move(path));
    }
    return paths;
}

bool holdsPaths(obs_data_t* settings, const char* key, const QList<QString>& paths) {
    OBSDataArrayAutoRelease array = obs_data_get_array(settings, key);
    const size_t count = array ? obs_data_array_count(array) : 0;
    qsizetype matched = 0;
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease item = obs_data_array_item(array, i);
        const char* path = obs_data_get_string(item, key::value);
        // Skipped as pathsIn skips it.
        if (!path || !*path)
            continue;
        if (matched == paths.size() || !decodesTo(path, paths.at(matched)))
            return false;
        ++matched;
    }
    return matched == paths.size();
}

obs_data_array_t* pathArray(const QList<QString>& paths) {
    obs_data_array_t* array = obs_data_array_create();
    for (const QString& path : paths) {
        OBSDataAutoRelease item = obs_data_create();
        obs_data_set_string(item, key::value, path.toUtf8().constData());
        obs_data_array_push_back(array, item);
    }
    return array;
}

const QList<QString>& mediaFilePatterns() {
    // The media types the VLC source plays.
    static const QList<QString> patterns =
        QStringLiteral("*.mp3 *.wav *.flac *.aac *.ogg *.m4a *.opus *.wma *.mp4 *.mkv *.mov "
                       "*.avi *.webm *.m4v *.ts *.flv *.wmv *.mpg *.mpeg")
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return patterns;
}

QList<QString> mediaFilesIn(const QString& folder) {
    // Without QDir::Hidden hidden files stay out; without QDir::NoSymLinks links to files count.
    const QFileInfoList files = QDir(folder).entryInfoList(
        mediaFilePatterns(), QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    QList<QString> paths;
    paths.reserve(files.size());
    for (const QFileInfo& file : files)
        paths.append(file.absoluteFilePath());
    return paths;
}

QList<Track> tracksFromPlaylist(const QList<QString>& entries, FoundSizes found) {
    QList<Track> tracks;
    tracks.reserve(entries.size());
    const auto append = [&tracks](const QString& path, qint64 size) {
        tracks.append(Track{newTrackId(), path, size});
    };
    for (const QString& entry : entries) {
        qint64 size = track_size::unknown;
        if (entryKind(entry, found == FoundSizes::Kept ? &size : nullptr) == EntryKind::Folder) {
            for (const QString& file : mediaFilesIn(entry))
                append(file, track_size::unknown);
        } else {
            append(entry, size);
        }
    }
    return tracks;
}
