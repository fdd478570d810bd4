// The now-playing text made from a template and a track, and the file of its choices.
#include "rules/now_playing_settings.hpp"
#include "rules/now_playing_text.hpp"

#include "config_file_fixture.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Checks how a path becomes a display name, how a template and a track become one line of text,
// and how the module's choices are read from and written to a JSON file. The first three tests are
// tables: a slot ending in _data fills the rows, and the slot of the same name runs once per row,
// fetching the columns by name. The two file tests go through real files in a temporary folder
// made anew for each run, so no row sees what another left behind. The text tests touch no file at
// all.
class TestNowPlaying : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name, so a test and its _data partner must be renamed together,
    // or QFETCH has no table to read from.
    void displayNames_data();
    void displayNames();
    void texts_data();
    void texts();
    void settingsReading_data();
    void settingsReading();
    void settingsWriting();
};

void TestNowPlaying::displayNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    // Spaces and letters beyond ASCII pass through as they are; only the folder and the extension
    // go.
    QTest::newRow("local file") << "/music/Sigur Rós - Hoppípolla.mp3"
                                << "Sigur Rós - Hoppípolla";
    // Cutting at the first dot would leave "live".
    QTest::newRow("only the last extension goes") << "/music/live.2024.flac"
                                                  << "live.2024";
    QTest::newRow("no extension") << "/music/README"
                                  << "README";
    // Cutting at the only dot would leave an empty name, so the whole file name stays.
    QTest::newRow("all extension") << "/music/.mp3"
                                   << ".mp3";
    // %20 becomes a space, and %C3%A9, two UTF-8 bytes, becomes one é; the extension then goes as
    // with a plain path.
    QTest::newRow("file URL, encoded") << "file:///music/a%20b%C3%A9.ogg"
                                       << "a bé";
    // The drive letter and its colon must not be taken for a URL scheme.
    QTest::newRow("drive path with slashes") << "C:/Music/Song.mp3"
                                             << "Song";
    // A stream keeps its extension but loses the query and the fragment.
    QTest::newRow("stream") << "http://radio.example/live/stream.m3u8?token=x#t=1"
                            << "stream.m3u8";
    // The empty segment after the last slash is passed over for the one before it.
    QTest::newRow("stream, trailing slash") << "https://radio.example/jazz/"
                                            << "jazz";
    // Decoded segment by segment: an encoded slash is part of the name.
    QTest::newRow("stream, encoded segment") << "https://radio.example/AC%2FDC%20%E2%99%A5"
                                             << "AC/DC \u2665";
    // With no path segment to name it, the host stands in.
    QTest::newRow("URL without a path") << "rtsp://camera.example"
                                        << "camera.example";
    // The port is not part of the name.
    QTest::newRow("URL with only a slash") << "rtsp://camera.example:554/"
                                           << "camera.example";
    // With neither host nor path the entry itself is shown, so that the name is not empty.
    QTest::newRow("URL with neither") << "udp://"
                                      << "udp://";
    // Nothing follows the last slash, so the path is shown whole, unlike a stream's.
    QTest::newRow("folder path") << "/music/albums/"
                                 << "/music/albums/";
}

void TestNowPlaying::displayNames() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(trackDisplayName(path), name);
}

