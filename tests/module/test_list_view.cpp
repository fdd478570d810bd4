// The track list as the user sees it: rows made from the queue, their painted columns, the search
// filter and the view each source keeps while the dock looks at another one.
#include <dock_session.hpp>

#include <QtTest>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>

#include <vector>

namespace {

const QString currentMarker = QStringLiteral("\u25B6\uFE0E ");

using support::idRole;
using support::localeText;
using support::pathRole;
using support::sizeRole;

QString trackCountText(int tracks) {
    return localeText(QStringLiteral("TrackCount")).arg(tracks);
}

QString filteredCountText(int visible, int tracks) {
    return localeText(QStringLiteral("FilteredCount")).arg(visible).arg(tracks);
}

// Records what the list's delegate draws as text, with the font and place of each.
class RecordingStyle : public QProxyStyle {
public:
    struct Drawn {
        QString text;
        QRect rect;
        bool bold = false;
        QFont font;
    };
    mutable QList<Drawn> drawn;

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text,
                      QPalette::ColorRole textRole) const override {
        drawn.append({text, rect, painter->font().bold(), painter->font()});
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
    }
};

// The three texts of one row as the list painted them, told apart by where they stand: number,
// label and size from left to right.
struct PaintedRow {
    RecordingStyle::Drawn number, label, size;
};

QList<PaintedRow> paintRows(QListWidget* list, RecordingStyle* style) {
    style->drawn.clear();
    list->viewport()->grab();
    QList<PaintedRow> rows;
    for (int row = 0; row < list->count(); ++row) {
        const QRect area = list->visualItemRect(list->item(row));
        QList<RecordingStyle::Drawn> texts;
        for (const RecordingStyle::Drawn& drawn : std::as_const(style->drawn)) {
            if (area.contains(drawn.rect.center()))
                texts << drawn;
        }
        std::sort(texts.begin(), texts.end(),
                  [](const auto& a, const auto& b) { return a.rect.left() < b.rect.left(); });
        rows << (texts.size() == 3 ? PaintedRow{texts[0], texts[1], texts[2]} : PaintedRow{});
    }
    return rows;
}

// What differs, if anything, between the columns of the painted rows and what font measures for
// a row total of digits digits: a number column as wide as that many "8"s in bold, the label
// starting 9 pixels after it, and a size column as wide as "1024.0 MiB".
QString columnMismatch(const QList<PaintedRow>& rows, const QFont& font, int digits) {
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    const int number = QFontMetrics(bold).horizontalAdvance(QString(digits, QLatin1Char('8')));
    const int size = QFontMetrics(font).horizontalAdvance(QStringLiteral("1024.0 MiB"));
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const QRect numberRect = rows[row].number.rect;
        const int labelLeft = rows[row].label.rect.left();
        const int sizeWidth = rows[row].size.rect.width();
        if (numberRect.width() != number || labelLeft != numberRect.left() + number + 9 ||
            sizeWidth != size) {
            return QStringLiteral("row %1: number %2 wide, label at %3, size %4 wide; expected "
                                  "%5, %6 and %7")
                .arg(row)
                .arg(numberRect.width())
                .arg(labelLeft)
                .arg(sizeWidth)
                .arg(number)
                .arg(numberRect.left() + number + 9)
                .arg(size);
        }
    }
    return {};
}

QString makeFile(const QDir& dir, const QString& name, qint64 size) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return file.fileName();
}

// The host with the module loaded and the dock's list at hand. Sources are added first and then
// chosen in the source selector, as the user would.
class ListDock : public support::DockSession {
public:
    bool start() { return load() && search() && trackCount(); }

    QLabel* trackCount() const { return find<QLabel>(QStringLiteral("trackCount")); }

    // A VLC source with this playlist. With ids, the source carries a queue record that keeps
    // these ids for the entries, and current names the current track.
    obs_source_t* addSource(const char* name, const QStringList& playlist,
                            const QStringList& ids = {}, const QString& current = {}) {
        obs_source_t* source = support::createVlcSource(name, playlist);
        sources.emplace_back(source);
        if (!ids.isEmpty())
            writeRecord(source, playlist, ids, current);
        return source;
    }

