#include "rules/remote_protocol.hpp"

#include "rules/display_text.hpp"
#include "rules/queue_record.hpp"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace remote {

namespace {

// The end modes by the names a client uses, in end_mode's order.
constexpr const char* endModeNames[] = {"stop", "next", "repeat"};

// JSON has one kind of number: a whole one counts, within the range a double holds exactly.
std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    if (std::floor(number) != number || std::fabs(number) > exactLimit)
        return std::nullopt;
    return qint64(number);
}

// A whole number from low (to high, where there is a top) in field, or what it must be.
QString readNumber(const QJsonObject& data, const char* field, qint64 low,
                   std::optional<qint64> high, qint64& number) {
    const std::optional<qint64> read = wholeNumber(data.value(QLatin1String(field)));
    if (read && *read >= low && (!high || *read <= *high)) {
        number = *read;
        return {};
    }
    const QString bad = QStringLiteral("%1 must be a whole number from %2").arg(field).arg(low);
    return high ? bad + QStringLiteral(" to %1").arg(*high) : bad;
}

QString readPlayTrack(const QJsonObject& data, Request& request) {
    const bool byId = data.contains(QLatin1String("id"));
    if (byId == data.contains(QLatin1String("position")))
        return QStringLiteral("give either id or position");
    if (!byId) {
        qint64 position = 0;
        const QString bad = readNumber(data, "position", 1, {}, position);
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
    const QString name = data.value(QLatin1String("mode")).toString();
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
    if (data.contains(QLatin1String("offset"))) {
        if (QString bad = readNumber(data, "offset", 0, {}, number); !bad.isEmpty())
            return bad;
        request.offset = qsizetype(number);
    }
    if (data.contains(QLatin1String("limit"))) {
        if (QString bad = readNumber(data, "limit", 1, maxPageLength, number); !bad.isEmpty())
            return bad;
        request.limit = qsizetype(number);
    }
    return {};
}

struct RefusalText {
    const char* code;
    const char* message;
};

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

// What every mention of a track says of it.
QJsonObject trackObject(const TrackInfo& track) {
    return {{"id", track.id},
            {"position", track.position},
            {"path", track.path},
            {"label", labelFor(track.path, false)}};
}

QJsonObject tagsObject(const TrackTags& tags) {
    return {{"artist", tags.artist}, {"title", tags.title}, {"album", tags.album}};
}

QJsonObject withSequence(quint64 sequence, QJsonObject data = {}) {
    data.insert(QLatin1String("sequence"), qint64(sequence));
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

QJsonObject accepted(QJsonObject fields) {
    fields.insert(QLatin1String("ok"), true);
    return fields;
}

QJsonObject refused(Refusal refusal, const QString& detail) {
    const RefusalText text = textOf(refusal);
    QString message = QLatin1String(text.message);
    if (!detail.isEmpty())
        message += QStringLiteral(": ") + detail;
    return {{"ok", false},
            {"error", QLatin1String(text.code)},
            {"message", message + QLatin1Char('.')}};
}

QJsonObject statusAnswer(const Status& status) {
    QJsonObject answer =
        accepted({{"source", QJsonObject{{"name", status.sourceName}, {"uuid", status.sourceUuid}}},
                  {"state", QLatin1String(stateName(status.state))},
                  {"timeMs", status.timeMs},
                  {"durationMs", status.durationMs},
                  {"endMode", QLatin1String(endModeNames[clampEndMode(status.endMode)])},
                  {"queueLength", status.queueLength}});
    // Left out rather than null: the host's data objects, which carry the answer, have no null.
    if (status.current) {
        QJsonObject track = trackObject(*status.current);
        if (status.current->tags)
            track.insert(QLatin1String("tags"), tagsObject(*status.current->tags));
        answer.insert(QLatin1String("current"), track);
    }
    return answer;
}

QJsonObject queueAnswer(const QueuePage& page) {
    QJsonArray tracks;
    for (const TrackInfo& info : page.tracks) {
        QJsonObject track = trackObject(info);
        track.insert(QLatin1String("size"), info.size >= 0 ? info.size : qint64(-1));
        track.insert(QLatin1String("current"), info.current);
        tracks.append(track);
    }
    return accepted({{"offset", page.offset},
                     {"total", page.total},
                     {"currentId", page.currentId},
                     {"tracks", tracks}});
}

QJsonObject trackStartedData(quint64 sequence, const TrackInfo& track, qsizetype count) {
    QJsonObject data = trackObject(track);
    data.insert(QLatin1String("count"), count);
    return withSequence(sequence, data);
}

QJsonObject playbackStoppedData(quint64 sequence) {
    return withSequence(sequence);
}

QJsonObject queueChangedData(quint64 sequence, qsizetype length) {
    return withSequence(sequence, {{"length", length}});
}

} // namespace remote
