// What the dock and the host should hold after each thing a user or the host does, worked out
// from the dock's documented behaviour alone: the queue with its ids, the current track, the undo
// list, the end mode, the list's rows and selection, the queue record of every source and what
// each source plays. The session test acts on the real dock and compares it with this after
// every step.
//
// New tracks get their ids from the dock. The model names them "new:1", "new:2", ... until the
// test has read the dock's ids and handed them to rename().
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace session {

struct Track {
    QString id;
    QString path;
    friend bool operator==(const Track& a, const Track& b) {
        return a.id == b.id && a.path == b.path;
    }
};

struct RemovedTrack {
    Track track;
    int index = 0;
};

// The source's own playback options, as the dock keeps and hands back its "original" ones.
struct Options {
    bool loop = true; // the VLC source's defaults
    bool shuffle = false;
    QString behavior = QStringLiteral("stop_restart");
    friend bool operator==(const Options& a, const Options& b) {
        return a.loop == b.loop && a.shuffle == b.shuffle && a.behavior == b.behavior;
    }
};

// The queue record in a source's private settings.
struct Record {
    QList<Track> tracks;
    QStringList observed;
    QString current;
    bool managed = false;
    Options original;
    int endMode = 0;
    friend bool operator==(const Record& a, const Record& b) {
        return a.tracks == b.tracks && a.observed == b.observed && a.current == b.current &&
               a.managed == b.managed && a.original == b.original && a.endMode == b.endMode;
    }
};

struct Source {
    QString name;
    QString uuid;
    QStringList playlist;
    Options options;
    std::optional<Record> record;
    bool removed = false;
};

// One scene collection: its sources as the host holds them while it is open, or as its file holds
// them while another one is.
struct Collection {
    QString file;
    QList<Source> sources;
};

struct Row {
    Track track;
    bool hidden = false;
};

struct ViewState {
    QString selectedId;
    QString filter;
};

// The dock's state that shows or persists.
struct Dock {
    bool loaded = false;
    bool suspended = true;
    bool shutDown = false;
    QString selectedUuid; // survives in the settings file
    QString shownUuid;    // the selector's current item; "" the placeholder
    QStringList listedUuids;
    QString boundUuid;
    QList<Track> tracks;
    QList<RemovedTrack> removed;
    QString currentId;
    bool managed = false;
    QStringList observed;
    Options original;
    int endMode = 0;
    QString searchText;
    QList<Row> rows; // the list widget, which may lag behind tracks inside a binding
    QString currentRowId;
    QSet<QString> selectedIds;
    QHash<QString, ViewState> views;
    QString message; // the path of the missing file last reported; "" when the label is hidden
};

// A start sent to the source but not yet applied: it waits for the host's stop signal.
struct PendingStart {
    QString uuid;
    QString path;
    bool sceneSwitch = false;
};

class Model {
public:
    // folders maps a folder entry to the media files a load expands it into, in their order;
    // missing holds the local paths that name no file.
    Model(QList<Collection> collections, QHash<QString, QStringList> folders,
          QSet<QString> missing);

    // The host's side.
    void startHost(); // start-up: the module is loaded, the collection opened, loading ends
    void exitHost();  // the collection saved, EXIT, clean-up, the module unloaded
    void unloadModule();
    void loadModule(); // into a running host, whose loading then ends again
    void switchCollection();
    void editPlaylist(const QString& uuid, const QStringList& playlist, bool loop);
    void removeSource(const QString& uuid);
    void hostAnswersStops(); // the source takes a start that waits for its stop signal
    void tick();             // the once-a-second check of the source list and the playlist
    void trackEnded();       // the bound source played its one track to the end

    // The user's side.
    void choose(const QString& uuid);
    void refreshClicked();
    void setSearch(const QString& text);
    void clickRow(const QString& id);
    void toggleRow(const QString& id); // a click with the control key
    void doubleClick(const QString& id);
    void playSelected(); // Return on the list
    void playRelative(int delta);
    void togglePlay(bool playing, bool paused); // the media state the source reports
    void stop();
    void chooseEndMode(int mode);
    void drop(const QStringList& paths);
    void removeSelected();
    void undoRemove();
    void move(int delta); // the move actions, with the delta each one computes
    void dragRow(int from, int to);
    void restorePlaylist();

    // Gives the dock's ids to the tracks the model named; false when one is no fresh UUID, or
    // one the session has seen before.
    bool rename(const QHash<QString, QString>& ids);
    void noteIds(const QStringList& ids);

    const Dock& dock() const { return state; }
    const Collection& collection() const { return collections[open]; }
    int openCollection() const { return open; }
    const Source* source(const QString& uuid) const;
    const Source* bound() const { return live(state.boundUuid); }
    bool active() const { return !state.suspended && !state.shutDown && bound(); }
    int sceneSwitches() const { return sceneSwitchCount; }
    bool switchPending() const { return pending.has_value(); }
    QStringList visibleIds() const;
    QStringList visibleSelectedIds() const;
    QString visibleCurrentId() const; // the current row's track, unless the search hides it
    int currentRow() const;
    // Whether each action would take a click: the ones the model triggers.
    bool canMoveUp() const;
    bool canMoveDown() const;
    bool canRestore() const { return active() && (state.managed || !state.tracks.isEmpty()); }
    bool canUndo() const { return active() && !state.removed.isEmpty(); }
    bool dragEnabled() const { return state.searchText.trimmed().isEmpty(); }

private:
    Source* live(const QString& uuid);
    const Source* live(const QString& uuid) const;
    QString newId();
    int currentIndex() const;
    void saveCollection();
    void suspend();
    void resume();
    void refreshSources();
    void bindSource(const QString& uuid);
    void cancelSwitch();
    void loadQueue(Source& source, bool reconcile);
    void storeQueue();
    void rebuildList(const QString& selectId);
    void filterList();
    void rememberView();
    void restoreView(const QString& uuid);
    void playTrack(const QString& id, bool sceneSwitch);
    void stopPlayback();
    void orderChanged();
    void selectOnly(const QString& id);

    QList<Collection> collections;
    QHash<QString, QStringList> folders;
    QSet<QString> missing;
    int open = 0;
    QString settingsUuid; // the settings file's chosen source
    Dock state;
    std::optional<PendingStart> pending;
    int sceneSwitchCount = 0;
    int lastNewId = 0;
    QSet<QString> seenIds;
};

} // namespace session
