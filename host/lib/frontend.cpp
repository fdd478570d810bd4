// The front end: the main window with the docks modules register and its Tools menu, the front-end
// events, the scene list in the host's order, the current and preview scene, and studio mode.
#include "internal.hpp"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Callbacks with their data pointers, each pair once, in registration order.
template <class Callback>
class CallbackList {
public:
    void add(Callback callback, void* data) {
        if (callback && std::none_of(entries.begin(), entries.end(), matching(callback, data)))
            entries.push_back(std::make_shared<Entry>(Entry{callback, data}));
    }

    void remove(Callback callback, void* data) {
        const auto found = std::find_if(entries.begin(), entries.end(), matching(callback, data));
        if (found == entries.end())
            return;
        (*found)->active = false;
        entries.erase(found);
    }

    // call(callback, data) for each. A copy: a callback may add or remove callbacks, its own
    // included, while they run.
    template <class Call>
    void forEach(const Call& call) const {
        const std::vector<std::shared_ptr<Entry>> running = entries;
        for (const auto& entry : running) {
            if (entry->active)
                call(entry->callback, entry->data);
        }
    }

private:
    struct Entry {
        Callback callback;
        void* data;
        bool active = true; // false once removed, so that a dispatch under way skips it
    };
    static auto matching(Callback callback, void* data) {
        return [callback, data](const std::shared_ptr<Entry>& entry) {
            return entry->callback == callback && entry->data == data;
        };
    }

    std::vector<std::shared_ptr<Entry>> entries;
};

// What the front end knows of scenes. It learns of them from the global signals, which may come
// from any thread, so this part alone has a lock. The list holds no reference, as a scene lives
// on its own references; "source_destroy" takes it out before the scene is freed. The current
// and the preview scene are held, as the real host's outputs hold them.
struct SceneState {
    std::mutex mutex;
    std::vector<obs_source_t*> scenes; // in the host's order
    obs_source_t* current = nullptr;
    obs_source_t* preview = nullptr;
    bool studioMode = false;
    bool listChangePosted = false;
};

struct Frontend {
    QObject eventContext; // posts the front end's own events to the user-interface thread
    // Only in a program with a QApplication: without one there is nowhere to put a dock.
    std::unique_ptr<QMainWindow> window;
    QHash<QString, QPointer<QDockWidget>> docks;
    QMenu* toolsMenu = nullptr; // made with the first entry a module adds
    QMenu* docksMenu = nullptr; // made with the first dock a module adds
    CallbackList<obs_frontend_event_cb> eventCallbacks;
    CallbackList<obs_frontend_save_cb> saveCallbacks;
    SceneState scenes;
    int saves = 0;
};

std::unique_ptr<Frontend> frontend;

obs_source_t* sourceOf(calldata_t* data) {
    return static_cast<obs_source_t*>(calldata_ptr(data, "source"));
}

// The event reaches listeners on the user-interface thread, once however many changes precede
// it, and never from inside the signal that reported the change.
void postSceneListChanged(SceneState& state) {
    if (state.listChangePosted)
        return;
    state.listChangePosted = true;
    QMetaObject::invokeMethod(
        &frontend->eventContext,
        [] {
            {
                const std::lock_guard lock(frontend->scenes.mutex);
                frontend->scenes.listChangePosted = false;
            }
            host::detail::emitFrontendEvent(OBS_FRONTEND_EVENT_SCENE_LIST_CHANGED);
        },
        Qt::QueuedConnection);
}

// Takes the scene out of the list, and out of the current and preview slot when asked; the
// references given up are returned so that the caller releases them outside the lock.
std::vector<obs_source_t*> forgetScene(obs_source_t* scene, bool dropHeld) {
    SceneState& state = frontend->scenes;
    std::vector<obs_source_t*> released;
    const std::lock_guard lock(state.mutex);
    const auto listed = std::find(state.scenes.begin(), state.scenes.end(), scene);
    if (listed != state.scenes.end()) {
        state.scenes.erase(listed);
        postSceneListChanged(state);
    }
    if (dropHeld) {
        for (obs_source_t** held : {&state.current, &state.preview}) {
            if (*held == scene) {
                released.push_back(*held);
                *held = nullptr;
            }
        }
    }
    return released;
}

