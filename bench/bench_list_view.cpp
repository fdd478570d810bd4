// The track list of a bound source: one keystroke in the search field, beside a plain list widget
// hiding the same rows, and a screenful of rows painted with the track delegate, beside the same
// rows painted with the toolkit's default delegate.
#include "fixture.hpp"

#include <QImage>
#include <QLineEdit>
#include <QScrollBar>

#include <map>
#include <memory>

namespace {

using namespace bench;

// The dock's queues and a plain list holding the same rows, one of each per size.
struct Shown {
    QString uuid;
    Queue queue;
    std::unique_ptr<PlainList> plain;
};
std::map<int, Shown> shownOfSize;

// Binds the dock to the queue of this size and fills the plain list with the same rows.
Shown& bindShown(int tracks) {
    Shown& shown = shownOfSize[tracks];
    dock().bind(shown.uuid);
    if (!shown.plain) {
        shown.plain = std::make_unique<PlainList>();
        shown.plain->fill(shown.queue.paths, shown.queue.ids,
                          QList<qint64>(shown.queue.paths.size(), track_size::unknown));
    }
    settle();
    return shown;
}

// Hides the rows the search text does not match and makes the first visible row current, as the
// dock does: a row stays visible when its path holds the text, ignoring case, or with "#n" when
// it is the nth.
void hideRows(PlainList& plain, const QList<QString>& paths, const QString& searched) {
    const QString text = searched.trimmed();
    const bool numbered = text.startsWith(QLatin1Char('#'));
    bool ok = false;
    const int nth = numbered ? text.mid(1).toInt(&ok) - 1 : -1;
    const int onlyRow = ok ? nth : -1;
    QListWidget* list = plain.widget();
    int firstVisible = -1;
    for (int row = 0; row < paths.size(); ++row) {
        const bool show =
            numbered ? row == onlyRow : paths[row].contains(text, Qt::CaseInsensitive);
        if (list->isRowHidden(row) == show)
            list->setRowHidden(row, !show);
        if (show && firstVisible < 0)
            firstVisible = row;
    }
    plain.makeCurrent(firstVisible);
}

void keystroke(benchmark::State& state, int tracks, const QString& before, const QString& after,
               const std::string& row) {
    Shown& shown = bindShown(tracks);
    QLineEdit* search = dock().search;
    Measured measured;
    for (auto _ : state) {
        search->setText(before);
        settle();
        const double cost = secondsOf([&] { search->setText(after); });
        hideRows(*shown.plain, shown.queue.paths, before);
        settle();
        measured.addBaseline(secondsOf([&] { hideRows(*shown.plain, shown.queue.paths, after); }));
        measured.addCost(row, cost);
        state.SetIterationTime(cost);
    }
    search->clear();
    hideRows(*shown.plain, shown.queue.paths, QString());
    measured.report(state, tracks);
}

// Paints what the list's viewport shows into an image, as a repaint of the whole list does.
double paintSeconds(QListWidget* list, QImage& image) {
    QWidget* viewport = list->viewport();
    return secondsOf([&] { viewport->render(&image); });
}

void paintScreenful(benchmark::State& state, int tracks) {
    Shown& shown = bindShown(tracks);
    QListWidget* list = dock().list;
    QListWidget* plain = shown.plain->widget();
    list->verticalScrollBar()->setValue(0);
    plain->verticalScrollBar()->setValue(0);
    settle();
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage plainImage(plain->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    Measured measured;
    for (auto _ : state) {
        const double cost = paintSeconds(list, image);
        measured.addBaseline(paintSeconds(plain, plainImage));
        measured.addCost("paint a screenful of rows", cost);
        state.SetIterationTime(cost);
    }
    measured.report(state, tracks);
}

} // namespace

int main(int argc, char** argv) {
    return bench::run(
        argc, argv,
        [] {
            for (int tracks : trackCounts) {
                Shown& shown = shownOfSize[tracks];
                shown.queue = libraryQueue(tracks);
                shown.uuid =
                    addVlcSource(QStringLiteral("queue %1").arg(tracks), shown.queue.paths);
                writeRecord(shown.uuid, shown.queue, shown.queue.paths);
            }
            // Every path holds "k " once, in its file name "track n.mp3"; "k 7" keeps the tracks
            // whose number starts with 7, about one in nine at every size.
            struct Keystroke {
                const char* row;
                QString before;
                QString after;
            };
            const QList<Keystroke> keystrokes{
                {"filter keystroke, text, hiding rows", QStringLiteral("k "),
                 QStringLiteral("k 7")},
                {"filter keystroke, text, showing rows", QStringLiteral("k 7"),
                 QStringLiteral("k ")},
                {"filter keystroke, #n", QStringLiteral("#1"), QStringLiteral("#12")},
            };
            for (const Keystroke& typed : keystrokes) {
                registerPerSize(typed.row, "plain list hiding the same rows", trackCounts,
                                linearIterations(0.25),
                                [typed](benchmark::State& state, int tracks) {
                                    keystroke(state, tracks, typed.before, typed.after, typed.row);
                                });
            }
            registerPerSize(
                "paint a screenful of rows", "the same rows, default delegate", trackCounts,
                [](int) { return 50; }, paintScreenful);
        },
        [] { shownOfSize.clear(); });
}
