#include "now_playing_text.hpp"
#include "playlist_entry.hpp"

#include <QFileInfo>
#include <QStringView>
#include <QUrl>

namespace {

// What a text source cannot show on its one line.
bool isControl(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Each line break or other control character, with the white space around it, becomes one space:
// "Artist \r\n Title" reads "Artist Title". Spaces the user typed elsewhere stay.
QString oneLine(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isControl(text.at(i))) {
            line.append(text.at(i));
            continue;
        }
        while (line.endsWith(u' '))
            line.chop(1);
        while (i + 1 < text.size() && (isControl(text.at(i + 1)) || text.at(i + 1).isSpace()))
            ++i;
        line.append(u' ');
    }
    return line.trimmed();
}

// A tag of nothing but white space and line breaks says nothing either.
bool isBlank(const QString& tag) {
    return oneLine(tag).isEmpty();
}

// The last segment of a URL's path that is not empty, percent-decoded on its own: an encoded
// slash belongs to the name, not between segments.
QString lastPathSegment(const QUrl& url) {
    const QString path = url.path(QUrl::FullyEncoded);
    for (qsizetype end = path.size(); end > 0;) {
        const qsizetype slash = path.lastIndexOf(u'/', end - 1);
        const QStringView segment = QStringView(path).sliced(slash + 1, end - slash - 1);
        if (!segment.isEmpty())
            return QUrl::fromPercentEncoding(segment.toUtf8());
        end = slash;
    }
    return {};
}

} // namespace

QString trackDisplayName(const QString& path) {
    const QString local = localFilePath(path);
    if (!local.isEmpty()) {
        const QFileInfo file(local);
        // A name that is all extension (".mp3") keeps it rather than vanish.
        const QString name = file.completeBaseName();
        if (!name.isEmpty())
            return name;
        return file.fileName().isEmpty() ? path : file.fileName();
    }
    // A stream's last segment is often no file name ("live", "stream.m3u8" of a playlist that
    // changes), so it stays whole.
    const QUrl url(path, QUrl::TolerantMode);
    const QString segment = lastPathSegment(url);
    if (!segment.isEmpty())
        return segment;
    const QString host = url.host();
    return host.isEmpty() ? path : host;
}

QString nowPlayingText(const QString& textTemplate, const NowPlayingTrack& track) {
    const QString displayName = trackDisplayName(track.path);
    // Filled in one pass over the template, so that a tag that reads "{title}" is shown as such.
    QString text;
    text.reserve(textTemplate.size() + 64);
    const QStringView typed(textTemplate);
    qsizetype i = 0;
    while (i < typed.size()) {
        const qsizetype open = typed.indexOf(u'{', i);
        if (open < 0) {
            text.append(typed.sliced(i));
            break;
        }
        text.append(typed.sliced(i, open - i));
        const qsizetype close = typed.indexOf(u'}', open + 1);
        const qsizetype nextOpen = typed.indexOf(u'{', open + 1);
        // An opening brace with no closing one of its own stays as typed.
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)) {
            text.append(u'{');
            i = open + 1;
            continue;
        }
        const QStringView field = typed.sliced(open + 1, close - open - 1);
        i = close + 1;
        if (field == u"artist" || field == u"title") {
            const QString& tag = field == u"artist" ? track.tags.artist : track.tags.title;
            if (isBlank(tag))
                return oneLine(displayName);
            text.append(tag);
        } else if (field == u"album") {
            text.append(track.tags.album);
        } else if (field == u"file") {
            text.append(displayName);
        } else if (field == u"position") {
            text.append(QString::number(track.position));
        } else if (field == u"count") {
            text.append(QString::number(track.count));
        } else {
            text.append(typed.sliced(open, i - open));
        }
    }
    return oneLine(text);
}