void releaseAll(const std::vector<obs_source_t*>& sources) {
    for (obs_source_t* source : sources)
        obs_source_release(source);
}

void sceneCreated(void*, calldata_t* data) {
    obs_source_t* scene = sourceOf(data);
    if (!obs_source_is_scene(scene)) // groups are scenes to the enumerations, not to the list
        return;
    SceneState& state = frontend->scenes;
    const std::lock_guard lock(state.mutex);
    state.scenes.push_back(scene);
    // As when the host loads a collection: the first scene is shown until another is chosen.
    if (!state.current) {
        state.current = obs_source_get_ref(scene);
        host::detail::programMayHaveChanged();
    }
    postSceneListChanged(state);
}

void sceneRemoved(void*, calldata_t* data) {
    const std::vector<obs_source_t*> released = forgetScene(sourceOf(data), true);
    if (!released.empty())
        host::detail::programMayHaveChanged();
    releaseAll(released);
}

void sceneDestroyed(void*, calldata_t* data) {
    forgetScene(sourceOf(data), false);
}

struct GlobalSignal {
    const char* name;
    signal_callback_t callback;
};
constexpr GlobalSignal sceneSignals[] = {{"source_create", sceneCreated},
                                         {"source_remove", sceneRemoved},
                                         {"source_destroy", sceneDestroyed}};

// Puts `scene` (a new reference taken here) in the slot; true when the slot changed.
bool replaceHeld(obs_source_t* SceneState::*slot, obs_source_t* scene) {
    SceneState& state = frontend->scenes;
    obs_source_t* previous;
    {
        const std::lock_guard lock(state.mutex);
        if (state.*slot == scene)
            return false;
        previous = state.*slot;
        state.*slot = obs_source_get_ref(scene);
    }
    if (slot == &SceneState::current)
        host::detail::programMayHaveChanged();
    obs_source_release(previous);
    return true;
}

obs_source_t* heldRef(obs_source_t* SceneState::*slot) {
    if (!frontend)
        return nullptr;
    const std::lock_guard lock(frontend->scenes.mutex);
    return obs_source_get_ref(frontend->scenes.*slot);
}

// New references to the listed scenes that are still alive, in the host's order.
std::vector<obs_source_t*> listedScenes() {
    std::vector<obs_source_t*> scenes;
    if (!frontend)
        return scenes;
    const std::lock_guard lock(frontend->scenes.mutex);
    for (obs_source_t* scene : frontend->scenes.scenes) {
        if (obs_source_t* ref = obs_source_get_ref(scene))
            scenes.push_back(ref);
    }
    return scenes;
}

} // namespace

