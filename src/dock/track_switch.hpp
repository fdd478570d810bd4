// The two-phase track switch: a start parks the new playlist and asks the source to stop, and only
// the source's answer, "media_stopped", lets the playlist be handed to it. The host raises its
// media signals on its own thread, or on the dock's inside the call that asked for them; this class
// alone takes the lock that those signals share with the dock's thread, and tells the dock what
// they mean on the dock's own thread.
#pragma once

#include <obsapi/obsapi.h>

#include <QList>
#include <QObject>
#include <QString>

#include <list>
#include <mutex>
#include <optional>

class SwitchRelay;

class TrackSwitch : public QObject {
    Q_OBJECT

public:
    explicit TrackSwitch(QObject* parent = nullptr);
    // Every source is heard no more, a signal under way waited for.
    ~TrackSwitch() override;

    // Everything below runs on the dock's thread, which the signals are told on.

    // The source whose answers may complete a switch, and whose track's start and end are told,
    // from now on. Its stops asked before a release still count.
    void watchBound(obs_source_t* source);
    // No source is bound; a source that owes no answer, or is gone, is heard no more.
    void releaseBound();
    // Every source heard no more, as the dock shuts down: nothing will be asked of them again.
    void forgetSources();

    // What a stop asked of the bound source is for: the switch parked last, or the stop alone.
    enum class StopFor : bool { Stop, Switch };
    // Opens a switch, or overtakes the one under way: `playlist` is parked for the bound source,
    // one entry with loop and shuffle off and "always_play", to be handed once the source has
    // answered every stop asked of it, the switch's own among them (requestStop). `holding` is
    // what the source holds now, kept while it may still hold it.
    void park(const QList<QString>& playlist, const QList<QString>& holding);
    // Asks the bound source to stop; for a switch, the one just parked, which no stop's answer
    // can complete before this one's.
    void requestStop(obs_source_t* source, StopFor purpose);
    // Calls off the switch under way, if any: a completion on its way, or an answer still to come,
    // finds nothing to hand. True when a switch was under way.
    bool cancel();

    // A switch is under way: from a start to its completion or its cancel.
    bool pending() const { return pendingSettings != nullptr; }
    // What the source may still hold while a switch is under way, or once one is called off: the
    // playlist it held when the switch started. Only the completion hands a start's playlist, so
    // none overtaken within the switch is among them.
    const QList<QList<QString>>& playlistsHeldBefore() const { return switchPlaylists; }

signals:
    // The bound source has just been handed the switch's playlist.
    void completed();
    // The bound source began the track that the last completed switch handed it, and no start or
    // cancel has come since.
    void handedTrackStarted();
    // The bound source ended its track.
    void boundTrackEnded();

private:
    // One source's signals, heard from its binding until the last stop asked of it has been
    // answered, bound or not: a stop asked before a release and answered once the same source is
    // bound again must not pass for the answer to a later start's stop. Its "media_started" and
    // "media_ended" count only while it is the bound source's.
    struct Subscription {
        TrackSwitch* owner = nullptr;
        OBSWeakSource source;
        // Stops asked whose signal has not come yet; guarded by switchMutex. Parked settings
        // wait for the last: an earlier one would let a later stop end the new track. Raised in
        // one step with the generation of the switch the stop opens (requestStop).
        int unanswered = 0;
        // Last: undone first, while the rest still stands.
        OBSSignal stopped;
        OBSSignal started;
        OBSSignal ended;
    };
    void stopAnswered(qint64 generation);
    void trackStartHeard(qint64 handed);
    static void mediaStopped(void* data, calldata_t* cd);
    static void mediaStarted(void* data, calldata_t* cd);
    static void mediaEnded(void* data, calldata_t* cd);
    static std::optional<qint64> handedToBound(Subscription* subscription);

    // The one lock, for what the host's signal thread shares with the dock's: the stop counts,
    // the bound subscription and the generations. Never held across a call into the host, which
    // may raise "media_stopped" inside the call and so run mediaStopped on this very thread.
    std::mutex switchMutex;
    // The started track's settings, handed by the completion of its switch; the dock's thread
    // only. Null while no switch is under way.
    OBSData pendingSettings;
    // Raised with each start and cancel, so that a completion posted before either finds itself
    // stale; written under switchMutex by the dock's thread, which alone may read it without.
    qint64 switchGeneration = 0;
    // The switch that last handed a source its settings: a "media_started" raised since is that
    // track's; none before the first. Written under switchMutex by the dock's thread, which alone
    // may read it without.
    qint64 handedGeneration = -1;
    std::list<Subscription> subscriptions; // the dock's thread only; the host's holds pointers
    // The bound source's; written under switchMutex by the dock's thread, which alone may read it
    // without.
    Subscription* bound = nullptr;
    QList<QList<QString>> switchPlaylists; // the dock's thread only
    SwitchRelay* relay = nullptr;
};
