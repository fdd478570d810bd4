// Any JSON as a VLC source's settings and private settings, bound by the real module in the
// stand-in host. Whatever the source carries, binding it must neither crash nor hang the host,
// and once the dock has stored its record, that record must bring back the same queue with the
// same ids: when the source is bound again, and when the collection is saved and opened again.
//
// An input is one JSON object in the form a scene collection keeps a source in:
//   {"settings": {"playlist": [{"value": "media"}], "loop": true},
//    "private_settings": {"OBS-Velvane": {"version": 1, "tracks": [...], ...}}}
// Relative entries name the run's scratch folder, where "media" is a folder of media files.
#include "host_fixture.hpp"
#include "rules/vlc_source.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QToolButton>

#include <cstdint>
#include <string>

namespace {

// What the dock stored for a source and what it shows of it.
struct Queue {
    QByteArray record; // the record's JSON as stored in the private settings
    QStringList recordIds;
    QStringList rowIds;
};

struct {
    QComboBox* selector = nullptr;
    QListWidget* list = nullptr;
    QToolButton* refresh = nullptr;
} controls; // of the dock

QString collectionPath() {
    return fuzz::scratchPath(QStringLiteral("collection.json"));
}

Queue queueOf(obs_source_t* source) {
    Queue queue;
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    OBSDataAutoRelease record = obs_data_get_obj(privateSettings, "OBS-Velvane");
    if (record) {
        queue.record = obs_data_get_json(record);
        OBSDataArrayAutoRelease tracks = obs_data_get_array(record, "tracks");
        for (size_t i = 0, count = obs_data_array_count(tracks); i < count; ++i) {
            OBSDataAutoRelease track = obs_data_array_item(tracks, i);
            queue.recordIds << settingsText(obs_data_get_string(track, "id"));
        }
    }
    const QListWidget* list = controls.list;
    for (int row = 0; row < list->count(); ++row)
        queue.rowIds << list->item(row)->data(Qt::UserRole).toString();
    return queue;
}

void expectSame(const Queue& stored, const Queue& now, const char* when) {
    if (now.record != stored.record)
        fuzz::fail(QStringLiteral("%1, the record changed from\n%2\nto\n%3")
                       .arg(QLatin1String(when), QString::fromUtf8(stored.record),
                            QString::fromUtf8(now.record)));
    if (now.rowIds != stored.rowIds)
        fuzz::fail(QStringLiteral("%1, the list shows other ids").arg(QLatin1String(when)));
}

// Picks the source in the selector, as the user does.
bool choose(const QString& uuid) {
    const int index = controls.selector->findData(uuid);
    if (index < 1) // the placeholder is no source
        return false;
    controls.selector->setCurrentIndex(index);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startHost(true);
    QWidget* content = fuzz::dock();
    controls.selector = content->findChild<QComboBox*>(QStringLiteral("sourceSelector"));
    controls.list = content->findChild<QListWidget*>(QStringLiteral("playlist"));
    controls.refresh = content->findChild<QToolButton*>(QStringLiteral("refresh"));
    fuzz::check(controls.selector && controls.list && controls.refresh, "the dock's controls");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InScratchFolder inScratch;
    host::clearLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    OBSDataAutoRelease input = obs_data_create_from_json(text.c_str());
    if (!input)
        return -1; // not JSON the host reads: no source could carry it

    OBSDataAutoRelease settings = obs_data_get_obj(input, "settings");
    OBSDataAutoRelease privateSettings = obs_data_get_obj(input, "private_settings");
    OBSSourceAutoRelease source = obs_source_create("vlc_source", "Fuzzed", settings, nullptr);
    if (privateSettings) {
        OBSDataAutoRelease own = obs_source_get_private_settings(source);
        obs_data_apply(own, privateSettings);
    }
    const QString uuid = QString::fromUtf8(obs_source_get_uuid(source));

    controls.refresh->click();
    fuzz::check(choose(uuid), "the selector lists the source");
    const Queue stored = queueOf(source);
    fuzz::check(!stored.record.isEmpty(), "binding stores a record");
    fuzz::check(stored.rowIds == stored.recordIds, "the list shows the stored queue");

    controls.selector->setCurrentIndex(0);
    fuzz::check(choose(uuid), "the selector lists the source again");
    expectSame(stored, queueOf(source), "bound again");

    // The switch saves the collection, clears it, and the dock binds its chosen source anew.
    fuzz::check(host::saveCollection(collectionPath()), "the collection saves");
    source = nullptr; // so that the UUID names only the source the collection brings back
    fuzz::check(host::openCollection(collectionPath()), "the saved collection opens again");
    OBSSourceAutoRelease reopened = obs_get_source_by_uuid(uuid.toUtf8().constData());
    fuzz::check(reopened, "the source is back");
    expectSame(stored, queueOf(reopened), "reopened");

    // The next input starts from a collection without it.
    obs_source_remove(reopened);
    QCoreApplication::sendPostedEvents();
    return 0;
}
