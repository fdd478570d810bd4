// Signal handlers, call data and the host's own thread.
#include "source_internal.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// One callback connected to one signal, or to every signal of a handler (global). Its fields
// after `connected` are guarded by the handler's mutex.
struct Connection {
    // Exactly one of the two callback pointers is set. call() picks the form to invoke by whether
    // this one is null, and findConnection() compares both.
    signal_callback_t callback = nullptr;
    global_signal_callback_t globalCallback = nullptr;
    void* data = nullptr;
    // Set for connect_ref: the connection then owns one of the handler's refs, which disconnect()
    // gives back.
    bool holdsHandler = false;
    bool connected = true;
    std::vector<std::thread::id> running; // one entry per call in progress
};

using ConnectionList = std::vector<std::shared_ptr<Connection>>;

} // namespace

// The mutex guards the lists and the connections in them, but is not held while a callback runs.
// refs is atomic and also changes outside it.
struct signal_handler {
    std::mutex mutex;
    // Shared by all connections of the handler, so a waiter may be woken by a call that is not its
    // own and has to check again.
    std::condition_variable callbackReturned;
    std::unordered_map<std::string, ConnectionList> declared; // by signal name
    ConnectionList globals;
    // The creator's reference, one per connect_ref connection and one per signal being raised:
    // a handler outlives whatever still runs or waits on it.
    std::atomic<long> refs{1};
};

namespace {

void retainHandler(signal_handler_t* handler) {
    ++handler->refs;
}

// Call it without holding the handler's mutex: the last reference deletes the handler, mutex
// included.
void releaseHandler(signal_handler_t* handler) {
    if (--handler->refs == 0)
        delete handler;
}

// A connection is identified by callback and data together, so one function connected with two
// data pointers is two connections. The caller holds the handler's mutex.
ConnectionList::iterator findConnection(ConnectionList& list, signal_callback_t callback,
                                        global_signal_callback_t globalCallback, void* data) {
    return std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<Connection>& c) {
        return c->callback == callback && c->globalCallback == globalCallback && c->data == data;
    });
}

// The caller holds the mutex. A duplicate is ignored, so one disconnect is enough however often
// the same pair was connected.
void connect(signal_handler_t* handler, ConnectionList& list, std::shared_ptr<Connection> entry) {
    if (findConnection(list, entry->callback, entry->globalCallback, entry->data) != list.end())
        return;
    // Taken after the duplicate check: a reference for an entry that is then dropped would never
    // be given back.
    if (entry->holdsHandler)
        retainHandler(handler);
    list.push_back(std::move(entry));
}

void connectTo(signal_handler_t* handler, const char* signal, signal_callback_t callback,
               void* data, bool holdsHandler) {
    if (!handler || !signal || !callback)
        return;
    const std::lock_guard lock(handler->mutex);
    const auto declared = handler->declared.find(signal);
    if (declared == handler->declared.end()) {
        blog(LOG_WARNING, "Cannot connect to signal '%s': it is not declared", signal);
        return;
    }
    auto entry = std::make_shared<Connection>();
    entry->callback = callback;
    entry->data = data;
    entry->holdsHandler = holdsHandler;
    connect(handler, declared->second, std::move(entry));
}

// Takes the connection out, then waits for its calls on other threads to return: once this
// returns, the callback's data may be freed. A call on this thread is the caller's own frame.
void disconnect(signal_handler_t* handler, ConnectionList& list, signal_callback_t callback,
                global_signal_callback_t globalCallback, void* data,
                std::unique_lock<std::mutex>& lock) {
    const auto found = findConnection(list, callback, globalCallback, data);
    if (found == list.end())
        return;
    // Keeps the entry alive after the erase, since the wait below still reads its running calls.
    const std::shared_ptr<Connection> entry = *found;
    list.erase(found);
    // A raise may already have copied this entry into its targets. call() reads the flag under the
    // same mutex, so it has either registered in `running` and is waited for, or it skips the
    // callback.
    entry->connected = false;
    const std::thread::id self = std::this_thread::get_id();
    // The wait lets go of the mutex, which the other threads need to strike out their calls. With
    // running = {A, B} and this being thread A, it waits until {A} is left; an empty list passes
    // at once.
    handler->callbackReturned.wait(lock, [&] {
        return std::all_of(entry->running.begin(), entry->running.end(),
                           [&](std::thread::id id) { return id == self; });
    });
    if (entry->holdsHandler) {
        // The release may delete the handler, so the mutex is unlocked first. The caller's lock
        // then owns nothing and its destructor leaves the mutex alone.
        lock.unlock();
        releaseHandler(handler);
    }
}

