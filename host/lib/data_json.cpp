// The JSON form of settings objects, in memory and in files. Keys keep their order both ways,
// which is why this is not QJsonDocument: its objects sort their keys.
#include "data_model.hpp"

#include <QByteArrayView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using host::data::ArrayRef;
using host::data::DataRef;
using host::data::isSet;
using host::data::jsonOf;
using host::data::Value;

namespace {

// Deeper text is refused rather than read: reading recurses, and a file must not be able to
// exhaust the stack.
constexpr int maxDepth = 512;

// Converts settings objects to JSON text and back, and loads and saves them as files. JsonWriter
// walks the items in list order and appends their user values to one string, so defaults do not
// reach the text; a container stays locked while it and what it holds are written. JsonReader is a
// recursive descent parser in which the first failure ends the whole read and yields null. The C
// functions join the two with file access, and the safe variants add a backup and, for saving, a
// temporary file.
class JsonWriter {
public:
    std::string text;

    void writeObject(obs_data_t* data) {
        if (!enter(data))
            return;
        std::lock_guard lock(data->mutex);
        text += '{';
        bool first = true;
        for (const obs_data_item* item = data->first; item; item = item->next) {
            if (!isSet(item->userValue))
                continue;
            // The comma depends on what was written and not on the position, as items without a
            // user value are skipped.
            if (!first)
                text += ',';
            first = false;
            writeString(item->name);
            text += ':';
            writeValue(item->userValue);
        }
        text += '}';
        // Popped so that an object that occurs twice side by side, rather than inside itself, is
        // written in full both times.
        open.pop_back();
    }

private:
    // The objects and arrays being written, outermost first. One that contains itself is written
    // as null where it recurs, instead of recursing forever (or waiting on its own lock).
    std::vector<const void*> open;

    // On true the container is on the stack and the caller must pop it; on false the text already
    // has its null and the caller just returns.
    bool enter(const void* container) {
        if (!container || std::find(open.begin(), open.end(), container) != open.end()) {
            text += "null";
            return false;
        }
        open.push_back(container);
        return true;
    }

    void writeArray(obs_data_array_t* array) {
        if (!enter(array))
            return;
        std::lock_guard lock(array->mutex);
        text += '[';
        for (size_t i = 0; i < array->items.size(); ++i) {
            if (i)
                text += ',';
            writeObject(array->items[i].get());
        }
        text += ']';
        open.pop_back();
    }

    void writeValue(const Value& value) {
        if (const auto* string = std::get_if<std::string>(&value))
            writeString(*string);
        else if (const auto* integer = std::get_if<long long>(&value))
            writeNumber(*integer);
        else if (const auto* real = std::get_if<double>(&value))
            writeReal(*real);
        else if (const auto* boolean = std::get_if<bool>(&value))
            text += *boolean ? "true" : "false";
        else if (const auto* object = std::get_if<DataRef>(&value))
            writeObject(object->get());
        else if (const auto* array = std::get_if<ArrayRef>(&value))
            writeArray(array->get());
    }

    template <class Number>
    void writeNumber(Number number) {
        char buffer[32];
        // to_chars ignores the locale, so the decimal point stays a point, and gives a double the
        // fewest digits that read back as the same value. The buffer suffices: a 64-bit integer
        // needs at most 20 characters, a double in this form 24.
        auto end = std::to_chars(std::begin(buffer), std::end(buffer), number).ptr;
        text.append(buffer, end);
    }

    void writeReal(double real) {
        // JSON has no infinities and no NaN; null reads back as an absent key, that is as 0.
        if (!std::isfinite(real)) {
            text += "null";
            return;
        }
        // Marks where this number begins, so that the search below does not stop at a point or an
        // e in earlier text.
        const size_t start = text.size();
        writeNumber(real);
        // The shortest form of 2.0 is "2", which would read back as an integer.
        if (text.find_first_of(".e", start) == std::string::npos)
            text += ".0";
    }

