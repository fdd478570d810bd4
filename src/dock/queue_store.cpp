/*
 * Writes the queue, with the playback settings kept beside it, into the bound source's private
 * settings as the record that loadQueue reads back. The observed paths go in with the tracks
 * because loadQueue takes the stored tracks only while the source's playlist still equals those
 * paths.
 */
#include "velvane.hpp"
#include "queue_format.hpp"

#include <utility>

void Velvane::storeQueue() {
    if (shutDown)
        return;
    OBSSourceAutoRelease source = lockSource();
    if (!source)
        return;

    OBSDataArrayAutoRelease trackArray = obs_data_array_create();
    for (const Track& track : std::as_const(tracks)) {
        OBSDataAutoRelease item = obs_data_create();
        // Path and id must both be non-empty: recordTracks turns down the whole queue when one
        // entry lacks either.
        obs_data_set_string(item, key::value, track.path.toUtf8().constData());
        obs_data_set_string(item, key::id, track.id.toUtf8().constData());
        obs_data_array_push_back(trackArray, item);
    }
    OBSDataArrayAutoRelease observedArray = pathArray(observedPaths);

    // A new record each time: nothing of an older or foreign record survives.
    OBSDataAutoRelease record = obs_data_create();
    obs_data_set_int(record, key::version, fixed::recordVersion);
    obs_data_set_array(record, key::tracks, trackArray);
    obs_data_set_array(record, key::observed, observedArray);
    obs_data_set_string(record, key::current, currentId.toUtf8().constData());
    obs_data_set_bool(record, key::managed, managed);
    obs_data_set_bool(record, key::originalLoop, originalLoop);
    obs_data_set_bool(record, key::originalShuffle, originalShuffle);
    obs_data_set_string(record, key::originalBehavior, originalBehavior.toUtf8().constData());
    obs_data_set_int(record, key::endMode, endMode);

    // The getter hands out a counted reference to the source's own data, so setting the record
    // here changes the source itself.
    OBSDataAutoRelease privateSettings = obs_source_get_private_settings(source);
    obs_data_set_obj(privateSettings, key::record, record);
    // Restarted by every store, so a burst of changes costs the host one save.
    saveTimer.start();
}