// The caller holds a reference to the handler and to the entry, so both outlive the callback even
// if it disconnects itself or destroys the handler.
void call(signal_handler_t* handler, Connection& entry, const char* signal, calldata_t* params) {
    const std::thread::id self = std::this_thread::get_id();
    {
        const std::lock_guard lock(handler->mutex);
        if (!entry.connected)
            return;
        entry.running.push_back(self);
    }
    // No lock is held here, so a callback may connect, disconnect or raise on the same handler.
    if (entry.callback)
        entry.callback(entry.data, params);
    else
        entry.globalCallback(entry.data, signal, params);
    {
        const std::lock_guard lock(handler->mutex);
        // Removes one entry, not all of this thread's: a callback that raises the signal again
        // gives {A, A}, and the inner call's return must leave {A} for the outer one.
        entry.running.erase(std::find(entry.running.begin(), entry.running.end(), self));
    }
    handler->callbackReturned.notify_all();
}

// ---- call data: entries of [name size][name][data size][data], closed by a zero name size.
// calldata_clear (inline in the host's header) leaves exactly that closing word.

constexpr size_t word = sizeof(size_t);

// Copied bytewise because names and data have any length, so the words after them need not be
// aligned.
size_t readWord(const uint8_t* at) {
    size_t value;
    std::memcpy(&value, at, word);
    return value;
}

void writeWord(uint8_t* at, size_t value) {
    std::memcpy(at, &value, word);
}

// With 8-byte words, the name "id" (3 bytes with its zero) and 8 bytes of data take 16 + 3 + 8 =
// 27. Not for the closing word, which has no data size after it.
size_t entrySize(const uint8_t* entry) {
    const size_t nameSize = readWord(entry);
    return 2 * word + nameSize + readWord(entry + word + nameSize);
}

// The entry called `name`, or null.
uint8_t* findEntry(const calldata_t* data, const char* name) {
    if (!data || !name || !data->stack || data->size < word)
        return nullptr;
    // The walk ends at the closing word, not at data->size, so each change of the stack has to
    // leave that word in place.
    for (uint8_t* entry = data->stack; readWord(entry); entry += entrySize(entry)) {
        if (std::strcmp(reinterpret_cast<const char*>(entry + word), name) == 0)
            return entry;
    }
    return nullptr;
}

// The result points into the stack, so it holds until a later set moves or reallocates the
// entries.
const uint8_t* entryData(const uint8_t* entry, size_t* size) {
    const size_t nameSize = readWord(entry);
    *size = readWord(entry + word + nameSize);
    return entry + 2 * word + nameSize;
}

// ---- the host's thread

struct HostThread {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool accepting = false; // from start until the thread has drained its queue
    bool stopping = false;
    // The running task has already left the queue, so an empty queue alone does not mean that the
    // work is done.
    bool busy = false;
    std::thread thread;
    std::atomic<std::thread::id> id{};
};

HostThread& hostThread() {
    static HostThread state;
    return state;
}

// Runs tasks one at a time in the order posted. A stop request ends the loop once the queue is
// empty, so tasks already queued are still carried out.
void runHostThread() {
    HostThread& host = hostThread();
    host.id = std::this_thread::get_id();
    std::unique_lock lock(host.mutex);
    for (;;) {
        host.wake.wait(lock, [&] { return host.stopping || !host.tasks.empty(); });
        if (host.tasks.empty())
            break;
        std::function<void()> task = std::move(host.tasks.front());
        host.tasks.pop_front();
        host.busy = true;
        // Unlocked while the task runs, so that it can post further tasks and other threads need
        // not wait to post theirs.
        lock.unlock();
        task();
        task = nullptr; // what it captured goes before the thread counts as idle
        lock.lock();
        host.busy = false;
        host.idle.notify_all();
    }
    // Set under the same lock that found the queue empty, so no task can be queued after the last
    // look and be left there.
    host.accepting = false;
    // Thread ids can be reused; a stale one could make a later thread pass for the host's in
    // onHostThread().
    host.id = std::thread::id();
    host.idle.notify_all();
}

bool onHostThread() {
    return hostThread().id.load() == std::this_thread::get_id();
}

} // namespace