    // Chooses the source in the selector; true once its rows are there.
    bool choose(obs_source_t* source) { return DockSession::choose(source) && list()->count() > 0; }

    // The list of a source with this playlist, shown and painted through style.
    bool showPainted(const QStringList& playlist, QStyle* style) {
        if (!start() || !choose(addSource("vlc", playlist)))
            return false;
        list()->setStyle(style);
        return showWindow({900, 700});
    }

    QList<int> visibleRows() const {
        QList<int> rows;
        for (int row = 0; row < list()->count(); ++row) {
            if (!list()->isRowHidden(row))
                rows << row;
        }
        return rows;
    }

private:
    static void writeRecord(obs_source_t* source, const QStringList& playlist,
                            const QStringList& ids, const QString& current) {
        QJsonArray tracks, observed;
        for (qsizetype i = 0; i < playlist.size(); ++i) {
            tracks.append(QJsonObject{{"value", playlist[i]}, {"id", ids.value(i)}});
            observed.append(QJsonObject{{"value", playlist[i]}});
        }
        support::setRecord(
            source,
            {{"version", 1}, {"tracks", tracks}, {"observed", observed}, {"current", current}});
    }

    std::vector<OBSSourceAutoRelease> sources; // released before the host stops
};

QStringList numberedIds(int count) {
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids << QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    return ids;
}

} // namespace

class TestListView : public QObject {
    Q_OBJECT

private slots:
    void rowsCarryTrackAndLabel();
    void sizeColumn();
    void sizeKeptAcrossRebuilds();
    void numberColumnFitsRowTotal_data();
    void numberColumnFitsRowTotal();
    void columnsFollowListFont();
    void filter_data();
    void filter();
    void clearingFilter();
    void rowsShownAgainPaintOnlyWhereInView();
    void firstMatchScrolledIntoView();
    void viewRememberedPerSource_data();
    void viewRememberedPerSource();
    void dragReorderRewritesQueue();
};

void TestListView::rowsCarryTrackAndLabel() {
    QTemporaryDir media;
    const QDir dir(media.path());
    QVERIFY(dir.mkdir(QStringLiteral("Sub Folder")));
    const QString first = makeFile(dir, QStringLiteral("first.mp3"), 10);
    const QString second = makeFile(dir, QStringLiteral("Sub Folder/second song.mkv"), 20);
    const QString secondUrl = QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded);
    const QString folderUrl = QUrl::fromLocalFile(dir.path() + QLatin1Char('/')).toString();
    const QString stream = QStringLiteral("rtsp://camera.local:554/live?x=1");
    const QStringList playlist{first, secondUrl, folderUrl, stream};
    const QStringList ids = numberedIds(4);

    ListDock dock;
    QVERIFY(dock.start());
    QVERIFY(dock.choose(dock.addSource("vlc", playlist, ids, ids[1])));

    struct Row {
        QString label;
        qint64 size;
    };
    // A file URL is labelled with its decoded file name; a folder URL has no file name and keeps
    // the whole entry; a stream is labelled with what follows its last slash and is neither
    // local nor missing.
    const QList<Row> expected{{QStringLiteral("first.mp3"), 10},
                              {currentMarker + QStringLiteral("second song.mkv"), 20},
                              {folderUrl, -3},
                              {QStringLiteral("live?x=1"), -1}};
    QCOMPARE(dock.list()->count(), expected.size());
    for (int row = 0; row < dock.list()->count(); ++row) {
        const QListWidgetItem* item = dock.list()->item(row);
        QCOMPARE(item->text(), expected[row].label);
        QCOMPARE(item->data(idRole).toString(), ids[row]);
        QCOMPARE(item->data(pathRole).toString(), playlist[row]);
        QCOMPARE(item->data(sizeRole).toLongLong(), expected[row].size);
    }
    QCOMPARE(dock.trackCount()->text(), trackCountText(4));
}

