#include "velvane.hpp"

// List editing comes with its own work; until then these do nothing.
void Velvane::addFiles() {}
void Velvane::appendFiles(const QList<QString>&) {}
void Velvane::removeSelected() {}
void Velvane::undoRemove() {}
void Velvane::moveSelected(int) {}
void Velvane::orderChanged() {}
void Velvane::openFolder() {}
