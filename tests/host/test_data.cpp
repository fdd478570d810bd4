// The stand-in host's settings objects and arrays, through the host's C interface.
#include <obsapi/obsapi.h>

#include <QtTest>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using Data = OBSDataAutoRelease;
using Array = OBSDataArrayAutoRelease;

// QByteArray copies the C string it is built from, so the result stays usable after the object
// writes new text or is released.
QByteArray jsonOf(obs_data_t* data) {
    return obs_data_get_json(data);
}

// Collects the key names by walking the object's items from first to last, which lets the tests
// check order as well as presence.
QStringList keysOf(obs_data_t* data) {
    QStringList keys;
    // obs_data_item_next moves the handle on through its address and sets it to null after the
    // last item, so the loop ends with no handle left to release.
    for (obs_data_item_t* item = obs_data_first(data); item; obs_data_item_next(&item))
        keys << obs_data_item_get_name(item);
    return keys;
}

// An object {"v": value}, the smallest element an array can show its order with.
obs_data_t* element(const char* value) {
    // The caller receives the creation reference and has to release it; the tests take it into a
    // Data wrapper for that.
    obs_data_t* data = obs_data_create();
    obs_data_set_string(data, "v", value);
    return data;
}

QStringList valuesIn(obs_data_array_t* array) {
    QStringList values;
    for (size_t i = 0; i < obs_data_array_count(array); ++i) {
        // The array hands out a new reference for the item, which the wrapper releases at the end
        // of each pass.
        Data item = obs_data_array_item(array, i);
        values << obs_data_get_string(item, "v");
    }
    return values;
}

// Builds an array of count small objects and an object of count keys, writes the array out and
// reads it back, and looks up every key: whether every value came back.
bool roundTripEntries(int count) {
    // First half: count objects {"id": i, "path": ...} in one array, sent through JSON text and
    // back.
    Data queue = obs_data_create();
    Array tracks = obs_data_array_create();
    for (int i = 0; i < count; ++i) {
        Data track = obs_data_create();
        obs_data_set_int(track, "id", i);
        obs_data_set_string(track, "path", "/media/track.mp4");
        // The array takes a reference of its own, so the wrapper may drop its one when the pass
        // ends.
        obs_data_array_push_back(tracks, track);
    }
    obs_data_set_array(queue, "tracks", tracks);
    Data back = obs_data_create_from_json(obs_data_get_json(queue));
    Array readTracks = obs_data_get_array(back, "tracks");
    // The count is compared first because an absent id also reads as 0: without it, a lost first
    // element could pass for the object whose id is 0.
    bool complete = obs_data_array_count(readTracks) == size_t(count);
    // The loop stops at the first wrong id and leaves complete false, which then also skips the
    // lookups in the second half.
    for (int i = 0; complete && i < count; ++i) {
        Data track = obs_data_array_item(readTracks, i);
        complete = obs_data_get_int(track, "id") == i;
    }

    // Second half: one object with the decimal keys "0", "1", "2" and so on, each holding its own
    // number, so a lookup that lands on the wrong key shows as a wrong value.
    Data wide = obs_data_create();
    for (int i = 0; i < count; ++i)
        obs_data_set_int(wide, QByteArray::number(i).constData(), i);
    for (int i = 0; complete && i < count; ++i)
        complete = obs_data_get_int(wide, QByteArray::number(i).constData()) == i;
    return complete;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table for the slot named without that ending, which then runs once for each row.
class TestData : public QObject {
    Q_OBJECT

private slots:
    void keysKeepInsertionOrder();
    void missingKeysReadEmpty();
    void valuesConvertByType_data();
    void valuesConvertByType();
    void defaultsLayerUnderUserValues();
    void applyReplacesWholeValues();
    void gettersShareLiveObjects();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void invalidJsonIsNull_data();
    void invalidJsonIsNull();
    void numbersRoundTripExactly();
    void selfContainingObjectIsWrittenAsNull();
    void itemHandlesStayValid();
    void sharedObjectLivesUntilLastRelease();
    void arrayEditing();
    void jsonFiles();
    void threadsShareOneObject();
    void largeArraysAndObjectsRoundTrip();
};

void TestData::keysKeepInsertionOrder() {
    Data data = obs_data_create();
    obs_data_set_int(data, "a", 1);
    obs_data_set_string(data, "b", "x");
    obs_data_set_bool(data, "c", true);
    // Setting "b" again replaces its string with a double in the same place: the order stays a, b,
    // c and no second "b" appears.
    obs_data_set_double(data, "b", 2.5);
    QCOMPARE(keysOf(data), QStringList({"a", "b", "c"}));
    QCOMPARE(jsonOf(data), QByteArray(R"({"a":1,"b":2.5,"c":true})"));

    // Erasing gives up the key's place, so setting "a" again appends it after "c".
    obs_data_erase(data, "a");
    obs_data_set_int(data, "a", 3);
    QCOMPARE(keysOf(data), QStringList({"b", "c", "a"}));

    // Large enough for the object to index its keys: order, replacement and erasure still hold.
    Data large = obs_data_create();
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        const QByteArray key = "k" + QByteArray::number(i);
        obs_data_set_int(large, key, i);
        expected << key;
    }
    // "k5" turns from a number into a string but keeps its position, so expected needs no change
    // for it; only "k10" is taken out, which leaves 39 keys.
    obs_data_set_string(large, "k5", "five");
    obs_data_erase(large, "k10");
    expected.removeOne("k10");
    QCOMPARE(keysOf(large), expected);
    QCOMPARE(obs_data_get_string(large, "k5"), "five");
    QCOMPARE(obs_data_get_int(large, "k39"), 39);
    QVERIFY(!obs_data_has_user_value(large, "k10"));
}