namespace host {

namespace detail {

void createFrontend() {
    frontend = std::make_unique<Frontend>();
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        frontend->window = std::make_unique<QMainWindow>();
        frontend->window->setObjectName(QStringLiteral("velvaneHostWindow"));
        frontend->window->setCentralWidget(new QWidget);
    }
    signal_handler_t* handler = obs_get_signal_handler();
    for (const GlobalSignal& signal : sceneSignals)
        signal_handler_connect(handler, signal.name, signal.callback, nullptr);
}

void destroyMainWindow() {
    if (!frontend || !frontend->window)
        return;
    // What is still queued goes first, as the real host's window clears its event queue.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frontend->window.reset(); // the docks and their content with it
    frontend->toolsMenu = frontend->docksMenu = nullptr;
}

void destroyFrontend() {
    if (!frontend)
        return;
    signal_handler_t* handler = obs_get_signal_handler();
    for (const GlobalSignal& signal : sceneSignals)
        signal_handler_disconnect(handler, signal.name, signal.callback, nullptr);
    releaseFrontendScenes();
    // The host's thread reads the program scene as it updates a VLC source and settles what is
    // on air.
    host::flushSignals();
    frontend.reset(); // the window takes its docks and their content with it
}

void emitFrontendEvent(obs_frontend_event event) {
    if (!frontend)
        return;
    frontend->eventCallbacks.forEach(
        [event](obs_frontend_event_cb callback, void* data) { callback(event, data); });
}

void callSaveCallbacks(obs_data_t* collection, bool saving) {
    if (!frontend)
        return;
    frontend->saveCallbacks.forEach(
        [collection, saving](obs_frontend_save_cb callback, void* data) {
            callback(collection, saving, data);
        });
}

void setSceneOrder(const QByteArrayList& sceneNames) {
    if (!frontend)
        return;
    SceneState& state = frontend->scenes;
    const std::lock_guard lock(state.mutex);
    std::vector<obs_source_t*> unordered = state.scenes;
    std::vector<obs_source_t*> ordered;
    for (const QByteArray& name : sceneNames) {
        const auto found = std::find_if(unordered.begin(), unordered.end(), [&](obs_source_t* s) {
            return name == obs_source_get_name(s);
        });
        if (found == unordered.end())
            continue;
        ordered.push_back(*found);
        unordered.erase(found);
    }
    ordered.insert(ordered.end(), unordered.begin(), unordered.end());
    if (ordered == state.scenes)
        return;
    state.scenes = std::move(ordered);
    postSceneListChanged(state);
}

QByteArrayList sceneOrder() {
    QByteArrayList names;
    for (obs_source_t* scene : listedScenes()) {
        names << QByteArray(obs_source_get_name(scene));
        obs_source_release(scene);
    }
    return names;
}

void releaseFrontendScenes() {
    if (!frontend)
        return;
    SceneState& state = frontend->scenes;
    std::vector<obs_source_t*> released;
    {
        const std::lock_guard lock(state.mutex);
        released = {state.current, state.preview};
        state.current = state.preview = nullptr;
        if (released.front())
            host::detail::programMayHaveChanged();
        if (!state.scenes.empty()) {
            state.scenes.clear();
            postSceneListChanged(state);
        }
    }
    releaseAll(released);
}

} // namespace detail

QMainWindow* mainWindow() {
    return frontend ? frontend->window.get() : nullptr;
}

void sendEvent(obs_frontend_event event) {
    detail::emitFrontendEvent(event);
}

QWidget* dockContent(const QString& id) {
    if (!frontend)
        return nullptr;
    const QPointer<QDockWidget> dock = frontend->docks.value(id);
    return dock ? dock->widget() : nullptr;
}

int saveCount() {
    return frontend ? frontend->saves : 0;
}

} // namespace host

// ---- the host's C interface

void* obs_frontend_get_main_window(void) {
    return host::mainWindow();
}

bool obs_frontend_add_dock_by_id(const char* id, const char* title, void* widget) {
    if (!host::mainWindow() || !id || !widget)
        return false;
    const QString dockId = QString::fromUtf8(id);
    if (frontend->docks.value(dockId)) {
        blog(LOG_WARNING, "A dock with the id '%s' exists already", id);
        return false;
    }
    QMainWindow* window = frontend->window.get();
    auto* dock = new QDockWidget(QString::fromUtf8(title), window);
    dock->setObjectName(dockId);
    dock->setWidget(static_cast<QWidget*>(widget));
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    // As the real host's first start leaves a plug-in's dock: floating over the middle of the
    // window and hidden, until its entry in the Docks menu opens it.
    dock->setFloating(true);
    dock->move(window->frameGeometry().topLeft() + window->rect().center() - dock->rect().center());
    dock->hide();
    if (!frontend->docksMenu) {
        frontend->docksMenu = window->menuBar()->addMenu(QMainWindow::tr("&Docks"));
        frontend->docksMenu->setObjectName(QStringLiteral("docksMenu"));
    }
    // The dock's own entry: it goes with the dock, and shows whether the dock is open.
    frontend->docksMenu->addAction(dock->toggleViewAction());
    frontend->docks.insert(dockId, dock);
    return true;
}

void obs_frontend_remove_dock(const char* id) {
    if (!frontend || !id)
        return;
    // At once, not later: whoever holds a guarded pointer to the content sees it gone on return.
    delete frontend->docks.take(QString::fromUtf8(id)).data();
}

