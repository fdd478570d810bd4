// The texts the dock shows for tracks and for the clock, and the search field's rule.
#include "rules/display_text.hpp"
#include "rules/track_filter.hpp"

#include <QtTest>

// QtTest runs each slot once per row of the table that the slot's _data partner fills, so the two
// change together: a column added in one has to be fetched in the other under the same name and
// type.
class TestTexts : public QObject {
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void folders_data();
    void folders();
    void sizes_data();
    void sizes();
    void clock_data();
    void clock();
    void filter_data();
    void filter();
};

void TestTexts::labels_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("label");

    QTest::newRow("plain path") << "/music/a b.mp3" << false << "a b.mp3";
    // U+FE0E after the triangle asks for its plain text form instead of a coloured emoji; the
    // marker and its space come before the unchanged label.
    QTest::newRow("current") << "/music/a b.mp3" << true << "\u25B6\uFE0E a b.mp3";
    QTest::newRow("file URL") << "file:///music/a%20b.mp3" << false << "a b.mp3";
    QTest::newRow("stream") << "http://radio.example/live/stream.m3u" << false << "stream.m3u";
    // Nothing follows the last slash here, so there is no name to show and the whole text stands
    // in for it. The two folder rows below get the same answer.
    QTest::newRow("URL without a path") << "rtsp://camera/" << false << "rtsp://camera/";
    QTest::newRow("folder path") << "/music/albums/" << false << "/music/albums/";
    QTest::newRow("current folder path")
        << "/music/albums/" << true << "\u25B6\uFE0E /music/albums/";
    // Taken for an address, whose name is what follows its last slash.
    QTest::newRow(":// inside a plain path") << "/music/odd://name.mp3" << false << "name.mp3";
    // The NUL is joined in as a QChar, because a plain literal turned into a QString would end at
    // it. The decoded %00 has to stay in the label, with the rest of the name behind it.
    QTest::newRow("an encoded NUL in a file URL")
        << "file:///music/a%00b.mp3" << false << QStringLiteral("a") + QChar(0) + "b.mp3";
}

void TestTexts::labels() {
    QFETCH(QString, path);
    QFETCH(bool, current);
    QFETCH(QString, label);
    QCOMPARE(labelFor(path, current), label);
}

void TestTexts::folders_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");

    // Local folders are shown with the platform's separators and without a closing slash, hence
    // toNativeSeparators in the expected text.
    QTest::newRow("local file") << "/music/album/a.mp3" << QDir::toNativeSeparators("/music/album");
    QTest::newRow("file URL") << "file:///music/my%20album/a.mp3"
                              << QDir::toNativeSeparators("/music/my album");
    // An address keeps its forward slashes and the closing one, while the file name, the query and
    // the fragment are dropped.
    QTest::newRow("stream") << "https://radio.example/live/stream.mp3?token=x#t=1"
                            << "https://radio.example/live/";
    // The line break, the no-break space and the tab each become one ordinary space, so that the
    // folder stays on a single line.
    QTest::newRow("line break and no-break space")
        << "/music/two\nlines/no\u00A0break\tand tab/a.mp3"
        << QDir::toNativeSeparators("/music/two lines/no break and tab");
    // As with the label, "://" makes this an address: its folder is everything up to and including
    // the last slash, with no native separators.
    QTest::newRow(":// inside a plain path") << "/music/odd://name.mp3"
                                             << "/music/odd://";
    QTest::newRow("an encoded NUL in a file URL")
        << "file:///music/a%00b.mp3" << QDir::toNativeSeparators("/music");
}

void TestTexts::folders() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(folderText(path), folder);
}

void TestTexts::sizes_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");

    // The column is a qint64 and QtTest checks the type of what is streamed in, so a bare int
    // would be refused.
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KiB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KiB";
    // 1048575 / 1024 is 1023.999, which rounds to 1024.0. The unit is settled by the size before
    // rounding, so the text stays in KiB; one byte more gives 1.0 MiB.
    QTest::newRow("1048575") << qint64(1048575) << "1024.0 KiB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MiB";
    // The cast comes before the shift, since 1 << 40 does not fit a 32-bit int.
    QTest::newRow("1 TiB") << (qint64(1) << 40) << "1.0 TiB";
    QTest::newRow("2^60") << (qint64(1) << 60) << "1.0 EiB";
    // 2^63 - 1 bytes are just under 8 EiB and round up to 8.0; no larger unit is needed for a
    // qint64.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "8.0 EiB";
    QTest::newRow("no local file") << qint64(-1) << "\u2014";
}

void TestTexts::sizes() {
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(sizeText(size), text);
}

