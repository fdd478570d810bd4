#include "velvane.hpp"

// Placeholder until this unit is built.
bool Velvane::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
