/*
 * Drives the host through the OBS C API and checks what its sources, scenes, signals, call data
 * and media playback do. A test that needs a host opens a HostSession of its own, creates or loads
 * sources, acts on them, and then lets the host's queued work run with host::flushSignals or a
 * QTRY_ poll before it compares. Media time moves by host::advanceMedia, except in the one test
 * that asks for real time. SignalLog collects what a source raises and on which thread. The two
 * probe types record their updates in static members, which outlast a session, so a test resets
 * what it counts.
 */
#include "host_session.hpp"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::writeWav;

// Every signal one handler raises, with the thread it was raised on.
class SignalLog {
public:
    // Hears only what is raised after it is built, so a test builds it after the set-up whose
    // signals it does not want to count. No reference to the source is taken: the source must
    // outlive the log, which holds when the log is declared after it.
    explicit SignalLog(obs_source_t* source)
        : handler(obs_source_get_signal_handler(source)) {
        // Connected in the body, when the mutex and both vectors exist already: a signal from
        // another thread may call record before the constructor has returned.
        signal_handler_connect_global(handler, record, this);
    }
    // Takes the same function and data pointer as the connection did, as that pair is what
    // identifies it. The body runs before the members are destroyed, so record is disconnected
    // while the vectors it writes to still exist. The log's address is the connection's data,
    // hence no copying.
    ~SignalLog() { signal_handler_disconnect_global(handler, record, this); }
    SignalLog(const SignalLog&) = delete;
    SignalLog& operator=(const SignalLog&) = delete;

    // Gives a snapshot: the strings are converted under the lock into a list of the caller's own,
    // and signals raised later do not change it.
    QStringList names() const {
        const std::lock_guard lock(mutex);
        QStringList names;
        for (const std::string& name : raised)
            names << QString::fromStdString(name);
        return names;
    }
    // Counts in a snapshot from names(), which takes the lock itself. It must not be called with
    // the mutex held, since std::mutex cannot be locked twice by one thread.
    int count(const QString& name) const { return names().count(name); }
    bool allOn(std::thread::id thread) const {
        const std::lock_guard lock(mutex);
        return std::all_of(threads.begin(), threads.end(),
                           [thread](std::thread::id id) { return id == thread; });
    }
    // An empty log passes too, so a test that means to show that signals came from another thread
    // has to check names() or count() as well.
    bool noneOn(std::thread::id thread) const {
        const std::lock_guard lock(mutex);
        return std::none_of(threads.begin(), threads.end(),
                            [thread](std::thread::id id) { return id == thread; });
    }

private:
    // Static, because the handler takes a plain function with a data pointer. It runs on the
    // thread that raises the signal while the test may be reading, so both vectors grow under one
    // lock, and entry i of each belongs to the same signal.
    static void record(void* data, const char* signal, calldata_t*) {
        auto* log = static_cast<SignalLog*>(data);
        const std::lock_guard lock(log->mutex);
        log->raised.emplace_back(signal);
        log->threads.push_back(std::this_thread::get_id());
    }

    signal_handler_t* handler;
    // Mutable, so that the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> raised; // no implicit sharing across threads
    std::vector<std::thread::id> threads;
};

// Reads the names through plain pointers, so someone else must hold the sources until this
// returns.
QStringList namesOf(const std::vector<obs_source_t*>& sources) {
    QStringList names;
    for (obs_source_t* source : sources)
        names << QString::fromUtf8(obs_source_get_name(source));
    return names;
}

// Keeps the bare pointer without taking a reference. Returning true goes on with the walk; false
// would end it at this source.
bool collect(void* list, obs_source_t* source) {
    static_cast<std::vector<obs_source_t*>*>(list)->push_back(source);
    return true;
}

// Turns one of the host's enumerations into names in the order visited. The enumerating function
// is a parameter, so sources and scenes are read the same way.
QStringList enumerated(void (*enumerate)(bool (*)(void*, obs_source_t*), void*)) {
    std::vector<obs_source_t*> sources;
    enumerate(collect, &sources);
    return namesOf(sources);
}

// Lists one level only: a nested scene or a group shows up by its own name and its content does
// not. The test asks again with the inner scene to see that.
QStringList itemNames(obs_scene_t* scene) {
    std::vector<obs_source_t*> sources;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* list) {
            static_cast<std::vector<obs_source_t*>*>(list)->push_back(
                obs_sceneitem_get_source(item));
            return true;
        },
        &sources);
    return namesOf(sources);
}

// Gives the caller a new reference, which has to be released by hand or put into an
// OBSSourceAutoRelease.
obs_source_t* createInput(const char* name) {
    return obs_source_create("image_source", name, nullptr, nullptr);
}

// The content is no media, so a test that needs the file to have a length tells the host with
// host::setMediaDuration. A failed write ends the whole run through qFatal, as the tests that use
// the path would mean nothing. The path is returned so that the call can stand where the path is
// wanted.
QString writeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("not media") < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Changes an existing source through an update, unlike createAlwaysPlaying, which gives the
// settings at creation. With "always_play" the update starts the playlist even though no scene
// shows the source, so playback tests need no scene at all.
void setPlaylist(obs_source_t* source, const QStringList& playlist, bool loop) {
    OBSDataAutoRelease settings = support::playlistSettings(playlist);
    obs_data_set_bool(settings, "loop", loop);
    obs_data_set_bool(settings, "shuffle", false);
    obs_data_set_string(settings, "playback_behavior", "always_play");
    obs_source_update(source, settings);
}

// A VLC source that plays its playlist wherever it is shown.
obs_source_t* createAlwaysPlaying(const QStringList& playlist, bool loop) {
    // The playlist is in the settings from the start, so no update is needed. Each caller flushes
    // the host's signals once before it moves media time or reads the state.
    OBSDataAutoRelease settings = support::playlistSettings(playlist);
    obs_data_set_bool(settings, "loop", loop);
    obs_data_set_string(settings, "playback_behavior", "always_play");
    return obs_source_create("vlc_source", "Clips", settings, nullptr);
}

// The media signals the source raised, in order.
QStringList mediaSignals(const SignalLog& heard) {
    // Works on the log's snapshot and removes the rest, such as "update", while the remaining
    // names keep their order.
    QStringList names = heard.names();
    names.removeIf([](const QString& name) {
        return name != QLatin1String("media_started") && name != QLatin1String("media_ended");
    });
    return names;
}

// Where a collection's program scene shows its VLC source "Clips".
enum class Shown { Nowhere, OnAir, Hidden, Nested };

// Loads a collection's sources: "Clips" playing `clip` as `behavior` says, the scene "Inner"
// showing it, and the scene "Program" showing it as `shown` says; new references, "Clips" first.
std::vector<OBSSourceAutoRelease> loadProgram(const QString& clip, const char* behavior,
                                              Shown shown) {
    // The UUIDs are fixed so that the scenes below can name their sources before any of them
    // exists: 2 at the end is "Clips", 3 is "Inner" and 4 is "Program".
    const QJsonObject clips{
        {"name", "Clips"},
        {"uuid", "00000000-0000-4000-8000-000000000002"},
        {"id", "vlc_source"},
        {"settings", QJsonObject{{"playlist", QJsonArray{QJsonObject{{"value", clip}}}},
                                 {"playback_behavior", behavior}}}};
    const auto item = [](const char* uuid, bool visible) {
        return QJsonObject{{"source_uuid", uuid}, {"visible", visible}};
    };
    const auto scene = [](const char* name, const char* uuid, const QJsonArray& items) {
        return QJsonObject{{"name", name},
                           {"uuid", uuid},
                           {"id", "scene"},
                           {"settings", QJsonObject{{"items", items}}}};
    };
    // Nowhere leaves the list empty. OnAir and Hidden add the same item and differ in "visible"
    // alone, and Nested shows "Inner", which in turn shows "Clips", so that the source is reached
    // through two scenes.
    QJsonArray program;
    if (shown == Shown::OnAir || shown == Shown::Hidden)
        program << item("00000000-0000-4000-8000-000000000002", shown == Shown::OnAir);
    else if (shown == Shown::Nested)
        program << item("00000000-0000-4000-8000-000000000003", true);
    // The order matters to the callers: they take front() of the result as "Clips" and back() as
    // "Program".
    const QJsonArray all{clips,
                         scene("Inner", "00000000-0000-4000-8000-000000000003",
                               {item("00000000-0000-4000-8000-000000000002", true)}),
                         scene("Program", "00000000-0000-4000-8000-000000000004", program)};
    // OBS data made from JSON is an object at its root, so the array travels under a key of a
    // wrapping object and is taken out again below.
    OBSDataAutoRelease wrapped = obs_data_create_from_json(
        QJsonDocument(QJsonObject{{"sources", all}}).toJson(QJsonDocument::Compact).constData());
    OBSDataArrayAutoRelease array = obs_data_get_array(wrapped, "sources");
    std::vector<OBSSourceAutoRelease> loaded;
    obs_load_sources(
        array,
        [](void* list, obs_source_t* source) {
            // The callback's pointer is only lent, so a reference is taken here and handed to the
            // OBSSourceAutoRelease, which gives it back when the vector goes.
            static_cast<std::vector<OBSSourceAutoRelease>*>(list)->emplace_back(
                obs_source_get_ref(source));
        },
        &loaded);
    return loaded;
}

