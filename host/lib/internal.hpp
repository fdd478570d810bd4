// What the units of the stand-in host ask of each other. Everything the module or a test may
// call is the host's C interface or host/host.hpp; this header is for the library alone.
#pragma once

#include <host/host.hpp>

#include <QByteArrayList>

#include <functional>
#include <string>

namespace host::detail {

// core.cpp: the options the host was started with (defaults before the first start).
const Options& options();

// signals.cpp: the name a signal's or a procedure's declaration gives it: "void
// media_stopped(ptr source)" declares "media_stopped"; empty when it names none.
std::string declaredName(const char* declaration);

// procs.cpp: the global procedure handler, made by obs_startup and destroyed by obs_shutdown.
void createGlobalProcHandler();
void destroyGlobalProcHandler();

// websocket_api.cpp: the WebSocket plug-in's API, built into the host and on with its webSocket
// option: offered on the global procedure handler from obs_startup to obs_shutdown.
void startWebSocketApi();
void stopWebSocketApi();
// The vendors that modules registered, and their requests, let go of as the modules go (their
// next load is a new run of the host): after the modules' unload, which may still use them, and
// before their code goes, once every request in progress has returned.
void forgetVendors();

// signals.cpp: the host's own thread, which carries out queued media actions and raises the
// signals that follow them, in the order they were queued. Never the caller's thread.
void startHostThread();
void stopHostThread(); // runs what is still queued, then joins
// False when the thread no longer takes tasks (the host is stopping): the task was dropped.
bool postToHostThread(std::function<void()> task);

// sources.cpp: the global signal handler and the source types the host provides ("scene",
// "group", "vlc_source", "image_source", "color_source_v3"), made by obs_startup.
void registerSourceTypes();
// sources.cpp: frees every source still alive, then forgets every type and the global handler;
// the last step of obs_shutdown.
void destroyAllSources();
// sources.cpp: what the program shows may have changed (its scene, or an item added or taken
// out): the host's thread tells each source that came on air or went off it, as the real host's
// tick calls its type's activate or deactivate.
void programMayHaveChanged();
// sources.cpp: updates asked on the user-interface thread wait for it to return to its event
// loop before the host's thread takes them; this hands them over at once.
void handOverDeferredUpdates();

// text_source.cpp: the text source type a module fills with what it shows ("text_ft2_source_v2"),
// made by obs_startup after the types of sources.cpp.
void registerTextSourceType();

// frontend.cpp: the main window and the front end's state, made by host::start and destroyed by
// host::stop after the modules are gone.
void createFrontend();
void destroyMainWindow(); // and the docks in it, as the real host does before it unloads modules
void destroyFrontend();
void emitFrontendEvent(obs_frontend_event event); // to every registered callback, in order
// To every registered save callback, in order: with the collection's data as it is saved, or as
// it was loaded.
void callSaveCallbacks(obs_data_t* collection, bool saving);
// The scene list in the host's order; a collection fixes it by scene name when it is loaded.
// Names as the host holds them, UTF-8: decoded, a name's leading byte-order mark would be lost.
void setSceneOrder(const QByteArrayList& sceneNames);
QByteArrayList sceneOrder();
// Clears the front end's hold on scenes (current, preview, list) as the host does when it
// clears its scene data.
void releaseFrontendScenes();

// collection.cpp: the collection file the host has open ("" for none), written by
// obs_frontend_save, and the host's scene data cleared as the real host clears it: every source
// removed, SCENE_COLLECTION_CLEANUP, then the references the collection held dropped on another
// thread while this one runs the toolkit's posted events. stop() uses both.
QString currentCollectionPath();
bool saveCurrentCollection();
void clearSceneData();

// hotkeys.cpp: forgets every registered hotkey and its bindings; part of obs_shutdown.
void clearHotkeys();

// modules.cpp: every loaded module in load order; unloaded in reverse by unloadAllModules().
void unloadAllModules();

} // namespace host::detail
