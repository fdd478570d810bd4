// The stand-in host's control surface: what only the real host application or the real VLC
// source could do. Tests and velvane-host use it beside the host's own C interface.
#pragma once

#include <obsapi/obsapi.h>

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>

class QMainWindow;
class QWidget;

namespace host {

struct Options {
    QString configDir; // root of module config paths; empty: the host gives none
    // What obs_get_version() and the module's qVersion() answer: by default the target's.
    uint32_t version = VELVANE_TARGET_OBS_NUMBER;
    QByteArray toolkitVersion = VELVANE_TARGET_QT_VERSION;
    bool realTimeMedia = false; // false: media time moves only through advanceMedia()
    // VLC sources decode their entries with libVLC, in real time, and keep their latest video
    // frame; false: the simulated clock, which decodes nothing.
    bool libVlc = false;
    // With libVlc: audio to the sound device if any; false: discarded. libVLC is started once in a
    // process, by its first host that plays with it, and keeps that host's choice.
    bool soundDevice = true;
    // Media actions (stop, play/pause, next, ...) carried out and their signals raised on the
    // caller's thread, inside the call, as hosts before 30 did; false: queued for the host's
    // thread, as the target's video tick does. "media_stopped" held by holdStopSignals is still
    // held, and raised on the host's thread once released.
    bool mediaActionsInsideCall = false;
    // The WebSocket plug-in, built in: its plug-in API on the global procedure handler
    // ("obs_websocket_api_get_ph") from the start, before any module loads, until the modules
    // have unloaded at the stop; false: a host without the plug-in.
    bool webSocket = true;
};

// The core, and the main window when a QApplication exists. Without one, as in a program that
// runs no widgets of this toolkit, the front end has no window and refuses docks and menu entries.
bool start(const Options& options = {});
// As the host exits: the collection saved, its scene data cleared (SCENE_COLLECTION_CLEANUP), EXIT,
// the main window deleted with its docks, then the modules unloaded and all freed.
void stop();
QMainWindow* mainWindow(); // null when the host has no window
bool loadModule(const QString& binaryPath, const QString& dataPath); // the host's load sequence
void unloadModules();
void sendEvent(obs_frontend_event event);
QWidget* dockContent(const QString& id); // the widget a module registered under id, or null
int saveCount();                         // obs_frontend_save calls so far
QStringList log(); // every blog line, "LEVEL: text"; LEVEL error|warning|info|debug
void clearLog();
bool openCollection(const QString& path); // with the real host's event sequence
bool saveCollection(const QString& path);
void setMediaDuration(const QString& path, int64_t ms); // for one playlist entry
void advanceMedia(int64_t ms);   // moves every playing VLC source; ends at the duration
void holdStopSignals(bool hold); // keep "media_stopped" back instead of raising it
// Raises what was held, oldest first and at most `most` of it, on the signal thread; how many.
int releaseStopSignals(int most = std::numeric_limits<int>::max());
int heldStopSignals(obs_source_t* source); // how many of the source's are held now
void flushSignals();                       // wait until the signal thread has raised all queued
// The latest video frame a VLC source decoded (libVlc only); null when there is none yet. Safe
// from any thread.
QImage videoFrame(obs_source_t* source);

// The WebSocket plug-in's side of its plug-in API. A vendor's request callback runs on the thread
// that calls the request, with no lock of the host held; events may come from any thread.

// The plug-in API's procedure handler, found as a plug-in finds it; null without the plug-in.
proc_handler_t* webSocketApi();

// What the plug-in answers a request with, as its clients read it (those it answers here).
enum class RequestStatus {
    Success = 100,
    MissingRequestType = 203,
    UnknownRequestType = 204,
    MissingRequestField = 300,
    MissingRequestData = 301,
    InvalidRequestFieldType = 401,
    RequestFieldEmpty = 403,
    ResourceNotFound = 600, // no such vendor, or no such request of the vendor
};
struct RequestReply {
    bool answered = false; // false: no plug-in, or no request type given
    RequestStatus status = {};
    QString comment;          // why it failed; empty on success
    QJsonObject responseData; // CallVendorRequest's: vendorName, requestType, responseData
};
// A request called as another plug-in calls it, through the API's "call_request", on the
// caller's thread; the response read and freed as its callers free it. requestData is JSON text,
// or null for none. The plug-in answers "CallVendorRequest" and "GetVersion".
RequestReply callRequest(const char* requestType, const char* requestData = nullptr);
// As a WebSocket client's CallVendorRequest: on a thread of its own, as the server's, while the
// caller's thread runs its event loop (where a vendor may answer); returns once answered. Empty
// requestData is left out, as a client leaves it out: the plug-in refuses an empty object.
RequestReply callVendorRequest(const QString& vendorName, const QString& requestType,
                               const QJsonObject& requestData = {});

struct VendorEvent {
    QString vendorName;
    QString eventType;
    QJsonObject eventData; // as it was when the vendor emitted it
};
// The vendor events emitted since the host started or the last clear, oldest first. Safe from
// any thread.
QList<VendorEvent> vendorEvents();
void clearVendorEvents();

// Hotkeys: the hotkey's function called as the real host calls it for a key the user presses: its
// hotkey thread routes the key to the main window, and the user-interface thread (the caller's)
// calls the function under the hotkey lock. pressed: key-down, else key-up.
void triggerHotkey(obs_hotkey_id id, bool pressed);
// As obs-websocket's TriggerHotkeyByName: on a thread of its own, the first hotkey of that name
// pressed, key-down only and never released, under the hotkey lock; returns once the function
// has. False when no hotkey has the name.
bool triggerHotkeyByName(const char* name);

} // namespace host