// A source type of the test's own that records its updates.
struct Probe {
    // Static, since the type's callbacks capture nothing and the test reads the results without a
    // pointer to any instance. The count goes on through the whole process, so a test sets it to 0
    // before it counts.
    static inline std::atomic<int> updates{0};
    static inline std::atomic<long long> lastB{0};
};

// Registers "probe_source" as version 2, which makes its full id "probe_source_v2". It has no
// video flag, and so its update runs inside obs_source_update, where the test can check the count
// without flushing anything.
void registerProbeType() {
    obs_source_info info{};
    info.id = "probe_source";
    info.version = 2;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.get_name = [](void*) { return "Probe"; };
    // The source pointer serves as the instance data. Nothing is allocated, so destroy has nothing
    // to free.
    info.create = [](obs_data_t*, obs_source_t* source) -> void* { return source; };
    info.destroy = [](void*) {};
    // The test gives "a" as 1 and leaves "c" out: it then reads 1 for "a", the value covering the
    // default of 100, and 7 for "c", which only the default supplies.
    info.get_defaults = [](obs_data_t* settings) {
        obs_data_set_default_int(settings, "c", 7);
        obs_data_set_default_int(settings, "a", 100);
    };
    info.update = [](void*, obs_data_t* settings) {
        ++Probe::updates;
        Probe::lastB = obs_data_get_int(settings, "b");
    };
    obs_register_source(&info);
}

// A source type of the test's own with video, whose update records the thread it ran on and can
// be held inside, as a tick that takes long.
struct VideoProbe {
    // Guards all the members below. They are shared between the test's thread, which holds and
    // reads, and the thread that carries out the updates.
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool holding = false;
    static inline std::thread::id holder; // never held up: an update inside its call
    static inline bool inside = false;
    static inline std::vector<std::thread::id> threads; // one per update, in order
    static inline long long lastB = 0;

    // Reports that it is inside and then waits. The wait gives up the mutex, so hold() and
    // isInside() can be called meanwhile. The thread and the value are recorded only after the
    // wait, which is why a held update does not yet appear in updates().
    static void update(void*, obs_data_t* settings) {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [] { return !holding || std::this_thread::get_id() == holder; });
        inside = false;
        threads.push_back(std::this_thread::get_id());
        lastB = obs_data_get_int(settings, "b");
    }
    // The caller becomes the holder, whose own updates pass. If the host ran an update inside the
    // test's call, it would otherwise wait for a release that the same thread could no longer
    // give; this way the update finishes and is recorded with the caller's id, which the test then
    // rejects.
    static void hold(bool hold) {
        const std::lock_guard lock(mutex);
        holding = hold;
        holder = std::this_thread::get_id();
        // Wakes a waiting update to look at its condition again; after hold(false) it goes on,
        // after hold(true) it stays unless it runs on the holder's thread.
        changed.notify_all();
    }
    static bool isInside() {
        const std::lock_guard lock(mutex);
        return inside;
    }
    // A copy made under the lock, so the test can go through it while further updates are
    // recorded.
    static std::vector<std::thread::id> updates() {
        const std::lock_guard lock(mutex);
        return threads;
    }
};

// Lets a held update go however the test ends, so that the host's thread can stop.
struct HeldUpdates {
    HeldUpdates() { VideoProbe::hold(true); }
    ~HeldUpdates() { VideoProbe::hold(false); }
    HeldUpdates(const HeldUpdates&) = delete;
    HeldUpdates& operator=(const HeldUpdates&) = delete;
};

void registerVideoProbeType() {
    // The test runs once for each row in one process, and the second row must not count the
    // updates of the first. The version is left at zero, so the full id is plain "video_probe".
    VideoProbe::threads.clear();
    obs_source_info info{};
    info.id = "video_probe";
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = [](void*) { return "Video probe"; };
    info.create = [](obs_data_t*, obs_source_t* source) -> void* { return source; };
    info.destroy = [](void*) {};
    info.update = VideoProbe::update;
    obs_register_source(&info);
}

// The host's options with its media actions as the row's "insideCall" says.
host::Options mediaActionsOfTheRow() {
    // QFETCH reads the row of the test that is running, so this can be called only from a test
    // whose data function has a bool column "insideCall".
    QFETCH(bool, insideCall);
    host::Options options;
    options.mediaActionsInsideCall = insideCall;
    return options;
}

// The change holds nothing but "b"; the source's other settings stay, since an update is laid over
// what is there. The object is released on return, whether or not the host has carried out the
// update by then.
void updateB(obs_source_t* source, long long b) {
    OBSDataAutoRelease change = obs_data_create();
    obs_data_set_int(change, "b", b);
    obs_source_update(source, change);
}

// The count needs no atomic: the thread that raises the signal is joined before the test reads it.
struct SelfDisconnect {
    signal_handler_t* handler;
    int calls = 0;
};

// Counts first and then ends its own connection from inside the call. The function and the state
// pointer must be those it was connected with, or the connection would stay and the count go on
// rising.
void disconnectItself(void* data, calldata_t*) {
    auto* state = static_cast<SelfDisconnect*>(data);
    ++state->calls;
    signal_handler_disconnect(state->handler, "slow", disconnectItself, state);
}

// Keys in the order the object keeps them.
QStringList keysOf(obs_data_t* object) {
    // obs_data_item_next releases the item it leaves and sets the pointer to null at the end, so a
    // loop that runs out leaves nothing to release. Leaving it early would need
    // obs_data_item_release.
    QStringList keys;
    for (obs_data_item_t* item = obs_data_first(object); item; obs_data_item_next(&item))
        keys << QString::fromUtf8(obs_data_item_get_name(item));
    return keys;
}

// One row of vlcMediaCalls_data names the call to make, and the switch in vlcMediaCalls turns it
// into the API call.
enum class MediaCall { Pause, Resume, Stop, Restart, SetTime };

} // namespace

// Lets QTest::addColumn and QFETCH carry these enums as test data. The macro works at global scope
// only, which is why it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(obs_media_state)
Q_DECLARE_METATYPE(MediaCall)
Q_DECLARE_METATYPE(Shown)

class TestSources : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs the private slots as tests, and takes a slot whose name ends in "_data" as the
    // source of rows for the test of the same name without the ending.
    void referencesEndAtTheLastRelease();
    void removedSourcesStayReachableWhileHeld();
    void enumerationFollowsTheRealHost();
    void scenesNestAndGroupsHoldItems();
    void updateAppliesOverSettings();
    void videoSourceUpdatesAtTheHostsNextTick_data();
    void videoSourceUpdatesAtTheHostsNextTick();
    void vlcStopAskedRightAfterAnUpdateStopsWhatItHeld_data();
    void vlcStopAskedRightAfterAnUpdateStopsWhatItHeld();
    void mediaStopIsCarriedOutLaterOnTheHostThread();
    void disconnectWaitsForARunningCallback();
    void callDataKeepsEachValue();
    void loadResolvesItemsAndKeepsUnknownKeys();
    void loadNamesTheTypeAsSavedAgain_data();
    void loadNamesTheTypeAsSavedAgain();
    void textSourceKeepsItsText();
    void vlcPlayback_data();
    void vlcPlayback();
    void vlcUpdateStopsAndStartsOnlyAsToldOrOnAir_data();
    void vlcUpdateStopsAndStartsOnlyAsToldOrOnAir();
    void vlcLoadedPlaysOnlyAsAnUpdateWould_data();
    void vlcLoadedPlaysOnlyAsAnUpdateWould();
    void vlcMediaCalls_data();
    void vlcMediaCalls();
    void vlcFollowsRealTimeWhenAsked();
    void vlcFollowsTheProgramOnAndOffAir_data();
    void vlcFollowsTheProgramOnAndOffAir();
};