    void writeString(std::string_view string) {
        static constexpr char hex[] = "0123456789abcdef";
        text += '"';
        for (char c : string) {
            switch (c) {
            case '"':
                text += "\\\"";
                break;
            case '\\':
                text += "\\\\";
                break;
            case '\b':
                text += "\\b";
                break;
            case '\f':
                text += "\\f";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\r':
                text += "\\r";
                break;
            case '\t':
                text += "\\t";
                break;
            default:
                // The cast matters where char is signed: bytes of a multi-byte UTF-8 character are
                // negative there and would pass for control characters. They go out unchanged.
                if (static_cast<unsigned char>(c) < 0x20) {
                    text += "\\u00";
                    text += hex[c >> 4];
                    text += hex[c & 0xf];
                } else {
                    text += c;
                }
            }
        }
        text += '"';
    }
};

// Reads one text from front to back. Position and depth are not put back after a failure, so a
// reader serves for one document. It keeps a view of the text, which must outlive it.
class JsonReader {
public:
    explicit JsonReader(std::string_view text)
        : text(text) {}

    // The object the text holds; a top-level array gives an empty object, as in the real host.
    // Null when the text is not one JSON object or array.
    obs_data_t* readDocument() {
        Value root;
        skipSpace();
        if (!readValue(root))
            return nullptr;
        skipSpace();
        // Anything but white space after the value is an error, so {} followed by x is refused.
        if (position != text.size())
            return nullptr;
        if (const auto* object = std::get_if<DataRef>(&root))
            return object->newReference();
        if (std::holds_alternative<ArrayRef>(root))
            return obs_data_create();
        return nullptr;
    }

private:
    std::string_view text;
    size_t position = 0;
    int depth = 0;

    bool atEnd() const { return position >= text.size(); }
    // The NUL at the end matches no token, so callers need no end check of their own: consume
    // fails, and readValue falls through to readNumber, which refuses it.
    char peek() const { return atEnd() ? '\0' : text[position]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++position;
    }

    bool consume(char expected) {
        if (peek() != expected)
            return false;
        ++position;
        return true;
    }

    // Looks at the word alone: of truex the x is left over, and the caller refuses it where it
    // expects a comma, a closing bracket or the end.
    bool consumeWord(std::string_view word) {
        if (text.substr(position, word.size()) != word)
            return false;
        position += word.size();
        return true;
    }

    // A null leaves value unset: the key it belongs to is skipped.
    bool readValue(Value& value) {
        switch (peek()) {
        case '{':
            return readObject(value);
        case '[':
            return readArray(value);
        case '"':
            return readString(value.emplace<std::string>());
        case 't':
            value = true;
            return consumeWord("true");
        case 'f':
            value = false;
            return consumeWord("false");
        case 'n':
            return consumeWord("null");
        default:
            return readNumber(value);
        }
    }

    bool readObject(Value& value) {
        // Objects and arrays count together: 512 open levels are accepted and the 513th fails.
        // Failing paths leave depth raised, as the whole read ends with them.
        if (++depth > maxDepth)
            return false;
        ++position;
        auto object = DataRef::adopt(obs_data_create());
        // As the real host's reader, which refuses an object that names a key twice.
        std::set<std::string> names;
        skipSpace();
        if (!consume('}')) {
            do {
                std::string name;
                Value member;
                // Also reached after a comma, where another name has to follow, so {"a":1,} fails
                // at its closing brace.
                skipSpace();
                // A name enters the set even when its value is null and not stored, so
                // {"a":null,"a":1} is refused too.
                if (peek() != '"' || !readString(name) || !names.insert(name).second)
                    return false;
                skipSpace();
                if (!consume(':'))
                    return false;
                skipSpace();
                if (!readValue(member))
                    return false;
                if (isSet(member))
                    host::data::storeUserValue(object.get(), name, std::move(member));
                skipSpace();
            } while (consume(','));
            if (!consume('}'))
                return false;
        }
        --depth;
        value = std::move(object);
        return true;
    }

    // Settings arrays hold objects only: other elements are read and dropped.
    bool readArray(Value& value) {
        if (++depth > maxDepth)
            return false;
        ++position;
        auto array = ArrayRef::adopt(obs_data_array_create());
        skipSpace();
        if (!consume(']')) {
            do {
                Value element;
                skipSpace();
                if (!readValue(element))
                    return false;
                // In [1,{"a":2},null] the object ends up at index 0, as the elements around it
                // take no place.
                if (const auto* object = std::get_if<DataRef>(&element))
                    obs_data_array_push_back(array.get(), object->get());
                skipSpace();
            } while (consume(','));
            if (!consume(']'))
                return false;
        }
        --depth;
        value = std::move(array);
        return true;
    }

