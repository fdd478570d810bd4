#include "internal.hpp"

// Placeholder until modules are built.
namespace host {
namespace detail {
void unloadAllModules() {}
} // namespace detail
bool loadModule(const QString&, const QString&) { return false; }
void unloadModules() {}
} // namespace host
