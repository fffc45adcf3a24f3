#include "platform/DeviceFacts.h"

// Windows opens ports without sharing and has no lock files or device groups: an open's
// own error is all there is to say.
QString LockHolder(const QString &, const QString &)
{
    return QString();
}

bool MayReadWrite(const QString &)
{
    return true;
}

QString DeviceGroup(const QString &)
{
    return QString();
}
