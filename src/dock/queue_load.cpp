#include "velvane.hpp"

// Placeholder until this unit is built.
void Velvane::loadQueue(obs_source_t*, bool) {}
