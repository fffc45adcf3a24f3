/*
 * Turns optional settings values into usable ones without ever failing: a missing or unusable
 * value becomes a default, and only the poll interval is moved to the nearest bound.
 */
#include "radio/RadioConfig.h"

#include "radio/RadioInfo.h"

#include <algorithm>

TRadioSourceKind RadioSourceOf(const std::optional<QString> &text)
{
    if (!text)
        return rsNone;
    if (text->compare(u"rigctld", Qt::CaseInsensitive) == 0)
        return rsRigctld;
    // Other text, such as a misspelt name, ends as rsNone.
    if (text->compare(u"udp", Qt::CaseInsensitive) == 0)
        return rsUdp;
    return rsNone;
}

QString RadioSourceName(TRadioSourceKind kind)
{
    switch (kind) {
    case rsRigctld:
        return QStringLiteral("rigctld");
    case rsUdp:
        return QStringLiteral("udp");
    case rsNone:
        break;
    }
    return QStringLiteral("none");
}

QString HostOr(const std::optional<QString> &text, const QString &def)
{
    return text && !text->isEmpty() ? *text : def;
}

int PollMsOf(std::optional<int> n)
{
    // 20 gives 100 and 9000 gives 5000; only an unset value gives 500.
    return n ? std::clamp(*n, TRadioConfig::kMinPollMs, TRadioConfig::kMaxPollMs) : TRadioConfig::kDefaultPollMs;
}

int TcpUdpPortOr(std::optional<int> n, int def)
{
    // def is returned unchecked, which lets ControlPortOf() use 0 for off.
    return n && *n >= 1 && *n <= 65535 ? *n : def;
}

int RadioNrOf(std::optional<int> n)
{
    return n && *n >= 1 && *n <= kMaxRadioNr ? *n : 1;
}

int BandAntennaOf(std::optional<int> n)
{
    return n && *n >= 1 && *n <= 8 ? *n : 0;
}

int ControlPortOf(std::optional<int> n)
{
    return TcpUdpPortOr(n, 0);
}