namespace host {

void flushSignals() {
    HostThread& host = hostThread();
    if (onHostThread())
        return; // waiting here would wait for ourselves
    // Before the wait, so that updates still kept for the user-interface thread are in the queue
    // that is waited for.
    detail::handOverDeferredUpdates();
    std::unique_lock lock(host.mutex);
    // Without a running host thread `accepting` is false and this returns at once. Tasks that the
    // queued ones post are waited for too.
    host.idle.wait(lock, [&] { return !host.accepting || (host.tasks.empty() && !host.busy); });
}

namespace detail {

// Takes the word before the parenthesis: "void rename(ptr source, string new_name)" gives
// "rename". Without a parenthesis, or with nothing before it, the result is empty, which
// signal_handler_add() rejects.
std::string declaredName(const char* declaration) {
    const char* open = std::strchr(declaration, '(');
    if (!open)
        return {};
    const char* end = open;
    while (end > declaration && end[-1] == ' ')
        --end;
    const char* begin = end;
    while (begin > declaration && begin[-1] != ' ')
        --begin;
    return std::string(begin, end);
}

void startHostThread() {
    HostThread& host = hostThread();
    const std::lock_guard lock(host.mutex);
    if (host.thread.joinable())
        return;
    // Set here rather than by the new thread, so a task posted right after the start is queued
    // even if the thread has not run yet.
    host.accepting = true;
    host.stopping = false;
    host.thread = std::thread(runHostThread);
}

// Must be called from another thread than the host's, which cannot join itself. Afterwards the
// thread is no longer joinable, so startHostThread() can start a new one.
void stopHostThread() {
    HostThread& host = hostThread();
    handOverDeferredUpdates(); // what was asked is carried out with the rest
    {
        const std::lock_guard lock(host.mutex);
        if (!host.thread.joinable())
            return;
        host.stopping = true;
    }
    host.wake.notify_all();
    // Joined outside the lock, because the thread needs the mutex to drain its queue and finish.
    host.thread.join();
}

bool postToHostThread(std::function<void()> task) {
    HostThread& host = hostThread();
    {
        const std::lock_guard lock(host.mutex);
        // Still true while a stop is pending, so what a task posts during the final drain is
        // carried out as well.
        if (host.accepting) {
            host.tasks.push_back(std::move(task));
            host.wake.notify_one();
            return true;
        }
    }
    // Without a host thread nothing carries the task out; what it holds is let go here,
    // outside the lock.
    return false;
}

} // namespace detail
} // namespace host

// ---- the host's C interface

signal_handler_t* signal_handler_create(void) {
    return new signal_handler;
}

// Gives up the creator's reference. The handler stays while a connect_ref connection or a raise in
// progress holds another.
void signal_handler_destroy(signal_handler_t* handler) {
    if (handler)
        releaseHandler(handler);
}

bool signal_handler_add(signal_handler_t* handler, const char* signal_decl) {
    if (!handler || !signal_decl)
        return false;
    const std::string name = host::detail::declaredName(signal_decl);
    if (name.empty()) {
        blog(LOG_ERROR, "Signal declaration '%s' names no signal", signal_decl);
        return false;
    }
    const std::lock_guard lock(handler->mutex);
    // False for a name declared before, whose connections stay as they are.
    return handler->declared.try_emplace(name).second;
}

void signal_handler_connect(signal_handler_t* handler, const char* signal,
                            signal_callback_t callback, void* data) {
    connectTo(handler, signal, callback, data, false);
}

void signal_handler_connect_ref(signal_handler_t* handler, const char* signal,
                                signal_callback_t callback, void* data) {
    connectTo(handler, signal, callback, data, true);
}

void signal_handler_disconnect(signal_handler_t* handler, const char* signal,
                               signal_callback_t callback, void* data) {
    if (!handler || !signal || !callback)
        return;
    // A unique_lock because disconnect() has to release it while waiting, and for good before it
    // gives up a reference.
    std::unique_lock lock(handler->mutex);
    const auto declared = handler->declared.find(signal);
    if (declared != handler->declared.end())
        disconnect(handler, declared->second, callback, nullptr, data, lock);
}

// Hears every declared signal, including those declared later. It takes no reference, so it does
// not keep the handler alive.
void signal_handler_connect_global(signal_handler_t* handler, global_signal_callback_t callback,
                                   void* data) {
    if (!handler || !callback)
        return;
    auto entry = std::make_shared<Connection>();
    entry->globalCallback = callback;
    entry->data = data;
    const std::lock_guard lock(handler->mutex);
    connect(handler, handler->globals, std::move(entry));
}

void signal_handler_disconnect_global(signal_handler_t* handler, global_signal_callback_t callback,
                                      void* data) {
    if (!handler || !callback)
        return;
    std::unique_lock lock(handler->mutex);
    disconnect(handler, handler->globals, nullptr, callback, data, lock);
}

