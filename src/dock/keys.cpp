#include "velvane.hpp"

// The keys, tooltips and drops of the dock come with their own work; until then every event
// passes on.
bool Velvane::eventFilter(QObject* watched, QEvent* event) {
    return QWidget::eventFilter(watched, event);
}
