#include "internal.hpp"

// Placeholder until sources are built.
namespace host::detail {
void registerSourceTypes() {}
void destroyAllSources() {}
} // namespace host::detail
