#include "platform/ComPortNumbers.h"
#include "platform/PortList.h"

QList<TPortEntry> ListSerialPorts(const TPortListSources &)
{
    QStringList ports;
    // From COM10 on, Windows opens a port only under its device name.
    for (const int n : OpenableComPortNumbers())
        ports << (n < 10 ? QStringLiteral("COM") : QStringLiteral("\\\\.\\COM")) + QString::number(n);
    SortPortNames(ports);
    QList<TPortEntry> entries;
    for (const QString &port : ports) {
        TPortEntry e;
        e.path = port;
        entries << e;
    }
    return entries;
}
