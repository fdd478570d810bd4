// Scene collections in the real host's file format, opened, switched and saved with the real
// host's event sequences.
#include "internal.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace host {
namespace {

// The collection the host has open. The parsed file is kept whole so that every key the host
// does not own (transitions, modules, ...) is written back where it was.
struct Collection {
    QString path; // "" when none is open
    OBSDataAutoRelease document;
    std::vector<OBSSource> sources; // every source it loaded, held until its scene data is cleared
};

Collection& current() {
    static Collection collection;
    return collection;
}

const char* nameOf(obs_source_t* source) {
    return source ? obs_source_get_name(source) : "";
}

// The newest scene of that name. A group or an input may have the same name, and is no scene to
// show; passed over, so that the same scene comes back however a save has ordered them.
OBSSourceAutoRelease sceneNamed(const char* name) {
    struct Search {
        const char* name;
        OBSSourceAutoRelease found;
    } search{name, nullptr};
    // Oldest first: the last one met is the newest.
    obs_enum_scenes(
        [](void* data, obs_source_t* source) {
            auto* search = static_cast<Search*>(data);
            if (obs_source_is_scene(source) && !obs_source_removed(source) &&
                std::strcmp(obs_source_get_name(source), search->name) == 0)
                search->found = obs_source_get_ref(source);
            return true;
        },
        &search);
    return std::move(search.found);
}

// Far beyond any collection a person builds (a large show is a few megabytes), yet small enough
// to hold in memory twice over while it is checked and parsed.
constexpr qint64 maxCollectionBytes = qint64(256) << 20;

// What the host writes never has one, but an editor may leave it in front of a file edited by
// hand, and the host's own JSON reader skips it too.
constexpr QByteArrayView byteOrderMark("\xef\xbb\xbf");

// In pieces, because QIODevice::read(n) reserves n bytes up front, however short the file.
bool readAtMost(QFile& file, qint64 limit, QByteArray* text) {
    char chunk[64 * 1024];
    while (text->size() < limit) {
        const qint64 got = file.read(chunk, std::min<qint64>(sizeof chunk, limit - text->size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        text->append(chunk, got);
    }
    return true;
}

// The whole text of the collection file, or nothing with the reason logged. Only a regular file
// (or a link to one) is read: a pipe would block the host, a device never ends.
std::optional<QByteArray> readCollectionFile(const QString& path) {
    const QByteArray name = path.toUtf8();
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        blog(LOG_WARNING, "Scene collection '%s' is not a regular file", name.constData());
        return std::nullopt;
    }
    const auto tooLarge = [&] {
        blog(LOG_WARNING, "Scene collection '%s' is larger than %lld MiB", name.constData(),
             static_cast<long long>(maxCollectionBytes >> 20));
        return std::nullopt;
    };
    if (info.size() > maxCollectionBytes)
        return tooLarge();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        blog(LOG_WARNING, "Could not open scene collection '%s': %s", name.constData(),
             file.errorString().toUtf8().constData());
        return std::nullopt;
    }
    // One byte past the cap tells a file that grew beyond it, without reading on to its end.
    QByteArray text;
    if (!readAtMost(file, maxCollectionBytes + 1, &text)) {
        blog(LOG_WARNING, "Could not read scene collection '%s': %s", name.constData(),
             file.errorString().toUtf8().constData());
        return std::nullopt;
    }
    if (text.size() > maxCollectionBytes)
        return tooLarge();
    return text;
}

void logNotJson(const QByteArray& name, const QByteArray& reason, qsizetype offset) {
    blog(LOG_WARNING, "Scene collection '%s' is not valid JSON: %s at offset %lld",
         name.constData(), reason.constData(), static_cast<long long>(offset));
}

OBSDataAutoRelease readDocument(const QString& path) {
    std::optional<QByteArray> text = readCollectionFile(path);
    if (!text)
        return nullptr;
    const QByteArray name = path.toUtf8();
    // Offsets are logged as in the file, mark included.
    const qsizetype skipped = text->startsWith(byteOrderMark) ? byteOrderMark.size() : 0;
    text->remove(0, skipped);

    // The host's reader takes a C string: whatever follows a NUL would be dropped without a word
    // and lost at the next save.
    if (const qsizetype nul = text->indexOf('\0'); nul >= 0) {
        logNotJson(name, "a NUL byte", skipped + nul);
        return nullptr;
    }
    // Qt's parser only checks the text: it sorts keys, which the host's reader keeps in order.
    QJsonParseError error{};
    const QJsonDocument checked = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError) {
        logNotJson(name, error.errorString().toUtf8(), skipped + error.offset);
        return nullptr;
    }
    // The host's reader reads a top-level array as an empty object; loading that would replace
    // the scenes with nothing and later overwrite the file.
    if (!checked.isObject()) {
        blog(LOG_WARNING, "Scene collection '%s' is not a JSON object", name.constData());
        return nullptr;
    }

