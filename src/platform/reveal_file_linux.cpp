// Freedesktop desktops: the file managers' own D-Bus interface, org.freedesktop.FileManager1,
// which the common ones (Nautilus, Dolphin, Nemo, Caja, Thunar, ...) offer on the session bus.
#include "platform/reveal_file.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace {
// The call blocks the host's user-interface thread. A running file manager answers within
// milliseconds and a bus without one answers with an error at once, so this only bounds a file
// manager that the bus has to start or that hangs: past it the dock opens the folder instead,
// rather than freezing the host's window for D-Bus's default of 25 seconds.
constexpr int showItemsTimeoutMs = 1000;
} // namespace

bool revealFile(const QString& filePath) {
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                       service, QStringLiteral("ShowItems"));
    // Percent-encoded, so that the item is a valid URI whatever the name holds ("%20" in a name
    // stays those three characters); the empty startup id asks for no startup notification.
    const QUrl item = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath());
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, showItemsTimeoutMs);
    // No session bus, no file manager, a refusal or no answer in time all come back as errors.
    return reply.type() == QDBusMessage::ReplyMessage;
}
