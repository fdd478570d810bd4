// Settings objects and arrays as the stand-in host keeps them. Shared by the unit that implements
// their C interface (data.cpp) and the one that reads and writes their JSON form (data_json.cpp).
#pragma once

#include <obsapi/obsapi.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace host::data {

inline void retain(obs_data_t* object) {
    obs_data_addref(object);
}
inline void drop(obs_data_t* object) {
    obs_data_release(object);
}
inline void retain(obs_data_array_t* array) {
    obs_data_array_addref(array);
}
inline void drop(obs_data_array_t* array) {
    obs_data_array_release(array);
}

// One counted reference to an object or an array; null is allowed.
template <class T>
class Ref {
public:
    Ref() = default;
    static Ref adopt(T* object) {
        Ref ref;
        ref.object = object;
        return ref;
    }
    static Ref share(T* object) {
        retain(object);
        return adopt(object);
    }
    Ref(const Ref& other)
        : object(other.object) {
        retain(object);
    }
    Ref(Ref&& other) noexcept
        : object(std::exchange(other.object, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object, other.object);
        return *this;
    }
    ~Ref() { drop(object); }

    T* get() const { return object; }
    T* newReference() const {
        retain(object);
        return object;
    }

private:
    T* object = nullptr;
};

using DataRef = Ref<obs_data_t>;
using ArrayRef = Ref<obs_data_array_t>;

// One value of an item; std::monostate means "not set". Numbers keep their kind, so that an
// integer stays an integer through JSON.
using Value = std::variant<std::monostate, std::string, long long, double, bool, DataRef, ArrayRef>;

inline bool isSet(const Value& value) {
    return !std::holds_alternative<std::monostate>(value);
}

// Replaces (or adds, at the end) the user value of one key.
void storeUserValue(obs_data_t* data, std::string_view name, Value value);
// A new object with data's values and defaults as they stand now, objects and arrays shared: what
// one thread reads at leisure while another may apply new settings to data. The caller owns it.
obs_data_t* snapshot(obs_data_t* data);

// The JSON text of data's user values, as obs_data_get_json writes it, without keeping it in data.
std::string jsonOf(obs_data_t* data);

} // namespace host::data

// A key of an object with its user value and its default. Items handed out by the item
// iteration calls are counted references that also pin their owner, so an owner's mutex is
// always there for them; an erased item lives on, detached, until its last handle goes.
struct obs_data_item {
    obs_data_item(obs_data_t* owner, std::string name)
        : owner(owner)
        , name(std::move(name)) {}

    std::atomic<long> refs{1}; // the owner's list while attached, plus one per handle
    obs_data_t* const owner;
    const std::string name;
    // Guarded by owner->mutex:
    obs_data_item* prev = nullptr;
    obs_data_item* next = nullptr;
    bool attached = true;
    host::data::Value userValue;
    host::data::Value defaultValue;
};

struct obs_data {
    ~obs_data();

    std::atomic<long> refs{1};
    std::mutex mutex;
    // Guarded by mutex: the items in insertion order, and an index by name once the object is
    // large enough for a linear scan to cost more than the index.
    obs_data_item* first = nullptr;
    obs_data_item* last = nullptr;
    size_t size = 0;
    std::unordered_map<std::string_view, obs_data_item*> index;
    std::optional<std::string> json; // what obs_data_get_json last returned
};

struct obs_data_array {
    std::atomic<long> refs{1};
    std::mutex mutex;
    std::vector<host::data::DataRef> items; // guarded by mutex
};
