#include "column_widths.hpp"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A session sees few item fonts: the list's own, and one more each time the user or the theme
// changes it. Beyond these, the font measured longest ago is forgotten.
constexpr std::size_t fontsKept = 8;

// Whether a and b measure alike and a paint draws alike with them. QFont's comparison covers
// the font asked for, but leaves out the resolution the font is measured at (a screen's own)
// and which of its properties were set rather than left to the painter's device to fill in.
bool measuresAlike(const QFont& a, const QFont& b) {
    return a == b && a.resolveMask() == b.resolveMask() &&
           QFontMetrics(a).fontDpi() == QFontMetrics(b).fontDpi();
}

// The widths measured so far, each beside the font it was measured in.
struct Measures {
    std::vector<std::pair<QFont, ColumnWidths>> kept;

    // The fonts installed decide what a font asked for resolves to: when they change, the
    // application's own or the system's, every width may be stale. Another application may
    // bring other fonts too.
    void forgetOnFontChangesOf(QGuiApplication* app) {
        if (watched == app)
            return;
        kept.clear();
        watched = app;
        QObject::connect(app, &QGuiApplication::fontDatabaseChanged, &watch,
                         [this] { kept.clear(); });
    }

private:
    QPointer<QGuiApplication> watched;
    // Ends the watch with the module: the application outlives the module's code.
    QObject watch;
};

} // namespace

ColumnWidths ColumnWidths::of(const QFont& font) {
    // Only the user-interface thread paints widgets and answers their tooltips, so the widths
    // need no lock.
    Q_ASSERT(qGuiApp && QThread::currentThread() == qGuiApp->thread());
    static Measures measures;
    measures.forgetOnFontChangesOf(qGuiApp);

    std::vector<std::pair<QFont, ColumnWidths>>& kept = measures.kept;
    const auto found = std::find_if(kept.cbegin(), kept.cend(), [&font](const auto& measured) {
        return measuresAlike(measured.first, font);
    });
    if (found != kept.cend())
        return found->second;
    if (kept.size() == fontsKept)
        kept.erase(kept.begin());
    kept.emplace_back(font, ColumnWidths(font));
    return kept.back().second;
}

ColumnWidths::ColumnWidths(const QFont& font)
    : boldFont(font) {
    boldFont.setWeight(QFont::Bold);
    const QFontMetrics boldMetrics(boldFont);
    const QString eights(maxDigits, QLatin1Char('8'));
    for (int digits = 1; digits <= maxDigits; ++digits)
        numberWidths[digits - 1] = boldMetrics.horizontalAdvance(eights, digits);
    sizeWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("1024.0 MiB"));
}

int ColumnWidths::number(int digits) const {
    Q_ASSERT(digits >= 1 && digits <= maxDigits);
    return numberWidths[digits - 1];
}