void TestTexts::clock_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("elapsed");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("description"); // with "Playing" as the status

    const QString unknown = QStringLiteral("\u2212\u2014:\u2014");
    QTest::newRow("start") << qint64(0) << qint64(10000) << "0:00"
                           << "\u22120:10"
                           << "Playing \u00B7 0:00 / 0:10";
    // Times are cut to whole seconds, not rounded: 59999 ms reads 0:59, and the 1 ms that remains
    // reads 0:00.
    QTest::newRow("just below a minute") << qint64(59999) << qint64(60000) << "0:59"
                                         << "\u22120:00"
                                         << "Playing \u00B7 0:59 / 1:00";
    // The remaining time is cut after subtracting: 120500 - 60000 = 60500 ms gives 1:00.
    QTest::newRow("a minute") << qint64(60000) << qint64(120500) << "1:00"
                              << "\u22121:00"
                              << "Playing \u00B7 1:00 / 2:00";
    // 3723 seconds are 62 * 60 + 3, so the minutes run on past 59.
    QTest::newRow("no hour field") << qint64(3723000) << qint64(3723000) << "62:03"
                                   << "\u22120:00"
                                   << "Playing \u00B7 62:03 / 62:03";
    // The elapsed text stops at zero, but the remaining time is worked out from the raw value:
    // 10000 + 1500 = 11500 ms, shown as 0:11.
    QTest::newRow("negative time") << qint64(-1500) << qint64(10000) << "0:00"
                                   << "\u22120:11"
                                   << "Playing \u00B7 0:00 / 0:10";
    // Here the elapsed time is not held to the duration, while the remaining time, -2000 ms, is
    // shown as zero.
    QTest::newRow("past the end") << qint64(12000) << qint64(10000) << "0:12"
                                  << "\u22120:00"
                                  << "Playing \u00B7 0:12 / 0:10";
    QTest::newRow("no duration") << qint64(0) << qint64(0) << "0:00" << unknown
                                 << "Playing \u00B7 0:00 / \u2014:\u2014";
    QTest::newRow("negative duration")
        << qint64(5000) << qint64(-1) << "0:05" << unknown << "Playing \u00B7 0:05 / \u2014:\u2014";
}

void TestTexts::clock() {
    QFETCH(qint64, ms);
    QFETCH(qint64, duration);
    QFETCH(QString, elapsed);
    QFETCH(QString, remaining);
    QFETCH(QString, description);
    QCOMPARE(clockText(ms), elapsed);
    QCOMPARE(remainingClockText(ms, duration), remaining);
    QCOMPARE(clockDescription(QStringLiteral("Playing"), ms, duration), description);
}

void TestTexts::filter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<bool>>("shown"); // for the paths below, row by row

    // Five rows; only the path is searched, never the label or its marker.
    const QList<bool> all{true, true, true, true, true};
    // The results for "nothing matches" and "everything matches" need one entry for each path in
    // filter().
    const QList<bool> none{false, false, false, false, false};
    QTest::newRow("empty") << "" << 5 << all;
    QTest::newRow("white space only") << "  \t " << 5 << all;
    QTest::newRow("ignores case, anywhere in the path")
        << "music" << 5 << QList<bool>{true, true, false, false, false};
    QTest::newRow("trimmed") << "  b.mp3 " << 5 << QList<bool>{false, true, false, false, false};
    QTest::newRow("marker is no part of the path") << "\u25B6" << 5 << none;
    QTest::newRow("URL") << "radio" << 5 << QList<bool>{false, false, true, false, false};
    // A number after # picks a row counted from one. The fourth path contains "#3" as text and
    // must stay hidden.
    QTest::newRow("#3") << "#3" << 5 << QList<bool>{false, false, true, false, false};
    QTest::newRow("#3 with blanks") << " #3 " << 5 << QList<bool>{false, false, true, false, false};
    QTest::newRow("#5, the last") << "#5" << 5 << QList<bool>{false, false, false, false, true};
    QTest::newRow("#6, past the last") << "#6" << 5 << none;
    QTest::newRow("#0") << "#0" << 5 << none;
    // A # without a usable row number shows nothing and does not fall back to a text search, which
    // would find the # in the fourth path.
    QTest::newRow("# alone") << "#" << 5 << none;
    QTest::newRow("# with letters") << "#b" << 5 << none;
    QTest::newRow("#-1") << "#-1" << 5 << none;
    // Turning this number into a row counted from zero by taking one away would overflow a 32-bit
    // int.
    QTest::newRow("most negative") << "#-2147483648" << 5 << none;
    // 4294967299 is 2^32 + 3: cut to 32 bits it would become 3 and wrongly show the third row.
    QTest::newRow("beyond 32 bits") << "#4294967299" << 5 << none;
}

void TestTexts::filter() {
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(QList<bool>, shown);

    const QStringList paths{"/home/Music/a.mp3", "/MUSIC/b.mp3", "http://radio/x", "/c #3.mp3",
                            "/d.mp3"};
    const TrackFilter filter(text, rows);
    QCOMPARE(filter.text(), text.trimmed());
    QCOMPARE(filter.isEmpty(), text.trimmed().isEmpty());
    QList<bool> result;
    // Rows are passed counted from zero, and rows may not exceed the number of paths, since at()
    // needs a valid index.
    for (int row = 0; row < rows; ++row)
        result << filter.shows(row, paths.at(row));
    QCOMPARE(result, shown);
}

// No application object is made, so the functions tested here have to work without one. The moc
// include below is needed because the Q_OBJECT class is declared in a source file.
QTEST_APPLESS_MAIN(TestTexts)
#include "test_texts.moc"
