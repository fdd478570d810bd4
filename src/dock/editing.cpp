#include "velvane.hpp"

// Placeholder until this unit is built.
void Velvane::addFiles() {}
void Velvane::appendFiles(const QList<QString>&) {}
void Velvane::removeSelected() {}
void Velvane::undoRemove() {}
void Velvane::moveSelected(int) {}
void Velvane::orderChanged() {}
void Velvane::openFolder() {}