void TestListView::sizeColumn() {
    QTemporaryDir media;
    const QDir dir(media.path());
    struct Case {
        QString path;
        qint64 size;
        QString text;
        bool bold;
    };
    QList<Case> cases;
    const QList<QPair<qint64, QString>> sizes{
        {0, QStringLiteral("0 B")},
        {1023, QStringLiteral("1023 B")},
        {1024, QStringLiteral("1.0 KiB")},
        {1536, QStringLiteral("1.5 KiB")},
        {1048575, QStringLiteral("1024.0 KiB")},
        {1048576, QStringLiteral("1.0 MiB")},
        {Q_INT64_C(1) << 40, QStringLiteral("1.0 TiB")},
    };
    for (const auto& [size, sizeText] : sizes) {
        const QString path = makeFile(dir, QStringLiteral("%1.bin").arg(size), size);
        QVERIFY2(!path.isEmpty(), "a sparse file of this size could not be made");
        cases.append({path, size, sizeText, false});
    }
    const QString missing = dir.filePath(QStringLiteral("gone.mp3"));
    cases.append({missing, -3, localeText(QStringLiteral("MissingFile")), true});
    cases.append(
        {QStringLiteral("https://radio.example/stream"), -1, QStringLiteral("\u2014"), false});
    QStringList playlist;
    for (const Case& c : cases)
        playlist << c.path;

    RecordingStyle style; // outlives the dock, which only borrows it
    ListDock dock;
    QVERIFY(dock.showPainted(playlist, &style));

    QCOMPARE(dock.list()->count(), cases.size());
    const QList<PaintedRow> rows = paintRows(dock.list(), &style);
    for (int row = 0; row < cases.size(); ++row) {
        const Case& c = cases[row];
        const QListWidgetItem* item = dock.list()->item(row);
        QCOMPARE(item->data(sizeRole).toLongLong(), c.size);
        const PaintedRow& painted = rows[row];
        QCOMPARE(painted.number.text, QString::number(row + 1));
        QVERIFY(painted.number.bold);
        QCOMPARE(painted.label.text, item->text());
        QCOMPARE(painted.size.text, c.text);
        QCOMPARE(painted.size.bold, c.bold);
        const QString description =
            c.size == -3 ? localeText(QStringLiteral("FileMissing")).arg(c.path) : QString();
        QCOMPARE(item->data(Qt::AccessibleDescriptionRole).toString(), description);
    }
}

void TestListView::sizeKeptAcrossRebuilds() {
    // A size is determined when a track is first listed and kept in the queue: a file that
    // appears later does not change the row until the queue is loaded anew.
    QTemporaryDir media;
    const QDir dir(media.path());
    const QString present = makeFile(dir, QStringLiteral("present.mp3"), 2048);
    const QString later = dir.filePath(QStringLiteral("later.mp3"));

    ListDock dock;
    QVERIFY(dock.start());
    obs_source_t* source = dock.addSource("vlc", {present, later});
    QVERIFY(dock.choose(source));
    QCOMPARE(dock.list()->item(1)->data(sizeRole).toLongLong(), -3);

    QVERIFY(!makeFile(dir, QStringLiteral("later.mp3"), 4096).isEmpty());
    auto* restore = dock.list()->findChild<QAction*>(QStringLiteral("restorePlaylist"));
    QVERIFY(restore);
    restore->trigger(); // hands the queue back and rebuilds the rows from it
    QCOMPARE(support::playlistOf(source), (QStringList{present, later}));
    QCOMPARE(dock.list()->count(), 2);
    QCOMPARE(dock.list()->item(0)->data(sizeRole).toLongLong(), 2048);
    QCOMPARE(dock.list()->item(1)->data(sizeRole).toLongLong(), -3);
}

void TestListView::numberColumnFitsRowTotal_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("grownDigits"); // once one more track is added
    QTest::newRow("9 rows, then 10") << 9 << 1 << 2;
    QTest::newRow("10 rows, then 11") << 10 << 2 << 2;
}