void TestData::missingKeysReadEmpty() {
    Data data = obs_data_create();
    // Each read is made twice, on an empty object and on a null pointer, and both have to give the
    // same empty answers.
    for (obs_data_t* object : {data.Get(), static_cast<obs_data_t*>(nullptr)}) {
        // The pointer itself is checked too: a missing string reads as an empty string and not as
        // null, so callers may use the result without a null check.
        QVERIFY(obs_data_get_string(object, "none"));
        QCOMPARE(obs_data_get_string(object, "none"), "");
        QCOMPARE(obs_data_get_int(object, "none"), 0);
        QCOMPARE(obs_data_get_double(object, "none"), 0.0);
        QCOMPARE(obs_data_get_bool(object, "none"), false);
        QVERIFY(!obs_data_get_obj(object, "none"));
        QVERIFY(!obs_data_get_array(object, "none"));
        QVERIFY(!obs_data_has_user_value(object, "none"));
        QVERIFY(!obs_data_item_byname(object, "none"));
    }
    // These calls return nothing to compare; the test passes when each of them accepts null
    // without crashing.
    obs_data_release(nullptr);
    obs_data_addref(nullptr);
    obs_data_array_release(nullptr);
    obs_data_array_addref(nullptr);
}

// Each row gives one JSON value, the type the host has to report for it and what each typed getter
// has to answer. The getters convert between integers and doubles only; any other mismatch reads
// as zero, false or empty.
void TestData::valuesConvertByType_data() {
    QTest::addColumn<QByteArray>("value");
    // The host's enum values travel as int, a type Qt's table columns know without further
    // declaration.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("numberType");
    QTest::addColumn<long long>("asInt");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<QByteArray>("asString");

    // The number 7 reads as false: a number that is not zero does not count as a true boolean.
    QTest::newRow("integer") << QByteArray("7") << int(OBS_DATA_NUMBER) << int(OBS_DATA_NUM_INT)
                             << 7LL << 7.0 << false << QByteArray();
    QTest::newRow("double truncates")
        << QByteArray("2.9") << int(OBS_DATA_NUMBER) << int(OBS_DATA_NUM_DOUBLE) << 2LL << 2.9
        << false << QByteArray();
    // Truncation goes towards zero, so -2.9 gives -2; rounding down would give -3.
    QTest::newRow("negative double truncates")
        << QByteArray("-2.9") << int(OBS_DATA_NUMBER) << int(OBS_DATA_NUM_DOUBLE) << -2LL << -2.9
        << false << QByteArray();
    // 1e30 lies far above the int64 maximum of about 9.22e18. C++ leaves such a cast undefined, so
    // the host has to clamp to LLONG_MAX instead of simply casting.
    QTest::newRow("double beyond int64 saturates")
        << QByteArray("1e30") << int(OBS_DATA_NUMBER) << int(OBS_DATA_NUM_DOUBLE) << LLONG_MAX
        << 1e30 << false << QByteArray();
    // The string "12" is not parsed as a number: the numeric getters answer 0 although the text is
    // made of digits.
    QTest::newRow("string") << QByteArray(R"("12")") << int(OBS_DATA_STRING)
                            << int(OBS_DATA_NUM_INVALID) << 0LL << 0.0 << false << QByteArray("12");
    // The conversion is missing in the other direction as well: true reads as 0 through the
    // integer getter, not as 1.
    QTest::newRow("bool") << QByteArray("true") << int(OBS_DATA_BOOLEAN)
                          << int(OBS_DATA_NUM_INVALID) << 0LL << 0.0 << true << QByteArray();
    QTest::newRow("object") << QByteArray(R"({"a":1})") << int(OBS_DATA_OBJECT)
                            << int(OBS_DATA_NUM_INVALID) << 0LL << 0.0 << false << QByteArray();
}

