#include "host_fixture.hpp"

#include <QApplication>

#include <cstdlib>

// libFuzzer looks for leaks after every input that allocates more than it frees. What the
// toolkit leaves behind as the process ends (its per-thread default collator, ...) says nothing
// about any input.
extern "C" const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}

// The font configuration is read once, when the list first lays out a row, and some of it is
// never freed: whichever input comes first would be blamed for it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace fuzz {

namespace {

// As the host exits: the host's thread is joined and its sources are freed while everything they
// use is still there. The toolkit's application object is left to the process's end: with the
// dock floating in a window of its own, deleting it here crashes in the toolkit's per-thread
// cleanup, by all signs on a static of the toolkit's made after this handler was registered and
// so already gone.
void exitHost() {
    host::stop();
}

} // namespace

void startHost(bool withModule) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Given arguments of its own: libFuzzer's are none of its business.
    static int argc = 1;
    static char name[] = "velvane-fuzz";
    static char* argv[] = {name, nullptr};
    // Kept to the process's end: see exitHost.
    new QApplication(argc, argv);

    // Every input warns about something; printing it all would cost more than the input itself.
    base_set_log_handler([](int, const char*, va_list, void*) {}, nullptr);
    host::Options options;
    options.configDir = scratchPath(QStringLiteral("config"));
    check(host::start(options), "the host starts");
    if (withModule)
        check(host::loadModule(QStringLiteral(VELVANE_MODULE_PATH),
                               QStringLiteral(VELVANE_DATA_DIR)) &&
                  dock(),
              "the module loads and registers its dock");
    const QString empty = scratchPath(QStringLiteral("empty.json"));
    check(host::saveCollection(empty) && host::openCollection(empty), "an empty collection opens");
    // Before the statics of the host and the toolkit go, all of which stand by now.
    std::atexit(exitHost);
}

QWidget* dock() {
    return host::dockContent(QStringLiteral("OBS-Velvane"));
}

} // namespace fuzz