    // Takes exactly four digits: from_chars stops at the first character that is not hexadecimal,
    // as in 12g4, and the check of end catches that. The position moves on success alone.
    bool readHex4(unsigned& unit) {
        if (text.size() - position < 4)
            return false;
        const char* begin = text.data() + position;
        auto [end, error] = std::from_chars(begin, begin + 4, unit, 16);
        if (error != std::errc() || end != begin + 4)
            return false;
        position += 4;
        return true;
    }

    // After "\u": one escaped code point, a surrogate pair counting as one. A lone surrogate
    // becomes U+FFFD, so that what is stored is always valid UTF-8.
    bool readEscapedCodePoint(std::string& out) {
        unsigned unit = 0;
        if (!readHex4(unit))
            return false;
        char32_t codePoint = unit;
        if (unit >= 0xd800 && unit <= 0xdbff && text.substr(position, 2) == "\\u") {
            const size_t afterHigh = position;
            position += 2;
            unsigned low = 0;
            if (readHex4(low) && low >= 0xdc00 && low <= 0xdfff)
                codePoint = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            else
                position = afterHigh;
        }
        if (codePoint >= 0xd800 && codePoint <= 0xdfff)
            codePoint = 0xfffd;
        // As the real host's reader: its strings end at a NUL, so it takes none.
        if (codePoint == 0)
            return false;
        appendUtf8(out, codePoint);
        return true;
    }

    // Splits the code point into groups of six bits behind a lead byte that tells the length:
    // U+00E9 becomes c3 a9, and U+20AC becomes e2 82 ac. Surrogates must be ruled out before.
    static void appendUtf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }

    // Takes the text in runs up to the next quote or backslash. A run can be checked as UTF-8 by
    // itself, since neither of these bytes occurs inside a multi-byte character.
    bool readString(std::string& out) {
        ++position; // the opening quote
        while (!atEnd()) {
            const size_t runEnd = text.find_first_of("\"\\", position);
            const size_t stop = runEnd == std::string_view::npos ? text.size() : runEnd;
            const std::string_view run = text.substr(position, stop - position);
            if (std::any_of(run.begin(), run.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                return false;
            // As the real host's reader: JSON is UTF-8, and bytes that are not would be written
            // back into files that no reader opens.
            if (!QByteArrayView(run.data(), qsizetype(run.size())).isValidUtf8())
                return false;
            out += run;
            position = stop;
            if (consume('"'))
                return true;
            if (!consume('\\'))
                return false;
            const char escape = peek();
            // At the end of the text this steps past it, but the NUL from peek then fails in the
            // default case, so the position is not used again.
            ++position;
            switch (escape) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                if (!readEscapedCodePoint(out))
                    return false;
                break;
            default:
                return false;
            }
        }
        return false;
    }

    bool skipDigits() {
        const size_t start = position;
        while (!atEnd() && peek() >= '0' && peek() <= '9')
            ++position;
        return position > start;
    }

    // JSON's number grammar, checked here because from_chars accepts more ("01", "1.", "inf").
    bool readNumber(Value& value) {
        const size_t start = position;
        consume('-');
        // A leading zero stands alone: of 01 the 0 is read, and the caller then refuses the 1 that
        // is left.
        if (!consume('0') && !skipDigits())
            return false;
        // A point or an exponent makes a double even of 2.0 or 1e3, which writeReal relies on when
        // it adds its .0.
        bool integral = true;
        if (consume('.')) {
            integral = false;
            if (!skipDigits())
                return false;
        }
        if (consume('e') || consume('E')) {
            integral = false;
            if (!consume('+'))
                consume('-');
            if (!skipDigits())
                return false;
        }
        const char* begin = text.data() + start;
        const char* end = text.data() + position;
        if (integral) {
            long long integer = 0;
            // 9223372036854775807 still fits and stays an integer; one more is out of range and
            // goes on to the double below.
            if (std::from_chars(begin, end, integer).ec == std::errc()) {
                value = integer;
                return true;
            }
            // Beyond 64 bits: kept as the nearest double rather than refused.
        }
        double real = 0;
        // A number too large for a double, such as 1e999, is refused and the whole text with it.
        if (std::from_chars(begin, end, real).ec != std::errc())
            return false;
        value = real;
        return true;
    }
};

// Appends rather than replaces: scene.json with either bak or .bak gives scene.json.bak. The
// extension must not be null.
std::string withExtension(const char* path, const char* extension) {
    std::string result = path;
    if (extension[0] != '.')
        result += '.';
    return result += extension;
}

bool hasExtension(const char* extension) {
    return extension && extension[0];
}

obs_data_t* readJsonFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return nullptr;
    std::string_view text = content;
    // Editors may leave a byte order mark in front of a file edited by hand.
    if (text.substr(0, 3) == "\xef\xbb\xbf")
        text.remove_prefix(3);
    return JsonReader(text).readDocument();
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a write error such as a full disk may show up just here;
    // hence the test comes after it.
    out.close();
    return !out.fail();
}

} // namespace

