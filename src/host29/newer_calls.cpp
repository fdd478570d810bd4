// The four calls of OBS 30 and later that the module makes, supplied over 29's interface: only in
// the test build for Debian's 29.0.2 (VELVANE_TEST_HOST), which is never installed.
//
// 29 has no source UUIDs. A name is unique among the host's sources and serves as one; a source
// renamed therefore loses the dock's choice of it, which a release against a newer host keeps.
#include <obsapi/obsapi.h>

#include <QAction>
#include <QDockWidget>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

namespace {

// A dock as the newer host makes it, and the entry of 29's Docks menu that shows it. The main
// window owns the dock, and the menu its entry.
struct HostDock {
    QPointer<QDockWidget> dock;
    QPointer<QAction> menuEntry;
};

QHash<QString, HostDock>& hostDocks() {
    static QHash<QString, HostDock> docks;
    return docks;
}

} // namespace

obs_source_t* obs_get_source_by_uuid(const char* uuid) {
    return obs_get_source_by_name(uuid);
}

const char* obs_source_get_uuid(const obs_source_t* source) {
    return obs_source_get_name(source);
}

// 29 takes a dock widget made by the module and only adds its menu entry; the newer host wraps
// the widget in a dock of its own, floating and hidden until the menu opens it, and refuses an
// id that one of its docks has.
bool obs_frontend_add_dock_by_id(const char* id, const char* title, void* widget) {
    auto* window = static_cast<QMainWindow*>(obs_frontend_get_main_window());
    if (!window)
        return false;
    const QString dockId = QString::fromUtf8(id);
    if (window->findChild<QDockWidget*>(dockId)) {
        blog(LOG_WARNING, "Dock id '%s' already used!  Duplicate library?", id);
        return false;
    }
    // Titled first: 29 names the menu entry after the dock's title as it is added.
    auto* dock = new QDockWidget(QString::fromUtf8(title), window);
    // The host's saved window layout finds its docks by their object names.
    dock->setObjectName(dockId);
    dock->setWidget(static_cast<QWidget*>(widget));
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    auto* menuEntry = static_cast<QAction*>(obs_frontend_add_dock(dock));
    dock->setFloating(true);
    dock->setVisible(false);
    hostDocks().insert(dockId, {dock, menuEntry});
    return true;
}

// 29 has no call to take a dock away: the dock is deleted, with the module's widget in it, and
// then its menu entry, whose connection to the dock outlives the dock and would reach it
// deleted. In this order, the entry still exists while the dock's last signals tell it so.
void obs_frontend_remove_dock(const char* id) {
    const HostDock removed = hostDocks().take(QString::fromUtf8(id));
    delete removed.dock.data();
    delete removed.menuEntry.data();
}