void TestData::valuesConvertByType() {
    QFETCH(QByteArray, value);
    QFETCH(int, type);
    QFETCH(int, numberType);
    QFETCH(long long, asInt);
    QFETCH(double, asDouble);
    QFETCH(bool, asBool);
    QFETCH(QByteArray, asString);

    // The row's value is pasted in as raw JSON, for example {"k":2.9}, so the parser decides the
    // type just as it does for stored settings.
    Data data = obs_data_create_from_json("{\"k\":" + value + "}");
    QVERIFY(data);
    QCOMPARE(obs_data_get_int(data, "k"), asInt);
    QCOMPARE(obs_data_get_double(data, "k"), asDouble);
    QCOMPARE(obs_data_get_bool(data, "k"), asBool);
    QCOMPARE(QByteArray(obs_data_get_string(data, "k")), asString);
    // The object getter answers null for a value of another type, so the wrapper is set in the
    // "object" row alone.
    Data object = obs_data_get_obj(data, "k");
    QCOMPARE(bool(object), type == OBS_DATA_OBJECT);

    obs_data_item_t* item = obs_data_item_byname(data, "k");
    QCOMPARE(int(obs_data_item_gettype(item)), type);
    QCOMPARE(int(obs_data_item_numtype(item)), numberType);
    QCOMPARE(obs_data_item_get_int(item), asInt);
    // The release takes the handle's address and sets it to null, so a released handle cannot be
    // used by accident.
    obs_data_item_release(&item);
    QVERIFY(!item);
}

// A key can hold a default and a user value at once. Readers get the user value if there is one
// and the default otherwise, while the JSON text shows user values only.
void TestData::defaultsLayerUnderUserValues() {
    Data data = obs_data_create();
    obs_data_set_default_int(data, "n", 5);
    obs_data_set_default_string(data, "s", "default");
    QCOMPARE(obs_data_get_int(data, "n"), 5);
    QCOMPARE(obs_data_get_string(data, "s"), "default");
    QVERIFY(obs_data_has_default_value(data, "n"));
    QVERIFY(!obs_data_has_user_value(data, "n"));
    // With nothing but defaults set, the object writes as empty, although both keys can be read.
    QCOMPARE(jsonOf(data), QByteArray("{}"));

    obs_data_set_int(data, "n", 7);
    QCOMPARE(obs_data_get_int(data, "n"), 7);
    // The user value 7 covers the default without overwriting it: 5 can still be asked for, and
    // comes back once the user value is unset.
    QCOMPARE(obs_data_get_default_int(data, "n"), 5);
    QVERIFY(obs_data_has_user_value(data, "n"));
    QCOMPARE(jsonOf(data), QByteArray(R"({"n":7})"));

    obs_data_unset_user_value(data, "n");
    QCOMPARE(obs_data_get_int(data, "n"), 5);
    obs_data_set_string(data, "s", "user");
    // Clearing drops the user values of every key but leaves the defaults, so "s" reads "default"
    // again.
    obs_data_clear(data);
    QCOMPARE(obs_data_get_string(data, "s"), "default");
    QCOMPARE(jsonOf(data), QByteArray("{}"));

    // The defaults come back as the user values of a separate object, which is why they show in
    // its JSON while the source's own JSON is empty.
    Data defaults = obs_data_get_defaults(data);
    QCOMPARE(jsonOf(defaults), QByteArray(R"({"n":5,"s":"default"})"));

    // Applying copies user values only.
    Data target = obs_data_create();
    obs_data_apply(target, data);
    QVERIFY(!obs_data_has_default_value(target, "n"));
    QCOMPARE(jsonOf(target), QByteArray("{}"));
}

