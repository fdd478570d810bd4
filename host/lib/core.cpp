// The host's core: its lifetime (start-up and the exit sequence), the log and the allocator.
#include "internal.hpp"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

host::Options& currentOptions() {
    static host::Options options;
    return options;
}

bool initialized = false;
bool started = false;
std::string versionString;

// ---- log

const char* levelName(int level) {
    if (level <= LOG_ERROR)
        return "error";
    if (level <= LOG_WARNING)
        return "warning";
    if (level <= LOG_INFO)
        return "info";
    return "debug";
}

void printToStderr(int level, const char* format, va_list args, void*) {
    static std::mutex printing; // keeps the lines of two threads apart
    const std::lock_guard lock(printing);
    std::fprintf(stderr, "%s: ", levelName(level));
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

struct LogState {
    std::mutex mutex;
    log_handler_t handler = printToStderr;
    void* param = nullptr;
    QStringList lines;
};

LogState& logState() {
    static LogState state;
    return state;
}

std::string formatted(const char* format, va_list args) {
    va_list measuring;
    va_copy(measuring, args);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0)
        return format;
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// ---- allocator

std::atomic<long> liveAllocations{0};

[[noreturn]] void outOfMemory(size_t size) {
    bcrash("Out of memory while trying to allocate %zu bytes", size);
}

} // namespace

namespace host {

namespace detail {
const Options& options() {
    return currentOptions();
}
} // namespace detail

bool start(const Options& options) {
    if (started)
        return false;
    clearLog();
    clearVendorEvents();
    currentOptions() = options;
    if (!obs_startup("en-US", nullptr, nullptr)) {
        currentOptions() = Options();
        return false;
    }
    detail::createFrontend();
    started = true;
    return true;
}

void stop() {
    if (!started)
        return;
    // As the real host closes its window: the collection saved and its scene data cleared, then
    // EXIT; the window goes with its docks, and only then do the modules.
    if (!detail::currentCollectionPath().isEmpty())
        detail::saveCurrentCollection();
    detail::clearSceneData();
    detail::emitFrontendEvent(OBS_FRONTEND_EVENT_EXIT);
    detail::destroyMainWindow();
    detail::unloadAllModules();
    detail::destroyFrontend();
    obs_shutdown();
    // What the modules and the front end left for later goes now, while the host still runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    currentOptions() = Options();
    started = false;
}

QStringList log() {
    LogState& state = logState();
    const std::lock_guard lock(state.mutex);
    return state.lines;
}

void clearLog() {
    LogState& state = logState();
    const std::lock_guard lock(state.mutex);
    state.lines.clear();
}

} // namespace host

// ---- the host's C interface

// The locale and the config folder are the host's own, fixed by its options.
bool obs_startup(const char*, const char*, profiler_name_store_t*) {
    if (initialized)
        return false;
    const uint32_t version = currentOptions().version;
    versionString = std::to_string(version >> 24) + '.' + std::to_string((version >> 16) & 0xff) +
                    '.' + std::to_string(version & 0xffff);
    host::detail::createGlobalProcHandler();
    host::detail::registerSourceTypes();
    host::detail::registerTextSourceType();
    host::detail::startHostThread();
    // Built in, where the real host loads the plug-in as a module: there before any other.
    if (currentOptions().webSocket)
        host::detail::startWebSocketApi();
    initialized = true;
    return true;
}

void obs_shutdown(void) {
    if (!initialized)
        return;
    host::detail::unloadAllModules();
    // As the real plug-in stops its server at its own unload, once the modules have had theirs.
    host::detail::stopWebSocketApi();
    host::detail::clearHotkeys();
    host::detail::stopHostThread();
    host::detail::destroyAllSources();
    host::detail::destroyGlobalProcHandler();
    initialized = false;
}

bool obs_initialized(void) {
    return initialized;
}

uint32_t obs_get_version(void) {
    return currentOptions().version;
}

const char* obs_get_version_string(void) {
    return versionString.c_str();
}

void base_get_log_handler(log_handler_t* handler, void** param) {
    LogState& state = logState();
    const std::lock_guard lock(state.mutex);
    if (handler)
        *handler = state.handler;
    if (param)
        *param = state.param;
}

void base_set_log_handler(log_handler_t handler, void* param) {
    LogState& state = logState();
    const std::lock_guard lock(state.mutex);
    state.handler = handler ? handler : printToStderr;
    state.param = handler ? param : nullptr;
}

void blogva(int log_level, const char* format, va_list args) {
    LogState& state = logState();
    log_handler_t handler;
    void* param;
    {
        va_list capturing;
        va_copy(capturing, args);
        const QString line = QString::fromLatin1(levelName(log_level)) + QLatin1String(": ") +
                             QString::fromStdString(formatted(format, capturing));
        va_end(capturing);
        const std::lock_guard lock(state.mutex);
        state.lines << line;
        handler = state.handler;
        param = state.param;
    }
    // Outside the lock: a handler may log again or call base_set_log_handler.
    handler(log_level, format, args, param);
}

void blog(int log_level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    blogva(log_level, format, args);
    va_end(args);
}

void bcrash(const char* format, ...) {
    va_list args;
    va_start(args, format);
    blogva(LOG_ERROR, format, args);
    va_end(args);
    std::abort();
}

void* bmalloc(size_t size) {
    // A zero-byte request still gets a unique pointer that bfree accepts.
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        outOfMemory(size);
    ++liveAllocations;
    return memory;
}

void* brealloc(void* ptr, size_t size) {
    if (!ptr)
        return bmalloc(size);
    void* memory = std::realloc(ptr, size ? size : 1);
    if (!memory)
        outOfMemory(size);
    return memory;
}

void bfree(void* ptr) {
    if (!ptr)
        return;
    --liveAllocations;
    std::free(ptr);
}

long bnum_allocs(void) {
    return liveAllocations;
}

void* bmemdup(const void* ptr, size_t size) {
    void* copy = bmalloc(size);
    if (size)
        std::memcpy(copy, ptr, size);
    return copy;
}
