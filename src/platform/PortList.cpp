/*
 * Reduces the full port list to the paths of its enabled entries, in the same order.
 */
#include "platform/PortList.h"

QStringList EnumerateComPorts(const TPortListSources &sources)
{
    QStringList paths;
    for (const TPortEntry &e : ListSerialPorts(sources))
        if (e.enabled)
            paths << e.path;
    return paths;
}

QStringList EnumerateComPorts()
{
    return EnumerateComPorts(TPortListSources{});
}
