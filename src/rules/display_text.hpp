// The texts the dock shows for a track and for the clock.
#pragma once

#include <QString>
#include <QtGlobal>

// The file name of a path or file URL; the whole entry when it has no file name (a folder path
// ending in a separator, a URL without a path). The current track is marked with "▶︎ ".
QString labelFor(const QString& path, bool current);

// Where a track's entry lives, on one line: the folder of a local file with the platform's own
// separators, or a URL without its file name, query and fragment. Every kind of white space
// (line breaks, non-breaking spaces) reads as a plain space.
QString folderText(const QString& path);

// A track's size in binary units with one decimal ("1.5 KiB"), plain bytes below 1 KiB; "—" for
// a size that is none (an entry that names no local file).
QString sizeText(qint64 size);

// Minutes and seconds, with no hour field: a long file reads 62:03. Negative times read 0:00.
QString clockText(qint64 ms);
// What remains of durationMs after ms, with a minus sign; dashes while the duration is unknown.
QString remainingClockText(qint64 ms, qint64 durationMs);
// The clock as a screen reader tells it, always in elapsed time: "Playing · 0:12 / 3:04".
QString clockDescription(const QString& status, qint64 ms, qint64 durationMs);