    OBSDataAutoRelease document = obs_data_create_from_json(text->constData());
    // Qt's parser lets these through; the host's reader, like the real host's, does not.
    if (!document)
        blog(LOG_WARNING,
             "Scene collection '%s' is not JSON the host reads: a control character or a NUL in "
             "a string, a key named twice in an object, or nesting too deep",
             name.constData());
    return document;
}

bool collectSource(void* list, obs_source_t* source) {
    static_cast<std::vector<OBSSource>*>(list)->emplace_back(source);
    return true;
}

void holdLoadedSource(void* held, obs_source_t* source) {
    collectSource(held, source);
}

void restoreCurrentScenes(obs_data_t* document) {
    OBSSourceAutoRelease scene = sceneNamed(obs_data_get_string(document, "current_scene"));
    OBSSourceAutoRelease program =
        sceneNamed(obs_data_get_string(document, "current_program_scene"));
    obs_source_t* programScene = program ? program.Get() : scene.Get();
    // Without a named scene the front end keeps the first scene loaded, as the real host does.
    if (obs_frontend_preview_program_mode_active()) {
        if (programScene)
            obs_frontend_set_current_scene(programScene);
        if (scene)
            obs_frontend_set_current_preview_scene(scene);
    } else if (scene) {
        obs_frontend_set_current_scene(scene);
    }
}

void load(const QString& path, OBSDataAutoRelease document) {
    Collection& collection = current();

    // Scenes and groups refer to each other's items across the two arrays, so they load as one;
    // a copy keeps the document as it was read.
    OBSDataArrayAutoRelease sources = obs_data_get_array(document, "sources");
    OBSDataArrayAutoRelease groups = obs_data_get_array(document, "groups");
    OBSDataArrayAutoRelease all = obs_data_array_create();
    if (sources)
        obs_data_array_push_back_array(all, sources);
    if (groups)
        obs_data_array_push_back_array(all, groups);
    obs_load_sources(all, holdLoadedSource, &collection.sources);

    QByteArrayList order;
    OBSDataArrayAutoRelease orderArray = obs_data_get_array(document, "scene_order");
    for (size_t i = 0, count = obs_data_array_count(orderArray); i < count; ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(orderArray, i);
        order << QByteArray(obs_data_get_string(entry, "name"));
    }
    detail::setSceneOrder(order);
    restoreCurrentScenes(document);
    // Modules read back what they keep with the collection.
    detail::callSaveCallbacks(document, false);

    // Only a collection loaded in full may be saved: a save asked for during the load would
    // write half of it over the file.
    collection.document = std::move(document);
    collection.path = path;
}

// As the real host loads any collection, its first at start-up included: the scene data cleared,
// the collection loaded, then the scenes it shows announced.
void loadData(const QString& path, OBSDataAutoRelease document) {
    detail::clearSceneData();
    load(path, std::move(document));
    detail::emitFrontendEvent(OBS_FRONTEND_EVENT_SCENE_CHANGED);
    detail::emitFrontendEvent(OBS_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED);
}

bool isGroup(void*, obs_source_t* source) {
    return obs_source_is_group(source);
}

bool isNotGroup(void*, obs_source_t* source) {
    return !obs_source_is_group(source);
}

