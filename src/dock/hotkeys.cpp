#include "velvane.hpp"

#include "rules/hotkey_bindings_file.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QToolButton>

namespace {

// In the order of Velvane::TransportHotkey. The names are what the file and the host know a
// hotkey by: they never change.
struct HotkeyName {
    const char* name;
    const char* descriptionKey;
};
constexpr HotkeyName hotkeyNames[] = {
    {"OBS-Velvane.PlayPause", "HotkeyPlayPause"},
    {"OBS-Velvane.Previous", "HotkeyPrevious"},
    {"OBS-Velvane.Next", "HotkeyNext"},
    {"OBS-Velvane.Stop", "HotkeyStop"},
    {"OBS-Velvane.PlaySelected", "HotkeyPlaySelected"},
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

void Velvane::registerHotkeys(const QString& path) {
    hotkeyBindingsPath = path;
    for (size_t i = 0; i < hotkeys.size(); ++i) {
        HotkeyHandle& handle = hotkeys[i];
        handle.dock = this;
        handle.hotkey = TransportHotkey(i);
        handle.id = obs_hotkey_register_frontend(hotkeyNames[i].name,
                                                 obs_module_text(hotkeyNames[i].descriptionKey),
                                                 &Velvane::hotkeyPressed, &handle);
    }

    if (!hotkeyBindingsPath.isEmpty()) {
        QList<QString> names;
        for (const HotkeyName& hotkey : hotkeyNames)
            names << QString::fromLatin1(hotkey.name);
        const HotkeyBindingsRead file = readHotkeyBindingsFile(hotkeyBindingsPath, names);
        if (!file.problem.isEmpty())
            warn("[OBS-Velvane] Hotkey bindings in %s not used: %s.", hotkeyBindingsPath,
                 file.problem);
        otherBindings = file.bindings;
        for (size_t i = 0; i < hotkeys.size(); ++i) {
            const QJsonValue saved = otherBindings.take(QLatin1String(hotkeyNames[i].name));
            if (saved.isArray())
                obs_hotkey_load(hotkeys[i].id, hostArrayOf(saved.toArray()));
        }
    }
    // A file that was not used stays as it is until the user binds a key anew.
    savedBindings = hotkeyBindings();
    obs_frontend_add_save_callback(&Velvane::hostSaving, this);
}

void Velvane::unregisterHotkeys() {
    if (hotkeys.front().id == OBS_INVALID_HOTKEY_ID)
        return;
    obs_frontend_remove_save_callback(&Velvane::hostSaving, this);
    saveHotkeyBindings();
    // Once this returns the host calls none of them any more, on no thread.
    for (HotkeyHandle& handle : hotkeys) {
        obs_hotkey_unregister(handle.id);
        handle.id = OBS_INVALID_HOTKEY_ID;
    }
}

QJsonObject Velvane::hotkeyBindings() const {
    QJsonObject bindings;
    for (size_t i = 0; i < hotkeys.size(); ++i) {
        OBSDataArrayAutoRelease saved = obs_hotkey_save(hotkeys[i].id);
        bindings.insert(QLatin1String(hotkeyNames[i].name), jsonOf(saved));
    }
    return bindings;
}

void Velvane::saveHotkeyBindings() {
    const QJsonObject bindings = hotkeyBindings();
    // Bindings that could not be written are tried again once they change, not at every save.
    if (hotkeyBindingsPath.isEmpty() || bindings == savedBindings || bindings == unsavedBindings)
        return;
    QJsonObject file = otherBindings;
    for (auto binding = bindings.begin(); binding != bindings.end(); ++binding)
        file.insert(binding.key(), binding.value());
    if (const auto error = writeHotkeyBindingsFile(hotkeyBindingsPath, file)) {
        warn("[OBS-Velvane] Could not save the hotkey bindings to %s: %s.", hotkeyBindingsPath,
             error->step == ConfigWriteError::CreateFolder
                 ? QStringLiteral("its folder cannot be made")
                 : error->detail);
        unsavedBindings = bindings;
        return;
    }
    savedBindings = bindings;
}

// The host saves its configuration on the user-interface thread, after most changes: bindings
// made since are kept from then on, not only if the host gets to exit.
void Velvane::hostSaving(obs_data_t*, bool saving, void* data) {
    if (saving)
        static_cast<Velvane*>(data)->saveHotkeyBindings();
}

// The host's hotkey thread, under its hotkey lock, or the host's window on the dock's thread:
// either way nothing here may touch a widget or wait for the dock.
void Velvane::hotkeyPressed(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
    if (!pressed)
        return;
    const auto* handle = static_cast<const HotkeyHandle*>(data);
    Velvane* dock = handle->dock;
    const TransportHotkey hotkey = handle->hotkey;
    // Dropped by the toolkit when the dock is gone before it runs.
    QMetaObject::invokeMethod(
        dock, [dock, hotkey] { dock->runHotkey(hotkey); }, Qt::QueuedConnection);
}

void Velvane::runHotkey(TransportHotkey hotkey) {
    // As things stand now, not as of the last tick: the source may have gone since.
    updateButtons();
    // A disabled button ignores click(), as it ignores the mouse.
    switch (hotkey) {
    case TransportHotkey::PlayPause:
        playPause->click();
        break;
    case TransportHotkey::Previous:
        previous->click();
        break;
    case TransportHotkey::Next:
        next->click();
        break;
    case TransportHotkey::Stop:
        stop->click();
        break;
    case TransportHotkey::PlaySelected:
        // What Return in the list does, which asks nothing but a visible chosen row of a bound
        // source.
        playSelected();
        break;
    }
}