void TestListView::numberColumnFitsRowTotal() {
    QFETCH(int, rows);
    QFETCH(int, digits);
    QFETCH(int, grownDigits);
    QTemporaryDir media;
    const QString added = makeFile(QDir(media.path()), QStringLiteral("added.mp3"), 1);
    QVERIFY(!added.isEmpty());
    QStringList playlist;
    for (int i = 1; i <= rows; ++i)
        playlist << QStringLiteral("/velvane-test/%1.mp3").arg(i);

    RecordingStyle style; // outlives the dock, which only borrows it
    ListDock dock;
    QVERIFY(dock.showPainted(playlist, &style));

    // Every row, the first one of a single digit too, keeps room for the widest row number, and
    // its label starts the same distance after that.
    QList<PaintedRow> painted = paintRows(dock.list(), &style);
    QCOMPARE(painted.size(), rows);
    QCOMPARE(columnMismatch(painted, dock.list()->font(), digits), QString());

    // The same list, painted before, makes room for the new total.
    QVERIFY(support::dropFiles(dock.list()->viewport(), {added}));
    painted = paintRows(dock.list(), &style);
    QCOMPARE(painted.size(), rows + 1);
    QCOMPARE(columnMismatch(painted, dock.list()->font(), grownDigits), QString());
}

void TestListView::columnsFollowListFont() {
    QStringList playlist;
    for (int i = 1; i <= 12; ++i)
        playlist << QStringLiteral("/velvane-test/%1.mp3").arg(i);
    RecordingStyle style; // outlives the dock, which only borrows it
    ListDock dock;
    QVERIFY(dock.showPainted(playlist, &style));
    const QFont before = dock.list()->font();
    QCOMPARE(columnMismatch(paintRows(dock.list(), &style), before, 2), QString());

    // A list painted in one font and then given another measures its columns in the new one.
    QFont larger = before;
    if (before.pixelSize() > 0)
        larger.setPixelSize(before.pixelSize() * 2);
    else
        larger.setPointSizeF(before.pointSizeF() * 2);
    const QString sizeText = QStringLiteral("1024.0 MiB");
    QVERIFY(QFontMetrics(larger).horizontalAdvance(sizeText) >
            QFontMetrics(before).horizontalAdvance(sizeText));
    dock.list()->setFont(larger);
    const QList<PaintedRow> painted = paintRows(dock.list(), &style);
    QCOMPARE(columnMismatch(painted, dock.list()->font(), 2), QString());
    QCOMPARE(painted[0].number.font.pointSizeF(), dock.list()->font().pointSizeF());
    QVERIFY(painted[0].number.bold);
}

void TestListView::filter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("visible");

    // Rows: Music/one.mp3, Music/two.mp3 (current), other/three.mp3, other/four.mp3 and a
    // stream whose address names Music.
    QTest::newRow("row number") << "#3" << QList<int>{2};
    QTest::newRow("row number with spaces around") << "  #5 " << QList<int>{4};
    QTest::newRow("row zero") << "#0" << QList<int>{};
    QTest::newRow("hash alone") << "#" << QList<int>{};
    QTest::newRow("hash and letters") << "#x" << QList<int>{};
    QTest::newRow("row beyond the last") << "#6" << QList<int>{};
    QTest::newRow("number beyond 32 bits") << "#99999999999" << QList<int>{};
    QTest::newRow("most negative number") << "#-2147483648" << QList<int>{};
    QTest::newRow("folder in any case") << "music" << QList<int>{0, 1, 4};
    QTest::newRow("file name part") << "THREE" << QList<int>{2};
    QTest::newRow("marker is not searched") << "\u25B6" << QList<int>{};
    QTest::newRow("nothing matches") << "zzz" << QList<int>{};
}

void TestListView::filter() {
    QFETCH(QString, typed);
    QFETCH(QList<int>, visible);

    QTemporaryDir media;
    const QDir dir(media.path());
    const QStringList playlist{dir.filePath(QStringLiteral("Music/one.mp3")),
                               dir.filePath(QStringLiteral("Music/two.mp3")),
                               dir.filePath(QStringLiteral("other/three.mp3")),
                               dir.filePath(QStringLiteral("other/four.mp3")),
                               QStringLiteral("http://radio.example/Music/live")};
    const QStringList ids = numberedIds(5);
    ListDock dock;
    QVERIFY(dock.start());
    QVERIFY(dock.choose(dock.addSource("vlc", playlist, ids, ids[1])));
    QCOMPARE(dock.visibleRows().size(), 5);
    QVERIFY(dock.list()->dragEnabled());

    dock.search()->setText(typed);

    QCOMPARE(dock.visibleRows(), visible);
    const int first = visible.isEmpty() ? -1 : visible.first();
    QCOMPARE(dock.list()->currentRow(), first);
    QCOMPARE(dock.selectedRows(), visible.isEmpty() ? QList<int>{} : QList<int>{first});
    QCOMPARE(dock.trackCount()->text(), filteredCountText(int(visible.size()), 5));
    QVERIFY(!dock.list()->dragEnabled());
}

