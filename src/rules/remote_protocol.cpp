/*
 * Turns the JSON fields of a client's request into a checked Request, and the dock's state,
 * refusals and events into OBS data objects. readRequest picks a reader by kind; a reader returns
 * an empty string on success, or a sentence on what the field must be, which ends up in
 * Reading::badField. Answers are built on accepted() or refused(), so each says "ok" first, and
 * event data is built on withSequence(). Nothing is remembered between calls.
 */
#include "rules/remote_protocol.hpp"

#include "rules/display_text.hpp"
#include "rules/queue_record.hpp"

#include <QJsonValue>

#include <cmath>

namespace remote {

namespace {

// The end modes by the names a client uses, in end_mode's order.
constexpr const char* endModeNames[] = {"stop", "next", "repeat"};

// JSON has one kind of number: a whole one counts, within the range a double holds exactly.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    // An absent field arrives as an undefined value and fails here too, as does a number sent as a
    // string, such as "5".
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    // 3.0 passes as 3, while 2.5 differs from its floor and fails. Beyond the limit neighbouring
    // whole numbers share one double, and far beyond it the cast to qint64 would be undefined.
    if (std::floor(number) != number || std::fabs(number) > exactLimit)
        return std::nullopt;
    return qint64(number);
}

// A whole number from low (to high, where there is a top) in field, or what it must be.
QString readNumber(const QJsonObject& data, const char* field, qint64 low,
                   std::optional<qint64> high, qint64& number) {
    const std::optional<qint64> read = wholeNumber(data.value(QLatin1String(field)));
    // number is written only on success, so a caller's default survives a bad field.
    if (read && *read >= low && (!high || *read <= *high)) {
        number = *read;
        return {};
    }
    // With field "limit", low 1 and high 1000 this reads "limit must be a whole number from 1 to
    // 1000"; without high it ends after the 1.
    const QString bad = QStringLiteral("%1 must be a whole number from %2").arg(field).arg(low);
    return high ? bad + QStringLiteral(" to %1").arg(*high) : bad;
}

QString readPlayTrack(const QJsonObject& data, Request& request) {
    const bool byId = data.contains(QLatin1String("id"));
    // The two are equal when both fields are present or both are absent, and neither case names
    // one track.
    if (byId == data.contains(QLatin1String("position")))
        return QStringLiteral("give either id or position");
    if (!byId) {
        qint64 position = 0;
        const QString bad = readNumber(data, "position", 1, {}, position);
        // Assigned even when the read failed, and then it is 0; badField has to be looked at
        // before the request is used.
        request.position = qsizetype(position);
        return bad;
    }
    const QJsonValue id = data.value(QLatin1String("id"));
    if (!id.isString() || id.toString().isEmpty())
        return QStringLiteral("id must be a track's id, a string");
    request.id = id.toString();
    return {};
}

QString readEndMode(const QJsonObject& data, Request& request) {
    // An absent mode, or one that is no string, becomes an empty string here and matches no name.
    // The comparison is case-sensitive.
    const QString name = data.value(QLatin1String("mode")).toString();
    // The mode serves as the index into endModeNames, so end_mode's values must stay contiguous
    // from 0 and in step with that array.
    for (qint32 mode = end_mode::stop; mode <= end_mode::repeat; ++mode) {
        if (name == QLatin1String(endModeNames[mode])) {
            request.endMode = mode;
            return {};
        }
    }
    return QStringLiteral("mode must be \"stop\", \"next\" or \"repeat\"");
}

QString readQueuePage(const QJsonObject& data, Request& request) {
    qint64 number = 0;
    // Both fields are optional: one left out keeps Request's default, offset 0 or limit
    // defaultPageLength.
    if (data.contains(QLatin1String("offset"))) {
        if (QString bad = readNumber(data, "offset", 0, {}, number); !bad.isEmpty())
            return bad;
        request.offset = qsizetype(number);
    }
    if (data.contains(QLatin1String("limit"))) {
        // A limit above maxPageLength is refused, not cut down to it. By then a good offset is
        // already stored in the request.
        if (QString bad = readNumber(data, "limit", 1, maxPageLength, number); !bad.isEmpty())
            return bad;
        request.limit = qsizetype(number);
    }
    return {};
}

// Both pointers refer to string literals, so a copy stays valid for as long as the program runs.
struct RefusalText {
    const char* code;
    const char* message;
};

// Closed leaves the switch for the final return, which thereby also covers a value outside the
// enum.
RefusalText textOf(Refusal refusal) {
    switch (refusal) {
    case Refusal::NoSource:
        return {"noSource", "No VLC source is bound to the dock"};
    case Refusal::NoSuchTrack:
        return {"noSuchTrack", "No track of the queue has that id or position"};
    case Refusal::FileMissing:
        return {"fileMissing", "The track's file is missing"};
    case Refusal::Disabled:
        return {"disabled", "The dock's control for this is disabled now"};
    case Refusal::BadField:
        return {"badField", "A field of the request is wrong"};
    case Refusal::Busy:
        return {"busy", "The dock did not answer in time"};
    case Refusal::Closed:
        break;
    }
    return {"closed", "The host is exiting"};
}

const char* stateName(PlayState state) {
    switch (state) {
    case PlayState::Playing:
        return "playing";
    case PlayState::Paused:
        return "paused";
    case PlayState::Switching:
        return "switching";
    case PlayState::Stopped:
        break;
    }
    return "stopped";
}

// The UTF-8 bytes live only until the end of this statement, which is enough because OBS copies
// the string.
void setText(obs_data_t* data, const char* key, const QString& text) {
    obs_data_set_string(data, key, text.toUtf8().constData());
}

// What every mention of a track says of it.
void writeTrack(obs_data_t* data, const TrackInfo& track) {
    setText(data, "id", track.id);
    obs_data_set_int(data, "position", track.position);
    setText(data, "path", track.path);
    setText(data, "label", labelFor(track.path, false));
}

// Runs write on a new object, then stores it under key. data takes its own reference, so releasing
// object at the end of the scope leaves the stored one alive.
template <typename Write>
void setObject(obs_data_t* data, const char* key, const Write& write) {
    OBSDataAutoRelease object = obs_data_create();
    write(object);
    obs_data_set_obj(data, key, object);
}

OBSDataAutoRelease withSequence(quint64 sequence) {
    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_int(data, "sequence", qint64(sequence));
    return data;
}

} // namespace

