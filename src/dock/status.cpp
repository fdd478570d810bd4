#include "velvane.hpp"

// Placeholder until this unit is built.
void Velvane::tick() {}
void Velvane::updateTime(qint64) {}
void Velvane::toggleTimeDisplay() {}
void Velvane::showError(const QString&) {}
void Velvane::clearError() {}
void Velvane::locateCurrent() {}
