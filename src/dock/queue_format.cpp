/*
 * Translates between the source's settings and the queue's plain path lists, and sorts playlist
 * entries into local files and URLs. Paths are read out of a settings array into a list and
 * written back in the same item shape, so order survives the round trip. The functions share no
 * state and can be called in any order.
 */
#include "queue_format.hpp"

#include <QDir>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstring>
#include <utility>

namespace {

// What a playlist folder contributes: the media types the VLC source plays.
constexpr char mediaPatterns[] = "*.mp3 *.wav *.flac *.aac *.ogg *.m4a *.opus *.wma *.mp4 *.mkv "
                                 "*.mov *.avi *.webm *.m4v *.ts *.flv *.wmv *.mpg *.mpeg";

} // namespace

QList<QString> pathsIn(obs_data_t* settings, const char* key) {
    QList<QString> paths;
    OBSDataArrayAutoRelease array = obs_data_get_array(settings, key);
    // A key with no array reads as an empty list, the same as an empty array.
    if (!array)
        return paths;
    const size_t count = obs_data_array_count(array);
    paths.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease item = obs_data_array_item(array, i);
        QString path = QString::fromUtf8(obs_data_get_string(item, key::value));
        if (!path.isEmpty())
            paths.append(std::move(path));
    }
    return paths;
}

// The caller owns the returned array and must release it; an empty list still gives an array,
// which stopPlayback uses to clear the playlist.
obs_data_array_t* pathArray(const QList<QString>& paths) {
    obs_data_array_t* array = obs_data_array_create();
    for (const QString& path : paths) {
        OBSDataAutoRelease item = obs_data_create();
        obs_data_set_string(item, key::value, path.toUtf8().constData());
        obs_data_array_push_back(array, item);
    }
    return array;
}

bool isUrlEntry(const QString& entry) {
    return entry.contains(QLatin1String("://"));
}

QString localFilePath(const QString& entry) {
    const QUrl url(entry, QUrl::TolerantMode);
    // Tested before the "://" check, which file URLs would match too. A path like C:/a.mp3 parses
    // with scheme "c", passes both tests and comes back unchanged.
    if (url.scheme() == QLatin1String("file"))
        return url.toLocalFile();
    if (isUrlEntry(entry))
        return {};
    return entry;
}

QList<QString> mediaFilesIn(const QString& folder) {
    static const QStringList patterns =
        QString::fromLatin1(mediaPatterns).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Without QDir::Hidden hidden files stay out; without QDir::NoSymLinks links to files count.
    const QFileInfoList files = QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Readable,
                                                           QDir::Name | QDir::IgnoreCase);
    QList<QString> paths;
    paths.reserve(files.size());
    for (const QFileInfo& file : files)
        paths.append(file.absoluteFilePath());
    return paths;
}

QString newTrackId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isVlcSource(obs_source_t* source) {
    const char* type = obs_source_get_unversioned_id(source);
    return type && std::strcmp(type, fixed::vlcSourceType) == 0;
}