// Locks data's mutex through the writer, so the caller must not hold it. For null the text is
// null.
std::string host::data::jsonOf(obs_data_t* data) {
    JsonWriter writer;
    writer.writeObject(data);
    return std::move(writer.text);
}

obs_data_t* obs_data_create_from_json(const char* json_string) {
    return json_string ? JsonReader(json_string).readDocument() : nullptr;
}

obs_data_t* obs_data_create_from_json_file(const char* json_file) {
    return json_file ? readJsonFile(json_file) : nullptr;
}

// The backup is tried when the file is missing and also when its content does not parse, as
// readJsonFile gives null for both. The file itself is not repaired from it.
obs_data_t* obs_data_create_from_json_file_safe(const char* json_file, const char* backup_ext) {
    if (!json_file)
        return nullptr;
    if (obs_data_t* data = readJsonFile(json_file))
        return data;
    if (!hasExtension(backup_ext))
        return nullptr;
    const std::string backup = withExtension(json_file, backup_ext);
    obs_data_t* data = readJsonFile(backup);
    if (data)
        blog(LOG_WARNING, "'%s' could not be read; loaded its backup '%s'", json_file,
             backup.c_str());
    return data;
}

const char* obs_data_get_json(obs_data_t* data) {
    if (!data)
        return nullptr;
    // Made before the lock is taken, as jsonOf locks the same mutex.
    std::string json = jsonOf(data);
    std::lock_guard lock(data->mutex);
    data->json = std::move(json);
    // The object keeps the text, so the pointer holds until the next call for the same object or
    // until the object is deleted.
    return data->json->c_str();
}

// Gives the text of the last obs_data_get_json, which later changes to the settings do not update,
// or null when there was none.
const char* obs_data_get_last_json(obs_data_t* data) {
    if (!data)
        return nullptr;
    std::lock_guard lock(data->mutex);
    return data->json ? data->json->c_str() : nullptr;
}

bool obs_data_save_json(obs_data_t* data, const char* file) {
    return data && file && writeFile(file, jsonOf(data));
}

// Writes the new content to a temporary file, copies the old file to the backup if one is asked
// for, then renames the temporary one into place. When a step fails, false comes back and the file
// still has its old content.
bool obs_data_save_json_safe(obs_data_t* data, const char* file, const char* temp_ext,
                             const char* backup_ext) {
    namespace fs = std::filesystem;
    if (!data || !file)
        return false;
    // Lies in the same folder as the file, as just the name is extended, so the rename stays
    // within one file system.
    const std::string temp = withExtension(file, hasExtension(temp_ext) ? temp_ext : "tmp");
    std::error_code error;
    if (!writeFile(temp, jsonOf(data))) {
        fs::remove(temp, error);
        return false;
    }
    // The backup is a copy, so that the file itself is there at every moment; the new content
    // then replaces it in one rename.
    if (hasExtension(backup_ext) && fs::exists(file, error)) {
        fs::copy_file(file, withExtension(file, backup_ext), fs::copy_options::overwrite_existing,
                      error);
        // Without the backup that was asked for, the old content is not replaced.
        if (error) {
            fs::remove(temp, error);
            return false;
        }
    }
    fs::rename(temp, file, error);
    if (error) {
        fs::remove(temp, error);
        return false;
    }
    return true;
}
