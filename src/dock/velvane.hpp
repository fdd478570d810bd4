// The Velvane dock: the one widget the module hands to the host. It owns all run-time state of
// the plug-in; its operations live in the units of this folder, one unit per concern.
#pragma once

#include <obsapi/obsapi.h>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <mutex>

class QAction;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class SeekSlider;

// The module's locale text for key; the key itself when the locale has none.
QString ui(const char* key);

class Velvane : public QWidget {
    Q_OBJECT

public:
    struct Track {
        QString id;
        QString path;
        // -2 not yet determined, -1 not a local file, -3 local file missing, else bytes.
        qint64 size = -2;
    };

    struct RemovedTrack {
        Track track;
        int index = 0;
    };

    struct ViewState {
        QString selectedId;
        QString filter;
        int scroll = 0;
    };

    explicit Velvane(const QString& settingsPath, QWidget* parent = nullptr);
    ~Velvane() override;

    void shutdown();
    void suspend();
    void resume();

signals:
    void configurationChanged();
    void sceneSwitchRequested(const QString& sourceUuid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Layout and controls.
    void buildUi();

    // Settings file.
    void saveSelection();

    // Sources and binding.
    void refreshSources();
    void bindSource(const QString& uuid);
    void restoreSource();
    void cancelSwitch();
    obs_source_t* lockSource() const;

    // Queue loading and storing.
    void loadQueue(obs_source_t* source, bool reconcile);
    void storeQueue();

    // Playback.
    void playTrack(const QString& id, bool sceneFlag);
    void playRelative(int delta);
    void playSelected();
    void togglePlay();
    void stopPlayback();
    static void mediaStopped(void* data, calldata_t* cd);
    int currentIndex() const;
    QString selectedId() const;

    // Status, clock and seek.
    void tick();
    void updateTime(qint64 ms);
    void toggleTimeDisplay();
    void showError(const QString& text);
    void clearError();
    void locateCurrent();

    // Control state.
    void updateButtons();

    // List view.
    void rebuildList(const QString& selectId);
    void filterList();
    void rememberView();
    void restoreView(const QString& uuid);

    // Editing.
    void addFiles();
    void appendFiles(const QList<QString>& paths);
    void removeSelected();
    void undoRemove();
    void moveSelected(int delta);
    void orderChanged();
    void openFolder();

    QString settingsPath;
    QString selectedUuid;
    OBSWeakSource boundSource;
    OBSSignal stoppedSignal;
    std::mutex switchMutex;
    OBSData pendingSettings;     // guarded by switchMutex
    qint64 switchGeneration = 0; // guarded by switchMutex
    bool switchPending = false;
    bool sceneSwitchOnStart = false;
    QList<Track> tracks;
    QList<RemovedTrack> removedTracks;
    QHash<QString, ViewState> viewStates;
    QList<QString> observedPaths;
    QString currentId;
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