// Calls the signal's own connections in the order they were made, then the global ones, on the
// caller's thread. An undeclared signal reaches neither.
void signal_handler_signal(signal_handler_t* handler, const char* signal, calldata_t* params) {
    if (!handler || !signal)
        return;
    ConnectionList targets;
    {
        const std::lock_guard lock(handler->mutex);
        const auto declared = handler->declared.find(signal);
        if (declared == handler->declared.end())
            return;
        // A copy, so callbacks can change the lists during the raise. A connection made meanwhile
        // is first called by the next raise; one taken out is skipped by call().
        targets = declared->second;
        targets.insert(targets.end(), handler->globals.begin(), handler->globals.end());
        ++handler->refs; // a callback may destroy the handler's owner
    }
    for (const std::shared_ptr<Connection>& entry : targets)
        call(handler, *entry, signal, params);
    releaseHandler(handler);
}

bool calldata_get_data(const calldata_t* data, const char* name, void* out, size_t size) {
    const uint8_t* entry = findEntry(data, name);
    if (!entry)
        return false;
    size_t stored;
    const uint8_t* value = entryData(entry, &stored);
    // The size must match exactly: a value stored with 8 bytes and asked for with 4 gives false
    // and leaves `out` untouched.
    if (stored != size)
        return false;
    std::memcpy(out, value, size);
    return true;
}

// Hands out a pointer into the call data, not a copy. An entry stored with size zero yields a null
// string but still returns true.
bool calldata_get_string(const calldata_t* data, const char* name, const char** str) {
    const uint8_t* entry = findEntry(data, name);
    if (!entry)
        return false;
    size_t stored;
    const uint8_t* value = entryData(entry, &stored);
    *str = stored ? reinterpret_cast<const char*>(value) : nullptr;
    return true;
}

void calldata_set_data(calldata_t* data, const char* name, const void* in, size_t new_size) {
    if (!data || !name || !*name)
        return;
    // A null `in` with a size stores that many zero bytes.
    const auto fill = [&](uint8_t* value) {
        if (new_size)
            in ? std::memcpy(value, in, new_size) : std::memset(value, 0, new_size);
    };

    uint8_t* existing = findEntry(data, name);
    size_t freed = 0;
    if (existing) {
        size_t stored;
        uint8_t* value = const_cast<uint8_t*>(entryData(existing, &stored));
        // The same size is overwritten in place. Any other size takes the old entry out and
        // appends a new one at the end.
        if (stored == new_size) {
            fill(value);
            return;
        }
        freed = entrySize(existing);
    }
    // Kept as an offset because brealloc may move the stack.
    const size_t existingAt = existing ? static_cast<size_t>(existing - data->stack) : 0;

    const size_t nameSize = std::strlen(name) + 1;
    const size_t used = data->stack && data->size >= word ? data->size : word;
    // Counts the closing word. With 8-byte words, "source" and a pointer in empty call data need 8
    // + 16 + 7 + 8 = 39; replacing that value by one of 4 bytes needs 39 - 31 + 16 + 7 + 4 = 35.
    const size_t needed = used - freed + 2 * word + nameSize + new_size;
    if (needed > data->capacity) {
        // Checked before anything is moved, so when the new value does not fit, the old entry is
        // still whole.
        if (data->fixed) {
            blog(LOG_ERROR, "Call data '%s' does not fit its fixed stack of %zu bytes", name,
                 data->capacity);
            return;
        }
        const bool fresh = !data->stack;
        const size_t capacity = std::max(needed, data->capacity * 2);
        data->stack = static_cast<uint8_t*>(brealloc(data->stack, capacity));
        data->capacity = capacity;
        if (fresh)
            writeWord(data->stack, 0);
    }
    if (existing) {
        uint8_t* gap = data->stack + existingAt;
        // Closes the gap with all that follows it, closing word included. The ranges may overlap,
        // hence memmove.
        std::memmove(gap, gap + freed, used - existingAt - freed);
    }

    uint8_t* entry = data->stack + (used - freed - word); // over the closing word
    writeWord(entry, nameSize);
    std::memcpy(entry + word, name, nameSize);
    writeWord(entry + word + nameSize, new_size);
    uint8_t* value = entry + 2 * word + nameSize;
    fill(value);
    // The new entry overwrote the old closing word, so the walk in findEntry() needs this one to
    // stop at.
    writeWord(value + new_size, 0);
    data->size = needed;
}
