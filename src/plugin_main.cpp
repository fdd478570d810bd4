// The module's entry unit: the exports the host looks up by name, the version gate, the dock's
// registration, the host's front-end events that drive the dock's lifecycle, and the switch to
// the scene that shows the dock's source.
#include "dock/transport_hotkeys.hpp"
#include "dock/velvane.hpp"
#include "now_playing/now_playing.hpp"
#include "remote/remote_control.hpp"
#include "remote/websocket_vendor.hpp"

#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <memory>
#include <vector>

#ifdef __GLIBC__
#include <dlfcn.h>
#endif

namespace {

// One build serves one host and one toolkit: their binary interfaces change between releases.
constexpr uint32_t requiredHostVersion = VELVANE_TARGET_OBS_NUMBER;
constexpr char requiredToolkitVersion[] = VELVANE_TARGET_QT_VERSION;
constexpr char dockId[] = "OBS-Velvane";
constexpr char moduleVersion[] = VELVANE_VERSION;
constexpr char moduleAuthor[] = "The Velvane developers";

obs_module_t* moduleHandle = nullptr;
// Turns null by itself once the host's window destroys the dock it owns.
QPointer<Velvane> dockInstance;
// Beside the dock, and the module's own: each goes before the module's code does.
std::unique_ptr<NowPlaying> nowPlaying;
std::unique_ptr<TransportHotkeys> hotkeys;
// Only where the host's WebSocket plug-in took the vendor.
std::unique_ptr<RemoteControl> remoteControl;
bool hostExiting = false;

// Whether container is target or shows it through any depth of nested scenes and groups. The
// visited set walks a scene that is reached along several paths once, and ends a walk that comes
// back round to a scene it is already in.
bool containsSource(obs_source_t* container, obs_source_t* target, QSet<obs_source_t*>& visited) {
    if (container == target)
        return true;
    obs_scene_t* scene = obs_scene_from_source(container);
    if (!scene)
        scene = obs_group_from_source(container);
    if (!scene || visited.contains(container))
        return false;
    visited.insert(container);

    struct Search {
        obs_source_t* target;
        QSet<obs_source_t*>& visited;
        bool found;
    } search{target, visited, false};
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* data) {
            auto* search = static_cast<Search*>(data);
            search->found =
                containsSource(obs_sceneitem_get_source(item), search->target, search->visited);
            return !search->found;
        },
        &search);
    return search.found;
}

// Brings the host to the one scene that shows the source. Where the source is shown already, or
// where several scenes would do, the user's scene stays: guessing would cut away from the show.
void switchScene(const QString& sourceUuid) {
    const OBSSourceAutoRelease source = obs_get_source_by_uuid(sourceUuid.toUtf8().constData());
    if (!source)
        return;
    // In studio mode the user builds the next shot in the preview; the program is on air.
    const bool studioMode = obs_frontend_preview_program_mode_active();
    const OBSSourceAutoRelease inUse =
        studioMode ? obs_frontend_get_current_preview_scene() : obs_frontend_get_current_scene();
    QSet<obs_source_t*> searchedInUse;
    if (inUse && containsSource(inUse, source, searchedInUse))
        return;

    std::vector<OBSSource> showing;
    obs_frontend_source_list scenes = {};
    obs_frontend_get_scenes(&scenes);
    for (size_t i = 0; i < scenes.sources.num; ++i) {
        obs_source_t* scene = scenes.sources.array[i];
        // The host may still list a scene it is taking away.
        if (obs_source_removed(scene))
            continue;
        QSet<obs_source_t*> searched;
        if (containsSource(scene, source, searched))
            showing.emplace_back(scene);
    }
    obs_frontend_source_list_free(&scenes);

    if (showing.size() != 1)
        return;
    if (studioMode)
        obs_frontend_set_current_preview_scene(showing.front());
    else
        obs_frontend_set_current_scene(showing.front());
}

void closeRemoteControl() {
    if (!remoteControl)
        return;
    websocket_vendor::close();
    remoteControl.reset();
}

void frontendEvent(obs_frontend_event event, void*) {
    if (!dockInstance)
        return;
    switch (event) {
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP:
        dockInstance->suspend();
        break;
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
    case OBS_FRONTEND_EVENT_FINISHED_LOADING:
        dockInstance->resume();
        break;
    case OBS_FRONTEND_EVENT_EXIT:
        hostExiting = true;
        hotkeys.reset();
        closeRemoteControl();
        dockInstance->shutdown();
        break;
    default:
        break;
    }
}

// Widgets can be made only on the thread of a QApplication of this toolkit. What the program has
// in its place, named for the log; empty when it has one. A program built on another Qt has an
// application object of its own, which this toolkit cannot see.
QByteArray applicationMismatch() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (qobject_cast<const QApplication*>(application)) {
        if (application->thread() == QThread::currentThread())
            return {};
        return "a QApplication on another thread";
    }
    if (application)
        return QByteArray("a ") + application->metaObject()->className();
#ifdef __GLIBC__
    // Qt 5's QtCore tags its symbols with the version Qt_5, which finds its qVersion beside ours.
    using VersionCall = const char* (*)();
    if (const auto otherToolkitVersion =
            reinterpret_cast<VersionCall>(dlvsym(RTLD_DEFAULT, "qVersion", "Qt_5")))
        return QByteArray("Qt ") + otherToolkitVersion();
#endif
    return "no application object";
}

