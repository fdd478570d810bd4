// A folder that a test fills up or makes refuse writes, as a full disk or a read-only share
// would.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace support {

// Moves the calling thread into a mount namespace of its own, so that what it mounts reaches
// nothing outside the test; why it could not, or empty. Call it once, from the thread that writes.
QString enterPrivateMounts();

// Root writes whatever a folder's mode says: for root the folder gets a small tmpfs of its own,
// mounted over it for as long as this lives (so it starts empty and fills up soon), and
// remounted read-only on request; for anyone else only its mode changes, and it cannot fill up.
class SmallDiskFolder {
public:
    explicit SmallDiskFolder(const QString& folder); // writable at first
    ~SmallDiskFolder();
    SmallDiskFolder(const SmallDiskFolder&) = delete;
    SmallDiskFolder& operator=(const SmallDiskFolder&) = delete;

    const QString& error() const { return failure; } // why it cannot be used; empty when it can
    bool onDiskOfItsOwn() const { return mounted; }
    bool setReadOnly(bool readOnly);

private:
    QString path;
    bool mounted = false;
    QFileDevice::Permissions writable;
    QString failure;
};

} // namespace support
