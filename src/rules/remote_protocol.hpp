// The remote control's protocol, as a client of the host's WebSocket speaks it: the requests and
// their fields as JSON, and the answers and the events written into the host's data objects, which
// carry them to the client. The dock's state reaches it in the plain structures below, so that the
// whole protocol is tested without the dock.
#pragma once

#include "rules/track_tags.hpp"

#include <obsapi/obsapi.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace remote {

// The vendor name a client gives in CallVendorRequest, and under which its events come.
inline constexpr char vendorName[] = "Velvane";

// Every request a client can make, in the order a reference lists them.
enum class RequestKind {
    GetStatus,
    GetQueue,
    PlayTrack,
    PlayPause,
    Next,
    Previous,
    Stop,
    Seek,
    SetEndMode,
};
inline constexpr RequestKind requestKinds[] = {
    RequestKind::GetStatus, RequestKind::GetQueue, RequestKind::PlayTrack,
    RequestKind::PlayPause, RequestKind::Next,     RequestKind::Previous,
    RequestKind::Stop,      RequestKind::Seek,     RequestKind::SetEndMode,
};
// The request's type as a client names it; a string of static storage.
const char* requestType(RequestKind kind);

// The longest page of the queue one answer carries, and the page a request that names none gets.
inline constexpr qsizetype maxPageLength = 1000;
inline constexpr qsizetype defaultPageLength = 100;

// A request with its fields read and checked. Only the fields of its kind mean anything.
struct Request {
    RequestKind kind = RequestKind::GetStatus;
    QString id;             // PlayTrack by id
    qsizetype position = 0; // PlayTrack by position, from 1; 0 when by id
    qint64 ms = 0;          // Seek
    qint32 endMode = 0;     // SetEndMode, as end_mode holds it
    qsizetype offset = 0;   // GetQueue
    qsizetype limit = defaultPageLength;
};

// Why a request is turned down. Each has a code a client can test and a sentence for a person.
enum class Refusal {
    NoSource,
    NoSuchTrack,
    FileMissing,
    Disabled,
    BadField,
    Busy,
    Closed,
};

// A request's fields read, or why they cannot be: badField names the field and what it must be.
struct Reading {
    Request request;
    QString badField;
};
Reading readRequest(RequestKind kind, const QJsonObject& data);

// The answers: a request carried out, or one turned down.
OBSDataAutoRelease accepted();
OBSDataAutoRelease refused(Refusal refusal, const QString& detail = {});

// The state a client sees: the source's own, except while the dock hands it a track.
enum class PlayState { Playing, Paused, Stopped, Switching };

struct TrackInfo {
    QString id;
    qsizetype position = 0; // from 1
    QString path;
    qint64 size = 0; // as Track holds it
    bool current = false;
    std::optional<TrackTags> tags; // once read
};

struct Status {
    QString sourceName;
    QString sourceUuid;
    PlayState state = PlayState::Stopped;
    std::optional<TrackInfo> current;
    qint64 timeMs = 0;
    qint64 durationMs = 0;
    qint32 endMode = 0;
    qsizetype queueLength = 0;
};

struct QueuePage {
    qsizetype offset = 0;
    qsizetype total = 0;
    QString currentId;
    QList<TrackInfo> tracks;
};

OBSDataAutoRelease statusAnswer(const Status& status);
OBSDataAutoRelease queueAnswer(const QueuePage& page);

// The events, each with its sequence number.
inline constexpr char trackStarted[] = "TrackStarted";
inline constexpr char playbackStopped[] = "PlaybackStopped";
inline constexpr char queueChanged[] = "QueueChanged";
OBSDataAutoRelease trackStartedData(quint64 sequence, const TrackInfo& track, qsizetype count);
OBSDataAutoRelease playbackStoppedData(quint64 sequence);
OBSDataAutoRelease queueChangedData(quint64 sequence, qsizetype length);

} // namespace remote
