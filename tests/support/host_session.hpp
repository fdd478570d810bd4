// One started stand-in host per test, with the built module at hand.
#pragma once

#include <host/host.hpp>

#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

namespace support {

// The built module, or the file that VELVANE_MODULE names.
QString velvaneModulePath();
QString velvaneDataPath();
// True in the runs that ctest sets VELVANE_MEDIA_INSIDE_CALL for: every session's host then carries
// out media actions inside the call, as hosts before 30 did (host::Options).
bool mediaActionsInsideCall();

// Starts the host on construction and stops it on destruction. Without options the host gets a
// fresh temporary config folder; with options they are used as given, but for the way media
// actions are carried out in the runs that choose it (mediaActionsInsideCall).
class HostSession {
public:
    HostSession();
    explicit HostSession(host::Options options);
    virtual ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    bool started() const { return isStarted; }
    virtual void stop(); // as the host exits; the destructor then does nothing
    QString scratchPath(const QString& name) const; // a path in the session's own folder
    bool loadVelvane();    // the built module with its locale, as the host loads it
    QWidget* dock() const; // the content registered under "OBS-Velvane", or null

    template <class T>
    T* find(const QString& objectName) const {
        QWidget* content = dock();
        return content ? content->findChild<T*>(objectName) : nullptr;
    }

private:
    QTemporaryDir scratch;
    bool isStarted = false;
};

// New settings that hold only this playlist (one object with "value" per entry); the caller owns
// the returned reference.
obs_data_t* playlistSettings(const QStringList& playlist);
// A new VLC source with this playlist (one object with "value" per entry); the caller owns the
// returned reference.
obs_source_t* createVlcSource(const char* name, const QStringList& playlist = {});
// Has the VLC source play its own playlist wherever it is shown, as choosing "always_play" in
// its properties does (that update starts it), and waits until it plays; false when it does not.
bool playsItsOwnPlaylist(obs_source_t* source);
// The "value" strings of the source's "playlist" setting, in order.
QStringList playlistOf(obs_source_t* source);
// The names of the sources the scene's items show, in the scene's order.
QStringList itemNames(obs_scene_t* scene);
// Writes ms of silence as a WAV file at path (mono 8 kHz 8-bit PCM, 8 bytes a millisecond, the
// smallest that libVLC plays for its full length), with a chunk before its data that a reader
// has to step over; path.
QString writeWav(const QString& path, int ms);

} // namespace support
