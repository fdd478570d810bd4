// Any search text over any paths. The filter must neither crash nor hang; no text shows every
// row, and "#n" shows row n alone.
#include "support.hpp"

#include "rules/track_filter.hpp"

#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QString text = QString::fromStdString(input.ConsumeRandomLengthString());
    QList<QString> paths;
    while (input.remaining_bytes() > 0)
        paths.append(QString::fromStdString(input.ConsumeRandomLengthString()));

    const TrackFilter filter(text, int(paths.size()));
    fuzz::check(filter.text() == text.trimmed(), "the filter's text is the search text trimmed");
    qsizetype shown = 0;
    for (int row = 0; row < paths.size(); ++row) {
        if (filter.shows(row, paths.at(row)))
            ++shown;
        else
            fuzz::check(!filter.isEmpty(), "no text shows every row");
    }
    if (filter.text().startsWith(QLatin1Char('#')))
        fuzz::check(shown <= 1, "a row number shows one row at most");
    return 0;
}