void TestSources::referencesEndAtTheLastRelease() {
    support::HostSession session;
    QVERIFY(session.started());

    // A plain pointer rather than an auto-release one: the test releases each reference by hand to
    // see which one ends the source.
    obs_source_t* source = createInput("Input");
    const QString uuid = QString::fromUtf8(obs_source_get_uuid(source));
    // 32 hexadecimal digits and 4 hyphens, so 36 characters. The form with braces that QUuid
    // writes by default would have 38.
    QCOMPARE(uuid.size(), 36);
    QCOMPARE(uuid, uuid.toLower());
    QVERIFY(!QUuid::fromString(uuid).isNull());

    OBSWeakSourceAutoRelease weak = obs_source_get_weak_source(source);
    QVERIFY(obs_weak_source_references_source(weak, source));

    // While it is destroyed, no one may take a new reference to it.
    struct Destruction {
        int destroyed = 0;
        bool refused = false;
    } destruction;
    // The signal comes in the middle of the last release. The callback asks for a new reference at
    // just that moment and must get null. The struct lives on this stack frame and is filled
    // before the release returns, so it can be read right after.
    signal_handler_connect(
        obs_source_get_signal_handler(source), "destroy",
        [](void* data, calldata_t* cd) {
            auto* seen = static_cast<Destruction*>(data);
            ++seen->destroyed;
            seen->refused =
                !obs_source_get_ref(static_cast<obs_source_t*>(calldata_ptr(cd, "source")));
        },
        &destruction);

    // The second reference is the same pointer. After the first release one is left, so the count
    // of destructions is still 0.
    obs_source_t* second = obs_source_get_ref(source);
    QCOMPARE(second, source);
    obs_source_release(source);
    QCOMPARE(destruction.destroyed, 0);
    {
        // Held in a block of its own: the reference from the weak pointer has to be gone before
        // the next release, which is meant to be the last.
        OBSSourceAutoRelease fromWeak = obs_weak_source_get_source(weak);
        QCOMPARE(fromWeak.Get(), source);
    }
    obs_source_release(second);

    QCOMPARE(destruction.destroyed, 1);
    QVERIFY(destruction.refused);
    // Nothing has to be released here, as the expected answer is null. The weak reference itself
    // stays valid after its source is gone and reports it as expired.
    QVERIFY(!obs_weak_source_get_source(weak));
    QVERIFY(obs_weak_source_expired(weak));
    QVERIFY(!obs_get_source_by_uuid(uuid.toUtf8().constData()));
}

void TestSources::removedSourcesStayReachableWhileHeld() {
    support::HostSession session;
    QVERIFY(session.started());

    OBSSceneAutoRelease scene = obs_scene_create("Stage");
    obs_source_t* source = createInput("Input");
    QVERIFY(obs_scene_add(scene, source));
    // Copied into a QByteArray, because the UUID is looked up again after the source that owns the
    // text has been released.
    const QByteArray uuid = obs_source_get_uuid(source);
    OBSWeakSourceAutoRelease weak = obs_source_get_weak_source(source);
    host::flushSignals(); // on air in the one scene, and told so
    {
        // Built after the flush above, so the signals of going on air are not in it, and the
        // removal's own two are the whole list.
        SignalLog heard(source);
        // Being removed takes the source out of the program scene, and being shown nowhere on air
        // then deactivates it; hence "remove" comes before "deactivate".
        obs_source_remove(source);
        QVERIFY(obs_source_removed(source));
        host::flushSignals();
        QCOMPARE(heard.names(), (QStringList{"remove", "deactivate"}));
        QCOMPARE(itemNames(scene), QStringList()); // taken out of the scene that showed it
        obs_source_remove(source);                 // a second removal changes nothing
        QCOMPARE(heard.count("remove"), 1);
    }

    // The real host leaves filtering removed sources to its callers.
    {
        // Both references end with this block, so that the release further down is again the last
        // one.
        OBSSourceAutoRelease found = obs_get_source_by_uuid(uuid.constData());
        QCOMPARE(found.Get(), source);
        OBSSourceAutoRelease fromWeak = obs_weak_source_get_source(weak);
        QCOMPARE(fromWeak.Get(), source);
    }
    QVERIFY(enumerated(obs_enum_sources).contains("Input"));

    // The scene gave up its item at the removal and the lookups' references are gone, so this ends
    // the source. If anything still held it, the three lookups below would find it.
    obs_source_release(source);
    QVERIFY(!obs_weak_source_get_source(weak));
    QVERIFY(!obs_get_source_by_uuid(uuid.constData()));
    QVERIFY(!enumerated(obs_enum_sources).contains("Input"));
}

void TestSources::enumerationFollowsTheRealHost() {
    support::HostSession session;
    QVERIFY(session.started());

    OBSSourceAutoRelease first = createInput("First");
    OBSSceneAutoRelease scene = obs_scene_create("Scene");
    // The group's item belongs to the scene and is lent to the test, so it gets no auto-release
    // wrapper.
    obs_sceneitem_t* group = obs_scene_add_group2(scene, "Group", true);
    QVERIFY(group);
    OBSSceneAutoRelease hidden = obs_scene_create_private("Hidden");
    OBSSourceAutoRelease hiddenInput =
        obs_source_create_private("image_source", "HiddenInput", nullptr);
    OBSSourceAutoRelease removed = createInput("Removed");
    // Removed but held by the variable until the test ends, so it is still there to be listed and
    // found.
    obs_source_remove(removed);
    OBSSourceAutoRelease last = obs_source_create("vlc_source", "Last", nullptr, nullptr);

    // Inputs and groups as sources, scenes and groups as scenes, in creation order; private
    // sources in neither; removed ones still referenced in both lookups.
    QCOMPARE(enumerated(obs_enum_sources), (QStringList{"First", "Group", "Removed", "Last"}));
    QCOMPARE(enumerated(obs_enum_scenes), (QStringList{"Scene", "Group"}));

    OBSSourceAutoRelease byName = obs_get_source_by_name("Removed");
    QCOMPARE(byName.Get(), removed.Get());
    QVERIFY(!obs_get_source_by_name("HiddenInput")); // names find public sources only
    OBSSourceAutoRelease byUuid = obs_get_source_by_uuid(obs_source_get_uuid(hiddenInput));
    QCOMPARE(byUuid.Get(), hiddenInput.Get());

    int visited = 0;
    // The count is 1 after the first source, which is below 2 and goes on, then 2, which stops.
    // Four public sources exist, so a walk that ignored the answer would end with 4.
    obs_enum_sources([](void* count, obs_source_t*) { return ++*static_cast<int*>(count) < 2; },
                     &visited);
    QCOMPARE(visited, 2); // false stops the walk
}

void TestSources::scenesNestAndGroupsHoldItems() {
    support::HostSession session;
    QVERIFY(session.started());

    OBSSceneAutoRelease outer = obs_scene_create("Outer");
    OBSSceneAutoRelease inner = obs_scene_create("Inner");
    OBSSourceAutoRelease a = createInput("A");
    OBSSourceAutoRelease b = createInput("B");
    QVERIFY(obs_scene_add(inner, a));
    QVERIFY(obs_scene_add(outer, obs_scene_get_source(inner)));
    obs_sceneitem_t* group = obs_scene_add_group2(outer, "G", true);
    // Added to the outer scene first and then moved: the group takes over the same item, so bItem
    // stays usable, its scene becomes the group's, and "B" no longer counts among the outer
    // scene's items.
    obs_sceneitem_t* bItem = obs_scene_add(outer, b);
    obs_sceneitem_group_add_item(group, bItem);

    QCOMPARE(itemNames(outer), (QStringList{"Inner", "G"})); // this scene's items only
    QCOMPARE(itemNames(inner), QStringList{"A"});
    QVERIFY(obs_sceneitem_is_group(group));
    obs_source_t* groupSource = obs_sceneitem_get_source(group);
    QVERIFY(!obs_scene_from_source(groupSource)); // a group is no scene
    // A group has a scene of its own inside, but it is reached by obs_group_from_source and not by
    // obs_scene_from_source. The reverse holds for a scene, as the last check of this block shows.
    obs_scene_t* groupScene = obs_group_from_source(groupSource);
    QCOMPARE(obs_sceneitem_group_get_scene(group), groupScene);
    QVERIFY(obs_scene_is_group(groupScene));
    QCOMPARE(itemNames(groupScene), QStringList{"B"});
    QCOMPARE(obs_sceneitem_get_scene(bItem), groupScene);
    QVERIFY(!obs_group_from_source(obs_scene_get_source(inner)));

    // No scene may come to show itself, however deep.
    const int logged = host::log().size();
    // Three ways to close a circle: "Outer" shows "Inner" and would be shown by it, "Outer" would
    // show itself, and "Outer" shows the group that would show "Outer". Each must be refused and
    // logged once, hence the three new log entries.
    QVERIFY(!obs_scene_add(inner, obs_scene_get_source(outer)));
    QVERIFY(!obs_scene_add(outer, obs_scene_get_source(outer)));
    QVERIFY(!obs_scene_add(groupScene, obs_scene_get_source(outer)));
    QCOMPARE(host::log().size(), logged + 3);
    QCOMPARE(itemNames(inner), QStringList{"A"});

    // A removed scene keeps its items and leaves the scenes that showed it.
    obs_source_remove(obs_scene_get_source(inner));
    QCOMPARE(itemNames(outer), QStringList{"G"});
    QCOMPARE(itemNames(inner), QStringList{"A"});
}