OBSDataArrayAutoRelease sceneOrderArray() {
    OBSDataArrayAutoRelease array = obs_data_array_create();
    for (const QByteArray& name : detail::sceneOrder()) {
        OBSDataAutoRelease entry = obs_data_create();
        obs_data_set_string(entry, "name", name.constData());
        obs_data_array_push_back(array, entry);
    }
    return array;
}

OBSDataAutoRelease saveData(const QString& path) {
    OBSDataAutoRelease data = obs_data_create();
    if (current().document)
        obs_data_apply(data, current().document);

    // In studio mode the scene the user works on is the preview; the program is saved beside it.
    OBSSourceAutoRelease program = obs_frontend_get_current_scene();
    OBSSourceAutoRelease preview = obs_frontend_get_current_preview_scene();
    obs_data_set_string(data, "current_scene", nameOf(preview ? preview : program));
    obs_data_set_string(data, "current_program_scene", nameOf(program));
    obs_data_set_array(data, "scene_order", sceneOrderArray());
    if (!obs_data_has_user_value(data, "name"))
        obs_data_set_string(data, "name", QFileInfo(path).completeBaseName().toUtf8().constData());
    obs_data_set_array(data, "sources",
                       OBSDataArrayAutoRelease(obs_save_sources_filtered(isNotGroup, nullptr)));
    obs_data_set_array(data, "groups",
                       OBSDataArrayAutoRelease(obs_save_sources_filtered(isGroup, nullptr)));
    // Modules add what they keep with the collection, and save what they keep beside it.
    detail::callSaveCallbacks(data, true);
    return data;
}

} // namespace

namespace detail {

QString currentCollectionPath() {
    return current().path;
}

bool saveCurrentCollection() {
    const QString path = current().path;
    return !path.isEmpty() && saveCollection(path);
}

void clearSceneData() {
    // The collection closes first: a save asked for while its sources go would write what is
    // left of it over its file.
    Collection closing = std::exchange(current(), Collection{});

    // Removing changes what the enumerations walk, so everything is collected first. Groups are
    // both sources and scenes: the second removal of one is skipped.
    std::vector<OBSSource> doomed;
    obs_enum_scenes(collectSource, &doomed);
    obs_enum_sources(collectSource, &doomed);
    for (const OBSSource& source : doomed) {
        if (!obs_source_removed(source))
            obs_source_remove(source);
    }
    releaseFrontendScenes();
    emitFrontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);

    // The real host hands what it let go to its destruction thread and, until that has done,
    // runs the toolkit's posted events: whatever a module queued before or during the clearing
    // runs here, while sources it knew may be freed beside it. Its references are given up over
    // there, everyone else's stay.
    std::thread destruction(
        [doomed = std::move(doomed), sources = std::move(closing.sources)]() mutable {
            doomed.clear();
            sources.clear();
        });
    if (QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
    destruction.join();
    // What the destruction posted, as the real host's loop goes round once more after it.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents();
}

} // namespace detail

bool openCollection(const QString& path) {
    OBSDataAutoRelease document = readDocument(path);
    if (!document)
        return false;

    // The first collection is the host's start-up: there is none to switch from.
    if (current().path.isEmpty()) {
        loadData(path, std::move(document));
        detail::emitFrontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
        return true;
    }

    detail::emitFrontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
    if (!detail::saveCurrentCollection())
        blog(LOG_WARNING, "Scene collection '%s' was not saved before the switch",
             current().path.toUtf8().constData());
    loadData(path, std::move(document));
    detail::emitFrontendEvent(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
    return true;
}

bool saveCollection(const QString& path) {
    OBSDataAutoRelease data = saveData(path);
    const QByteArray json(obs_data_get_json(data));
    QSaveFile file(path);
    // Flushed before the commit, which on a full disk would rename the short file over the old
    // one and still report success.
    if (file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.flush() &&
        file.commit())
        return true;
    blog(LOG_WARNING, "Could not save scene collection '%s': %s", path.toUtf8().constData(),
         file.errorString().toUtf8().constData());
    return false;
}

} // namespace host
