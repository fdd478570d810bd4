// Settings objects and arrays: reference counting, items with user and default values, item
// iteration, apply, and arrays. Their JSON form lives in data_json.cpp.
#include "data_model.hpp"

#include <climits>
#include <cmath>

using host::data::ArrayRef;
using host::data::DataRef;
using host::data::isSet;
using host::data::Value;

namespace {

// Keeps settings objects as ordered lists of named items, where an item holds a user value and a
// default side by side and reads prefer the user value. The C functions are thin: they pick a
// layer and a conversion, and shared helpers check for null, lock the object's mutex and find or
// add the item. Objects, arrays and items are reference counted, and an iteration handle pins both
// its item and the object that owns it. Stores carry the replaced value out of the locked region
// before it is released.
enum class Layer { User, Default };

// Below this many keys a linear scan is cheaper than hashing; settings objects are mostly small.
constexpr size_t indexThreshold = 16;

using NamedValues = std::vector<std::pair<std::string, Value>>;

// The index is either empty or holds every key, so a non-empty one settles the search by itself,
// also for a missing name. The caller holds data->mutex.
obs_data_item* findItem(obs_data_t* data, std::string_view name) {
    if (!data->index.empty()) {
        auto found = data->index.find(name);
        return found == data->index.end() ? nullptr : found->second;
    }
    for (obs_data_item* item = data->first; item; item = item->next)
        if (item->name == name)
            return item;
    return nullptr;
}

// The name must not be there yet, as no duplicate is looked for here; slotOf searches first. The
// new item's first reference belongs to the list, and detachItem gives it back.
obs_data_item* appendItem(obs_data_t* data, std::string_view name) {
    auto* item = new obs_data_item(data, std::string(name));
    item->prev = data->last;
    (data->last ? data->last->next : data->first) = item;
    data->last = item;
    ++data->size;
    // With 15 keys there is no index; adding the 16th builds one from the whole list, and the 17th
    // is just added to it. If the object shrinks below 16 keys again, the index stays in use until
    // its last key is erased.
    if (!data->index.empty()) {
        data->index.emplace(item->name, item);
    } else if (data->size >= indexThreshold) {
        for (obs_data_item* each = data->first; each; each = each->next)
            data->index.emplace(each->name, each);
    }
    return item;
}

void releaseItem(obs_data_item* item) {
    if (item->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete item;
}

// Unlinks an attached item and gives up the list's reference; data->mutex is held. A handle may
// keep the item alive afterwards, with its values still readable but no longer part of the object.
void detachItem(obs_data_t* data, obs_data_item* item) {
    (item->prev ? item->prev->next : data->first) = item->next;
    (item->next ? item->next->prev : data->last) = item->prev;
    // A handle that still holds this item finds no successor, so obs_data_item_next ends there.
    item->prev = item->next = nullptr;
    item->attached = false;
    --data->size;
    // Comes before the release below, which may delete the item and its name with it.
    data->index.erase(item->name);
    releaseItem(item);
}

// An item that holds neither a user value nor a default is no longer a key of its object.
void dropIfEmpty(obs_data_t* data, obs_data_item* item) {
    if (item->attached && !isSet(item->userValue) && !isSet(item->defaultValue))
        detachItem(data, item);
}

Value& slot(obs_data_item* item, Layer layer) {
    return layer == Layer::User ? item->userValue : item->defaultValue;
}

// What a getter reads: the user value when one is set, else the default.
const Value& effectiveValue(const obs_data_item* item) {
    return isSet(item->userValue) ? item->userValue : item->defaultValue;
}

// A handle for the iteration calls; owner->mutex is held.
obs_data_item* newHandle(obs_data_item* item) {
    if (!item)
        return nullptr;
    // One handle is two references: one on the item, which keeps it readable after its key is
    // removed, and one on the owner, whose mutex later calls through the handle lock.
    item->refs.fetch_add(1, std::memory_order_relaxed);
    obs_data_addref(item->owner);
    return item;
}

// The owner is read first because the item may be gone after releaseItem. The item goes before the
// owner, as the owner's destructor deletes the items in its list whatever their count. Must run
// without the owner's mutex, which the last reference frees too.
void releaseHandle(obs_data_item* item) {
    obs_data_t* owner = item->owner;
    releaseItem(item);
    obs_data_release(owner);
}

// The slot of one key, which is added at the end when missing; data->mutex is held.
Value& slotOf(obs_data_t* data, std::string_view name, Layer layer) {
    obs_data_item* item = findItem(data, name);
    return slot(item ? item : appendItem(data, name), layer);
}

void storeValue(obs_data_t* data, std::string_view name, Layer layer, Value value) {
    // Declared before the lock so that it is released after it: the replaced value may hold the
    // last reference to a large tree.
    Value replaced;
    std::lock_guard lock(data->mutex);
    replaced = std::exchange(slotOf(data, name, layer), std::move(value));
}

void store(obs_data_t* data, const char* name, Layer layer, Value value) {
    if (data && name)
        storeValue(data, name, layer, std::move(value));
}

// One lock spans the whole list, so other threads see none or all of it stored. Keys that the list
// does not name are left alone.
void storeValues(obs_data_t* data, Layer layer, NamedValues values) {
    std::lock_guard lock(data->mutex);
    // The replaced values are swapped into the list and released with it, after the lock.
    for (auto& [name, value] : values)
        std::swap(slotOf(data, name, layer), value);
}

NamedValues valuesOf(obs_data_t* data, Layer layer) {
    NamedValues values;
    std::lock_guard lock(data->mutex);
    for (obs_data_item* item = data->first; item; item = item->next)
        if (isSet(slot(item, layer)))
            values.emplace_back(item->name, slot(item, layer));
    return values;
}

// Conversions for the getters: a value of another type reads as the empty value of the type
// asked for, apart from numbers, which convert between their two kinds.

const char* asString(const Value& value) {
    // The pointer leads into the stored string and is no copy: it holds until that value is
    // replaced or removed, also after the getter has let go of the lock.
    const auto* text = std::get_if<std::string>(&value);
    return text ? text->c_str() : "";
}

long long truncated(double real) {
    // A plain cast of NaN or of a value out of range is undefined.
    if (std::isnan(real))
        return 0;
    // The bound is 2^63, one above LLONG_MAX. LLONG_MAX itself has no exact double, hence greater
    // or equal here.
    if (real >= 9223372036854775808.0)
        return LLONG_MAX;
    // -2^63 is a valid long long and goes on to the cast, hence the strict comparison.
    if (real < -9223372036854775808.0)
        return LLONG_MIN;
    return static_cast<long long>(real);
}

long long asInt(const Value& value) {
    if (const auto* integer = std::get_if<long long>(&value))
        return *integer;
    if (const auto* real = std::get_if<double>(&value))
        return truncated(*real);
    return 0;
}

double asDouble(const Value& value) {
    if (const auto* integer = std::get_if<long long>(&value))
        return static_cast<double>(*integer);
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    return 0.0;
}

// Numbers do not count as booleans: an integer 1 reads as false.
bool asBool(const Value& value) {
    const auto* boolean = std::get_if<bool>(&value);
    return boolean && *boolean;
}

// Gives a new reference that the caller must release. It is taken while the getter holds the lock,
// before another thread can replace the value and drop the object.
obs_data_t* asObject(const Value& value) {
    const auto* object = std::get_if<DataRef>(&value);
    return object ? object->newReference() : nullptr;
}

obs_data_array_t* asArray(const Value& value) {
    const auto* array = std::get_if<ArrayRef>(&value);
    return array ? array->newReference() : nullptr;
}

obs_data_type typeOf(const Value& value) {
    // Indexed by the variant's active alternative, so the order must follow that of Value. The two
    // number entries side by side are the integer and the double kind. The assertion below notices
    // an added alternative, but not two that changed places.
    static constexpr obs_data_type types[] = {OBS_DATA_NULL,   OBS_DATA_STRING,  OBS_DATA_NUMBER,
                                              OBS_DATA_NUMBER, OBS_DATA_BOOLEAN, OBS_DATA_OBJECT,
                                              OBS_DATA_ARRAY};
    static_assert(std::size(types) == std::variant_size_v<Value>);
    return types[value.index()];
}

// Given to a converter when there is nothing to read, so a null argument or a missing key reads
// just like a value of the wrong type.
const Value noValue;

enum class Read { Effective, DefaultOnly };

// Shared body of the getters by name. The converter runs under the lock, so its result must stay
// usable without it: a number, a new reference or a pointer into the item. Its return type becomes
// the getter's.
template <class Convert>
auto readNamed(obs_data_t* data, const char* name, Read read, Convert convert) {
    if (!data || !name)
        return convert(noValue);
    std::lock_guard lock(data->mutex);
    const obs_data_item* item = findItem(data, name);
    if (!item)
        return convert(noValue);
    return convert(read == Read::Effective ? effectiveValue(item) : item->defaultValue);
}

// The handle leads straight to the item and keeps its owner alive. A removed item still answers
// with the values it holds.
template <class Convert>
auto readItem(obs_data_item_t* item, Convert convert) {
    if (!item)
        return convert(noValue);
    std::lock_guard lock(item->owner->mutex);
    return convert(effectiveValue(item));
}

bool hasUserValue(const obs_data_item* item) {
    return isSet(item->userValue);
}
bool hasDefaultValue(const obs_data_item* item) {
    return isSet(item->defaultValue);
}

bool testNamed(obs_data_t* data, const char* name, bool (*test)(const obs_data_item*)) {
    if (!data || !name)
        return false;
    std::lock_guard lock(data->mutex);
    const obs_data_item* item = findItem(data, name);
    return item && test(item);
}

bool testItem(obs_data_item_t* item, bool (*test)(const obs_data_item*)) {
    if (!item)
        return false;
    std::lock_guard lock(item->owner->mutex);
    return test(item);
}

// Empties one layer and leaves the other: with a user value of 5 and a default of 3, unsetting the
// user value makes the getter return 3. The key goes once both are unset.
void unsetNamed(obs_data_t* data, const char* name, Layer layer) {
    if (!data || !name)
        return;
    Value removed;
    std::lock_guard lock(data->mutex);
    if (obs_data_item* item = findItem(data, name)) {
        removed = std::exchange(slot(item, layer), Value());
        dropIfEmpty(data, item);
    }
}

// Writes the user layer through a handle, without a search. The previous value ends up in the
// parameter, which is destroyed after the lock. An item already removed from its object takes the
// value, but the object does not get the key back.
void storeInItem(obs_data_item_t** item, Value value) {
    if (!item || !*item)
        return;
    std::lock_guard lock((*item)->owner->mutex);
    std::swap((*item)->userValue, value);
}

// A std::string cannot be built from a null pointer, so null is stored as an empty string.
Value stringValue(const char* text) {
    return std::string(text ? text : "");
}

} // namespace

namespace host::data {
void storeUserValue(obs_data_t* data, std::string_view name, Value value) {
    storeValue(data, name, Layer::User, std::move(value));
}

// Keeps the two layers apart in the copy. Keys with a default come first there: if width has just
// a user value and height a default, the copy lists height before width. The caller owns the
// result.
obs_data_t* snapshot(obs_data_t* data) {
    obs_data_t* copy = obs_data_create();
    storeValues(copy, Layer::Default, valuesOf(data, Layer::Default));
    storeValues(copy, Layer::User, valuesOf(data, Layer::User));
    return copy;
}
} // namespace host::data

obs_data::~obs_data() {
    // Handles pin their owner, so no item outlives this object but through its list.
    for (obs_data_item* item = first; item;) {
        obs_data_item* next = item->next;
        delete item;
        item = next;
    }
}

// --- Objects ---------------------------------------------------------------------------------

obs_data_t* obs_data_create() {
    return new obs_data;
}

void obs_data_addref(obs_data_t* data) {
    if (data)
        data->refs.fetch_add(1, std::memory_order_relaxed);
}

void obs_data_release(obs_data_t* data) {
    if (data && data->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete data;
}

// Takes over user values but no defaults. A nested object replaces the target's as a whole and is
// not merged into it; keys that apply_data lacks stay as they are.
void obs_data_apply(obs_data_t* target, obs_data_t* apply_data) {
    if (!target || !apply_data || target == apply_data)
        return;
    // Taken apart first, so that two objects applied onto each other never wait on each other.
    storeValues(target, Layer::User, valuesOf(apply_data, Layer::User));
}

// Takes out the whole key, its default included.
void obs_data_erase(obs_data_t* data, const char* name) {
    if (!data || !name)
        return;
    std::lock_guard lock(data->mutex);
    if (obs_data_item* item = findItem(data, name))
        detachItem(data, item);
}

// Empties the user layer. Items with a default stay and read as that default again; the others are
// dropped.
void obs_data_clear(obs_data_t* data) {
    if (!data)
        return;
    std::lock_guard lock(data->mutex);
    for (obs_data_item* item = data->first; item;) {
        // dropIfEmpty may delete the item, so its successor is fetched first.
        obs_data_item* next = item->next;
        item->userValue = Value();
        dropIfEmpty(data, item);
        item = next;
    }
}

// The defaults become user values of a new object, so code that looks at user values alone, such
// as the JSON writer, sees them. Null gives an empty object.
obs_data_t* obs_data_get_defaults(obs_data_t* data) {
    obs_data_t* defaults = obs_data_create();
    if (data)
        storeValues(defaults, Layer::User, valuesOf(data, Layer::Default));
    return defaults;
}

// --- Values by name --------------------------------------------------------------------------

void obs_data_set_string(obs_data_t* data, const char* name, const char* val) {
    store(data, name, Layer::User, stringValue(val));
}
void obs_data_set_int(obs_data_t* data, const char* name, long long val) {
    store(data, name, Layer::User, val);
}
void obs_data_set_double(obs_data_t* data, const char* name, double val) {
    store(data, name, Layer::User, val);
}
void obs_data_set_bool(obs_data_t* data, const char* name, bool val) {
    store(data, name, Layer::User, val);
}
void obs_data_set_obj(obs_data_t* data, const char* name, obs_data_t* obj) {
    store(data, name, Layer::User, DataRef::share(obj));
}
void obs_data_set_array(obs_data_t* data, const char* name, obs_data_array_t* array) {
    store(data, name, Layer::User, ArrayRef::share(array));
}

void obs_data_set_default_string(obs_data_t* data, const char* name, const char* val) {
    store(data, name, Layer::Default, stringValue(val));
}
void obs_data_set_default_int(obs_data_t* data, const char* name, long long val) {
    store(data, name, Layer::Default, val);
}
void obs_data_set_default_double(obs_data_t* data, const char* name, double val) {
    store(data, name, Layer::Default, val);
}
void obs_data_set_default_bool(obs_data_t* data, const char* name, bool val) {
    store(data, name, Layer::Default, val);
}
void obs_data_set_default_obj(obs_data_t* data, const char* name, obs_data_t* obj) {
    store(data, name, Layer::Default, DataRef::share(obj));
}
void obs_data_set_default_array(obs_data_t* data, const char* name, obs_data_array_t* arr) {
    store(data, name, Layer::Default, ArrayRef::share(arr));
}

const char* obs_data_get_string(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::Effective, asString);
}
long long obs_data_get_int(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::Effective, asInt);
}
double obs_data_get_double(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::Effective, asDouble);
}
bool obs_data_get_bool(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::Effective, asBool);
}
obs_data_t* obs_data_get_obj(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::Effective, asObject);
}
obs_data_array_t* obs_data_get_array(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::Effective, asArray);
}