// Applying works key by key on the top level and does not merge nested values: "obj" loses its
// "y", and "arr" becomes the source's two elements instead of growing to three.
void TestData::applyReplacesWholeValues() {
    Data target =
        obs_data_create_from_json(R"({"keep":1,"obj":{"x":1,"y":2},"arr":[{"v":"a"}],"s":"old"})");
    Data source = obs_data_create_from_json(R"({"obj":{"x":9},"arr":[{"v":"b"},{"v":"c"}]})");
    // "s" exists in the target and keeps its place there, while "added" is new and goes to the
    // end; the expected text below depends on both.
    obs_data_set_string(source, "s", "new");
    obs_data_set_bool(source, "added", true);

    obs_data_apply(target, source);
    QCOMPARE(jsonOf(target),
             QByteArray(
                 R"({"keep":1,"obj":{"x":9},"arr":[{"v":"b"},{"v":"c"}],"s":"new","added":true})"));

    // Both now refer to the same object and array, not to copies.
    Data sourceObj = obs_data_get_obj(source, "obj");
    Data targetObj = obs_data_get_obj(target, "obj");
    QCOMPARE(targetObj.Get(), sourceObj.Get());
    Array sourceArr = obs_data_get_array(source, "arr");
    Array targetArr = obs_data_get_array(target, "arr");
    QCOMPARE(targetArr.Get(), sourceArr.Get());

    // Source and target may be the same object; the call has to return and leave the values as
    // they were.
    obs_data_apply(target, target);
    QCOMPARE(obs_data_get_int(target, "keep"), 1);
}

// Containers hold references to objects and arrays, not copies, so a change made through one
// holder is seen by the others. Code that wants an independent copy has to make it itself, for
// instance by way of the JSON text.
void TestData::gettersShareLiveObjects() {
    Data parent = obs_data_create();
    Data child = obs_data_create();
    Array list = obs_data_array_create();
    obs_data_set_obj(parent, "child", child);
    obs_data_set_array(parent, "list", list);

    // The setter stored a reference: later changes of the original show in the parent.
    obs_data_set_int(child, "a", 1);
    Data entry = element("e");
    obs_data_array_push_back(list, entry);
    QCOMPARE(jsonOf(parent), QByteArray(R"({"child":{"a":1},"list":[{"v":"e"}]})"));

    // The getters return the live object: changes through them show as well.
    Data got = obs_data_get_obj(parent, "child");
    QCOMPARE(got.Get(), child.Get());
    obs_data_set_int(got, "b", 2);
    Array gotList = obs_data_get_array(parent, "list");
    Data gotEntry = obs_data_array_item(gotList, 0);
    QCOMPARE(gotEntry.Get(), entry.Get());
    // This reaches the parent's text through two levels: the array taken from the parent, and the
    // element taken from that array.
    obs_data_set_string(gotEntry, "v", "changed");
    QCOMPARE(jsonOf(parent), QByteArray(R"({"child":{"a":1,"b":2},"list":[{"v":"changed"}]})"));
}

// Each row pairs an input with the exact text the host writes for it. The output has to be stable:
// read again, it must give the same text.
void TestData::jsonRoundTrip_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("nested, spaces dropped")
        << QByteArray(" {\n \"a\" : { \"b\" : [ { \"c\" : 1 } , {} ] } }\r\n")
        << QByteArray(R"({"a":{"b":[{"c":1},{}]}})");
    QTest::newRow("key order kept")
        << QByteArray(R"({"z":1,"a":2,"m":3})") << QByteArray(R"({"z":1,"a":2,"m":3})");
    QTest::newRow("int64 limits")
        << QByteArray(R"({"max":9223372036854775807,"min":-9223372036854775808})")
        << QByteArray(R"({"max":9223372036854775807,"min":-9223372036854775808})");
    // 18446744073709551616 is 2 to the power of 64, too large for int64 but exact as a double. The
    // ".0" in the output makes the next reader take it for a double again.
    QTest::newRow("integer beyond int64 becomes a double")
        << QByteArray(R"({"a":18446744073709551616})")
        << QByteArray(R"({"a":18446744073709551616.0})");
    // Whole doubles keep a ".0", so 2e0 is written as 2.0 and does not turn into an integer on the
    // next read; exponents are written with a small e.
    QTest::newRow("doubles stay doubles")
        << QByteArray(R"({"a":0.1,"b":1.0,"c":-2.5E-300,"d":2e0})")
        << QByteArray(R"({"a":0.1,"b":1.0,"c":-2.5e-300,"d":2.0})");
    QTest::newRow("UTF-8 kept as is")
        << QByteArray(R"({"s":"é😀 ü"})") << QByteArray(R"({"s":"é😀 ü"})");
    QTest::newRow("unicode escapes decoded")
        << QByteArray(R"({"\u00e9":"\u00e9\ud83d\ude00"})") << QByteArray(R"({"é":"é😀"})");
    QTest::newRow("lone surrogate replaced")
        << QByteArray(R"({"s":"\ud800x\udc00"})") << QByteArray("{\"s\":\"\uFFFDx\uFFFD\"}");
    QTest::newRow("escapes") << QByteArray(R"({"s":"q\"b\\ \/ \b\f\n\r\t\u0001\u001f"})")
                             << QByteArray(R"({"s":"q\"b\\ / \b\f\n\r\t\u0001\u001f"})");
    QTest::newRow("null values skipped")
        << QByteArray(R"({"a":null,"b":false,"c":null})") << QByteArray(R"({"b":false})");
    // An array holds objects only. The nested array goes as a whole, so the object {"y":2} inside
    // it is not lifted out.
    QTest::newRow("non-object array elements dropped")
        << QByteArray(R"({"a":[1,{"x":1},"s",[{"y":2}],null,true]})")
        << QByteArray(R"({"a":[{"x":1}]})");
    QTest::newRow("empty array") << QByteArray(R"({"a":[]})") << QByteArray(R"({"a":[]})");
    // A top-level array is accepted, but its elements have no key to be stored under, so the
    // result is an empty object and not null.
    QTest::newRow("top-level empty array") << QByteArray("[]") << QByteArray("{}");
    QTest::newRow("top-level array") << QByteArray(R"([{"a":1}])") << QByteArray("{}");
}

