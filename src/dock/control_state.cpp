#include "velvane.hpp"

// The controls' enabled states come with their own work; until then all stay enabled.
void Velvane::updateButtons() {}
