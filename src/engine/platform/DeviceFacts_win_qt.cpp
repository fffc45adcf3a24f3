#include "platform/DeviceFacts.h"

// Windows opens ports without sharing and has no lock files or device groups: an open's
// own error is all there is to say.
QString PortHolderText(const QString &, const TPortListSources &)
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
