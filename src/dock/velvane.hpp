// The Velvane dock: the one widget the module hands to the host. It owns all run-time state of
// the plug-in; its operations live in the units of this folder, one unit per concern, each
// section below naming its unit. The rules that need no widget live in ../rules.
#pragma once

#include "rules/queue_record.hpp"
#include "rules/remote_protocol.hpp"
#include "rules/track.hpp"
#include "track_switch.hpp"
#include "transport.hpp"

#include <obsapi/obsapi.h>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>

class QAction;
class QComboBox;
class QDropEvent;
class QGridLayout;
class QHelpEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class SeekSlider;

class Velvane : public QWidget {
    Q_OBJECT

public:
    using Track = ::Track;

    struct RemovedTrack {
        Track track;
        int index = 0;
    };

    struct ViewState {
        QString selectedId;
        QString filter;
        int scroll = 0;
    };

    // velvane.cpp: construction, shutdown and destruction.
    explicit Velvane(const QString& settingsPath, QWidget* parent = nullptr);
    ~Velvane() override;
    void shutdown();

    // binding.cpp: the lifecycle's idle and active states.
    void suspend();
    void resume();

    // playback.cpp: the transport, as the buttons, the list's keys and the hotkeys ask it. A
    // command does nothing while the control it stands for is disabled (transportEnabled).
    void runTransport(TransportCommand command);

    // remote_access.cpp: what a remote control reads and asks, each request only while the
    // control it stands for is enabled. Nothing to read while no live source is bound.
    std::optional<remote::Status> remoteStatus() const;
    std::optional<remote::QueuePage> remoteQueue(qsizetype offset, qsizetype limit) const;
    std::optional<remote::Refusal> runRemote(const remote::Request& request);

signals:
    void configurationChanged();
    void sceneSwitchRequested(const QString& sourceUuid);
    // What the bound source plays, for whoever shows it on stream. trackPlaying: the track the dock
    // started, once the source is seen playing it (position from 1 in a queue of count), and again
    // when its place or the queue's length changes; never for a switch that was called off.
    // playbackIdle: nothing plays, after a stop, the end of the queue, the removal of the current
    // track, the source given back its playlist or let go (another source, a collection switch,
    // shutdown).
    void trackPlaying(const QString& path, int position, int count);
    void playbackIdle();
    // The queue's tracks or their order changed: an edit, an outside edit, a rebinding.
    void queueChanged();

protected:
    // keys.cpp: keys and the clock's click, and the list's tooltip and drops handed on.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override; // layout.cpp

private:
    // What a caller of loadQueue has found: whether the source's playlist was changed outside the
    // dock, so that the record's queue does not count.
    enum class EditedOutside : bool { No, Yes };
    // Whether a started track brings the scene that shows its source.
    enum class SceneSwitch : bool { No, Yes };

    // layout.cpp: the controls and their connections, and the header's two arrangements.
    void buildUi();

    // velvane.cpp, besides the lifecycle: the tick, each of its steps in the unit that owns it,
    // and the settings file.
    void tick();
    void saveSelection();

    // sources.cpp: the selector's list of VLC sources, and the user's choice in it.
    void refreshSources();
    void sourceChosen(int index);
    void refreshClicked();

    // binding.cpp: binding a source and letting it go.
    void bindSource(const QString& uuid);
    void restoreSource();
    void cancelSwitch();
    obs_source_t* lockSource() const;

    // queue.cpp: the queue loaded from and stored into the bound source.
    void loadQueue(obs_source_t* source, EditedOutside reconcile);
    void checkOutsideEdit(obs_source_t* source);
    void storeQueue();

    // playback.cpp: starting tracks, the transport, the end mode.
    void playTrack(const QString& id, SceneSwitch sceneSwitch);
    // Whether it started: not without a source, nor for a missing file, which the message label
    // reports.
    bool playTrackAt(qsizetype index, SceneSwitch sceneSwitch);
    void playRelative(int delta);
    void playSelected();
    void togglePlay();
    void stopPlayback();
    void switchCompleted();
    void trackStarted();
    void trackEnded();
    void endOfTrack(obs_media_state state, int current);
    bool pastArmingDelay() const;
    void announcePlayback(obs_media_state state, int current);
    void announceIdle();
    int currentIndex() const;
    qsizetype indexOf(const QString& id) const;
    QString selectedId() const;
    void endModeChosen();