void TestSources::updateAppliesOverSettings() {
    support::HostSession session;
    QVERIFY(session.started());
    registerProbeType();
    Probe::updates = 0;

    OBSDataAutoRelease given = obs_data_create();
    obs_data_set_int(given, "a", 1);
    obs_data_set_int(given, "b", 2);
    // Created by its full id, with the version at the end. The unversioned id is what was
    // registered.
    OBSSourceAutoRelease source = obs_source_create("probe_source_v2", "Probe", given, nullptr);
    QCOMPARE(obs_source_get_id(source), "probe_source_v2");
    QCOMPARE(obs_source_get_unversioned_id(source), "probe_source");
    QCOMPARE(Probe::updates.load(), 0); // creating is not updating

    OBSDataAutoRelease change = obs_data_create();
    obs_data_set_int(change, "b", 3);
    // Changes "b" from 2 to 3 and names nothing else, so that the checks below can tell laying
    // over from replacing: replacing would lose "a" and leave its default of 100.
    obs_source_update(source, change);
    QCOMPARE(Probe::updates.load(), 1);
    QCOMPARE(Probe::lastB.load(), 3LL);

    OBSDataAutoRelease settings = obs_source_get_settings(source);
    QCOMPARE(obs_data_get_int(settings, "a"), 1LL); // untouched keys stay
    QCOMPARE(obs_data_get_int(settings, "b"), 3LL);
    QCOMPARE(obs_data_get_int(settings, "c"), 7LL); // the type's default, under the values
    OBSDataAutoRelease again = obs_source_get_settings(source);
    QCOMPARE(again.Get(), settings.Get()); // the live object, not a copy

    OBSSourceAutoRelease color = obs_source_create("color_source_v3", "Color", nullptr, nullptr);
    QCOMPARE(obs_source_get_unversioned_id(color), "color_source");
}

void TestSources::videoSourceUpdatesAtTheHostsNextTick_data() {
    QTest::addColumn<bool>("insideCall"); // the host's media actions
    QTest::newRow("media actions queued") << false;
    QTest::newRow("media actions inside the call") << true;
}

void TestSources::videoSourceUpdatesAtTheHostsNextTick() {
    support::HostSession session(mediaActionsOfTheRow());
    QVERIFY(session.started());
    registerVideoProbeType();
    OBSSourceAutoRelease source = obs_source_create("video_probe", "Probe", nullptr, nullptr);
    SignalLog heard(source);
    const std::thread::id caller = std::this_thread::get_id();

    {
        // In place before the first update is asked for, so none can finish while the block runs.
        // Leaving the block in any way, a failed check included, lets the update go.
        HeldUpdates held;
        updateB(source, 1);
        OBSDataAutoRelease settings = obs_source_get_settings(source);
        QCOMPARE(obs_data_get_int(settings, "b"), 1LL); // the settings change inside the call
        QVERIFY(VideoProbe::updates().empty());
        QTRY_VERIFY(VideoProbe::isInside()); // the update is handed over as events run
        // Asked while the tick updates: one update at the next tick, for both.
        updateB(source, 2);
        // The first update is held with "b" at 1 when 2 and then 3 are asked for. These two share
        // the next tick, so three calls make two updates and two signals, and the last value seen
        // is 3.
        updateB(source, 3);
    }
    // Flushed only after the hold has ended: an update blocked in VideoProbe could not finish
    // before that.
    host::flushSignals();

    const std::vector<std::thread::id> updates = VideoProbe::updates();
    QCOMPARE(updates.size(), size_t{2});
    QVERIFY(std::none_of(updates.begin(), updates.end(),
                         [caller](std::thread::id id) { return id == caller; }));
    QCOMPARE(VideoProbe::lastB, 3LL);
    QCOMPARE(heard.names(), (QStringList{"update", "update"}));
    QVERIFY(heard.noneOn(caller));
}

// Asked right after an update, before the host's tick, a stop stops what the source held, and the
// update then plays the new.
void TestSources::vlcStopAskedRightAfterAnUpdateStopsWhatItHeld_data() {
    // The same two rows: the order of stop and update must hold with media actions queued and with
    // media actions inside the call.
    videoSourceUpdatesAtTheHostsNextTick_data();
}

void TestSources::vlcStopAskedRightAfterAnUpdateStopsWhatItHeld() {
    support::HostSession session(mediaActionsOfTheRow());
    QVERIFY(session.started());
    const QString first = writeWav(session.scratchPath("first.wav"), 3000);
    const QString second = writeWav(session.scratchPath("second.wav"), 3000);
    OBSSourceAutoRelease source = createAlwaysPlaying({first}, false);
    host::flushSignals();
    // Brings the first file well past its start, so that the time of 0 checked at the end can come
    // only from a new start.
    host::advanceMedia(600);
    SignalLog heard(source);

    // Nothing is flushed between these two calls, since the test is about the stop being asked for
    // while the update still waits for its tick.
    setPlaylist(source, {second}, false);
    obs_source_media_stop(source);
    host::flushSignals();

    QCOMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
    QCOMPARE(obs_source_media_get_time(source), int64_t{0});
    // The order tells the story: the stop meets the old file, the update comes next and starts the
    // new one. Carried out the other way round, the stop would leave the new playlist stopped.
    QCOMPARE(heard.names(), (QStringList{"media_stopped", "update", "media_started"}));
}

void TestSources::mediaStopIsCarriedOutLaterOnTheHostThread() {
    support::HostSession session;
    QVERIFY(session.started());
    const QString clip = writeWav(session.scratchPath("clip.wav"), 2000);
    OBSSourceAutoRelease source = createAlwaysPlaying({clip}, false);
    host::flushSignals();
    QCOMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
    SignalLog heard(source);
    const std::thread::id caller = std::this_thread::get_id();

    // With the signals held, being carried out and being announced can be seen apart: the state
    // changes to stopped while "media_stopped" is not yet raised.
    host::holdStopSignals(true);
    obs_source_media_stop(source);
    // A second stop on a source already told to stop is not folded into the first. Each gives a
    // signal of its own, and so two are released below.
    obs_source_media_stop(source);
    host::flushSignals();
    QCOMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_STOPPED); // carried out
    QCOMPARE(heard.count("media_stopped"), 0);                             // but held
    QCOMPARE(host::releaseStopSignals(), 2);
    QTRY_COMPARE(heard.count("media_stopped"), 2);
    // Releasing hands over what was held once; a second release finds nothing.
    QCOMPARE(host::releaseStopSignals(), 0);

    host::holdStopSignals(false);
    obs_source_media_stop(source);
    QTRY_COMPARE(heard.count("media_stopped"), 3);
    QVERIFY(heard.noneOn(caller));
}

void TestSources::disconnectWaitsForARunningCallback() {
    support::HostSession session;
    QVERIFY(session.started());
    signal_handler_t* handler = signal_handler_create();
    QVERIFY(signal_handler_add(handler, "void slow(ptr source)"));

    // Atomic, since the raising thread sets both while this one reads them.
    struct Slow {
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
    } slow;
    const signal_callback_t sleeper = [](void* data, calldata_t*) {
        auto* state = static_cast<Slow*>(data);
        state->started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state->finished = true;
    };
    signal_handler_connect(handler, "slow", sleeper, &slow);
    std::thread raiser([handler] { signal_handler_signal(handler, "slow", nullptr); });
    // Waits until the callback is running. Disconnecting any earlier could take the callback away
    // before the signal reached it, and the check below would then fail for the wrong reason.
    QTRY_VERIFY_WITH_TIMEOUT(slow.started, 1000);
    // Called while the callback sleeps for its 200 ms, so the disconnect has something to wait
    // for. The struct can be given up by its owner only because no call is left running on return.
    signal_handler_disconnect(handler, "slow", sleeper, &slow);
    QVERIFY(slow.finished); // returned only once the callback had
    raiser.join();

    // A callback that disconnects itself must not wait for itself.
    SelfDisconnect self{handler};
    // Connected once and raised twice. The first signal counts to 1 and disconnects; the second
    // finds no callback, so 1 remains. A disconnect that waited for its own callback would show as
    // a join that never returns.
    signal_handler_connect(handler, "slow", disconnectItself, &self);
    std::thread selfRaiser([handler] { signal_handler_signal(handler, "slow", nullptr); });
    selfRaiser.join();
    signal_handler_signal(handler, "slow", nullptr);
    QCOMPARE(self.calls, 1);

    // A reference connection keeps the handler usable after its owner destroyed it.
    signal_handler_connect_ref(handler, "slow", disconnectItself, &self);
    // Ends the owner's hold on the handler. The connection's reference keeps it alive for one more
    // signal, whose callback counts to 2 and disconnects, and after that the handler must not be
    // used again.
    signal_handler_destroy(handler);
    signal_handler_signal(handler, "slow", nullptr);
    QCOMPARE(self.calls, 2); // and the disconnect inside lets it go

    // Disconnecting from no handler must do nothing; the call only has to return.
    signal_handler_disconnect(nullptr, "slow", sleeper, &slow);
}

