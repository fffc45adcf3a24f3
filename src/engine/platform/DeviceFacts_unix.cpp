/*
 * Answers questions about a device node from lock files, /proc and the node's own metadata, so
 * that asking never opens the device.
 */
#include "platform/DeviceFacts.h"

#include "platform/PortList.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QString PortHolderText(const QString &path, const TPortListSources &sources)
{
    const std::optional<TPortOwner> owner = PortHolder(path, sources);
    if (!owner)
        return QString();
    return owner->comm.isEmpty() ? QStringLiteral("process %1").arg(owner->pid)
                                 : QStringLiteral("process %1 (%2)").arg(owner->pid).arg(owner->comm);
}

bool MayReadWrite(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

QString DeviceGroup(const QString &path)
{
    // Only a group that may read and write the device is worth joining.
    const QFileInfo fi(path);
    const QFileDevice::Permissions groupRW = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    // Group 0 is root's, so nobody is told to join it; a node of mode 0620 fails the mask as well,
    // since its group may write but not read.
    if (fi.groupId() == 0 || (fi.permissions() & groupRW) != groupRW)
        return QString();
    return fi.group();
}
