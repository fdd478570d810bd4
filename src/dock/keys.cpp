/*
 * Sees the events of the list, its viewport, the search field and the clock before those widgets
 * do, through the event filter that buildUi installs. A result of true ends an event's journey
 * here; what no branch claims goes on to QWidget's own filter. Escape clears the search unless the
 * host has a hotkey on it.
 */
#include "velvane.hpp"

#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>

namespace {

// Stops at the first host hotkey bound to Escape alone: the user gave Escape to the host.
bool findPlainEscape(void* found, size_t, obs_hotkey_binding_t* binding) {
    const obs_key_combination_t combination = obs_hotkey_binding_get_key_combination(binding);
    if (combination.modifiers == 0 && combination.key == OBS_KEY_ESCAPE)
        *static_cast<bool*>(found) = true;
    // False ends the host's enumeration, so found keeps its value once set.
    return !*static_cast<bool*>(found);
}

// Enumerated afresh at each plain Escape, so a binding changed in the host counts at once.
bool hostHasEscapeHotkey() {
    bool found = false;
    obs_enum_hotkey_bindings(findPlainEscape, &found);
    return found;
}

bool isDragEvent(QEvent::Type type) {
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

} // namespace

bool Velvane::eventFilter(QObject* watched, QEvent* event) {
    QWidget* viewport = playlist->viewport();
    const QEvent::Type type = event->type();
    if (watched == viewport && type == QEvent::ToolTip)
        return showFolderTooltip(static_cast<QHelpEvent*>(event));
    if ((watched == search || watched == playlist || watched == viewport) &&
        type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            !hostHasEscapeHotkey()) {
            search->clear();
            playlist->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    if (watched == playbackTime && type == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press on the clock that ends outside it is no click.
        if (mouse->button() == Qt::LeftButton &&
            playbackTime->rect().contains(mouse->position().toPoint())) {
            toggleTimeDisplay();
            return true;
        }
    }
    // The cast holds for the three types isDragEvent accepts: Qt derives the enter and move events
    // from QDropEvent.
    if (watched == viewport && isDragEvent(type))
        return filesDragged(static_cast<QDropEvent*>(event));
    return QWidget::eventFilter(watched, event);
}