    // status.cpp: the clock and the seek slider, seeking and the message label.
    void showProgress(obs_source_t* source, obs_media_state state);
    void updateTime(qint64 ms);
    void toggleTimeDisplay();
    void showError(const QString& text);
    void clearError();
    void locateCurrent();
    qint64 seekTarget(int value) const;
    int sliderValue(qint64 ms) const;
    void seekTo(qint64 ms);
    void seekPressed();
    void seekMoved(int value);
    void seekReleased();

    // control_state.cpp: the controls' enabled states. The transport's, which its commands
    // follow too: active also enables stop, the end mode and play selected.
    struct TransportEnabled {
        bool active = false;     // a live bound source of a running dock
        bool startTrack = false; // a track the user names
        bool playPause = false;
        bool previousNext = false;
        bool seek = false;
        bool allows(TransportCommand command) const;
    };
    TransportEnabled transportEnabled(obs_source_t* source) const;
    void updateButtons();

    // list_view.cpp: the rows made from the queue, the filter, the view per source, the folder
    // tooltip and files dropped on the list.
    void rebuildList(const QString& selectId);
    void filterList();
    void rememberView();
    void restoreView(const QString& uuid);
    const Track& trackAt(int row) const;
    bool showFolderTooltip(QHelpEvent* event);
    bool filesDragged(QDropEvent* event);

    // editing.cpp: changing the queue from the list.
    bool canEdit() const;
    void addFiles();
    void appendFiles(const QList<QString>& paths);
    void removeSelected();
    void undoRemove();
    void moveSelected(int delta);
    void orderChanged();
    void openFolder();
    void showFolder(const QString& folder);

    QString settingsPath;
    QString selectedUuid;
    // The host's sources and scenes as they were when the selector's entries were last made from
    // them; empty while it offers only its placeholder (sources.cpp).
    std::string shownListing;
    OBSWeakSource boundSource;
    // The switch's lock, its parked settings, its generations and the sources' signals.
    TrackSwitch trackSwitch;
    bool sceneSwitchOnStart = false;
    QList<Track> tracks;
    QList<RemovedTrack> removedTracks;
    QHash<QString, ViewState> viewStates;
    QList<QString> observedPaths;
    WrittenArrays writtenArrays; // of the bound source's record, for storeQueue
    QString currentId;
    mutable qsizetype currentHint = -1; // where currentId was last found in tracks
    bool managed = false;
    bool originalLoop = false;
    bool originalShuffle = false;
    QString originalBehavior;
    bool suspended = true;
    bool shutDown = false;
    bool updatingList = false;
    bool showRemaining = false;
    bool narrowLayout = false;
    bool endArmed = false;
    // What trackPlaying last said; none since playbackIdle.
    struct Announced {
        QString path;
        int position = 0;
        int count = 0;
        bool operator==(const Announced& other) const {
            return path == other.path && position == other.position && count == other.count;
        }
    };
    std::optional<Announced> announced;
    bool idleAnnounced = false; // playbackIdle said since trackPlaying last was
    qint32 endMode = 0;
    quint32 tickCount = 0;
    qint64 durationMs = 0;
    qint64 pendingSeekMs = -1;
    QElapsedTimer playClock;
    QElapsedTimer seekClock;
    QTimer tickTimer;
    QTimer saveTimer;

    QComboBox* sourceSelector = nullptr;
    QGridLayout* headerGrid = nullptr;
    QWidget* sourceRow = nullptr;
    QLineEdit* search = nullptr;
    QListWidget* playlist = nullptr;
    QLabel* trackCount = nullptr;
    QLabel* playbackTime = nullptr;
    QLabel* message = nullptr;
    SeekSlider* seek = nullptr;
    QComboBox* endModeBox = nullptr;
    QToolButton* playPause = nullptr;
    QToolButton* previous = nullptr;
    QToolButton* next = nullptr;
    QToolButton* stop = nullptr;
    QToolButton* addFilesButton = nullptr;
    QAction* removeAction = nullptr;
    QAction* undoRemoveAction = nullptr;
    QAction* locateCurrentAction = nullptr;
    QAction* openFolderAction = nullptr;
    QAction* moveUpAction = nullptr;
    QAction* moveDownAction = nullptr;
    QAction* moveTopAction = nullptr;
    QAction* moveBottomAction = nullptr;
    QAction* restorePlaylistAction = nullptr;
};
