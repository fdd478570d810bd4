// The remote control's protocol: the requests' fields as a client sends them, and the answers and
// events as a client reads them.
#include "rules/queue_record.hpp"
#include "rules/remote_protocol.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using remote::RequestKind;

// QFETCH takes the kind column back out of the data table as this type, so Qt's meta-type system
// has to know it. The macro must stand at global scope and ahead of the first use of the type in a
// column.
Q_DECLARE_METATYPE(remote::RequestKind)

namespace {

// Text that does not parse, or that holds an array, gives an empty object and no error. A slip in
// an expected literal therefore shows up as a mismatch in the comparison, while a slip in a
// request's text reads as a request without fields.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// An answer or an event as the client reads it: the JSON the host writes of its data object.
QJsonObject json(const OBSDataAutoRelease& data) {
    // The text belongs to the data object, so it is parsed into Qt's own values before this
    // returns. Callers may thus pass a temporary, which is released at the end of their
    // expression.
    return json(obs_data_get_json(data));
}

} // namespace

// The table in fields_data() drives fields(), which reads requests; the other tests build answers
// and events and compare their JSON. Where whole objects are compared, a key added, dropped or
// renamed fails the test, but the order of keys does not count.
class TestRemoteProtocol : public QObject {
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void refusals();
    void status();
    void queuePage();
    void events();
};

// Each row gives a kind, the request's data and the text that fields() must build from the
// reading. Values are streamed in the order of the columns, and their types must match.
void TestRemoteProtocol::fields_data() {
    QTest::addColumn<RequestKind>("kind");
    QTest::addColumn<QByteArray>("data");
    // What the request reads, as "field=value" of those its kind has; or the bad field named.
    QTest::addColumn<QString>("read");

    // This kind has no fields to print, so the expected text is empty; the unknown "x" must not be
    // reported as a bad field.
    QTest::newRow("status ignores fields")
        << RequestKind::GetStatus << QByteArray(R"({"x":1})") << "";
    QTest::newRow("queue, defaults")
        << RequestKind::GetQueue << QByteArray("{}") << "offset=0 limit=100";
    // The largest limit accepted, 1000; the row with 1001 stands just past it.
    QTest::newRow("queue, a page")
        << RequestKind::GetQueue << QByteArray(R"({"offset":99900,"limit":1000})")
        << "offset=99900 limit=1000";
    // What counts is the number's value, not how it is spelled: 5.0 is whole. The limit, not given
    // here, still gets its default.
    QTest::newRow("queue, whole number as a double")
        << RequestKind::GetQueue << QByteArray(R"({"offset":5.0})") << "offset=5 limit=100";
    QTest::newRow("queue, limit too large")
        << RequestKind::GetQueue << QByteArray(R"({"limit":1001})")
        << "bad: limit must be a whole number from 1 to 1000";
    QTest::newRow("queue, limit zero") << RequestKind::GetQueue << QByteArray(R"({"limit":0})")
                                       << "bad: limit must be a whole number from 1 to 1000";
    QTest::newRow("queue, negative offset")
        << RequestKind::GetQueue << QByteArray(R"({"offset":-1})")
        << "bad: offset must be a whole number from 0";
    QTest::newRow("queue, offset as text")
        << RequestKind::GetQueue << QByteArray(R"({"offset":"10"})")
        << "bad: offset must be a whole number from 0";
    // The position left at 0 means none was given, since positions a client may send begin at 1.
    QTest::newRow("play by id") << RequestKind::PlayTrack << QByteArray(R"({"id":"a-b"})")
                                << "id=a-b position=0";
    QTest::newRow("play by position")
        << RequestKind::PlayTrack << QByteArray(R"({"position":3})") << "id= position=3";
    QTest::newRow("play, position 0") << RequestKind::PlayTrack << QByteArray(R"({"position":0})")
                                      << "bad: position must be a whole number from 1";
    QTest::newRow("play, fraction") << RequestKind::PlayTrack << QByteArray(R"({"position":1.5})")
                                    << "bad: position must be a whole number from 1";
    // 1e300 has no fraction but fits no 64-bit integer, and converting such a double in C++ is
    // undefined. The range has to be checked before the conversion.
    QTest::newRow("play, beyond a double's whole numbers")
        << RequestKind::PlayTrack << QByteArray(R"({"position":1e300})")
        << "bad: position must be a whole number from 1";
    // Each field would be accepted alone; it is the pair that is refused.
    QTest::newRow("play, both") << RequestKind::PlayTrack
                                << QByteArray(R"({"id":"a","position":1})")
                                << "bad: give either id or position";
    QTest::newRow("play, neither")
        << RequestKind::PlayTrack << QByteArray("{}") << "bad: give either id or position";
    QTest::newRow("play, id a number") << RequestKind::PlayTrack << QByteArray(R"({"id":7})")
                                       << "bad: id must be a track's id, a string";
    // An id that is present but empty is a bad id, not an absent one: the message differs from
    // that of the row with neither field.
    QTest::newRow("play, id empty") << RequestKind::PlayTrack << QByteArray(R"({"id":""})")
                                    << "bad: id must be a track's id, a string";
    QTest::newRow("seek") << RequestKind::Seek << QByteArray(R"({"ms":61000})") << "ms=61000";
    // Unlike the queue's offset and limit, the time has no default, so leaving it out reads the
    // same as a wrong value.
    QTest::newRow("seek, missing")
        << RequestKind::Seek << QByteArray("{}") << "bad: ms must be a whole number from 0";
    QTest::newRow("seek, a boolean") << RequestKind::Seek << QByteArray(R"({"ms":true})")
                                     << "bad: ms must be a whole number from 0";
    // The mode is sent as a word and kept as a number: "repeat" becomes 2 and "stop" 0. Sending
    // the number itself is refused, as the last row shows.
    QTest::newRow("end mode") << RequestKind::SetEndMode << QByteArray(R"({"mode":"repeat"})")
                              << "mode=2";
    QTest::newRow("end mode, stop")
        << RequestKind::SetEndMode << QByteArray(R"({"mode":"stop"})") << "mode=0";
    QTest::newRow("end mode, case counts")
        << RequestKind::SetEndMode << QByteArray(R"({"mode":"Next"})")
        << "bad: mode must be \"stop\", \"next\" or \"repeat\"";
    QTest::newRow("end mode, a number") << RequestKind::SetEndMode << QByteArray(R"({"mode":1})")
                                        << "bad: mode must be \"stop\", \"next\" or \"repeat\"";
}

