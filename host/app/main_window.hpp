// The host application's own part of the main window: the scene list with the program and
// preview scenes, studio mode, the VLC sources with their playlist editor, the program's picture,
// and what each text source shows. Docks that modules register sit beside it.
#pragma once

#include <obsapi/obsapi.h>

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QListWidget;
class QMainWindow;
class QMenu;
class QPushButton;
class QSize;

namespace app {

class ControlPanel : public QWidget {
    Q_OBJECT

public:
    explicit ControlPanel(QWidget* parent = nullptr);
    ~ControlPanel() override;

private:
    static void onFrontendEvent(obs_frontend_event event, void* panel);
    void scheduleRefresh();
    void refresh();
    void refreshScenes();
    void refreshVlcSources();
    void refreshTextSources();
    void activateScene(const QString& uuid);
    void editPlaylist();

    QListWidget* sceneList;
    QCheckBox* studioModeCheck;
    QListWidget* vlcSourceList;
    QPushButton* editPlaylistButton;
    QListWidget* textSourceList;
    bool refreshPending = false;
};

// Title, size and central widget of the host's main window; docks go to the right.
ControlPanel* setUpMainWindow(QMainWindow* window);
// Puts every dock that a module registered into the right dock area, floating ones included.
void placeDocks(QMainWindow* window);
// Opens the dock that holds content from its entry in the window's Docks menu, as a user does
// where the host has left a plug-in's dock hidden; false when the menu has no entry for it.
bool openFromDocksMenu(QMainWindow* window, QWidget* content);
// Floats the dock that holds content, sized so that content itself gets size (or its minimum,
// where that is larger); false when content sits in no dock.
bool floatDock(QWidget* content, const QSize& size);
// Double-clicks row (from 0) of the track list in content with the mouse, as a user would; false
// when content holds no list named "playlist" or the list has no such row.
bool doubleClickRow(QWidget* content, int row);
// Puts text into the search field of content as typing it would; false when there is none.
bool typeSearch(QWidget* content, const QString& text);
// Right-clicks row (from 0) of the track list in content; the menu that opened, or null.
QMenu* openContextMenu(QWidget* content, int row);
// The names of the host's VLC sources, in its order.
QStringList vlcSourceNames();
// Picks the VLC source called name in the source selector of content, as a user would; false
// while content has no selector or the selector does not offer that source.
bool chooseSource(QWidget* content, const QString& name);
// Whether content shows a track playing: its play/pause button offers to pause.
bool showsPlaying(const QWidget* content);
// What the clock of content reads; empty when there is none.
QString clockReading(const QWidget* content);

} // namespace app
