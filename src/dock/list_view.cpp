#include "velvane.hpp"

// Placeholder until this unit is built.
void Velvane::rebuildList(const QString&) {}
void Velvane::filterList() {}
void Velvane::rememberView() {}
void Velvane::restoreView(const QString&) {}