const char* obs_data_get_default_string(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::DefaultOnly, asString);
}
long long obs_data_get_default_int(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::DefaultOnly, asInt);
}
double obs_data_get_default_double(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::DefaultOnly, asDouble);
}
bool obs_data_get_default_bool(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::DefaultOnly, asBool);
}
obs_data_t* obs_data_get_default_obj(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::DefaultOnly, asObject);
}
obs_data_array_t* obs_data_get_default_array(obs_data_t* data, const char* name) {
    return readNamed(data, name, Read::DefaultOnly, asArray);
}

bool obs_data_has_user_value(obs_data_t* data, const char* name) {
    return testNamed(data, name, hasUserValue);
}
bool obs_data_has_default_value(obs_data_t* data, const char* name) {
    return testNamed(data, name, hasDefaultValue);
}

void obs_data_unset_user_value(obs_data_t* data, const char* name) {
    unsetNamed(data, name, Layer::User);
}
void obs_data_unset_default_value(obs_data_t* data, const char* name) {
    unsetNamed(data, name, Layer::Default);
}

// --- Item iteration --------------------------------------------------------------------------

obs_data_item_t* obs_data_first(obs_data_t* data) {
    if (!data)
        return nullptr;
    std::lock_guard lock(data->mutex);
    return newHandle(data->first);
}