void TestListView::clearingFilter() {
    QTemporaryDir media;
    const QDir dir(media.path());
    QStringList playlist;
    for (int i = 1; i <= 5; ++i)
        playlist << dir.filePath(QStringLiteral("track %1.mp3").arg(i));
    ListDock dock;
    QVERIFY(dock.start());
    QVERIFY(dock.choose(dock.addSource("vlc", playlist)));

    // White space alone is no filter: the current row stays where the user put it.
    dock.list()->setCurrentRow(3);
    QTest::keyClicks(dock.search(), QStringLiteral("   "));
    QCOMPARE(dock.visibleRows().size(), 5);
    QCOMPARE(dock.selectedRows(), QList<int>{3});
    QCOMPARE(dock.trackCount()->text(), trackCountText(5));
    QVERIFY(dock.list()->dragEnabled());

    dock.search()->clear();
    QTest::keyClicks(dock.search(), QStringLiteral("#2"));
    QCOMPARE(dock.selectedRows(), QList<int>{1});
    dock.search()->clear();
    QCOMPARE(dock.visibleRows().size(), 5);
    QCOMPARE(dock.list()->currentRow(), 1);
    QCOMPARE(dock.selectedRows(), QList<int>{1});
    QCOMPARE(dock.trackCount()->text(), trackCountText(5));
    QVERIFY(dock.list()->dragEnabled());

    // A filter that matched nothing left no current row: clearing it starts at the top.
    QTest::keyClicks(dock.search(), QStringLiteral("nothing"));
    QCOMPARE(dock.list()->currentItem(), nullptr);
    dock.search()->clear();
    QCOMPARE(dock.list()->currentRow(), 0);
    QCOMPARE(dock.selectedRows(), QList<int>{0});
}

void TestListView::rowsShownAgainPaintOnlyWhereInView() {
    QStringList playlist;
    for (int i = 1; i <= 2000; ++i)
        playlist << QStringLiteral("/velvane-test/%1.mp3").arg(i);
    ListDock dock;
    RecordingStyle style;
    QVERIFY(dock.showPainted(playlist, &style));
    QTest::keyClicks(dock.search(), QStringLiteral("#2"));
    dock.list()->viewport()->grab();

    // Painted with the layout of the filter, every row shown again would stand in the viewport
    // and be painted: a large queue would stall the host for that long.
    dock.search()->clear();
    style.drawn.clear();
    dock.list()->viewport()->grab();
    const int rowsInView = dock.list()->viewport()->height() / dock.list()->sizeHintForRow(0) + 2;
    QVERIFY(!style.drawn.isEmpty());
    QVERIFY2(style.drawn.size() <= 3 * rowsInView, qPrintable(QString::number(style.drawn.size())));
}

void TestListView::firstMatchScrolledIntoView() {
    QStringList playlist;
    for (int i = 1; i <= 300; ++i)
        playlist
            << QStringLiteral("/velvane-test/%1/%2.mp3").arg(i <= 100 ? "alpha" : "beta").arg(i);
    ListDock dock;
    QVERIFY(dock.start());
    QVERIFY(dock.choose(dock.addSource("vlc", playlist)));
    QVERIFY(dock.showWindow({900, 700}));
    // The first match is already current, so only the filter itself can bring it into view.
    dock.list()->setCurrentRow(100);
    QScrollBar* scroll = dock.list()->verticalScrollBar();
    QTRY_VERIFY(scroll->maximum() > 0);
    scroll->setValue(scroll->maximum());

    QTest::keyClicks(dock.search(), QStringLiteral("beta"));
    QCOMPARE(dock.list()->currentRow(), 100);
    const QRect shown = dock.list()->visualItemRect(dock.list()->item(100));
    QVERIFY(dock.list()->viewport()->rect().contains(shown));
}

