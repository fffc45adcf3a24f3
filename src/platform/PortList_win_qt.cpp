#include "platform/ComPortNumbers.h"
#include "platform/PortList.h"

QStringList EnumerateComPorts()
{
    QStringList ports;
    // From COM10 on, Windows opens a port only under its device name.
    for (const int n : OpenableComPortNumbers())
        ports << (n < 10 ? QStringLiteral("COM") : QStringLiteral("\\\\.\\COM")) + QString::number(n);
    SortPortNames(ports);
    return ports;
}

QStringList EnumerateComPorts(const TPortListSources &)
{
    return EnumerateComPorts();
}