void TestData::jsonRoundTrip() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);

    Data data = obs_data_create_from_json(input);
    QVERIFY(data);
    QCOMPARE(jsonOf(data), output);
    // This returns the text kept from the latest obs_data_get_json call, so it has to come after
    // jsonOf.
    QCOMPARE(QByteArray(obs_data_get_last_json(data)), output);
    Data again = obs_data_create_from_json(output);
    QVERIFY(again);
    QCOMPARE(jsonOf(again), output);
}

// Each input has to be refused as a whole: the reader returns null instead of an object holding
// what it understood up to the error.
void TestData::invalidJsonIsNull_data() {
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("words") << QByteArray("not json");
    QTest::newRow("unclosed object") << QByteArray(R"({"a":1)");
    QTest::newRow("unclosed string") << QByteArray(R"({"a":"b})");
    QTest::newRow("missing value") << QByteArray(R"({"a":})");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
    QTest::newRow("single quotes") << QByteArray("{'a':1}");
    // A complete object followed by more text is refused too, so the reader has to check that
    // nothing but white space follows the closing brace.
    QTest::newRow("text after the object") << QByteArray("{} {}");
    QTest::newRow("top-level string") << QByteArray(R"("text")");
    QTest::newRow("top-level number") << QByteArray("42");
    QTest::newRow("top-level null") << QByteArray("null");
    QTest::newRow("leading zero") << QByteArray(R"({"a":01})");
    QTest::newRow("bare fraction") << QByteArray(R"({"a":.5})");
    QTest::newRow("no digits after point") << QByteArray(R"({"a":1.})");
    QTest::newRow("NaN") << QByteArray(R"({"a":NaN})");
    // 1e400 is well-formed JSON but exceeds the largest double, about 1.8e308; it is refused and
    // not turned into infinity.
    QTest::newRow("double out of range") << QByteArray(R"({"a":1e400})");
    // The C++ escape puts a real tab byte into the string, which JSON allows only in its escaped
    // form.
    QTest::newRow("raw control character") << QByteArray("{\"a\":\"tab\there\"}");
    QTest::newRow("unknown escape") << QByteArray(R"({"a":"\x"})");
    QTest::newRow("short unicode escape") << QByteArray(R"({"a":"\u12"})");
    // Bytes that are no UTF-8 would be saved into a collection that the host then refuses.
    QTest::newRow("a byte no UTF-8 holds") << QByteArray("{\"a\":\"m\xc0sic\"}");
    // 0xC3 announces a two-byte character, but a quote follows where the second byte should be.
    QTest::newRow("a sequence cut short") << QByteArray("{\"a\":\"\xc3\"}");
    // These three bytes would encode U+D800, a surrogate, which UTF-8 does not permit. The escaped
    // form in jsonRoundTrip_data is replaced, but the raw bytes are refused.
    QTest::newRow("a surrogate encoded") << QByteArray("{\"a\":\"\xed\xa0\x80\"}");
    // 0xC0 0xAF would spell the slash, 0x2F, in two bytes; UTF-8 accepts the shortest form only.
    QTest::newRow("an overlong slash") << QByteArray("{\"a\":\"\xc0\xaf\"}");
    QTest::newRow("no UTF-8 in a key") << QByteArray("{\"\xff\":1}");
    // The host's own reader refuses these: a key named twice, and a NUL, which its strings
    // cannot hold, in a value or in a key.
    QTest::newRow("a key named twice") << QByteArray(R"({"a":1,"b":2,"a":3})");
    // Both values are null and would be skipped anyway, so the check for duplicates has to look at
    // the keys as they are read, not at those that get stored.
    QTest::newRow("a key named twice, nested") << QByteArray(R"({"o":[{"a":null,"a":null}]})");
    QTest::newRow("an escaped NUL") << QByteArray(R"({"s":"a\u0000b"})");
    QTest::newRow("an escaped NUL in a key") << QByteArray(R"({"id\u0000":"x"})");
    // The reader has to stop at a limit on depth; going one call deeper for each of 100000
    // brackets could exhaust the stack.
    QTest::newRow("deep nesting") << QByteArray(100000, '[');
    // Every bracket is closed here, so the text is valid JSON and only the limit on depth can
    // refuse it.
    QTest::newRow("deep nesting, closed") << QByteArray(2000, '[') + QByteArray(2000, ']');
}