obs_data_item_t* obs_data_item_byname(obs_data_t* data, const char* name) {
    if (!data || !name)
        return nullptr;
    std::lock_guard lock(data->mutex);
    return newHandle(findItem(data, name));
}

// Swaps the handle for one on the next item. At the end the pointer becomes null and false comes
// back, so a loop that ran through has nothing left to release; one that stops early must call
// obs_data_item_release.
bool obs_data_item_next(obs_data_item_t** item) {
    if (!item || !*item)
        return false;
    obs_data_item* current = *item;
    {
        // The new handle is taken before the old one is released, because the old one may hold the
        // last reference to the owner.
        std::lock_guard lock(current->owner->mutex);
        *item = newHandle(current->next);
    }
    // Outside the locked block, as this may delete the owner together with the mutex.
    releaseHandle(current);
    return *item != nullptr;
}

void obs_data_item_release(obs_data_item_t** item) {
    if (!item || !*item)
        return;
    releaseHandle(*item);
    *item = nullptr;
}

// Removes the key with both its layers and uses up the handle. If the item was already detached,
// the list's reference is not dropped a second time.
void obs_data_item_remove(obs_data_item_t** item) {
    if (!item || !*item)
        return;
    {
        obs_data_t* owner = (*item)->owner;
        std::lock_guard lock(owner->mutex);
        if ((*item)->attached)
            detachItem(owner, *item);
    }
    obs_data_item_release(item);
}

