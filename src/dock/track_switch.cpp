#include "track_switch.hpp"
#include "switch_relay.hpp"
#include "rules/playlist_entry.hpp"
#include "rules/vlc_source.hpp"

#include <algorithm>
#include <iterator>

SwitchRelay::~SwitchRelay() = default;

TrackSwitch::TrackSwitch(QObject* parent)
    : QObject(parent)
    , relay(new SwitchRelay(this)) {
    // Raised on the host's signal thread, or on the dock's inside a stop it asks for: queued
    // either way, so that a completion never runs inside the call that asked for the stop.
    connect(relay, &SwitchRelay::stopped, this, &TrackSwitch::stopAnswered, Qt::QueuedConnection);
    connect(relay, &SwitchRelay::started, this, &TrackSwitch::trackStartHeard,
            Qt::QueuedConnection);
    connect(relay, &SwitchRelay::ended, this, &TrackSwitch::boundTrackEnded, Qt::QueuedConnection);
}

TrackSwitch::~TrackSwitch() {
    forgetSources();
}

void TrackSwitch::watchBound(obs_source_t* source) {
    // A source bound again goes on with the subscription that still counts its stops from before.
    auto found = std::find_if(
        subscriptions.begin(), subscriptions.end(), [source](const Subscription& other) {
            // Compared alive: a source that is gone may have left its
            // address to a new one.
            const OBSSourceAutoRelease watched = obs_weak_source_get_source(other.source);
            return watched.Get() == source;
        });
    if (found == subscriptions.end()) {
        found = subscriptions.emplace(subscriptions.end());
        found->owner = this;
        found->source = OBSGetWeakRef(source);
        signal_handler_t* handler = obs_source_get_signal_handler(source);
        found->stopped.Connect(handler, "media_stopped", &TrackSwitch::mediaStopped, &*found);
        found->started.Connect(handler, "media_started", &TrackSwitch::mediaStarted, &*found);
        found->ended.Connect(handler, "media_ended", &TrackSwitch::mediaEnded, &*found);
    }
    const std::lock_guard<std::mutex> lock(switchMutex);
    bound = &*found;
}

void TrackSwitch::releaseBound() {
    {
        const std::lock_guard<std::mutex> lock(switchMutex);
        bound = nullptr;
    }
    // No stop is counted for an unbound subscription, so one found answered stays so. Read under
    // the lock, the host asked without it.
    const auto answered = [this](const Subscription& subscription) {
        const std::lock_guard<std::mutex> lock(switchMutex);
        return subscription.unanswered == 0;
    };
    std::list<Subscription> done;
    // A source that owes no answer, or is gone and never will, is heard no more. The host's thread
    // holds pointers to the subscriptions, which a splice leaves where they are.
    for (auto subscription = subscriptions.begin(); subscription != subscriptions.end();) {
        const auto next = std::next(subscription);
        if (answered(*subscription) || obs_weak_source_expired(subscription->source))
            done.splice(done.end(), subscriptions, subscription);
        subscription = next;
    }
    // Undone as `done` goes, outside the lock: undoing waits for a signal under way, which takes
    // the lock.
}

void TrackSwitch::forgetSources() {
    {
        const std::lock_guard<std::mutex> lock(switchMutex);
        bound = nullptr;
    }
    // Outside the lock, as in releaseBound.
    subscriptions.clear();
}

void TrackSwitch::park(const QList<QString>& playlist, const QList<QString>& holding) {
    if (!pending())
        switchPlaylists = {holding};
    OBSDataAutoRelease settings = obs_data_create();
    OBSDataArrayAutoRelease playlistArray = pathArray(playlist);
    obs_data_set_array(settings, key::playlist, playlistArray);
    obs_data_set_bool(settings, key::loop, false);
    obs_data_set_bool(settings, key::shuffle, false);
    obs_data_set_string(settings, key::playbackBehavior, fixed::alwaysPlay);
    // The source takes the new playlist only once it has stopped: updated while it plays, it
    // would go on from the old entry's position.
    pendingSettings = settings.Get();
}

