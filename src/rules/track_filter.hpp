// The search field's rule for which rows of the track list stay visible.
#pragma once

#include <QString>

class TrackFilter {
public:
    // text is taken trimmed. "#n" keeps only row n, counting from 1; any other text keeps the
    // rows whose path contains it, ignoring case; no text keeps every row.
    TrackFilter(const QString& text, int rowCount);

    const QString& text() const { return filterText; }
    bool isEmpty() const { return filterText.isEmpty(); }
    // Whether the row at index row, whose track has this path, stays visible.
    bool shows(int row, const QString& path) const {
        return numbered ? row == onlyRow : path.contains(filterText, Qt::CaseInsensitive);
    }

private:
    QString filterText;
    bool numbered = false;
    int onlyRow = -1; // in "#n" mode; -1 when n names no row
};
