#include "velvane.hpp"

// Placeholder until this unit is built.
void Velvane::updateButtons() {}