bool TrackSwitch::cancel() {
    const bool wasPending = pending();
    {
        // From here on a completion queued by a late "media_stopped", or already on its way,
        // finds its generation stale.
        const std::lock_guard<std::mutex> lock(switchMutex);
        ++switchGeneration;
    }
    pendingSettings = nullptr;
    return wasPending;
}

void TrackSwitch::requestStop(obs_source_t* source, StopFor purpose) {
    {
        // The count and the generation of the switch it opens in one step: apart, the answer to
        // an earlier stop coming in between would complete the new switch before its own stop
        // had stopped the source.
        const std::lock_guard<std::mutex> lock(switchMutex);
        if (purpose == StopFor::Switch)
            ++switchGeneration;
        ++bound->unanswered;
    }
    // Asked once the lock is let go: a host that raises "media_stopped" inside the call runs
    // mediaStopped right here, and it takes the lock.
    obs_source_media_stop(source);
}

void TrackSwitch::stopAnswered(qint64 generation) {
    // A later start or a cancel overtook this switch, or none is under way: the stop answered
    // was a stop alone, and an update with nothing parked would still make the source reload.
    if (generation != switchGeneration || !pending() || !bound)
        return;
    OBSSourceAutoRelease source = liveSource(bound->source);
    if (!source)
        return;
    {
        // Before the update: the source can start this track only once it has it, so a
        // "media_started" that finds this value raised can be no earlier track's.
        const std::lock_guard<std::mutex> lock(switchMutex);
        handedGeneration = generation;
    }
    // Asked for once before the update, and left as the user had it.
    const bool decoupled = obs_source_async_decoupled(source);
    obs_source_set_async_decoupled(source, true);
    if (!decoupled)
        obs_source_set_async_decoupled(source, false);
    obs_source_update(source, pendingSettings);
    pendingSettings = nullptr;
    emit completed();
}

void TrackSwitch::trackStartHeard(qint64 handed) {
    // The source began the track that the latest switch handed it, and nothing has called that
    // switch off since.
    if (handed == switchGeneration)
        emit handedTrackStarted();
}

void TrackSwitch::mediaStopped(void* data, calldata_t*) {
    auto* subscription = static_cast<Subscription*>(data);
    TrackSwitch* owner = subscription->owner;
    qint64 generation = 0;
#ifdef VELVANE_PLANTED_RACE
    // Only in the copy of the module that the race check builds: the generation, which the dock's
    // thread raises under the switch lock, read outside it.
    [[maybe_unused]] const volatile qint64 unguarded = owner->switchGeneration;
#endif
    {
        // Decided here, applied on the dock's thread: nothing is asked of the host under the lock,
        // and a cancel or stop there can never be overtaken by settings taken here before it.
        const std::lock_guard<std::mutex> lock(owner->switchMutex);
        if (subscription->unanswered > 0)
            --subscription->unanswered;
        // A switch of the bound source waits for the last stop asked of it.
        if (subscription != owner->bound || subscription->unanswered > 0)
            return;
        generation = owner->switchGeneration;
    }
    // Queued even when raised on the dock's own thread, inside a stop it asked for; dropped by the
    // toolkit when the switch is gone by the time it would run.
    emit owner->relay->stopped(generation);
}

void TrackSwitch::mediaStarted(void* data, calldata_t*) {
    auto* subscription = static_cast<Subscription*>(data);
    if (const std::optional<qint64> handed = handedToBound(subscription))
        emit subscription->owner->relay->started(*handed);
}

void TrackSwitch::mediaEnded(void* data, calldata_t*) {
    auto* subscription = static_cast<Subscription*>(data);
    if (handedToBound(subscription))
        emit subscription->owner->relay->ended();
}

std::optional<qint64> TrackSwitch::handedToBound(Subscription* subscription) {
    TrackSwitch* owner = subscription->owner;
    const std::lock_guard<std::mutex> lock(owner->switchMutex);
    if (subscription != owner->bound)
        return std::nullopt;
    return owner->handedGeneration;
}
