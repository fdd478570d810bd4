// The rows of the track list: the roles every row answers, and the row type that carries them.
#pragma once

#include "rules/track.hpp"

#include <QListWidgetItem>

// Rows are found by id everywhere; path and size come with the row so that no reader has to go
// back to the queue for them.
enum TrackRole : int {
    TrackIdRole = Qt::UserRole,
    TrackPathRole = Qt::UserRole + 1,
    TrackSizeRole = Qt::UserRole + 2,
};

// A row made from one track. It answers the track roles from the track it holds rather than from
// stored values, so that reading a row's own path or id costs no variant, and the track travels
// with the row when a drag moves it. Its label, too, is made from the track when asked for, mostly
// by the paint of a visible row, unless one was set: a rebuild of a large queue then makes no
// label for the rows nobody looks at.
class TrackItem : public QListWidgetItem {
public:
    TrackItem(const Track& track, bool current);
    ~TrackItem() override;

    const Track& track() const { return shown; }
    QVariant data(int role) const override;

private:
    Track shown;
};

// The track a row of the track list holds; every row of that list is a TrackItem.
inline const Track& trackOf(const QListWidgetItem* item) {
    return static_cast<const TrackItem*>(item)->track();
}
