/*
 * Client requests are checked, then answered from the dock's state or passed to the dock to run,
 * while the dock's signals become events for clients. Requests and events both read the dock
 * afresh, so little is kept here: the last track told of, whether an empty queue was told, and one
 * sequence number that all three event kinds share.
 */
#include "remote/remote_control.hpp"

#include "dock/velvane.hpp"

RemoteControl::RemoteControl(Velvane* dock, TagLookup tags, QObject* parent)
    : QObject(parent)
    , dock(dock)
    , tags(std::move(tags)) {
    connect(dock, &Velvane::trackPlaying, this, &RemoteControl::trackPlaying);
    connect(dock, &Velvane::playbackIdle, this, &RemoteControl::playbackIdle);
    connect(dock, &Velvane::queueChanged, this, &RemoteControl::queueChanged);
}

OBSDataAutoRelease RemoteControl::answer(remote::RequestKind kind, const QJsonObject& data) {
    // Read before the dock is looked at, so a malformed request is told its bad field even once
    // the dock is gone.
    const remote::Reading reading = remote::readRequest(kind, data);
    if (!reading.badField.isEmpty())
        return remote::refused(remote::Refusal::BadField, reading.badField);
    if (!dock)
        return remote::refused(remote::Refusal::Closed);
    const remote::Request& request = reading.request;
    switch (kind) {
    case remote::RequestKind::GetStatus: {
        std::optional<remote::Status> status = dock->remoteStatus();
        if (!status)
            return remote::refused(remote::Refusal::NoSource);
        if (status->current)
            status->current->tags = tags(status->current->path);
        return remote::statusAnswer(*status);
    }
    case remote::RequestKind::GetQueue: {
        const std::optional<remote::QueuePage> page =
            dock->remoteQueue(request.offset, request.limit);
        return page ? remote::queueAnswer(*page) : remote::refused(remote::Refusal::NoSource);
    }
    default:
        break;
    }
    // The remaining kinds are commands: no refusal back from the dock means accepted.
    const std::optional<remote::Refusal> refusal = dock->runRemote(request);
    return refusal ? remote::refused(*refusal) : remote::accepted();
}

void RemoteControl::trackPlaying() {
    // Said again as the track's place or the queue's length changes: a start only for another
    // track, or the same one after a stop.
    const std::optional<remote::Status> status = dock ? dock->remoteStatus() : std::nullopt;
    if (!status || !status->current || status->current->id == startedId)
        return;
    startedId = status->current->id;
    // Counted only past the check above, so a repeat that is dropped leaves no gap in the numbers.
    const OBSDataAutoRelease data =
        remote::trackStartedData(++sequence, *status->current, status->queueLength);
    emit eventRaised(remote::trackStarted, data);
}

void RemoteControl::playbackIdle() {
    // Forgotten so that the same track, played again after this, counts as a new start.
    startedId.clear();
    const OBSDataAutoRelease data = remote::playbackStoppedData(++sequence);
    emit eventRaised(remote::playbackStopped, data);
}

void RemoteControl::queueChanged() {
    const std::optional<remote::Status> status = dock ? dock->remoteStatus() : std::nullopt;
    // No source counts as an empty queue. Lengths 3, 0, 0, 5 raise three events: 3, 0 and 5.
    const qsizetype length = status ? status->queueLength : 0;
    // A collection switch lets the source go, then finds none again, several times over: an
    // empty queue emptied again is no change.
    if (length == 0 && toldEmpty)
        return;
    toldEmpty = length == 0;
    const OBSDataAutoRelease data = remote::queueChangedData(++sequence, length);
    emit eventRaised(remote::queueChanged, data);
}
