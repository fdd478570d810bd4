/*
 * Answers remote queries about playback and the queue, and carries out remote commands on the
 * dock. Each of the three entry points first locks the bound source, and reports its absence
 * instead of stale data. runRemote checks a command against what the dock currently enables before
 * acting, and returns a refusal, or nothing when it raised none.
 */
#include "velvane.hpp"

#include <QComboBox>

namespace {

// Opening and buffering count as Playing, since the source is on its way to play; ended, error and
// unknown states fall to Stopped.
remote::PlayState playStateOf(obs_media_state state) {
    switch (state) {
    case OBS_MEDIA_STATE_PLAYING:
    case OBS_MEDIA_STATE_OPENING:
    case OBS_MEDIA_STATE_BUFFERING:
        return remote::PlayState::Playing;
    case OBS_MEDIA_STATE_PAUSED:
        return remote::PlayState::Paused;
    default:
        return remote::PlayState::Stopped;
    }
}

// An empty result is no error: it sends runRemote on to its own switch for the remaining kinds.
std::optional<TransportCommand> transportCommandOf(remote::RequestKind kind) {
    switch (kind) {
    case remote::RequestKind::PlayPause:
        return TransportCommand::PlayPause;
    case remote::RequestKind::Next:
        return TransportCommand::Next;
    case remote::RequestKind::Previous:
        return TransportCommand::Previous;
    case remote::RequestKind::Stop:
        return TransportCommand::Stop;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<remote::Status> Velvane::remoteStatus() const {
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return std::nullopt;
    remote::Status status;
    status.sourceName = QString::fromUtf8(obs_source_get_name(source));
    status.sourceUuid = selectedUuid;
    // A pending switch outranks the host's state, because the stop that the switch asks for would
    // otherwise show as Stopped between two tracks.
    status.state = trackSwitch.pending() ? remote::PlayState::Switching
                                         : playStateOf(obs_source_media_get_state(source));
    if (const int current = currentIndex(); current >= 0) {
        const Track& track = tracks.at(current);
        // Positions given to the remote side count from 1, here, in remoteQueue and in PlayTrack;
        // the row index counts from 0.
        status.current = remote::TrackInfo{track.id, current + 1, track.path, track.size, true, {}};
    }
    status.timeMs = qMax<qint64>(obs_source_media_get_time(source), 0);
    status.durationMs = qMax<qint64>(obs_source_media_get_duration(source), 0);
    status.endMode = endMode;
    status.queueLength = tracks.size();
    return status;
}

std::optional<remote::QueuePage> Velvane::remoteQueue(qsizetype offset, qsizetype limit) const {
    if (OBSSourceAutoRelease source = lockSource(); !source)
        return std::nullopt;
    remote::QueuePage page;
    page.offset = offset;
    page.total = tracks.size();
    // Left empty when the current id is no longer in the queue, so that the page never names a
    // track that cannot be found.
    page.currentId = currentIndex() >= 0 ? currentId : QString();
    // With 10 tracks, offset 8 and limit 5 end at 10 and give two tracks; offset 12 ends at 12 and
    // gives an empty page that still carries the total.
    const qsizetype end = offset < page.total ? qMin(page.total, offset + limit) : offset;
    page.tracks.reserve(end - offset);
    for (qsizetype i = offset; i < end; ++i) {
        const Track& track = tracks.at(i);
        page.tracks.append(
            {track.id, i + 1, track.path, track.size, track.id == page.currentId, {}});
    }
    return page;
}

std::optional<remote::Refusal> Velvane::runRemote(const remote::Request& request) {
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return remote::Refusal::NoSource;
    const TransportEnabled enabled = transportEnabled(source);
    if (const std::optional<TransportCommand> command = transportCommandOf(request.kind)) {
        if (!enabled.allows(*command))
            return remote::Refusal::Disabled;
        runTransport(*command);
        return std::nullopt;
    }
    switch (request.kind) {
    case remote::RequestKind::PlayTrack: {
        // A positive position wins over the id. With 5 tracks, position 5 gives index 4 and
        // position 6 gives -1, while position 0 looks the id up.
        const qsizetype index =
            request.position > 0 ? (request.position <= tracks.size() ? request.position - 1 : -1)
                                 : indexOf(request.id);
        if (index < 0)
            return remote::Refusal::NoSuchTrack;
        if (!enabled.startTrack)
            return remote::Refusal::Disabled;
        if (!playTrackAt(index, SceneSwitch::No))
            return remote::Refusal::FileMissing;
        return std::nullopt;
    }
    case remote::RequestKind::Seek:
        if (!enabled.seek)
            return remote::Refusal::Disabled;
        // No range check is needed here: seekTo bounds the target to the track's duration.
        seekTo(request.ms);
        return std::nullopt;
    case remote::RequestKind::SetEndMode:
        // The end-mode box is enabled while the dock is active; its change stores the mode.
        if (!enabled.active)
            return remote::Refusal::Disabled;
        endModeBox->setCurrentIndex(endModeBox->findData(request.endMode));
        return std::nullopt;
    default:
        // The rest only read, through remoteStatus and remoteQueue.
        return std::nullopt;
    }
}
