/*
 * Turns playlist entries, byte counts and times in milliseconds into short texts for display. The
 * label and the folder text both ask localFilePath first, and its empty answer sends a URL down a
 * branch of its own. The two longer clock texts build on clockText and share one placeholder for a
 * duration below 1 ms.
 */
#include "display_text.hpp"
#include "playlist_entry.hpp"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QList>

namespace {

const QList<QString>& binaryUnits() {
    static const QList<QString> units{QStringLiteral("KiB"), QStringLiteral("MiB"),
                                      QStringLiteral("GiB"), QStringLiteral("TiB"),
                                      QStringLiteral("PiB"), QStringLiteral("EiB")};
    return units;
}

// Stands for a duration the source does not know, as minutes and seconds would.
QString unknownDuration() {
    return QStringLiteral("\u2014:\u2014");
}

} // namespace

QString labelFor(const QString& path, bool current) {
    // A URL other than a file URL names no local file: its name is what follows its last slash.
    const QString local = localFilePath(path);
    const QString name = QFileInfo(local.isEmpty() ? path : local).fileName();
    const QString label = name.isEmpty() ? path : name;
    // U+FE0E asks for the plain text form of the triangle rather than an emoji.
    return current ? QStringLiteral("\u25B6\uFE0E ") + label : label;
}

QString folderText(const QString& path) {
    const QString local = localFilePath(path);
    QString text =
        !local.isEmpty()
            ? QDir::toNativeSeparators(QFileInfo(local).absolutePath())
            : QUrl(path, QUrl::TolerantMode)
                  .adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment)
                  .toDisplayString();
    for (QChar& c : text) {
        if (c.isSpace())
            c = QLatin1Char(' ');
    }
    return text;
}

QString sizeText(qint64 size) {
    if (size < 0)
        return QStringLiteral("\u2014");
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    const QList<QString>& units = binaryUnits();
    double value = double(size) / 1024;
    int unit = 0;
    // Each step moves up one unit: 1536 bytes give 1.5 and stay at KiB, while 1572864 start as
    // 1536 KiB and become 1.5 MiB. The largest qint64 ends at 8.0 EiB, so the list never runs out.
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + units.at(unit);
}

QString clockText(qint64 ms) {
    // The division drops a started second: 3723999 ms are 3723 seconds, shown as 62:03.
    const qint64 seconds = qMax<qint64>(ms / 1000, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString remainingClockText(qint64 ms, qint64 durationMs) {
    // A position past the duration counts as nothing left, 0:00 behind the minus sign.
    return QStringLiteral("\u2212") +
           (durationMs < 1 ? unknownDuration() : clockText(qMax<qint64>(durationMs - ms, 0)));
}

QString clockDescription(const QString& status, qint64 ms, qint64 durationMs) {
    return status + QStringLiteral(" \u00B7 ") + clockText(ms) + QStringLiteral(" / ") +
           (durationMs < 1 ? unknownDuration() : clockText(durationMs));
}