void TestData::invalidJsonIsNull() {
    QFETCH(QByteArray, input);
    Data data = obs_data_create_from_json(input);
    QVERIFY(!data);
}

void TestData::numbersRoundTripExactly() {
    // Chosen for the edges: 0.1 + 0.2 needs 17 digits, 5e-324 is the smallest positive double, and
    // -0.0 differs from 0.0 in its sign bit alone.
    const double doubles[] = {0.1 + 0.2, 1.0 / 3.0, 5e-324, DBL_MAX, -DBL_MIN, 123456789.0, -0.0};
    // 9007199254740993 is 2 to the power of 53 plus 1, which no double can hold; it would come
    // back changed if integers were passed through a double.
    const long long integers[] = {LLONG_MIN, LLONG_MAX, 9007199254740993LL, 0};

    Data data = obs_data_create();
    for (size_t i = 0; i < std::size(doubles); ++i)
        obs_data_set_double(data, ("d" + QByteArray::number(int(i))).constData(), doubles[i]);
    for (size_t i = 0; i < std::size(integers); ++i)
        obs_data_set_int(data, ("i" + QByteArray::number(int(i))).constData(), integers[i]);
    // JSON cannot hold these: they are written as null and read back as absent.
    obs_data_set_double(data, "nan", std::nan(""));
    obs_data_set_double(data, "inf", INFINITY);

    Data back = obs_data_create_from_json(obs_data_get_json(data));
    QVERIFY(back);
    for (size_t i = 0; i < std::size(doubles); ++i) {
        const double read =
            obs_data_get_double(back, ("d" + QByteArray::number(int(i))).constData());
        // Comparing the bytes tells -0.0 from 0.0, which == does not, and avoids the tolerance
        // QCOMPARE allows between doubles.
        QVERIFY2(std::memcmp(&read, &doubles[i], sizeof read) == 0, QByteArray::number(doubles[i]));
    }
    for (size_t i = 0; i < std::size(integers); ++i)
        QCOMPARE(obs_data_get_int(back, ("i" + QByteArray::number(int(i))).constData()),
                 integers[i]);
    QVERIFY(!obs_data_has_user_value(back, "nan"));
    QVERIFY(!obs_data_has_user_value(back, "inf"));
}

// The writer has to notice that it is already inside the object it meets again and write null
// there, or it would recurse without end.
void TestData::selfContainingObjectIsWrittenAsNull() {
    Data data = obs_data_create();
    obs_data_set_int(data, "a", 1);
    obs_data_set_obj(data, "self", data);
    QCOMPARE(jsonOf(data), QByteArray(R"({"a":1,"self":null})"));
    obs_data_erase(data, "self"); // breaks the cycle, or the object would never be freed
}

void TestData::itemHandlesStayValid() {
    Data data = obs_data_create_from_json(R"({"a":1,"b":"two","c":true})");

    obs_data_item_t* item = obs_data_item_byname(data, "b");
    // The handle is passed by address and stays in use afterwards; the new integer replaces the
    // string under the same key.
    obs_data_item_set_int(&item, 2);
    QCOMPARE(obs_data_get_int(data, "b"), 2);
    // Removing through a handle erases the key and gives up the handle in one step, so no release
    // follows.
    obs_data_item_remove(&item);
    QVERIFY(!item);
    QCOMPARE(keysOf(data), QStringList({"a", "c"}));

    // A handle to an erased key still reads it; iteration ends there.
    item = obs_data_first(data);
    obs_data_erase(data, "a");
    QCOMPARE(obs_data_item_get_name(item), "a");
    QCOMPARE(obs_data_item_get_int(item), 1);
    // The erased item has no successor any more, even though "c" is still in the object. The
    // failed step also sets the handle to null, which leaves nothing to release.
    QVERIFY(!obs_data_item_next(&item));
    QVERIFY(!item);

    // A handle keeps its object alive after the object's last other reference is gone.
    item = obs_data_item_byname(data, "c");
    // Assigning null to the wrapper releases its reference, and from here on the handle is what
    // keeps the value readable.
    data = nullptr;
    QVERIFY(obs_data_item_get_bool(item));
    QVERIFY(obs_data_item_has_user_value(item));
    obs_data_item_release(&item);
}