void TestRemoteProtocol::fields() {
    QFETCH(RequestKind, kind);
    QFETCH(QByteArray, data);
    QFETCH(QString, read);

    const remote::Reading reading = remote::readRequest(kind, json(data.constData()));
    // Checked for the bad rows too: a reading with a bad field still carries the kind it was asked
    // for.
    QCOMPARE(reading.request.kind, kind);
    QString got;
    const remote::Request& request = reading.request;
    // The bad field comes first because the request's other fields are not to be relied on once
    // one is wrong.
    if (!reading.badField.isEmpty()) {
        got = QStringLiteral("bad: ") + reading.badField;
    } else if (kind == RequestKind::GetQueue) {
        got = QStringLiteral("offset=%1 limit=%2").arg(request.offset).arg(request.limit);
    } else if (kind == RequestKind::PlayTrack) {
        got = QStringLiteral("id=%1 position=%2").arg(request.id).arg(request.position);
    } else if (kind == RequestKind::Seek) {
        got = QStringLiteral("ms=%1").arg(request.ms);
    } else if (kind == RequestKind::SetEndMode) {
        got = QStringLiteral("mode=%1").arg(request.endMode);
    }
    // One text holds all the fields of the kind, so a row also proves the defaults of those the
    // client left out.
    QCOMPARE(got, read);
}

void TestRemoteProtocol::refusals() {
    // The detail is passed without a full stop: the answer sets it after the refusal's own
    // sentence and a colon, then closes it with the stop.
    const QJsonObject refused =
        json(remote::refused(remote::Refusal::BadField, "ms must be whole"));
    const QJsonObject expectedRefusal = json(
        R"({"ok":false,"error":"badField","message":"A field of the request is wrong: ms must be whole."})");
    QCOMPARE(refused, expectedRefusal);
    // Every refusal has a code and a sentence of its own.
    QSet<QString> codes;
    // A set drops duplicates, so its size reaches the number of refusals only if no two share a
    // text. A refusal added to the enum needs a place in the list below and a higher count in both
    // checks.
    QSet<QString> messages;
    for (const auto refusal :
         {remote::Refusal::NoSource, remote::Refusal::NoSuchTrack, remote::Refusal::FileMissing,
          remote::Refusal::Disabled, remote::Refusal::BadField, remote::Refusal::Busy,
          remote::Refusal::Closed}) {
        const QJsonObject answer = json(remote::refused(refusal));
        // An answer without "ok" would give an undefined value, which is not equal to false, so
        // the key must be there.
        QCOMPARE(answer.value("ok"), QJsonValue(false));
        codes << answer.value("error").toString();
        messages << answer.value("message").toString();
    }
    QCOMPARE(codes.size(), 7);
    QCOMPARE(messages.size(), 7);
    QCOMPARE(json(remote::accepted()), json(R"({"ok":true})"));
}