void* obs_frontend_add_tools_menu_qaction(const char* name) {
    if (!host::mainWindow() || !name)
        return nullptr;
    if (!frontend->toolsMenu) {
        frontend->toolsMenu = frontend->window->menuBar()->addMenu(QMainWindow::tr("&Tools"));
        frontend->toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    }
    // The menu owns the entry, as in the real host; a module may delete it to take it away.
    return frontend->toolsMenu->addAction(QString::fromUtf8(name));
}

void obs_frontend_add_event_callback(obs_frontend_event_cb callback, void* private_data) {
    if (frontend)
        frontend->eventCallbacks.add(callback, private_data);
}

void obs_frontend_remove_event_callback(obs_frontend_event_cb callback, void* private_data) {
    if (frontend)
        frontend->eventCallbacks.remove(callback, private_data);
}

void obs_frontend_add_save_callback(obs_frontend_save_cb callback, void* private_data) {
    if (frontend)
        frontend->saveCallbacks.add(callback, private_data);
}

void obs_frontend_remove_save_callback(obs_frontend_save_cb callback, void* private_data) {
    if (frontend)
        frontend->saveCallbacks.remove(callback, private_data);
}

void obs_frontend_save(void) {
    if (!frontend)
        return;
    ++frontend->saves;
    host::detail::saveCurrentCollection();
}

bool obs_frontend_preview_program_mode_active(void) {
    if (!frontend)
        return false;
    const std::lock_guard lock(frontend->scenes.mutex);
    return frontend->scenes.studioMode;
}

void obs_frontend_set_preview_program_mode(bool enable) {
    if (!frontend)
        return;
    SceneState& state = frontend->scenes;
    obs_source_t* released = nullptr;
    {
        const std::lock_guard lock(state.mutex);
        if (state.studioMode == enable)
            return;
        state.studioMode = enable;
        // Studio mode opens with the program scene in the preview; leaving it keeps the program.
        if (enable)
            state.preview = obs_source_get_ref(state.current);
        else
            std::swap(released, state.preview);
    }
    obs_source_release(released);
    host::detail::emitFrontendEvent(enable ? OBS_FRONTEND_EVENT_STUDIO_MODE_ENABLED
                                           : OBS_FRONTEND_EVENT_STUDIO_MODE_DISABLED);
}

obs_source_t* obs_frontend_get_current_scene(void) {
    return heldRef(&SceneState::current);
}

void obs_frontend_set_current_scene(obs_source_t* scene) {
    if (frontend && scene && replaceHeld(&SceneState::current, scene))
        host::detail::emitFrontendEvent(OBS_FRONTEND_EVENT_SCENE_CHANGED);
}

obs_source_t* obs_frontend_get_current_preview_scene(void) {
    return heldRef(&SceneState::preview);
}

void obs_frontend_set_current_preview_scene(obs_source_t* scene) {
    if (!scene || !obs_frontend_preview_program_mode_active())
        return;
    if (replaceHeld(&SceneState::preview, scene))
        host::detail::emitFrontendEvent(OBS_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED);
}

void obs_frontend_get_scenes(struct obs_frontend_source_list* sources) {
    if (!sources)
        return;
    for (obs_source_t* scene : listedScenes())
        da_push_back(sources->sources, &scene);
}

char** obs_frontend_get_scene_names(void) {
    // One allocation, as the host's string lists are: the pointers, a null, then the texts.
    std::vector<QByteArray> names;
    for (obs_source_t* scene : listedScenes()) {
        names.emplace_back(obs_source_get_name(scene));
        obs_source_release(scene);
    }
    size_t size = (names.size() + 1) * sizeof(char*);
    for (const QByteArray& name : names)
        size += name.size() + 1;
    char** list = static_cast<char**>(bmalloc(size));
    char* text = reinterpret_cast<char*>(list + names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        list[i] = text;
        std::memcpy(text, names[i].constData(), names[i].size() + 1);
        text += names[i].size() + 1;
    }
    list[names.size()] = nullptr;
    return list;
}