void TestData::sharedObjectLivesUntilLastRelease() {
    // Raw pointers are used here so that the test chooses the moment of each release, which the
    // wrappers would put off until the end of the scope.
    obs_data_t* shared = obs_data_create();
    obs_data_set_string(shared, "name", "shared");
    obs_data_t* holder = obs_data_create();
    obs_data_array_t* list = obs_data_array_create();
    obs_data_set_obj(holder, "obj", shared);
    obs_data_array_push_back(list, shared);
    // The creator lets go first: the holder's "obj" and the list each have a reference of their
    // own.
    obs_data_release(shared);

    obs_data_release(holder);
    Data fromList = obs_data_array_item(list, 0);
    QCOMPARE(obs_data_get_string(fromList, "name"), "shared");
    obs_data_array_release(list);
    // Now only fromList holds it; a sanitizer build proves the last release frees it.
    QCOMPARE(obs_data_get_string(fromList, "name"), "shared");
}

void TestData::arrayEditing() {
    Array array = obs_data_array_create();
    Data a = element("a"), b = element("b"), c = element("c"), d = element("d");
    // Appending answers the index of the new element.
    QCOMPARE(obs_data_array_push_back(array, a), size_t(0));
    QCOMPARE(obs_data_array_push_back(array, c), size_t(1));
    obs_data_array_insert(array, 1, b);
    // Index 3 equals the count at this point, so this insert appends; an index above the count is
    // dropped instead.
    obs_data_array_insert(array, 3, d);
    obs_data_array_insert(array, 9, d); // beyond the end: ignored
    QCOMPARE(valuesIn(array), QStringList({"a", "b", "c", "d"}));

    obs_data_array_erase(array, 0);
    obs_data_array_erase(array, 9);
    QCOMPARE(valuesIn(array), QStringList({"b", "c", "d"}));
    // Reading past the end gives null, and the erase at index 9 above changes nothing.
    QVERIFY(!obs_data_array_item(array, 3));

    Array other = obs_data_array_create();
    obs_data_array_push_back(other, a);
    obs_data_array_push_back_array(other, array);
    QCOMPARE(valuesIn(other), QStringList({"a", "b", "c", "d"}));
    obs_data_set_string(b, "v", "B"); // the appended elements are the same objects
    QCOMPARE(valuesIn(array), QStringList({"B", "c", "d"}));
    QCOMPARE(valuesIn(other), QStringList({"a", "B", "c", "d"}));

    QStringList visited;
    // The lambda captures nothing, as it has to convert to a C function pointer; the list it fills
    // travels through the last argument.
    obs_data_array_enum(
        other,
        [](obs_data_t* item, void* param) {
            static_cast<QStringList*>(param)->append(obs_data_get_string(item, "v"));
        },
        &visited);
    QCOMPARE(visited, valuesIn(other));
    QCOMPARE(obs_data_array_count(nullptr), size_t(0));
}