bool obs_data_item_has_user_value(obs_data_item_t* item) {
    return testItem(item, hasUserValue);
}
bool obs_data_item_has_default_value(obs_data_item_t* item) {
    return testItem(item, hasDefaultValue);
}

obs_data_type obs_data_item_gettype(obs_data_item_t* item) {
    return readItem(item, typeOf);
}

obs_data_number_type obs_data_item_numtype(obs_data_item_t* item) {
    return readItem(item, [](const Value& value) {
        if (std::holds_alternative<long long>(value))
            return OBS_DATA_NUM_INT;
        if (std::holds_alternative<double>(value))
            return OBS_DATA_NUM_DOUBLE;
        return OBS_DATA_NUM_INVALID;
    });
}

const char* obs_data_item_get_name(obs_data_item_t* item) {
    return item ? item->name.c_str() : nullptr;
}

void obs_data_item_set_string(obs_data_item_t** item, const char* val) {
    storeInItem(item, stringValue(val));
}
void obs_data_item_set_int(obs_data_item_t** item, long long val) {
    storeInItem(item, val);
}
void obs_data_item_set_double(obs_data_item_t** item, double val) {
    storeInItem(item, val);
}
void obs_data_item_set_bool(obs_data_item_t** item, bool val) {
    storeInItem(item, val);
}
void obs_data_item_set_obj(obs_data_item_t** item, obs_data_t* val) {
    storeInItem(item, DataRef::share(val));
}
void obs_data_item_set_array(obs_data_item_t** item, obs_data_array_t* val) {
    storeInItem(item, ArrayRef::share(val));
}