void TestSources::callDataKeepsEachValue() {
    calldata_t data;
    calldata_init(&data);
    // The address of the data itself is merely a pointer whose value the test knows and can
    // compare.
    calldata_set_ptr(&data, "source", &data);
    calldata_set_string(&data, "name", "short");
    calldata_set_int(&data, "count", 3);
    // The text grows from 6 bytes to 31 with its terminator. "count" was stored after it and has
    // to move by 25 bytes without harm, which the next lines check by setting and reading it.
    calldata_set_string(&data, "name", "a good deal longer than before"); // moves the rest
    calldata_set_int(&data, "count", 4);
    calldata_set_string(&data, "nothing", nullptr);

    QCOMPARE(calldata_ptr(&data, "source"), static_cast<void*>(&data));
    QCOMPARE(calldata_string(&data, "name"), "a good deal longer than before");
    QCOMPARE(calldata_int(&data, "count"), 4LL);
    const char* nothing = "unset";
    // A null string is stored as a value: reading it succeeds and overwrites "unset" with null. A
    // name that was never set makes the read fail instead, as the last check of this block shows.
    QVERIFY(calldata_get_string(&data, "nothing", &nothing));
    QVERIFY(!nothing);
    bool wrongSize = false;
    QVERIFY(!calldata_get_bool(&data, "count", &wrongSize)); // stored as an integer
    QVERIFY(!calldata_get_ptr(&data, "missing", &nothing));
    calldata_free(&data);

    // A fixed stack refuses what does not fit, and keeps what it has.
    uint8_t stack[64];
    calldata_t fixed;
    // The data lives in the array on the stack, so it cannot grow, and there is nothing to free at
    // the end.
    calldata_init_fixed(&fixed, stack, sizeof stack);
    calldata_set_int(&fixed, "n", 1);
    // 100 characters and a terminator cannot fit into 64 bytes. The value is dropped, and reading
    // it gives null, while the integer set before it is still intact.
    calldata_set_string(&fixed, "text", QByteArray(100, 'x').constData());
    QCOMPARE(calldata_int(&fixed, "n"), 1LL);
    QVERIFY(!calldata_string(&fixed, "text"));
}

void TestSources::loadResolvesItemsAndKeepsUnknownKeys() {
    support::HostSession session;
    QVERIFY(session.started());

    // The scene comes first and names its sources by UUID and, without one, by name.
    OBSDataArrayAutoRelease array = obs_data_array_create();
    for (const char* json : {
             R"({"prev_ver": 1, "name": "Stage", "uuid": "00000000-0000-4000-8000-000000000001",
                 "id": "scene", "versioned_id": "scene",
                 "settings": {"custom_size": false, "id_counter": 9, "items": [
                     {"name": "Old name", "source_uuid": "00000000-0000-4000-8000-000000000002",
                      "visible": false, "id": 4, "pos": {"x": 1.5, "y": 2.5}},
                     {"name": "Card", "visible": true, "id": 9}]},
                 "private_settings": {}})",
             R"({"name": "Clips", "uuid": "00000000-0000-4000-8000-000000000002",
                 "id": "vlc_source", "versioned_id": "vlc_source", "mixers": 255,
                 "settings": {"playlist": []}, "filters": [{"id": "gain_filter"}],
                 "private_settings": {"OBS-Velvane": {"version": 1}}})",
             R"({"name": "Card", "id": "plugin_card", "versioned_id": "plugin_card_v2",
                 "settings": {"text": "kept"}})",
         }) {
        // The array holds its own reference to what is pushed, so this one may end with each
        // round.
        OBSDataAutoRelease data = obs_data_create_from_json(json);
        obs_data_array_push_back(array, data);
    }
    std::vector<obs_source_t*> loaded;
    obs_load_sources(
        array,
        [](void* list, obs_source_t* source) {
            // Takes a reference for the test, which the loop at its end gives back one by one.
            static_cast<std::vector<obs_source_t*>*>(list)->push_back(obs_source_get_ref(source));
        },
        &loaded);
    QCOMPARE(namesOf(loaded), (QStringList{"Stage", "Clips", "Card"}));

    obs_scene_t* stage = obs_scene_from_source(loaded[0]);
    // The first item still carries "Old name" but the UUID of "Clips", and the UUID decides. The
    // second has only the name "Card" to go by. Both sources come after the scene in the array, so
    // they can be resolved only once all of them are loaded.
    QCOMPARE(itemNames(stage), (QStringList{"Clips", "Card"}));
    QCOMPARE(obs_source_get_uuid(loaded[1]), "00000000-0000-4000-8000-000000000002");
    // A type no module registered keeps its ids and settings.
    QCOMPARE(obs_source_get_id(loaded[2]), "plugin_card_v2");
    QCOMPARE(obs_source_get_unversioned_id(loaded[2]), "plugin_card");

    // Saved again, nothing is lost and the keys keep their places.
    for (size_t i = 0; i < loaded.size(); ++i) {
        OBSDataAutoRelease original = obs_data_array_item(array, i);
        OBSDataAutoRelease saved = obs_save_source(loaded[i]);
        const QJsonObject before = QJsonDocument::fromJson(obs_data_get_json(original)).object();
        const QJsonObject after = QJsonDocument::fromJson(obs_data_get_json(saved)).object();
        // Goes through the keys of the original, so keys the save adds do no harm. Those the host
        // has no use for here, such as "prev_ver", must come back with the same value.
        for (const QString& key : before.keys()) {
            if (i != 0 || key != "settings") // the scene's items are checked below
                QCOMPARE(after.value(key), before.value(key));
        }
        // Read from the OBS objects, because a QJsonObject sorts its keys and would hide a change
        // of order. Only the leading part is compared, as a save may add keys after the original
        // ones.
        const QStringList originalKeys = keysOf(original);
        QCOMPARE(keysOf(saved).mid(0, originalKeys.size()), originalKeys);
    }
    OBSDataAutoRelease savedStage = obs_save_source(loaded[0]);
    const QJsonObject settings =
        QJsonDocument::fromJson(obs_data_get_json(savedStage)).object()["settings"].toObject();
    const QJsonArray items = settings["items"].toArray();
    QCOMPARE(items.size(), 2);
    // Saved with the present name in place of "Old name"; the hidden state, the id and the
    // position come back as they were loaded.
    QCOMPARE(items[0].toObject(),
             (QJsonObject{{"name", "Clips"},
                          {"source_uuid", "00000000-0000-4000-8000-000000000002"},
                          {"visible", false},
                          {"id", 4},
                          {"pos", QJsonObject{{"x", 1.5}, {"y", 2.5}}}}));
    // "Card" was loaded without a UUID, so the host gave it one, and its item, which had only a
    // name, now refers to it by that.
    QCOMPARE(items[1].toObject()["source_uuid"].toString(),
             QString::fromUtf8(obs_source_get_uuid(loaded[2])));
    QCOMPARE(settings["id_counter"].toInt(), 9);

    for (obs_source_t* source : loaded)
        obs_source_release(source);
}

void TestSources::loadNamesTheTypeAsSavedAgain_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("versionedId");
    QTest::addColumn<QByteArray>("loadedId");
    QTest::addColumn<QByteArray>("loadedUnversionedId");

    // A full id next to a plain one: the version named in "versioned_id" is the one loaded.
    QTest::newRow("both") << QByteArray("color_source") << QByteArray("color_source_v3")
                          << QByteArray("color_source_v3") << QByteArray("color_source");
    QTest::newRow("a version as the id")
        << QByteArray("color_source_v3") << QByteArray() << QByteArray("color_source_v3")
        << QByteArray("color_source");
    // A plain id alone finds the registered version "color_source_v3", so the saved object names a
    // version that the loaded one did not.
    QTest::newRow("from before versions")
        << QByteArray("color_source") << QByteArray() << QByteArray("color_source_v3")
        << QByteArray("color_source");
    QTest::newRow("unregistered, both")
        << QByteArray("plugin_card") << QByteArray("plugin_card_v2") << QByteArray("plugin_card_v2")
        << QByteArray("plugin_card");
    // No registered type tells where the version begins, so the ending "_v2" is not cut off: both
    // ids stay as they were saved.
    QTest::newRow("unregistered, id only")
        << QByteArray("plugin_card_v2") << QByteArray() << QByteArray("plugin_card_v2")
        << QByteArray("plugin_card_v2");
}

