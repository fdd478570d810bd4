/*
 * Draws a queue row as three columns inside the style's text area: row number, label, and size or
 * missing-file mark. The style first paints the item without its text, then the three texts are
 * laid over it. sizeColumn finds the size column through the same helpers as paint, so the
 * rectangle it reports matches what is drawn.
 */
#include "track_delegate.hpp"

#include "column_widths.hpp"
#include "list_view.hpp"
#include "module_text.hpp"
#include "rules/display_text.hpp"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int numberGap = 9;
constexpr int sizeGap = 11;

// Gives 1 for anything below 10, zero included; 250 shrinks to 25 and then 2, which makes 3.
int decimalDigits(int n) {
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

} // namespace

TrackDelegate::~TrackDelegate() = default;

// Expects an option already filled by initStyleOption, since the style places the text by the
// item's contents. Without a widget the application's style stands in.
QRect TrackDelegate::textArea(const QStyleOptionViewItem& filled) {
    const QWidget* widget = filled.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemText, &filled, widget);
}

QRect TrackDelegate::sizeColumnIn(const QRect& textArea, int width) {
    // QRect's right edge is the last pixel inside, hence the 1: in an area from 0 to 199, a column
    // 60 wide starts at 140 and ends at 199.
    return QRect(textArea.right() - width + 1, textArea.top(), width, textArea.height());
}

QRect TrackDelegate::sizeColumn(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem filled = option;
    initStyleOption(&filled, index);
    return sizeColumnIn(textArea(filled), ColumnWidths::of(filled.font).size());
}

void TrackDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    const QRect textRect = textArea(opt);
    const QString label = opt.text;
    // The label is kept above and cleared here, or the style would draw it across the whole text
    // area beneath the columns.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const ColumnWidths widths = ColumnWidths::of(opt.font);
    const QPalette::ColorRole textRole =
        opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    const bool enabled = opt.state & QStyle::State_Enabled;

    // Sized by the row total, not the row's own number, so that every row's label starts alike.
    const int digits = decimalDigits(index.model()->rowCount(index.parent()));
    const int numberWidth = widths.number(digits);
    const QRect numberRect(textRect.left(), textRect.top(), numberWidth, textRect.height());
    const QRect sizeRect = sizeColumnIn(textRect, widths.size());
    QRect labelRect = textRect;
    labelRect.setLeft(textRect.left() + numberWidth + numberGap);
    // With the size column starting at 140, the label ends at 128, which leaves the 11 pixels from
    // 129 to 139 free.
    labelRect.setRight(sizeRect.left() - 1 - sizeGap);

    // The painter is shared with the view's other drawing, so the font changes below are undone by
    // the restore at the end.
    painter->save();
    painter->setFont(widths.bold());
    style->drawItemText(painter, numberRect, Qt::AlignRight | Qt::AlignVCenter, opt.palette,
                        enabled, QString::number(index.row() + 1), textRole);

    const qint64 size = index.data(TrackSizeRole).toLongLong();
    // The missing mark is a reserved value in the size role, so it must be told apart before the
    // number is formatted as a size.
    const bool missing = size == track_size::missing;
    painter->setFont(missing ? widths.bold() : opt.font);
    style->drawItemText(painter, sizeRect, Qt::AlignRight | Qt::AlignVCenter, opt.palette, enabled,
                        missing ? ui("MissingFile") : sizeText(size), textRole);

    painter->setFont(opt.font);
    // In a narrow view the two outer columns can leave the label a negative width, which counts as
    // zero here.
    const QString elided =
        opt.fontMetrics.elidedText(label, opt.textElideMode, qMax(0, labelRect.width()));
    style->drawItemText(painter, labelRect, Qt::AlignLeft | Qt::AlignVCenter, opt.palette, enabled,
                        elided, textRole);
    painter->restore();
}
