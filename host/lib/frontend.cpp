#include "internal.hpp"

// Placeholder until the front end is built.
namespace host {
namespace detail {
void createFrontend() {}
void destroyFrontend() {}
void emitFrontendEvent(obs_frontend_event) {}
void setSceneOrder(const QStringList&) {}
QStringList sceneOrder() { return {}; }
void releaseFrontendScenes() {}
} // namespace detail
QMainWindow* mainWindow() { return nullptr; }
void sendEvent(obs_frontend_event) {}
QWidget* dockContent(const QString&) { return nullptr; }
int saveCount() { return 0; }
} // namespace host