// The position and the count are no columns: texts() gives each track 2 and 9.
void TestNowPlaying::texts_data() {
    QTest::addColumn<QString>("textTemplate");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("album");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");

    const QString song = QStringLiteral("/music/03 Song.mp3");
    QTest::newRow("the default") << defaultNowPlayingTemplate << "Björk"
                                 << "Jóga"
                                 << "" << song << "Björk \u2013 Jóga";
    // Quotes, and characters outside the 16-bit range, come through unescaped; {file} is the
    // display name, without folder and extension.
    QTest::newRow("every field")
        << "{position}/{count} {artist}: \"{title}\" ({album}) [{file}]"
        << "Ana \"AJ\" Jo"
        << "It's \u6771\u4EAC \U0001F3B5"
        << "Live" << song << "2/9 Ana \"AJ\" Jo: \"It's \u6771\u4EAC \U0001F3B5\" (Live) [03 Song]";
    // An empty artist that the template asks for replaces the whole text, so "Jóga" is not shown
    // with a dangling dash before it.
    QTest::newRow("no artist: the display name") << defaultNowPlayingTemplate << ""
                                                 << "Jóga"
                                                 << "" << song << "03 Song";
    QTest::newRow("no title: the display name") << "{title} by {artist}"
                                                << "Björk"
                                                << ""
                                                << "" << song << "03 Song";
    // A tag of white space alone counts as empty and sets off the same fallback.
    QTest::newRow("a blank tag says nothing") << defaultNowPlayingTemplate << " \r\n"
                                              << "Jóga"
                                              << "" << song << "03 Song";
    QTest::newRow("no tags, a stream") << defaultNowPlayingTemplate << ""
                                       << ""
                                       << ""
                                       << "https://radio.example/jazz/"
                                       << "jazz";
    // The fallback depends on what the template asks for: without {artist} and {title} the empty
    // tags do not matter, and "Now: " stays.
    QTest::newRow("no tags, not asked for") << "Now: {file}"
                                            << ""
                                            << ""
                                            << "" << song << "Now: 03 Song";
    // Only artist and title set off the fallback; an empty album leaves its brackets around
    // nothing.
    QTest::newRow("no album: empty") << "{title} ({album})"
                                     << "A"
                                     << "T"
                                     << "" << song << "T ()";
    // Field names are case-sensitive, so {Artist} is as unknown as {year}, and both stay as typed.
    QTest::newRow("unknown fields stay") << "{Artist} {year} {} {title}"
                                         << "A"
                                         << "T"
                                         << "" << song << "{Artist} {year} {} T";
    // Both tags are empty, but in this spelling neither is asked for, so "03 Song" does not take
    // over.
    QTest::newRow("unknown field keeps the fallback away") << "{Artist} - {Title}"
                                                           << ""
                                                           << ""
                                                           << "" << song << "{Artist} - {Title}";
    // Only an exact {name} is replaced: "{title}" gives T, "{{artist}}" gives {A} with the outer
    // braces left, and the last "{title" has no closing brace.
    QTest::newRow("unbalanced braces stay") << "}{title}{ {{artist}} {title"
                                            << "A"
                                            << "T"
                                            << "" << song << "}T{ {A} {title";
    // The template is gone through once. Replacing field after field would fill in the {title}
    // that came from the artist tag, and the 9 of {count} after it.
    QTest::newRow("a tag is filled in once") << "{artist}: {title}"
                                             << "{title}"
                                             << "{artist} {count}"
                                             << "" << song << "{title}: {artist} {count}";
    // A run of breaks or tabs becomes one space, "\r\n" and U+2028 included. The control character
    // U+0007 goes, and so do spaces at either end.
    QTest::newRow("line breaks and tabs fold") << "{artist}\n\n\u2013\t{title}\r\n"
                                               << " Two\r\nLines "
                                               << "Tab\tbed\u2028Title\u0007"
                                               << "" << song << "Two Lines \u2013 Tab bed Title";
    // Folding stops short of typed spaces: QString::simplified() would turn the two spaces and the
    // no-break space into one.
    QTest::newRow("typed spaces stay") << "{artist}  \u00A0{title}"
                                       << "A"
                                       << "T"
                                       << "" << song << "A  \u00A0T";
    // The fallback name is folded too, since a file name may hold a line break.
    QTest::newRow("a display name on two lines") << defaultNowPlayingTemplate << ""
                                                 << ""
                                                 << ""
                                                 << "/music/two\nlines.mp3"
                                                 << "two lines";
}

void TestNowPlaying::texts() {
    QFETCH(QString, textTemplate);
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(QString, album);
    QFETCH(QString, path);
    QFETCH(QString, text);

    // Position and count differ, so exchanging them would show as 9/2 in the "every field" row.
    const NowPlayingTrack track{path, TrackTags{artist, title, album}, 2, 9};
    QCOMPARE(nowPlayingText(textTemplate, track), text);
}

