#include "velvane.hpp"

// Placeholder until this unit is built.
void Velvane::buildUi() {}
void Velvane::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