void TestListView::viewRememberedPerSource_data() {
    QTest::addColumn<QString>("filterOnLeaving");
    QTest::addColumn<QString>("filterOnReturn");
    QTest::addColumn<bool>("restored");

    QTest::newRow("same search") << ""
                                 << "" << true;
    QTest::newRow("same search once trimmed") << "song"
                                              << " song  " << true;
    QTest::newRow("search changed while away") << ""
                                               << "song" << false;
}

void TestListView::viewRememberedPerSource() {
    QFETCH(QString, filterOnLeaving);
    QFETCH(QString, filterOnReturn);
    QFETCH(bool, restored);

    QTemporaryDir media;
    QStringList songs, others;
    for (int i = 1; i <= 200; ++i) {
        songs << media.filePath(QStringLiteral("a/song %1.mp3").arg(i));
        others << media.filePath(QStringLiteral("b/song %1.mp3").arg(i));
    }
    ListDock dock;
    QVERIFY(dock.start());
    obs_source_t* a = dock.addSource("A", songs);
    obs_source_t* b = dock.addSource("B", others);
    QVERIFY(dock.showWindow({900, 700}));
    QVERIFY(dock.choose(a));

    dock.search()->setText(filterOnLeaving);
    dock.list()->setCurrentRow(120);
    const QString selected = dock.list()->currentItem()->data(idRole).toString();
    QScrollBar* scroll = dock.list()->verticalScrollBar();
    QTRY_VERIFY(scroll->maximum() > 100);
    scroll->setValue(scroll->maximum() / 2);
    const int position = scroll->value();

    QVERIFY(dock.choose(b));
    QCOMPARE(dock.list()->item(0)->data(pathRole).toString(), others[0]);
    dock.list()->setCurrentRow(5);
    dock.search()->setText(filterOnReturn);
    QVERIFY(dock.choose(a));

    // The search text is the user's own and is never changed by switching sources.
    QCOMPARE(dock.search()->text(), filterOnReturn);
    const QString current = dock.list()->currentItem()->data(idRole).toString();
    if (restored) {
        QCOMPARE(current, selected);
        QCOMPARE(dock.selectedRows(), QList<int>{120});
        QCOMPARE(scroll->value(), position);
    } else {
        QCOMPARE(dock.list()->currentRow(), 0);
        QVERIFY(scroll->value() != position);
    }
}

void TestListView::dragReorderRewritesQueue() {
    const QStringList playlist{"/velvane-test/a.mp3", "/velvane-test/b.mp3", "/velvane-test/c.mp3"};
    const QStringList ids = numberedIds(3);
    ListDock dock;
    QVERIFY(dock.start());
    obs_source_t* source = dock.addSource("vlc", playlist, ids);
    QVERIFY(dock.choose(source));
    QSignalSpy saves(dock.dock(), SIGNAL(configurationChanged()));

    // What a drop does: the list's model moves the row, here a.mp3 below b.mp3.
    QVERIFY(dock.list()->model()->moveRow(QModelIndex(), 0, QModelIndex(), 2));
    const QStringList reordered{playlist[1], playlist[0], playlist[2]};
    QCOMPARE(dock.rowPaths(), reordered);

    // The queue follows the rows, ids and all, and is stored for the next save.
    const QJsonArray tracks = support::recordOf(source).value("tracks").toArray();
    QStringList stored, storedIds;
    for (const QJsonValue& track : tracks) {
        stored << track["value"].toString();
        storedIds << track["id"].toString();
    }
    QCOMPARE(stored, reordered);
    QCOMPARE(storedIds, QStringList({ids[1], ids[0], ids[2]}));
    QTRY_COMPARE(saves.count(), 1);

    // Each row is searched by its own path.
    dock.search()->setText("a.mp3");
    QCOMPARE(dock.visibleRows(), QList<int>{1});
    dock.search()->setText("#1");
    QCOMPARE(dock.list()->currentItem()->data(pathRole).toString(), playlist[1]);
}

QTEST_MAIN(TestListView)
#include "test_list_view.moc"