// What the host loads it saves as "id" and "versioned_id", and loading that again names the
// same type: a collection saves alike however often it is opened.
void TestSources::loadNamesTheTypeAsSavedAgain() {
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, versionedId);
    QFETCH(QByteArray, loadedId);
    QFETCH(QByteArray, loadedUnversionedId);
    support::HostSession session;
    QVERIFY(session.started());

    OBSDataAutoRelease data = obs_data_create();
    obs_data_set_string(data, "name", "Same");
    obs_data_set_string(data, "id", id.constData());
    // An empty value in the row stands for a key that is absent, which is not the same as saving
    // an empty string.
    if (!versionedId.isEmpty())
        obs_data_set_string(data, "versioned_id", versionedId.constData());
    // The first round loads what the row describes, the second what the first one saved. Both must
    // give the same ids, which shows that the saved form is stable.
    for (int load = 1; load <= 2; ++load) {
        OBSSourceAutoRelease source = obs_load_source(data);
        QVERIFY(source);
        QCOMPARE(QByteArray(obs_source_get_id(source)), loadedId);
        QCOMPARE(QByteArray(obs_source_get_unversioned_id(source)), loadedUnversionedId);
        // The assignment releases the object loaded from and keeps the saved one for the next
        // round.
        data = obs_save_source(source);
        QCOMPARE(QByteArray(obs_data_get_string(data, "id")), loadedUnversionedId);
        QCOMPARE(QByteArray(obs_data_get_string(data, "versioned_id")), loadedId);
        // Takes the source out before its reference ends with the round: the next one loads the
        // same name again, now with the UUID that was saved.
        obs_source_remove(source);
    }
}

void TestSources::textSourceKeepsItsText() {
    // Outside the session's own scratch folder, since the saved file has to outlast the first
    // session and be opened in the second.
    QTemporaryDir folder;
    const QString path = folder.filePath("show.json");
    // UTF-8 written as bytes, with letters of two bytes, a dash of three, and quotation marks that
    // JSON has to escape. Each escape ends where it should because the character after it, such as
    // "r" or "g", is no hexadecimal digit.
    const char* shown = "Bj\xc3\xb6rk \xe2\x80\x93 \"J\xc3\xb3ga\"";
    QByteArray uuid;
    {
        // This session ends with the block, so the second one has only the file to go by. The
        // references below are declared after it and therefore go first.
        support::HostSession session;
        QVERIFY(session.started());
        QCOMPARE(obs_source_get_display_name("text_ft2_source_v2"), "Text (FreeType 2)");

        OBSDataAutoRelease initial = obs_data_create_from_json(
            R"({"text": "", "font": {"face": "Sans", "size": 48}, "color1": 4278190335})");
        OBSSourceAutoRelease text =
            obs_source_create("text_ft2_source_v2", "Now Playing", initial, nullptr);
        QVERIFY(text);
        uuid = obs_source_get_uuid(text);
        QCOMPARE(obs_source_get_unversioned_id(text), "text_ft2_source");
        // Drawn on the video thread as it is: no frames of its own to queue, and no sound.
        QCOMPARE(obs_source_get_output_flags(text) &
                     (OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC | OBS_SOURCE_AUDIO),
                 uint32_t(OBS_SOURCE_VIDEO));

        OBSDataAutoRelease change = obs_data_create();
        obs_data_set_string(change, "text", shown);
        obs_source_update(text, change);
        OBSDataAutoRelease settings = obs_source_get_settings(text);
        QCOMPARE(obs_data_get_string(settings, "text"), shown);
        // The update wrote "text" where it already stood: the keys neither moved nor lost the two
        // that the change did not name.
        QCOMPARE(keysOf(settings), (QStringList{"text", "font", "color1"}));
        OBSDataAutoRelease font = obs_data_get_obj(settings, "font");
        QCOMPARE(obs_data_get_string(font, "face"), "Sans");

        OBSSceneAutoRelease main = obs_scene_create("Main");
        // Gives the saved collection a scene item as well, so that the restart also shows the item
        // finding its source again.
        obs_scene_add(main, text);
        QVERIFY(host::saveCollection(path));
    }

    support::HostSession restarted;
    QVERIFY(host::openCollection(path));
    OBSSourceAutoRelease text = obs_get_source_by_uuid(uuid.constData());
    QVERIFY(text);
    QCOMPARE(obs_source_get_id(text), "text_ft2_source_v2");
    OBSDataAutoRelease settings = obs_source_get_settings(text);
    QCOMPARE(obs_data_get_string(settings, "text"), shown);
    // Above 2147483647, so the value would not survive a signed integer of 32 bits; hence the
    // comparison as long long.
    QCOMPARE(obs_data_get_int(settings, "color1"), 4278190335LL);
    OBSSourceAutoRelease main = obs_get_source_by_name("Main");
    QCOMPARE(itemNames(obs_scene_from_source(main)), QStringList{"Now Playing"});
}

void TestSources::vlcPlayback_data() {
    QTest::addColumn<QStringList>("playlist"); // "a" 2000 ms WAV, "b" 1000 ms, "dir" a folder
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QList<qint64>>("steps");
    QTest::addColumn<obs_media_state>("state");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QStringList>("signals"); // "media_started" and "media_ended", in order

    const QString started = QStringLiteral("media_started");
    const QString ended = QStringLiteral("media_ended");
    // The time is read in steps of 250 ms from the entry's start, and an entry ends a second
    // short of its length (an entry of 1000 ms or less after one step).
    QTest::newRow("the time holds for its first step")
        << QStringList{"a"} << false << QList<qint64>{249} << OBS_MEDIA_STATE_PLAYING << 0LL
        << 2000LL << QStringList{started};
    // 500 and 270 make 770 ms, which is three full steps, so 750 is read. Two advances must add
    // up, not start over.
    QTest::newRow("the time moves in steps")
        << QStringList{"a"} << false << QList<qint64>{500, 270} << OBS_MEDIA_STATE_PLAYING << 750LL
        << 2000LL << QStringList{started};
    // One millisecond before the end: 999 ms still reads as the third step. At 1000 ms, in the
    // next row, the entry of 2000 ms has ended.
    QTest::newRow("one entry plays until a second short of its length")
        << QStringList{"a"} << false << QList<qint64>{999} << OBS_MEDIA_STATE_PLAYING << 750LL
        << 2000LL << QStringList{started};
    QTest::newRow("one entry ends a second short of its length")
        << QStringList{"a"} << false << QList<qint64>{1000} << OBS_MEDIA_STATE_ENDED << 1000LL
        << 2000LL << QStringList{started, ended};
    // Stopped from the first update on, as the real source reads after its load.
    QTest::newRow("empty playlist") << QStringList{} << false << QList<qint64>{1000}
                                    << OBS_MEDIA_STATE_STOPPED << -1LL << -1LL << QStringList{};
    // "b" is 1000 ms long and ends after its first step of 250 ms. Of the 600 ms, 350 are left for
    // "a", which reads 250.
    QTest::newRow("second entry follows")
        << QStringList{"b", "a"} << false << QList<qint64>{600} << OBS_MEDIA_STATE_PLAYING << 250LL
        << 2000LL << QStringList{started, ended, started};
    // "a" is 350 ms in after the first advance; 700 more make 1050, past its end at 1000. The time
    // stays at the end and does not run on to 1050.
    QTest::newRow("last entry ends without loop")
        << QStringList{"b", "a"} << false << QList<qint64>{600, 700} << OBS_MEDIA_STATE_ENDED
        << 1000LL << 2000LL << QStringList{started, ended, started, ended};
    // "b" takes 250 ms and "a" 1000, which leaves 150 of the 1400 for "b" again: less than a step,
    // so the time reads 0 and the duration is that of "b".
    QTest::newRow("loop wraps within one step")
        << QStringList{"b", "a"} << true << QList<qint64>{1400} << OBS_MEDIA_STATE_PLAYING << 0LL
        << 1000LL << QStringList{started, ended, started, ended, started};
    QTest::newRow("missing file") << QStringList{"missing"} << false << QList<qint64>{100}
                                  << OBS_MEDIA_STATE_ERROR << 0LL << 0LL << QStringList{};
    // The duration is 0 because the length is not known, and that must not be taken for an entry
    // already at its end.
    QTest::newRow("stream never ends")
        << QStringList{"https://example.com/live"} << false << QList<qint64>{1000000}
        << OBS_MEDIA_STATE_PLAYING << 1000000LL << 0LL << QStringList{started};
    QTest::newRow("file URL") << QStringList{"url:a"} << false << QList<qint64>{}
                              << OBS_MEDIA_STATE_PLAYING << 0LL << 2000LL << QStringList{started};
    // "1.mp4" is 1000 ms long and ends after 250. The other 950 ms go to "2.wav", which reads 750
    // and has the duration of 2000.
    QTest::newRow("folder plays its files")
        << QStringList{"dir"} << false << QList<qint64>{1200} << OBS_MEDIA_STATE_PLAYING << 750LL
        << 2000LL << QStringList{started, ended, started};
}

