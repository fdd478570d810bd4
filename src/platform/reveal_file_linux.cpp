// Freedesktop desktops: the file managers' own D-Bus interface, org.freedesktop.FileManager1,
// which the common ones (Nautilus, Dolphin, Nemo, Caja, Thunar, ...) offer on the session bus.
#include "platform/reveal_file.hpp"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace {
// An error that means the file manager never got the request: nobody owns its name, it could not
// be started (or was not in time: the bus then drops the request), or it turned the call down.
// Only our own wait for the answer running out says nothing of the kind: the request was
// delivered, or waits at the bus for the file manager being started, and is shown when that
// file manager gets to it. Opening the folder as well would open a second window.
bool refusal(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::NoError:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
        return false;
    default:
        return true;
    }
}
} // namespace

bool revealFile(const QString& filePath, QObject* context, std::function<void()> refused) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                       service, QStringLiteral("ShowItems"));
    // Percent-encoded, so that the item is a valid URI whatever the name holds ("%20" in a name
    // stays those three characters); the empty startup id asks for no startup notification.
    const QUrl item = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath());
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // A child of context, so that an answer after context is gone finds no one to tell. D-Bus's
    // own timeout ends the wait for a file manager that never answers.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [refused = std::move(refused)](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         if (refusal(answered->error()))
                             refused();
                     });
    return true;
}
