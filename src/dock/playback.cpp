#include "velvane.hpp"

// Placeholder until this unit is built.
void Velvane::playTrack(const QString&, bool) {}
void Velvane::playRelative(int) {}
void Velvane::playSelected() {}
void Velvane::togglePlay() {}
void Velvane::stopPlayback() {}
void Velvane::mediaStopped(void*, calldata_t*) {}
int Velvane::currentIndex() const { return -1; }
QString Velvane::selectedId() const { return {}; }