void TestSources::vlcPlayback() {
    QFETCH(QStringList, playlist);
    QFETCH(bool, loop);
    QFETCH(QList<qint64>, steps);

    support::HostSession session;
    QVERIFY(session.started());
    QVERIFY(QDir().mkpath(session.scratchPath("dir")));
    const QString a = writeWav(session.scratchPath("a.wav"), 2000);
    const QString b = writeFile(session.scratchPath("b.mp4"));
    host::setMediaDuration(b, 1000);
    writeFile(session.scratchPath("dir/1.mp4"));
    writeWav(session.scratchPath("dir/2.wav"), 2000);
    host::setMediaDuration(session.scratchPath("dir/1.mp4"), 1000);
    // Turns the row's short names into paths of this session, which the data function could not
    // know. The loop writes to this test's copy of the list. "missing" becomes a path where
    // nothing was written, and the stream's address passes unchanged.
    for (QString& entry : playlist) {
        if (entry == "a")
            entry = a;
        else if (entry == "b")
            entry = b;
        else if (entry == "url:a")
            entry = QUrl::fromLocalFile(a).toString();
        else if (entry == "dir" || entry == "missing")
            entry = session.scratchPath(entry);
    }

    // Created without a playlist and given one by an update, so that the log is there before the
    // first "media_started".
    OBSSourceAutoRelease source = obs_source_create("vlc_source", "Clips", nullptr, nullptr);
    SignalLog heard(source);
    setPlaylist(source, playlist, loop);
    // The update has to be carried out before time moves, or the first step would pass with
    // nothing playing. The flush after the loop lets the signals of the last step arrive.
    host::flushSignals();
    for (qint64 step : steps)
        host::advanceMedia(step);
    host::flushSignals();

    QTEST(obs_source_media_get_state(source), "state");
    QTEST(qint64(obs_source_media_get_time(source)), "time");
    QTEST(qint64(obs_source_media_get_duration(source)), "duration");
    QTEST(mediaSignals(heard), "signals");
}

void TestSources::vlcUpdateStopsAndStartsOnlyAsToldOrOnAir_data() {
    QTest::addColumn<QString>("behavior"); // the update's "playback_behavior"
    QTest::addColumn<Shown>("shown");
    QTest::addColumn<obs_media_state>("state");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<int>("starts"); // "media_started" raised by the update

    // Each plays "Clips" 700 ms into its one entry of 2000 ms, then updates it with the playlist
    // unchanged: the update stops and rebuilds it all the same.
    QTest::newRow("always_play starts over")
        << "always_play" << Shown::Nowhere << OBS_MEDIA_STATE_PLAYING << 0LL << 2000LL << 1;
    QTest::newRow("stop_restart off air stops")
        << "stop_restart" << Shown::Nowhere << OBS_MEDIA_STATE_STOPPED << -1LL << -1LL << 0;
    QTest::newRow("stop_restart on air starts over")
        << "stop_restart" << Shown::OnAir << OBS_MEDIA_STATE_PLAYING << 0LL << 2000LL << 1;
    QTest::newRow("pause_unpause through a nested scene on air")
        << "pause_unpause" << Shown::Nested << OBS_MEDIA_STATE_PLAYING << 0LL << 2000LL << 1;
    QTest::newRow("hidden in the program is off air")
        << "stop_restart" << Shown::Hidden << OBS_MEDIA_STATE_STOPPED << -1LL << -1LL << 0;
}

void TestSources::vlcUpdateStopsAndStartsOnlyAsToldOrOnAir() {
    QFETCH(QString, behavior);
    QFETCH(Shown, shown);

    support::HostSession session;
    QVERIFY(session.started());
    const std::vector<OBSSourceAutoRelease> loaded =
        loadProgram(writeWav(session.scratchPath("a.wav"), 2000), "always_play", shown);
    obs_source_t* clips = loaded.front();
    obs_frontend_set_current_scene(loaded.back());
    host::flushSignals();
    host::advanceMedia(700);
    // Built after the first start, so "starts" counts only what the update causes.
    SignalLog heard(clips);
    // Shows that playback is under way: 700 ms read as 500. A time of 0 after the update then
    // means a new start.
    QCOMPARE(obs_source_media_get_time(clips), int64_t{500});

    // Without a playlist of its own: what the source has stays, and is rebuilt.
    OBSDataAutoRelease change = obs_data_create();
    obs_data_set_string(change, "playback_behavior", behavior.toUtf8().constData());
    obs_source_update(clips, change);
    host::flushSignals();

    QTEST(obs_source_media_get_state(clips), "state");
    QTEST(qint64(obs_source_media_get_time(clips)), "time");
    QTEST(qint64(obs_source_media_get_duration(clips)), "duration");
    QTEST(int(heard.count("media_started")), "starts");
    QCOMPARE(heard.count("media_stopped"), 0); // the source's own stop is no media action
}

void TestSources::vlcLoadedPlaysOnlyAsAnUpdateWould_data() {
    QTest::addColumn<QByteArray>("behavior");
    QTest::addColumn<obs_media_state>("state");
    QTest::addColumn<qint64>("time");

    QTest::newRow("always_play") << QByteArray("always_play") << OBS_MEDIA_STATE_PLAYING << 0LL;
    // Off air, as long as the program is a scene that does not show it.
    QTest::newRow("stop_restart") << QByteArray("stop_restart") << OBS_MEDIA_STATE_STOPPED << -1LL;
}

void TestSources::vlcLoadedPlaysOnlyAsAnUpdateWould() {
    QFETCH(QByteArray, behavior);

    support::HostSession session;
    QVERIFY(session.started());
    OBSSceneAutoRelease backstage = obs_scene_create("Backstage"); // the first: the program
    // The item is visible in "Program", but "Backstage" is the program, so the source is off air
    // all the same. It is loaded with its behavior and never updated: loading alone decides
    // whether it plays.
    const std::vector<OBSSourceAutoRelease> loaded =
        loadProgram(writeWav(session.scratchPath("a.wav"), 2000), behavior, Shown::OnAir);
    host::flushSignals();
    QTEST(obs_source_media_get_state(loaded.front()), "state");
    QTEST(qint64(obs_source_media_get_time(loaded.front())), "time");
}

void TestSources::vlcMediaCalls_data() {
    QTest::addColumn<MediaCall>("call");
    QTest::addColumn<qint64>("argument");
    QTest::addColumn<obs_media_state>("state");
    QTest::addColumn<qint64>("time"); // after a further 100 ms of media time
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("signal");

    // Each starts 500 ms into a 2000 ms entry, which ends at 1000 ms. The time is read in steps
    // of 250 ms from the start or the last seek.
    QTest::newRow("pause") << MediaCall::Pause << 0LL << OBS_MEDIA_STATE_PAUSED << 500LL << 2000LL
                           << "media_pause";
    // Paused and resumed at 500 ms, then 100 more: 600 still reads as 500. The state and the
    // signal tell this row from the paused one.
    QTest::newRow("resume") << MediaCall::Resume << 0LL << OBS_MEDIA_STATE_PLAYING << 500LL
                            << 2000LL << "media_play";
    QTest::newRow("stop") << MediaCall::Stop << 0LL << OBS_MEDIA_STATE_STOPPED << -1LL << -1LL
                          << "media_stopped";
    QTest::newRow("restart") << MediaCall::Restart << 0LL << OBS_MEDIA_STATE_PLAYING << 0LL
                             << 2000LL << "media_restart";
    // Steps count from the seek: 100 ms after 730 no full step has passed, so exactly 730 is read
    // and not a multiple of 250. The empty signal name means that none is checked.
    QTest::newRow("set time") << MediaCall::SetTime << 730LL << OBS_MEDIA_STATE_PLAYING << 730LL
                              << 2000LL << "";
    // Looping: clamped to the length, the entry ends at once and starts over.
    QTest::newRow("set time past the end")
        << MediaCall::SetTime << 9000LL << OBS_MEDIA_STATE_PLAYING << 0LL << 2000LL << "";
    // Taken as 0; the 100 ms that follow are less than a step, so 0 is read.
    QTest::newRow("set time before the start")
        << MediaCall::SetTime << -50LL << OBS_MEDIA_STATE_PLAYING << 0LL << 2000LL << "";
}

