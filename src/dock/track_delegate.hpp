// Paints a track row in three columns: row number, label and file size.
#pragma once

#include <QStyledItemDelegate>

class TrackDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~TrackDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Where the row at index, laid out with option, shows its size: the same place for the
    // list's size tooltip as for the paint.
    QRect sizeColumn(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    // The row's text area, for an option already filled for its index.
    static QRect textArea(const QStyleOptionViewItem& filled);
    // The size column's place within textArea, width wide. The width does not depend on the
    // row's own size, so every row lines up and the list keeps its uniform item sizes.
    static QRect sizeColumnIn(const QRect& textArea, int width);
};
