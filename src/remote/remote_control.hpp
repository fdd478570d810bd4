// The remote control: a client of the host's WebSocket drives the dock's transport and reads its
// queue, and hears what starts and stops. This object lives on the dock's thread, answers each
// request there and numbers the events; the WebSocket's own side is websocket_vendor.
#pragma once

#include "rules/remote_protocol.hpp"
#include "rules/track_tags.hpp"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class Velvane;

// Handed on, never looked into, by the toolkit.
Q_DECLARE_OPAQUE_POINTER(obs_data_t*)

class RemoteControl : public QObject {
    Q_OBJECT

public:
    // The tags of a track once they have been read, or nothing (yet).
    using TagLookup = std::function<std::optional<TrackTags>(const QString& path)>;

    RemoteControl(Velvane* dock, TagLookup tags, QObject* parent = nullptr);

    OBSDataAutoRelease answer(remote::RequestKind kind, const QJsonObject& data);

signals:
    // Raised on this object's thread, data held for the length of the call.
    void eventRaised(const char* type, obs_data_t* data);

private:
    void trackPlaying();
    void playbackIdle();
    void queueChanged();

    QPointer<Velvane> dock;
    TagLookup tags;
    quint64 sequence = 0;   // of the last event raised
    QString startedId;      // of the track TrackStarted last told of; none since PlaybackStopped
    bool toldEmpty = false; // the last QueueChanged told of an empty queue
};
