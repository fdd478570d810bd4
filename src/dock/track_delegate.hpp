// Paints a track row in three columns: row number, label and file size.
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

// Width of the size column in a row drawn with these metrics. It does not depend on the row's
// own size, so every row lines up and the list keeps its uniform item sizes; the list's size
// tooltip finds the column by the same rule.
int sizeColumnWidth(const QFontMetrics& metrics);

class TrackDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~TrackDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
