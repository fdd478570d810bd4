// The module's dock in a started stand-in host, with its controls found by object name.
#pragma once

#include "host_session.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSize>

class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace support {

// Where each row of the dock's track list keeps its track's id, path and size.
inline constexpr int idRole = Qt::UserRole;
inline constexpr int pathRole = Qt::UserRole + 1;
inline constexpr int sizeRole = Qt::UserRole + 2;
// What a row's text begins with while its track is the current one.
inline const QString currentMarker = QStringLiteral("\u25B6\uFE0E ");

QString uuidOf(obs_source_t* source);
// The dock's queue record in the source's private settings; empty when there is none.
QJsonObject recordOf(obs_source_t* source);
// Puts record into the source's private settings as the dock's queue record, replacing any.
void setRecord(obs_source_t* source, const QJsonObject& record);
// The module's text for key, read from its locale file; the key itself when the file has none,
// as the host's lookup answers.
QString localeText(const QString& key);
// The clock's accessible description as a tick writes it: the text of the media state's key, the
// elapsed time and the duration (its own text for none).
QString clockDescription(const QString& stateKey, const QString& elapsed, const QString& duration);

// Waits until the host's thread has raised every signal it had queued, then runs what those posted
// back to this thread, such as the completion of a switch: a completion that was coming has come.
void deliverSignals();

// Keeps the host's "media_stopped" signals back while it lives, as a host that is slow to stop a
// source would; what it still holds is raised when it goes.
class HeldStopSignals {
public:
    HeldStopSignals() { host::holdStopSignals(true); }
    ~HeldStopSignals() { host::holdStopSignals(false); }
    HeldStopSignals(const HeldStopSignals&) = delete;
    HeldStopSignals& operator=(const HeldStopSignals&) = delete;

    // Raises what was held, on the host's thread, and holds no more; how many there were.
    int release() {
        const int count = host::releaseStopSignals();
        host::holdStopSignals(false);
        return count;
    }
};
// The values of one key across the tracks of the dock's queue record, in the queue's order.
QStringList recordTracks(obs_source_t* source, const char* key);
// The values of one key across the objects of a JSON array, in order: the paths of a record's
// "observed", say, or the ids of its "tracks".
QStringList jsonValues(const QJsonValue& array, const char* key);
// One object with "value" for each path, as playlists and records hold them.
QJsonArray valueArray(const QStringList& paths);
// A number a test run takes from the environment, such as a seed; fallback when it is unset or
// no number.
quint64 environmentNumber(const char* name, quint64 fallback);
// Drags these files from a file manager onto the widget and drops them there, as the toolkit
// delivers it: entering, moving, dropping. True when the drop was taken.
bool dropFiles(QWidget* target, const QStringList& paths);

// A config folder of the test's own for the host to give the module, with the module's folder
// made in it.
struct ConfigFolder {
    ConfigFolder();
    QTemporaryDir root;
    host::Options options; // with the folder as its configDir
    QString moduleFolder;  // where the module's settings file lives
    QString settingsFile;
};

class DockSession : public HostSession {
public:
    using HostSession::HostSession;

    // Lets go of the source bind() made first: the host frees every source as it exits.
    void stop() override;

    // Loads the module; true when its dock stands with the source selector and the track list.
    bool load();
    // Loads the module and ends the host's loading, as after the host's start-up.
    bool activate();

    QComboBox* selector() const;
    QListWidget* list() const;
    QLineEdit* search() const;
    // One of the list's actions (its context menu's entries), by object name.
    QAction* action(const QString& name) const;
    // The refresh button: lists the host's sources anew and reloads the bound source's queue.
    void refresh() const;

    // Picks the source in the selector, as the user does; false when the selector does not list
    // it. A session whose loading has not ended ends it first, so that the sources made since
    // the module was loaded are listed.
    bool choose(const QString& uuid);
    bool choose(obs_source_t* source) { return choose(uuidOf(source)); }
    // The same after the refresh button, for a source made while the dock was already active.
    bool refreshAndChoose(obs_source_t* source);
    // Makes a VLC source with this playlist, owned by the session, and chooses it; null when the
    // dock does not bind it.
    obs_source_t* bind(const QStringList& playlist);

    // Writes a file of this size, folders and all, below the session's own folder; its absolute
    // path, or empty when it cannot be written.
    QString scratchFile(const QString& name, qint64 size = 0) const;

    QStringList rowIds() const;
    QStringList rowPaths() const;
    QList<int> selectedRows() const; // in ascending order

    // Shows the host's window at this size, so that the dock's widgets have their real geometry.
    bool showWindow(const QSize& size) const;

    // An empty file in the session's folder that the VLC source plays for durationMs (0: it
    // reports no duration).
    QString mediaFile(const QString& name, qint64 durationMs) const;
    // Double-clicks the row as the user does; the window must be shown.
    void doubleClickRow(int row) const;
    // Waits until the source plays path alone and the dock has ended its switch to it (the
    // play/pause button takes clicks again); false when that does not come.
    bool waitStarted(obs_source_t* source, const QString& path) const;
    // Waits for a tick to write this clock description; false when none does.
    bool waitForClock(const QString& stateKey, const QString& elapsed,
                      const QString& duration) const;
    // Waits for the tick that arms the end of the track and tells what plays: one that reads the
    // media playing later than the arming delay after the switch. Called once a start has ended
    // (waitStarted) while its track plays; it moves the media a second on, so that the clock,
    // which only a tick writes, shows when that tick has come. False when none does.
    bool waitArmingTick() const;

private:
    bool loadingFinished = false;
    OBSSourceAutoRelease bound; // released before the host stops
};

} // namespace support