void TestSources::vlcMediaCalls() {
    QFETCH(MediaCall, call);
    QFETCH(qint64, argument);
    QFETCH(QString, signal);

    support::HostSession session;
    QVERIFY(session.started());
    // Looping, because one row seeks past the end and expects the entry to start over. The other
    // rows stay clear of the end at 1000 ms.
    OBSSourceAutoRelease source =
        createAlwaysPlaying({writeWav(session.scratchPath("a.wav"), 2000)}, true);
    host::flushSignals();
    host::advanceMedia(500);
    SignalLog heard(source);

    switch (call) {
    case MediaCall::Pause:
        obs_source_media_play_pause(source, true);
        break;
    case MediaCall::Resume:
        obs_source_media_play_pause(source, true);
        // Lets the pause be carried out before the resume is asked for, so that there is a paused
        // source to resume.
        host::flushSignals();
        obs_source_media_play_pause(source, false);
        break;
    case MediaCall::Stop:
        obs_source_media_stop(source);
        break;
    case MediaCall::Restart:
        obs_source_media_restart(source);
        break;
    case MediaCall::SetTime:
        obs_source_media_set_time(source, argument);
        break;
    }
    // The call is only queued so far. Without this flush the 100 ms would pass before the action
    // and not after it.
    host::flushSignals();
    host::advanceMedia(100);
    host::flushSignals();

    QTEST(obs_source_media_get_state(source), "state");
    QTEST(qint64(obs_source_media_get_time(source)), "time");
    QTEST(qint64(obs_source_media_get_duration(source)), "duration");
    if (!signal.isEmpty())
        QVERIFY2(heard.names().contains(signal), qPrintable(heard.names().join(' ')));
    QVERIFY(heard.noneOn(std::this_thread::get_id()));
}

void TestSources::vlcFollowsRealTimeWhenAsked() {
    host::Options options;
    // The media clock runs by itself here, so the test polls for each state instead of advancing
    // time.
    options.realTimeMedia = true;
    support::HostSession session(options);
    QVERIFY(session.started());
    OBSSourceAutoRelease source = obs_source_create("vlc_source", "Clips", nullptr, nullptr);
    SignalLog heard(source);
    setPlaylist(source, {writeWav(session.scratchPath("a.wav"), 2000)}, false);
    QTRY_COMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);

    obs_source_media_play_pause(source, true);
    QTRY_COMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_PAUSED);
    // Read once the pause has been carried out, as the clock runs on between asking and pausing.
    const int64_t pausedAt = obs_source_media_get_time(source);
    // The pause itself is what is tested: it lasts, so that a clock that ran on through it would
    // show it.
    QElapsedTimer paused;
    paused.start();
    QVERIFY(QTest::qWaitFor([&] { return paused.elapsed() >= 500; }));
    QCOMPARE(obs_source_media_get_time(source), pausedAt);

    QElapsedTimer sinceResume;
    // Started before the resume is asked for and read after the media time, so the measured span
    // covers the whole time the clock can have run. Reading it earlier could make a correct
    // position look too far ahead.
    sinceResume.start();
    obs_source_media_play_pause(source, false);
    QTRY_COMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_PLAYING);
    // On from where it stopped: by no more than the time since the resume was asked for.
    const int64_t resumedAt = obs_source_media_get_time(source);
    const qint64 since = sinceResume.elapsed();
    QVERIFY2(resumedAt >= pausedAt && resumedAt - pausedAt <= since,
             qPrintable(QStringLiteral("paused at %1 ms, resumed at %2 ms, %3 ms later")
                            .arg(pausedAt)
                            .arg(resumedAt)
                            .arg(since)));

    // The playlist does not loop and the end lies 1000 ms into the entry, which real time reaches
    // while the poll waits.
    QTRY_COMPARE(obs_source_media_get_state(source), OBS_MEDIA_STATE_ENDED);
    QCOMPARE(obs_source_media_get_time(source), int64_t{1000}); // a second short
    // Polled and not compared at once, since the signal may arrive after the state has changed.
    QTRY_COMPARE(heard.count("media_ended"), 1);
}

void TestSources::vlcFollowsTheProgramOnAndOffAir_data() {
    QTest::addColumn<QString>("behavior");
    QTest::addColumn<obs_media_state>("offAir"); // once the program no longer shows it
    QTest::addColumn<qint64>("offAirTime");      // after a further 300 ms of media time
    QTest::addColumn<qint64>("backOnAirTime");
    QTest::addColumn<int>("starts"); // "media_started", from the first time on air

    // Each shows "Clips", a 3000 ms entry, in the preview only, then in the program: it plays
    // 600 ms, goes off air for 300 ms, and comes back. The time is read in steps of 250 ms.
    QTest::newRow("stop_restart stops, and starts over")
        << "stop_restart" << OBS_MEDIA_STATE_STOPPED << -1LL << 0LL << 2;
    // 600 ms read as 500, the pause keeps them through the 300 ms off air, and coming back goes on
    // from there, so the only "media_started" is that of the first time on air.
    QTest::newRow("pause_unpause pauses, and goes on")
        << "pause_unpause" << OBS_MEDIA_STATE_PAUSED << 500LL << 500LL << 1;
    // It was playing before the log began, so no start is counted. 600 and 300 make 900 ms, which
    // read as 750 and lie short of the end at 2000.
    QTest::newRow("always_play plays on")
        << "always_play" << OBS_MEDIA_STATE_PLAYING << 750LL << 750LL << 0;
}

void TestSources::vlcFollowsTheProgramOnAndOffAir() {
    QFETCH(QString, behavior);
    QFETCH(obs_media_state, offAir);

    support::HostSession session;
    QVERIFY(session.started());
    OBSSceneAutoRelease backstage = obs_scene_create("Backstage"); // the first: the program
    OBSSceneAutoRelease program = obs_scene_create("Program");
    OBSDataAutoRelease settings =
        support::playlistSettings({writeWav(session.scratchPath("a.wav"), 3000)});
    obs_data_set_string(settings, "playback_behavior", behavior.toUtf8().constData());
    OBSSourceAutoRelease clips = obs_source_create("vlc_source", "Clips", settings, nullptr);
    // "Clips" sits in a group inside the scene, so going on air and off air has to reach it
    // through the group.
    obs_sceneitem_t* band = obs_scene_add_group(program, "Band");
    obs_sceneitem_group_add_item(band, obs_scene_add(program, clips));
    host::flushSignals();
    // Only "always_play" plays before the source is shown on air; the other two behaviors wait in
    // the stopped state.
    const bool always = behavior == QLatin1String("always_play");
    const obs_media_state waiting = always ? OBS_MEDIA_STATE_PLAYING : OBS_MEDIA_STATE_STOPPED;
    QCOMPARE(obs_source_media_get_state(clips), waiting);

    // The studio preview shows what it shows without bringing it on air.
    obs_frontend_set_preview_program_mode(true);
    obs_frontend_set_current_preview_scene(obs_scene_get_source(program));
    host::flushSignals();
    QCOMPARE(obs_source_media_get_state(clips), waiting);

    // From here on the log sees the program's changes only: two times on air and one off air give
    // two "activate" and one "deactivate".
    SignalLog heard(clips);
    const std::thread::id caller = std::this_thread::get_id();
    obs_frontend_set_current_scene(obs_scene_get_source(program));
    host::flushSignals();
    QCOMPARE(obs_source_media_get_state(clips), OBS_MEDIA_STATE_PLAYING);
    host::advanceMedia(600);

    obs_frontend_set_current_scene(obs_scene_get_source(backstage));
    host::flushSignals();
    host::advanceMedia(300);
    QCOMPARE(obs_source_media_get_state(clips), offAir);
    QTEST(qint64(obs_source_media_get_time(clips)), "offAirTime");

    obs_frontend_set_current_scene(obs_scene_get_source(program));
    host::flushSignals();
    QCOMPARE(obs_source_media_get_state(clips), OBS_MEDIA_STATE_PLAYING);
    QTEST(qint64(obs_source_media_get_time(clips)), "backOnAirTime");
    QTEST(int(heard.count("media_started")), "starts");
    QCOMPARE(heard.count("activate"), 2);
    QCOMPARE(heard.count("deactivate"), 1);
    QCOMPARE(heard.count("media_stopped"), 0); // the source's own stop is no media action
    QVERIFY(heard.noneOn(caller));
}

// Supplies main with an application object, whose event loop the polling checks need. The class is
// declared in a .cpp file with Q_OBJECT, so the code moc generates for it is included after it.
QTEST_MAIN(TestSources)
#include "test_sources.moc"
