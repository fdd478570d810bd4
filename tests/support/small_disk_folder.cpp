/*
 * Gives a test a folder that can fill up or refuse writes, by mounting a 256 KiB tmpfs over it for
 * root and by changing its mode for other users. Whether the constructor's mount succeeded decides
 * the path that setReadOnly() and the destructor take later. A process that wants its mounts kept
 * to itself calls enterPrivateMounts() before it creates the first folder.
 */
#include "small_disk_folder.hpp"

#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace support {

namespace {

constexpr char tmpfsOptions[] = "size=256k";

QString why(const char* step) {
    return QString::fromLatin1(step) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString enterPrivateMounts() {
    if (::unshare(CLONE_NEWNS) != 0)
        return why("no mount namespace");
    // Without this, mounts would still propagate back to the namespace left behind.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return why("mounts not made private");
    return {};
}

SmallDiskFolder::SmallDiskFolder(const QString& folder)
    : path(folder)
    , writable(QFile::permissions(folder)) {
    // Not a failure: mounted stays false and the error stays empty, so the mode-based path serves
    // from here on.
    if (::geteuid() != 0)
        return;
    mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, tmpfsOptions) == 0;
    if (!mounted)
        failure = why("mounting a tmpfs failed");
}

SmallDiskFolder::~SmallDiskFolder() {
    // The detaching unmount succeeds even while files in the folder are still open.
    if (mounted)
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    else
        QFile::setPermissions(path, writable);
}

bool SmallDiskFolder::setReadOnly(bool readOnly) {
    if (!mounted)
        return QFile::setPermissions(path, readOnly ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                    : writable);
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, QFile::encodeName(path).constData(), nullptr, flags, tmpfsOptions) == 0;
}

} // namespace support
