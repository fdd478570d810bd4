#include "track_filter.hpp"

TrackFilter::TrackFilter(const QString& text, int rowCount)
    : filterText(text.trimmed())
    , numbered(filterText.startsWith(QLatin1Char('#'))) {
    if (!numbered)
        return;
    bool ok = false;
    const int n = filterText.mid(1).toInt(&ok, 10);
    // The bounds are checked on n itself so that the most negative number cannot overflow on its
    // way to an index.
    if (ok && n >= 1 && n <= rowCount)
        onlyRow = n - 1;
}
