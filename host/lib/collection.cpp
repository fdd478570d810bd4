#include "internal.hpp"

// Placeholder until collections are built.
namespace host {
namespace detail {
QString currentCollectionPath() { return {}; }
bool saveCurrentCollection() { return false; }
void clearSceneData() {}
} // namespace detail
bool openCollection(const QString&) { return false; }
bool saveCollection(const QString&) { return false; }
} // namespace host