const char* requestType(RequestKind kind) {
    switch (kind) {
    case RequestKind::GetStatus:
        return "GetStatus";
    case RequestKind::GetQueue:
        return "GetQueue";
    case RequestKind::PlayTrack:
        return "PlayTrack";
    case RequestKind::PlayPause:
        return "PlayPause";
    case RequestKind::Next:
        return "Next";
    case RequestKind::Previous:
        return "Previous";
    case RequestKind::Stop:
        return "Stop";
    case RequestKind::Seek:
        return "Seek";
    case RequestKind::SetEndMode:
        break;
    }
    return "SetEndMode";
}

Reading readRequest(RequestKind kind, const QJsonObject& data) {
    Reading reading;
    // A reference into the returned reading: what the readers set through it reaches the caller.
    Request& request = reading.request;
    request.kind = kind;
    switch (kind) {
    case RequestKind::GetQueue:
        reading.badField = readQueuePage(data, request);
        break;
    case RequestKind::PlayTrack:
        reading.badField = readPlayTrack(data, request);
        break;
    case RequestKind::Seek:
        reading.badField = readNumber(data, "ms", 0, {}, request.ms);
        break;
    case RequestKind::SetEndMode:
        reading.badField = readEndMode(data, request);
        break;
    default:
        // The rest take no fields: anything a client sends along is no concern of theirs.
        break;
    }
    return reading;
}

OBSDataAutoRelease accepted() {
    OBSDataAutoRelease answer = obs_data_create();
    obs_data_set_bool(answer, "ok", true);
    return answer;
}

// BadField with the detail "mode is wrong" gives "A field of the request is wrong: mode is wrong."
// The full stop comes last, so neither the table's sentences nor detail should end with one.
OBSDataAutoRelease refused(Refusal refusal, const QString& detail) {
    const RefusalText text = textOf(refusal);
    QString message = QLatin1String(text.message);
    if (!detail.isEmpty())
        message += QStringLiteral(": ") + detail;
    OBSDataAutoRelease answer = obs_data_create();
    obs_data_set_bool(answer, "ok", false);
    obs_data_set_string(answer, "error", text.code);
    setText(answer, "message", message + QLatin1Char('.'));
    return answer;
}

OBSDataAutoRelease statusAnswer(const Status& status) {
    OBSDataAutoRelease answer = accepted();
    setObject(answer, "source", [&status](obs_data_t* source) {
        setText(source, "name", status.sourceName);
        setText(source, "uuid", status.sourceUuid);
    });
    obs_data_set_string(answer, "state", stateName(status.state));
    // Left out rather than null: the host's data objects, which carry the answer, have no null.
    if (status.current) {
        setObject(answer, "current", [&status](obs_data_t* track) {
            writeTrack(track, *status.current);
            // "tags" is absent until they have been read, which a client can tell from tags that
            // are present but empty.
            if (const std::optional<TrackTags>& tags = status.current->tags) {
                setObject(track, "tags", [&tags](obs_data_t* fields) {
                    setText(fields, "artist", tags->artist);
                    setText(fields, "title", tags->title);
                    setText(fields, "album", tags->album);
                });
            }
        });
    }
    obs_data_set_int(answer, "timeMs", status.timeMs);
    obs_data_set_int(answer, "durationMs", status.durationMs);
    // Clamping keeps the index inside endModeNames whatever number the status carries.
    obs_data_set_string(answer, "endMode", endModeNames[clampEndMode(status.endMode)]);
    obs_data_set_int(answer, "queueLength", status.queueLength);
    return answer;
}

OBSDataAutoRelease queueAnswer(const QueuePage& page) {
    OBSDataAutoRelease answer = accepted();
    obs_data_set_int(answer, "offset", page.offset);
    obs_data_set_int(answer, "total", page.total);
    setText(answer, "currentId", page.currentId);
    OBSDataArrayAutoRelease tracks = obs_data_array_create();
    for (const TrackInfo& info : page.tracks) {
        OBSDataAutoRelease track = obs_data_create();
        writeTrack(track, info);
        // Track's negative markers (-1, -2, -3) all reach the client as -1, so it cannot tell a
        // missing file from a stream; an empty file still shows 0.
        obs_data_set_int(track, "size", info.size >= 0 ? info.size : -1);
        obs_data_set_bool(track, "current", info.current);
        // The array holds its own reference to the track, so the release at the end of each round
        // does not destroy it.
        obs_data_array_push_back(tracks, track);
    }
    obs_data_set_array(answer, "tracks", tracks);
    return answer;
}

OBSDataAutoRelease trackStartedData(quint64 sequence, const TrackInfo& track, qsizetype count) {
    OBSDataAutoRelease data = withSequence(sequence);
    writeTrack(data, track);
    obs_data_set_int(data, "count", count);
    return data;
}

OBSDataAutoRelease playbackStoppedData(quint64 sequence) {
    return withSequence(sequence);
}

OBSDataAutoRelease queueChangedData(quint64 sequence, qsizetype length) {
    OBSDataAutoRelease data = withSequence(sequence);
    obs_data_set_int(data, "length", length);
    return data;
}

} // namespace remote
