// Edits a VLC source's playlist and playback options the way the source's own properties do, so
// that a user can change the playlist behind the dock's back.
#pragma once

#include <obsapi/obsapi.h>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace app {

class PlaylistEditor : public QDialog {
    Q_OBJECT

public:
    explicit PlaylistEditor(obs_source_t* source, QWidget* parent = nullptr);

    // Writes "playlist", "loop", "shuffle" and "playback_behavior" to the source, nothing else.
    void accept() override;

private:
    void readSettings(obs_source_t* source);
    void appendEntries(const QStringList& entries);
    void addFiles();
    void addFolder();
    void addUrl();
    void removeSelected();
    void moveCurrent(int step);
    void updateButtons();
    QString startFolder() const;

    // Weak: the source may be removed while the dialog is open.
    OBSWeakSourceAutoRelease weakSource;
    QListWidget* entries;
    QPushButton* removeButton;
    QPushButton* moveUpButton;
    QPushButton* moveDownButton;
    QCheckBox* loopCheck;
    QCheckBox* shuffleCheck;
    QComboBox* behaviorBox;
};

} // namespace app