const char* obs_data_item_get_string(obs_data_item_t* item) {
    return readItem(item, asString);
}
long long obs_data_item_get_int(obs_data_item_t* item) {
    return readItem(item, asInt);
}
double obs_data_item_get_double(obs_data_item_t* item) {
    return readItem(item, asDouble);
}
bool obs_data_item_get_bool(obs_data_item_t* item) {
    return readItem(item, asBool);
}
obs_data_t* obs_data_item_get_obj(obs_data_item_t* item) {
    return readItem(item, asObject);
}
obs_data_array_t* obs_data_item_get_array(obs_data_item_t* item) {
    return readItem(item, asArray);
}

// --- Arrays ----------------------------------------------------------------------------------

obs_data_array_t* obs_data_array_create() {
    return new obs_data_array;
}

void obs_data_array_addref(obs_data_array_t* array) {
    if (array)
        array->refs.fetch_add(1, std::memory_order_relaxed);
}

void obs_data_array_release(obs_data_array_t* array) {
    if (array && array->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete array;
}

size_t obs_data_array_count(obs_data_array_t* array) {
    if (!array)
        return 0;
    std::lock_guard lock(array->mutex);
    return array->items.size();
}

obs_data_t* obs_data_array_item(obs_data_array_t* array, size_t idx) {
    if (!array)
        return nullptr;
    std::lock_guard lock(array->mutex);
    return idx < array->items.size() ? array->items[idx].newReference() : nullptr;
}

// Returns the index of the added object, so the first one gives 0. The same 0 comes back when an
// argument is null and nothing was added.
size_t obs_data_array_push_back(obs_data_array_t* array, obs_data_t* obj) {
    if (!array || !obj)
        return 0;
    std::lock_guard lock(array->mutex);
    array->items.push_back(DataRef::share(obj));
    return array->items.size() - 1;
}

// idx may equal the count, which appends; a larger one is ignored. With two items, 0 to 2 are
// accepted.
void obs_data_array_insert(obs_data_array_t* array, size_t idx, obs_data_t* obj) {
    if (!array || !obj)
        return;
    std::lock_guard lock(array->mutex);
    if (idx <= array->items.size())
        array->items.insert(array->items.begin() + idx, DataRef::share(obj));
}

// array2 is copied under its own lock first, so the two mutexes are not held together. An array
// can thus be appended to itself: two items become four.
void obs_data_array_push_back_array(obs_data_array_t* array, obs_data_array_t* array2) {
    if (!array || !array2)
        return;
    std::vector<DataRef> appended;
    {
        std::lock_guard lock(array2->mutex);
        appended = array2->items;
    }
    std::lock_guard lock(array->mutex);
    array->items.insert(array->items.end(), appended.begin(), appended.end());
}

void obs_data_array_erase(obs_data_array_t* array, size_t idx) {
    if (!array)
        return;
    // Outlives the lock, so an object whose last reference was in the array is deleted after the
    // mutex is free.
    DataRef erased;
    std::lock_guard lock(array->mutex);
    if (idx < array->items.size()) {
        erased = std::move(array->items[idx]);
        array->items.erase(array->items.begin() + idx);
    }
}

// The callback sees the array as it was at the call: objects added meanwhile are not visited, and
// removed ones still are, kept alive by the copied references. A callback that keeps the pointer
// must add a reference.
void obs_data_array_enum(obs_data_array_t* array, void (*cb)(obs_data_t* data, void* param),
                         void* param) {
    if (!array || !cb)
        return;
    // Called outside the lock, so that the callback may change the array.
    std::vector<DataRef> items;
    {
        std::lock_guard lock(array->mutex);
        items = array->items;
    }
    for (const DataRef& item : items)
        cb(item.get(), param);
}
