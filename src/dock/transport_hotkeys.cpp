#include "transport_hotkeys.hpp"
#include "rules/hotkey_bindings_file.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <iterator>

namespace {

// The names are what the file and the host know a hotkey by: they never change.
struct HotkeyName {
    TransportCommand command;
    const char* name;
    const char* descriptionKey;
};
constexpr HotkeyName hotkeyNames[] = {
    {TransportCommand::PlayPause, "OBS-Velvane.PlayPause", "HotkeyPlayPause"},
    {TransportCommand::Previous, "OBS-Velvane.Previous", "HotkeyPrevious"},
    {TransportCommand::Next, "OBS-Velvane.Next", "HotkeyNext"},
    {TransportCommand::Stop, "OBS-Velvane.Stop", "HotkeyStop"},
    {TransportCommand::PlaySelected, "OBS-Velvane.PlaySelected", "HotkeyPlaySelected"},
};

QJsonArray jsonOf(obs_data_array_t* bindings) {
    QJsonArray array;
    for (size_t i = 0, count = obs_data_array_count(bindings); i < count; ++i) {
        OBSDataAutoRelease binding = obs_data_array_item(bindings, i);
        array.append(QJsonDocument::fromJson(obs_data_get_json(binding)).object());
    }
    return array;
}

OBSDataArrayAutoRelease hostArrayOf(const QJsonArray& bindings) {
    OBSDataArrayAutoRelease array = obs_data_array_create();
    for (const QJsonValue& value : bindings) {
        const QByteArray json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        OBSDataAutoRelease binding = obs_data_create_from_json(json.constData());
        obs_data_array_push_back(array, binding);
    }
    return array;
}

void warn(const char* format, const QString& path, const QString& problem) {
    blog(LOG_WARNING, format, QDir::toNativeSeparators(path).toUtf8().constData(),
         problem.toUtf8().constData());
}

} // namespace

TransportHotkeys::TransportHotkeys(const QString& path, QObject* parent)
    : QObject(parent)
    , bindingsPath(path) {
    static_assert(std::size(hotkeyNames) == std::tuple_size_v<decltype(handles)>);
    for (size_t i = 0; i < handles.size(); ++i) {
        Handle& handle = handles[i];
        handle.owner = this;
        handle.command = hotkeyNames[i].command;
        handle.id = obs_hotkey_register_frontend(hotkeyNames[i].name,
                                                 obs_module_text(hotkeyNames[i].descriptionKey),
                                                 &TransportHotkeys::hotkeyPressed, &handle);
    }

    if (!bindingsPath.isEmpty()) {
        QList<QString> names;
        for (const HotkeyName& hotkey : hotkeyNames)
            names << QString::fromLatin1(hotkey.name);
        const HotkeyBindingsRead file = readHotkeyBindingsFile(bindingsPath, names);
        if (!file.problem.isEmpty())
            warn("[OBS-Velvane] Hotkey bindings in %s not used: %s.", bindingsPath, file.problem);
        otherBindings = file.bindings;
        for (size_t i = 0; i < handles.size(); ++i) {
            const QJsonValue saved = otherBindings.take(QLatin1String(hotkeyNames[i].name));
            if (saved.isArray())
                obs_hotkey_load(handles[i].id, hostArrayOf(saved.toArray()));
        }
    }
    // A file that was not used stays as it is until the user binds a key anew.
    savedBindings = bindings();
    obs_frontend_add_save_callback(&TransportHotkeys::hostSaving, this);
}

TransportHotkeys::~TransportHotkeys() {
    obs_frontend_remove_save_callback(&TransportHotkeys::hostSaving, this);
    saveBindings();
    for (const Handle& handle : handles)
        obs_hotkey_unregister(handle.id);
}

QJsonObject TransportHotkeys::bindings() const {
    QJsonObject bindings;
    for (size_t i = 0; i < handles.size(); ++i) {
        OBSDataArrayAutoRelease saved = obs_hotkey_save(handles[i].id);
        bindings.insert(QLatin1String(hotkeyNames[i].name), jsonOf(saved));
    }
    return bindings;
}

void TransportHotkeys::saveBindings() {
    const QJsonObject current = bindings();
    // Bindings that could not be written are tried again once they change, not at every save.
    if (bindingsPath.isEmpty() || current == savedBindings || current == unsavedBindings)
        return;
    QJsonObject file = otherBindings;
    for (auto binding = current.begin(); binding != current.end(); ++binding)
        file.insert(binding.key(), binding.value());
    if (const auto error = writeHotkeyBindingsFile(bindingsPath, file)) {
        warn("[OBS-Velvane] Could not save the hotkey bindings to %s: %s.", bindingsPath,
             error->step == ConfigWriteError::CreateFolder
                 ? QStringLiteral("its folder cannot be made")
                 : error->detail);
        unsavedBindings = current;
        return;
    }
    savedBindings = current;
}

// The host saves its configuration on the user-interface thread, after most changes: bindings
// made since are kept from then on, not only if the host gets to exit.
void TransportHotkeys::hostSaving(obs_data_t*, bool saving, void* data) {
    if (saving)
        static_cast<TransportHotkeys*>(data)->saveBindings();
}

// The host's hotkey thread, under its hotkey lock, or the host's window on the user-interface
// thread: either way nothing here may touch a widget or wait for the dock.
void TransportHotkeys::hotkeyPressed(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    if (!pressed)
        return;
    const auto* handle = static_cast<const Handle*>(data);
    TransportHotkeys* owner = handle->owner;
    const TransportCommand command = handle->command;
    // Dropped by the toolkit when this object is gone before it runs.
    QMetaObject::invokeMethod(
        owner, [owner, command] { emit owner->pressed(command); }, Qt::QueuedConnection);
}