void TestNowPlaying::settingsReading_data() {
    QTest::addColumn<QString>("kind"); // what stands at the path
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("choices"); // textSource, textFile, template, idleText
    QTest::addColumn<QString>("problem");     // a word the problem holds; "*" any; empty: none

    // The template is the one choice whose default is not empty.
    const QStringList defaults{"", "", defaultNowPlayingTemplate, ""};
    // The unknown field {year} is stored as typed; reading does not check the template's fields.
    QTest::newRow("what the module writes")
        << "file"
        << QByteArray(R"({"idleText":"Be right back","template":"{title} {year}",)"
                      R"("textFile":"/tmp/np.txt","textSource":"Now Playing"})")
        << QStringList{"Now Playing", "/tmp/np.txt", "{title} {year}", "Be right back"} << "";
    // Unknown keys are passed over without a problem, and each missing key reads as its default.
    QTest::newRow("extra keys, some missing")
        << "file" << QByteArray(R"({"later":[1],"textSource":"Np \u00e9","z":{}})")
        << QStringList{"Np \u00e9", "", defaultNowPlayingTemplate, ""} << "";
    // Some 6 KiB, such as a template with lines for a whole overlay: read whole, like any file of
    // the module's own.
    const QString longTemplate =
        QStringLiteral("{artist} \u2013 {title} ({album})\n").repeated(200);
    // The JSON is made by Qt here because the template's 200 line breaks have to be escaped.
    QTest::newRow("a long template")
        << "file"
        << QJsonDocument(QJsonObject{{"template", longTemplate}}).toJson(QJsonDocument::Compact)
        << QStringList{"", "", longTemplate, ""} << "";
    // An empty string is a choice of its own; the default is for a key that is missing or of a
    // wrong type.
    QTest::newRow("an empty template is kept")
        << "file" << QByteArray(R"({"template":""})") << QStringList{"", "", "", ""} << "";
    // No file at all is the normal state before the first write, so no problem is reported.
    QTest::newRow("missing") << "none" << QByteArray() << defaults << "";
    QTest::newRow("a link that leads nowhere") << "dangling" << QByteArray() << defaults << "";
    // Three keys fall back while "Np" is kept. The word idleText also makes settingsReading() look
    // for the other two names.
    QTest::newRow("wrong types fall back alone")
        << "file"
        << QByteArray(R"({"textSource":"Np","textFile":7,"template":null,"idleText":["x"]})")
        << QStringList{"Np", "", defaultNowPlayingTemplate, ""} << "idleText";
    // A relative path would depend on the process's working directory, so it is dropped and named,
    // while the source name stays.
    QTest::newRow("a relative text file")
        << "file" << QByteArray(R"({"textSource":"Np","textFile":"np.txt"})")
        << QStringList{"Np", "", defaultNowPlayingTemplate, ""} << "textFile";
    QTest::newRow("not an object")
        << "file" << QByteArray(R"(["Now Playing"])") << defaults << "object";
    // The closing brace is missing, so not even the complete textSource before it is used. The
    // wording is left open by "*".
    QTest::newRow("corrupt") << "file" << QByteArray(R"({"textSource":"Np")") << defaults << "*";
    // Zero bytes are no JSON document, so an empty file is a problem where a missing one is not.
    QTest::newRow("empty") << "file" << QByteArray() << defaults << "*";
    QTest::newRow("a folder") << "folder" << QByteArray() << defaults << "regular";
    // A plain open for reading would block here until some process opens the pipe for writing.
    QTest::newRow("a named pipe") << "fifo" << QByteArray() << defaults << "regular";
    // The object alone would parse, and spaces after it are valid JSON, so only the size can
    // refuse it: 19 bytes over the limit.
    QTest::newRow("too large") << "file"
                               << QByteArray(R"({"textSource":"Np"})") +
                                      QByteArray(configFileLimit, ' ')
                               << defaults << "larger";
}

void TestNowPlaying::settingsReading() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, choices);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath("now-playing.json");
    QVERIFY(putAt(path, kind, contents));

    // Starts out filled, so that a reader which leaves it untouched fails the rows that expect no
    // problem.
    QString found = QStringLiteral("(not set)");
    // Has to exist before the read begins, since a read stuck at the pipe would not return to this
    // test.
    const support::PipeWaitBound bound(path);
    const NowPlayingSettings settings = readNowPlayingSettings(path, &found);
    QVERIFY2(!bound.released(), "the read waited at the pipe for a writer");
    // The extra brackets keep the commas of the braced list from splitting the macro's arguments.
    QCOMPARE((QStringList{settings.textSource, settings.textFile, settings.textTemplate,
                          settings.idleText}),
             choices);
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(!found.isEmpty() && (problem == "*" || found.contains(problem)),
                 qPrintable(found));
    // Every key of a wrong type is named, not only the first.
    if (problem == "idleText")
        QVERIFY2(found.contains("textFile") && found.contains("template"), qPrintable(found));
}

void TestNowPlaying::settingsWriting() {
    QTemporaryDir dir;
    // Neither folder exists yet, so the write has to create both.
    const QString path = dir.filePath("config/obs-velvane/now-playing.json");
    // Quotes, a line break and a character beyond ASCII have to survive the JSON escaping.
    const NowPlayingSettings settings{"Now Playing \u266A", "/home/a/np \"x\".txt",
                                      "{artist}\n{title} {year}", "Be right back"};
    // The writer returns an optional error, so an empty result is success.
    QVERIFY(!writeNowPlayingSettings(path, settings));
    // One compact line: the template's line break is escaped within it.
    QCOMPARE(readFile(path).count('\n'), 0);
    QString problem;
    QCOMPARE(readNowPlayingSettings(path, &problem), settings);
    QCOMPARE(problem, QString());

    // A write replaces every choice, back to the defaults too.
    QVERIFY(!writeNowPlayingSettings(path, NowPlayingSettings()));
    QCOMPARE(readNowPlayingSettings(path), NowPlayingSettings());

    // The link gets a path of its own, apart from the file written above.
    QVERIFY(refusesDeviceLink(dir.filePath("device.json"), [&](const QString& device) {
        return writeNowPlayingSettings(device, settings);
    }));
}

// No application object is created, so the code tested here has to work without one.
QTEST_APPLESS_MAIN(TestNowPlaying)
#include "test_now_playing.moc"
