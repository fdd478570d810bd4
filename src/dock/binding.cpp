#include "velvane.hpp"

// Placeholder until this unit is built.
void Velvane::bindSource(const QString&) {}
void Velvane::restoreSource() {}
void Velvane::cancelSwitch() {}
obs_source_t* Velvane::lockSource() const { return nullptr; }
void Velvane::suspend() {}
void Velvane::resume() {}
