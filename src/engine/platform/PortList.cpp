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

#ifdef _WIN32
// COM names there do not move with the order the adapters are found in.
QString AdapterIdentity(const QString &, const TPortListSources &)
{
    return QString();
}

TAdapterLookup FindAdapter(const QString &, const QString &stored, const TPortListSources &)
{
    return {stored, QString()};
}
#endif
