// Qt 5's QtCore as a module built on Qt 6 finds it in a Qt 5 program: a qVersion of its own under
// the symbol version Qt 5 gives its names (the build's version script), which Qt 6 does not use.
extern "C" __attribute__((visibility("default"))) const char* qVersion() noexcept {
    return "5.15.8";
}