void TestData::jsonFiles() {
    QTemporaryDir dir;
    // The host takes paths as bytes, so the QString is encoded the way Qt encodes file names for
    // the platform.
    const QByteArray path = QFile::encodeName(dir.filePath("settings.json"));

    Data first = obs_data_create_from_json(R"({"version":1,"é":"ü"})");
    QVERIFY(obs_data_save_json(first, path));
    Data read = obs_data_create_from_json_file(path);
    QVERIFY(read);
    QCOMPARE(jsonOf(read), jsonOf(first));
    // Saving does not create a missing folder; it reports failure instead.
    QVERIFY(!obs_data_save_json(first, QFile::encodeName(dir.filePath("missing/x.json"))));
    QVERIFY(!obs_data_create_from_json_file(QFile::encodeName(dir.filePath("absent.json"))));

    // A safe save leaves no temporary file and keeps the previous content as the backup.
    Data second = obs_data_create_from_json(R"({"version":2})");
    // The extensions are given without a dot here and the reader below gets ".bak" with one; both
    // lead to settings.json.bak.
    QVERIFY(obs_data_save_json_safe(second, path, "tmp", "bak"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             QStringList({"settings.json", "settings.json.bak"}));
    Data current = obs_data_create_from_json_file(path);
    QCOMPARE(obs_data_get_int(current, "version"), 2);

    // When the file itself is unreadable, the safe reader falls back to the backup.
    QFile corrupt(QString::fromUtf8(path));
    QVERIFY(corrupt.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text breaks off after the colon, so the plain reader fails and the reader with a backup
    // has a reason to turn to it.
    corrupt.write("{\"version\":");
    corrupt.close();
    QVERIFY(!obs_data_create_from_json_file(path));
    Data restored = obs_data_create_from_json_file_safe(path, ".bak");
    QVERIFY(restored);
    // The backup holds what the file contained before the second save, which is version 1.
    QCOMPARE(obs_data_get_int(restored, "version"), 1);
    // Without a backup extension there is nothing to fall back to, so the broken file gives null.
    QVERIFY(!obs_data_create_from_json_file_safe(path, nullptr));

    // A byte order mark left by an editor does not make a file unreadable.
    QVERIFY(corrupt.open(QIODevice::WriteOnly | QIODevice::Truncate));
    corrupt.write("\xef\xbb\xbf{\"version\":3}");
    corrupt.close();
    Data marked = obs_data_create_from_json_file(path);
    QCOMPARE(obs_data_get_int(marked, "version"), 3);
}

void TestData::threadsShareOneObject() {
    // As in the host: one thread applies new settings while another reads them.
    Data settings = obs_data_create();
    Array shared = obs_data_array_create();
    std::atomic<bool> done{false};
    constexpr int rounds = 2000;

    std::thread writer([&] {
        for (int i = 0; i < rounds; ++i) {
            // Each update is built in an object the reader cannot see and is published by a single
            // apply.
            Data update = obs_data_create();
            Array playlist = obs_data_array_create();
            for (const char* value : {"x", "y", "z"}) {
                Data entry = element(value);
                obs_data_array_push_back(playlist, entry);
            }
            obs_data_set_array(update, "playlist", playlist);
            obs_data_set_int(update, "round", i);
            obs_data_set_bool(update, "loop", i % 2);
            obs_data_apply(settings, update);
            Data entry = element("e");
            obs_data_array_push_back(shared, entry);
            // The erase follows a push in the same pass, so there is at least one element to take
            // away.
            if (i % 3 == 0)
                obs_data_array_erase(shared, 0);
            // Taking the playlist out now and then makes the reader meet a missing key; the next
            // pass puts a new one back.
            if (i % 50 == 0)
                obs_data_erase(settings, "playlist");
        }
        done = true;
    });

    long long lastRound = -1;
    bool consistent = true;
    while (!done) {
        Array playlist = obs_data_get_array(settings, "playlist");
        // The reader's reference keeps this array whole even if the writer replaces it meanwhile.
        // A null is no error, as the key is absent at the start and after an erase.
        if (playlist && valuesIn(playlist) != QStringList({"x", "y", "z"}))
            consistent = false;
        const long long round = obs_data_get_int(settings, "round");
        // The writer counts upwards, so the round may repeat between two reads but must not go
        // back.
        consistent = consistent && round >= lastRound;
        lastRound = round;
        obs_data_get_bool(settings, "loop");
        Data copy = obs_data_create_from_json(obs_data_get_json(settings));
        consistent = consistent && copy;
        keysOf(settings);
        const size_t count = obs_data_array_count(shared);
        // The writer can shorten the array between the count and this read. The item may then be
        // null, which the string getter accepts.
        Data last = count ? obs_data_array_item(shared, count - 1) : nullptr;
        obs_data_get_string(last, "v");
    }
    // The thread is joined before the checks: QVERIFY leaves the function when it fails, and
    // destroying a thread that was not joined ends the program.
    writer.join();
    QVERIFY(consistent);
    QCOMPARE(obs_data_get_int(settings, "round"), rounds - 1);
    // Elements are erased at i = 0, 3, ..., 1998, which is (2000 + 2) / 3 = 667 times, so 2000 -
    // 667 = 1333 remain.
    QCOMPARE(obs_data_array_count(shared), size_t(rounds - (rounds + 2) / 3));
}

// Large enough for the index by name; how the cost grows with size is measured in bench_data.
void TestData::largeArraysAndObjectsRoundTrip() {
    QVERIFY(roundTripEntries(100000));
}

// The macro writes the main function that runs the slots. The moc file has to be included below it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestData)
#include "test_data.moc"
