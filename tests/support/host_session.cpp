/*
 * Starts and stops the host for a test, loads the module into it, and makes the sources, settings
 * and sound files that tests feed it. A session starts the host in its constructor and remembers
 * whether that worked, so that stopping acts once at most. Objects from libobs that are needed
 * only inside a function sit in AutoRelease types, while those returned as raw pointers pass their
 * reference to the caller.
 */
#include "host_session.hpp"

#include <QFile>
#include <QTest>
#include <QtEndian>

namespace support {

QString velvaneModulePath() {
    // Another build of the module: the thread tests run one with a planted race.
    const QString chosen = qEnvironmentVariable("VELVANE_MODULE");
    // A variable that is set but empty counts as unset.
    return chosen.isEmpty() ? QStringLiteral(VELVANE_MODULE_PATH) : chosen;
}
QString velvaneDataPath() {
    return QStringLiteral(VELVANE_DATA_DIR);
}

bool mediaActionsInsideCall() {
    return qEnvironmentVariableIntValue("VELVANE_MEDIA_INSIDE_CALL") != 0;
}

namespace {

host::Options withChosenMediaActions(host::Options options) {
    // The environment can only switch this on: an option the test has set itself stays set.
    options.mediaActionsInsideCall |= mediaActionsInsideCall();
    return options;
}

} // namespace

HostSession::HostSession() {
    host::Options options;
    options.configDir = scratch.filePath(QStringLiteral("config"));
    isStarted = host::start(withChosenMediaActions(options));
}

HostSession::HostSession(host::Options options) {
    isStarted = host::start(withChosenMediaActions(options));
}

HostSession::~HostSession() {
    // Called from a destructor, this runs HostSession's own stop() even for a derived session,
    // whose members, such as a held source, are already gone by then.
    stop();
}

void HostSession::stop() {
    if (isStarted)
        host::stop();
    isStarted = false;
}

QString HostSession::scratchPath(const QString& name) const {
    return scratch.filePath(name);
}

bool HostSession::loadVelvane() {
    return host::loadModule(velvaneModulePath(), velvaneDataPath());
}

QWidget* HostSession::dock() const {
    return host::dockContent(QStringLiteral("OBS-Velvane"));
}

obs_data_t* playlistSettings(const QStringList& playlist) {
    obs_data_t* settings = obs_data_create();
    OBSDataArrayAutoRelease entries = obs_data_array_create();
    for (const QString& path : playlist) {
        OBSDataAutoRelease entry = obs_data_create();
        obs_data_set_string(entry, "value", path.toUtf8().constData());
        // The array takes a reference of its own, so the entry's can go at the end of each round.
        obs_data_array_push_back(entries, entry);
    }
    obs_data_set_array(settings, "playlist", entries);
    return settings;
}

obs_source_t* createVlcSource(const char* name, const QStringList& playlist) {
    OBSDataAutoRelease settings = playlistSettings(playlist);
    return obs_source_create("vlc_source", name, settings, nullptr);
}

bool playsItsOwnPlaylist(obs_source_t* source) {
    OBSDataAutoRelease behavior = obs_data_create();
    // Only this key is passed: an update merges it into the source's settings and leaves the
    // playlist there.
    obs_data_set_string(behavior, "playback_behavior", "always_play");
    obs_source_update(source, behavior);
    return QTest::qWaitFor(
        [source] { return obs_source_media_get_state(source) == OBS_MEDIA_STATE_PLAYING; });
}

QStringList playlistOf(obs_source_t* source) {
    QStringList paths;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    OBSDataArrayAutoRelease entries = obs_data_get_array(settings, "playlist");
    const size_t count = obs_data_array_count(entries);
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(entries, i);
        paths << QString::fromUtf8(obs_data_get_string(entry, "value"));
    }
    return paths;
}

QStringList itemNames(obs_scene_t* scene) {
    QStringList names;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* list) {
            // The item lends its source without adding a reference, so there is nothing to
            // release. Returning true keeps the enumeration going.
            static_cast<QStringList*>(list)->append(
                QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item))));
            return true;
        },
        &names);
    return names;
}

QString writeWav(const QString& path, int ms) {
    const auto le32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    const auto le16 = [](quint16 value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // 8-bit PCM is unsigned with its middle at 0x80, so this byte is silence. At 8000 one-byte
    // samples a second, 1000 ms take 8000 bytes.
    const QByteArray samples(ms * 8, '\x80');
    const QByteArray format =
        le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8); // PCM, mono
    const QByteArray list = QByteArray("INFO") + "x";                    // odd size: padded
    // The LIST size says 5 and leaves out the zero byte that pads the chunk to an even length. The
    // RIFF size below counts from "WAVE" on: 50 bytes plus the samples, so 8050 for one second.
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(format.size()) + format +
                      QByteArray("LIST") + le32(list.size()) + list + '\0' + QByteArray("data") +
                      le32(samples.size()) + samples;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("RIFF" + le32(body.size()) + body) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace support
