// The transport's hotkeys in the host, each pressing one of the dock's transport commands, with
// their bindings kept in a file of their own and saved whenever the host saves.
#pragma once

#include "transport.hpp"

#include <obsapi/obsapi.h>

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <array>

class TransportHotkeys : public QObject {
    Q_OBJECT

public:
    // Registered from here on, with the bindings of the file at bindingsPath (none for an empty
    // path).
    explicit TransportHotkeys(const QString& bindingsPath, QObject* parent = nullptr);
    // Saves the bindings a last time and unregisters the hotkeys: once it returns the host calls
    // none of them any more, on no thread.
    ~TransportHotkeys() override;

signals:
    // On this object's thread, the host's user-interface thread, whatever thread the host
    // pressed the hotkey on.
    void pressed(TransportCommand command);

private:
    // What the host hands a hotkey's callback: written before the hotkey is registered, and only
    // read after.
    struct Handle {
        TransportHotkeys* owner = nullptr;
        TransportCommand command = TransportCommand::PlayPause;
        obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
    };

    QJsonObject bindings() const;
    void saveBindings();
    static void hostSaving(obs_data_t* collection, bool saving, void* data);
    static void hotkeyPressed(void* data, obs_hotkey_id id, obs_hotkey_t* hotkey, bool pressed);

    std::array<Handle, 5> handles;
    QString bindingsPath;
    QJsonObject savedBindings;   // what the bindings file holds, as far as this object knows
    QJsonObject unsavedBindings; // what the last write of the file failed to put there
    // What the file holds for hotkeys of other names, which a later version may have written:
    // written back with these.
    QJsonObject otherBindings;
};