void TestRemoteProtocol::status() {
    remote::Status status;
    status.sourceName = "Music";
    status.sourceUuid = "u-1";
    status.state = remote::PlayState::Switching;
    status.timeMs = 1500;
    status.durationMs = 3000;
    status.endMode = end_mode::next;
    status.queueLength = 2;
    // No track current: no "current" at all, since the host's data objects have no null.
    const QJsonObject expectedStatus = json(
        R"({"ok":true,"source":{"name":"Music","uuid":"u-1"},"state":"switching","timeMs":1500,"durationMs":3000,"endMode":"next","queueLength":2})");
    QCOMPARE(json(remote::statusAnswer(status)), expectedStatus);

    status.state = remote::PlayState::Paused;
    status.endMode = 7; // as a record may hold it: brought into range
    // The last member, the tags, is left empty, and then no "tags" key is written. The size 10 and
    // the current flag are set as well, yet the whole object compared below has neither: a status
    // leaves them out.
    status.current = remote::TrackInfo{"t-2", 2, "/music/b side.flac", 10, true, {}};
    const QJsonObject withoutTags = json(remote::statusAnswer(status));
    QCOMPARE(withoutTags.value("state"), QJsonValue("paused"));
    // The 7 ends at the highest mode, 2, and so reads "repeat"; it does not fall back to "stop".
    QCOMPARE(withoutTags.value("endMode"), QJsonValue("repeat"));
    QCOMPARE(withoutTags.value("current"),
             QJsonValue(json(R"({"id":"t-2","position":2,"path":"/music/b side.flac",
                                 "label":"b side.flac"})")));
    // With tags set, all three keys are written, even the album that is empty.
    status.current->tags = TrackTags{"Artist", "Title", ""};
    QCOMPARE(json(remote::statusAnswer(status)).value("current").toObject().value("tags"),
             QJsonValue(json(R"({"artist":"Artist","title":"Title","album":""})")));
}

void TestRemoteProtocol::queuePage() {
    remote::QueuePage page;
    // The offset counts from 0 and positions from 1, so a page at offset 1 begins with the track
    // at position 2.
    page.offset = 1;
    page.total = 3;
    page.currentId = "t-2";
    // The label is the last part of the path, for a web address as for a file: "live" here. The
    // second track's size, notLocal, is written as -1.
    page.tracks = {{"t-2", 2, "/music/b.flac", 2048, true, {}},
                   {"t-3", 3, "https://radio.example/live", track_size::notLocal, false, {}}};
    const QJsonObject expectedPage = json(
        R"({"ok":true,"offset":1,"total":3,"currentId":"t-2","tracks":[ {"id":"t-2","position":2,"path":"/music/b.flac","label":"b.flac","size":2048,"current":true},{"id":"t-3","position":3,"path":"https://radio.example/live","label":"live","size":-1,"current":false}]})");
    QCOMPARE(json(remote::queueAnswer(page)), expectedPage);
    // A size not known, or of a file gone, reads as none as well.
    for (const qint64 size : {track_size::unknown, track_size::missing}) {
        // These two sizes must come out as the same -1 as notLocal, so a client cannot tell the
        // three apart and no internal marker reaches it.
        page.tracks = {{"t-1", 1, "/music/a.flac", size, false, {}}};
        QCOMPARE(json(remote::queueAnswer(page))["tracks"][0]["size"], QJsonValue(-1));
    }
}

void TestRemoteProtocol::events() {
    // Size, current flag and tags are all filled in to show that the event below carries none of
    // them.
    const remote::TrackInfo track{"t-1", 1, "/music/a.flac", 5, true, TrackTags{"A", "B", "C"}};
    // The first argument is the event's sequence number and the last the queue's count; 4 and 9
    // differ from the track's own numbers, so a mix-up would show.
    QCOMPARE(json(remote::trackStartedData(4, track, 9)),
             json(R"({"sequence":4,"id":"t-1","position":1,"count":9,"path":"/music/a.flac",
                      "label":"a.flac"})"));
    QCOMPARE(json(remote::playbackStoppedData(5)), json(R"({"sequence":5})"));
    // A length of 0 is still written, so a client can tell an emptied queue from an event without
    // the field.
    QCOMPARE(json(remote::queueChangedData(6, 0)), json(R"({"sequence":6,"length":0})"));
}

// Runs the tests under a QCoreApplication, without a GUI. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRemoteProtocol)
#include "test_remote_protocol.moc"
