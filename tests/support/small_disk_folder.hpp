// A folder that refuses writes while a test wants it to, as a read-only share or drive would.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace support {

// Moves the calling thread into a mount namespace of its own, so that what it mounts reaches
// nothing outside the test; why it could not, or empty. Call it once, from the thread that writes.
QString enterPrivateMounts();

// Root writes whatever a folder's mode says: for root the folder gets a small tmpfs of its own,
// mounted over it for as long as this lives (so it starts empty), and remounted read-only on
// request; for anyone else its mode changes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder); // writable at first
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    const QString& error() const { return failure; } // why it cannot be used; empty when it can
    bool setReadOnly(bool readOnly);

private:
    QString path;
    bool mounted = false;
    QFileDevice::Permissions writable;
    QString failure;
};

} // namespace support
