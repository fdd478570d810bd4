// The widths of the track list's row-number and size columns in one item font, measured once per
// font and kept: measuring a text shapes it, which costs as much as drawing it, and the list's
// rows all ask the same of the same few fonts.
#pragma once

#include <QFont>

#include <array>

class ColumnWidths {
public:
    // The widths in font, measured when a font like it is first asked for. The user-interface
    // thread only, as every paint and tooltip of a widget.
    static ColumnWidths of(const QFont& font);

    // The item font at weight 700, in which row numbers and missing files are drawn.
    const QFont& bold() const { return boldFont; }
    // As wide as digits characters "8" in bold: room for every row number of that many digits.
    // Measured as one string, as kerning makes "88" no twice "8". digits: 1 to maxDigits.
    int number(int digits) const;
    // As wide as the longest of the common size texts, in the item font.
    int size() const { return sizeWidth; }

    // The most digits an int row number has.
    static constexpr int maxDigits = 10;

private:
    explicit ColumnWidths(const QFont& font);

    QFont boldFont;
    std::array<int, maxDigits> numberWidths{};
    int sizeWidth = 0;
};