QString configPath(const char* file) {
    char* path = obs_module_get_config_path(moduleHandle, file);
    const QString decoded = QString::fromUtf8(path);
    bfree(path);
    return decoded;
}

} // namespace

// Written out rather than taken from the SDK's module macros: with the packaged headers those
// would report the headers' API version instead of the host this build is for.
extern "C" {

EXPORT lookup_t* obs_module_lookup = nullptr;

EXPORT void obs_module_set_pointer(obs_module_t* module) {
    moduleHandle = module;
}

EXPORT obs_module_t* obs_current_module(void) {
    return moduleHandle;
}

EXPORT uint32_t obs_module_ver(void) {
    return requiredHostVersion;
}

EXPORT void obs_module_set_locale(const char* locale) {
    if (obs_module_lookup)
        text_lookup_destroy(obs_module_lookup);
    obs_module_lookup = obs_module_load_locale(moduleHandle, "en-US", locale);
}

EXPORT void obs_module_free_locale(void) {
    text_lookup_destroy(obs_module_lookup);
    obs_module_lookup = nullptr;
}

EXPORT const char* obs_module_text(const char* key) {
    const char* text = key;
    text_lookup_getstr(obs_module_lookup, key, &text);
    return text;
}

EXPORT bool obs_module_get_string(const char* key, const char** text) {
    return text_lookup_getstr(obs_module_lookup, key, text);
}

EXPORT const char* obs_module_name(void) {
    return obs_module_text("DockName");
}

EXPORT const char* obs_module_description(void) {
    return obs_module_text("PluginDescription");
}

EXPORT const char* obs_module_author(void) {
    return moduleAuthor;
}

EXPORT bool obs_module_load(void) {
    if (obs_get_version() != requiredHostVersion) {
        blog(LOG_ERROR, "[OBS-Velvane] This build requires OBS " VELVANE_TARGET_OBS_VERSION ".");
        return false;
    }
    const char* toolkitVersion = qVersion();
    if (!toolkitVersion)
        toolkitVersion = "";
    if (qstrcmp(toolkitVersion, requiredToolkitVersion) != 0) {
        blog(LOG_ERROR,
             "[OBS-Velvane] This build requires Qt " VELVANE_TARGET_QT_VERSION "; runtime is %s.",
             toolkitVersion);
        return false;
    }
    // Before the first widget: without a QApplication to hold it, the toolkit aborts the host.
    const QByteArray mismatch = applicationMismatch();
    if (!mismatch.isEmpty()) {
        blog(LOG_ERROR,
             "[OBS-Velvane] This build requires a QApplication of Qt " VELVANE_TARGET_QT_VERSION
             "; found %s.",
             mismatch.constData());
        return false;
    }

#ifdef VELVANE_PLANTED_LEAK
    // Only in the copy of the module that the leak check builds: settings never released.
    obs_data_create();
#endif
    auto* dock = new Velvane(configPath("settings.json"));
    if (!obs_frontend_add_dock_by_id(dockId, obs_module_text("DockName"), dock)) {
        delete dock;
        return false;
    }
    dockInstance = dock;
    // A file of their own: the settings file holds the dock's two choices and nothing else.
    hotkeys = std::make_unique<TransportHotkeys>(configPath("hotkeys.json"));
    QObject::connect(hotkeys.get(), &TransportHotkeys::pressed, dock, &Velvane::runTransport);
    QObject::connect(dock, &Velvane::sceneSwitchRequested, dock, &switchScene);
    QObject::connect(dock, &Velvane::configurationChanged, dock, [] { obs_frontend_save(); });

    // What plays, on stream; its choices in a file of their own as well.
    nowPlaying = std::make_unique<NowPlaying>(configPath("now-playing.json"));
    nowPlaying->addToolsEntry();
    QObject::connect(dock, &Velvane::trackPlaying, nowPlaying.get(), &NowPlaying::showTrack);
    QObject::connect(dock, &Velvane::playbackIdle, nowPlaying.get(), &NowPlaying::showIdle);

    hostExiting = false;
    obs_frontend_add_event_callback(frontendEvent, nullptr);
    blog(LOG_INFO, "[OBS-Velvane] %s loaded; Qt %s; dock registered.", moduleVersion,
         toolkitVersion);
    return true;
}

// The host's WebSocket plug-in takes vendors once it is loaded itself.
EXPORT void obs_module_post_load(void) {
    if (!dockInstance)
        return;
    remoteControl = std::make_unique<RemoteControl>(dockInstance, [](const QString& path) {
        return nowPlaying ? nowPlaying->tags(path) : std::nullopt;
    });
    if (!websocket_vendor::open(remoteControl.get()))
        remoteControl.reset();
}

EXPORT void obs_module_unload(void) {
    obs_frontend_remove_event_callback(frontendEvent, nullptr);
    hotkeys.reset();
    closeRemoteControl();
    // The dock's last word, that nothing plays, still reaches the now-playing text.
    if (dockInstance)
        dockInstance->shutdown();
    if (nowPlaying && !hostExiting)
        nowPlaying->removeToolsEntry();
    nowPlaying.reset();
    if (!dockInstance)
        return;
    // While the host exits it tears its window down itself; otherwise it takes the dock out now.
    if (!hostExiting)
        obs_frontend_remove_dock(dockId);
    // The module's code goes away after this call: no dock may outlive it.
    delete dockInstance.data();
    dockInstance.clear();
}

} // extern "C"
