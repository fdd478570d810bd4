// Linked into each host executable, which exports it: a module loaded with dlopen then binds
// qVersion() here rather than in QtCore, and sees the toolkit version the host claims.
#include "internal.hpp"

extern "C" Q_DECL_EXPORT const char* qVersion() noexcept {
    return host::detail::options().toolkitVersion.constData();
}
