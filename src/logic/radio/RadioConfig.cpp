/*
 * Maps optional settings values to usable ones and decides whether two configurations describe the
 * same running source. The readers never fail: a missing or unusable value yields a fallback. Only
 * the poll interval is pulled to its nearest bound; the other numbers drop to their fallback when
 * out of range.
 */
#include "radio/RadioConfig.h"

#include "radio/RadioInfo.h"

#include <algorithm>
#include <tuple>

TRadioSourceKind RadioSourceOf(const std::optional<QString> &text)
{
    if (!text)
        return rsNone;
    if (text->compare(u"rigctld", Qt::CaseInsensitive) == 0)
        return rsRigctld;
    if (text->compare(u"udp", Qt::CaseInsensitive) == 0)
        return rsUdp;
    if (text->compare(u"flrig", Qt::CaseInsensitive) == 0)
        return rsFlrig;
    if (text->compare(u"wsjtx", Qt::CaseInsensitive) == 0)
        return rsWsjtx;
    return rsNone;
}

// Each name returned reads back through RadioSourceOf to the same kind; "none" does so by matching
// no name there.
QString RadioSourceName(TRadioSourceKind kind)
{
    switch (kind) {
    case rsRigctld:
        return QStringLiteral("rigctld");
    case rsUdp:
        return QStringLiteral("udp");
    case rsFlrig:
        return QStringLiteral("flrig");
    case rsWsjtx:
        return QStringLiteral("wsjtx");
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
    // 20 becomes 100 and 9000 becomes 5000; only a missing number gives 500.
    return n ? std::clamp(*n, TRadioConfig::kMinPollMs, TRadioConfig::kMaxPollMs) : TRadioConfig::kDefaultPollMs;
}

int TcpUdpPortOr(std::optional<int> n, int def)
{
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
    // 0 lies outside the valid ports, so it can stand for "off".
    return TcpUdpPortOr(n, 0);
}

bool TRadioConfig::SameSource(const TRadioConfig &o) const
{
    if (Source != o.Source)
        return false;
    // Only the keys of the source chosen: the others wait, unused, for when it is.
    switch (Source) {
    case rsRigctld:
        return std::tie(Host, RigctldPort) == std::tie(o.Host, o.RigctldPort);
    case rsUdp:
        return std::tie(Listen, UdpPort, RadioNr) == std::tie(o.Listen, o.UdpPort, o.RadioNr);
    case rsFlrig:
        // Compares effective ports: an unset FlrigPort equals an explicit 12345, so writing out
        // the default does not count as another source.
        return Host == o.Host && FlrigPortOrDefault() == o.FlrigPortOrDefault();
    case rsWsjtx:
        return Listen == o.Listen && WsjtxPortOrDefault() == o.WsjtxPortOrDefault() &&
               WsjtxIdOrAny() == o.WsjtxIdOrAny();
    case rsNone:
        break;
    }
    // Reached when both kinds are rsNone, which has no keys to differ in.
    return true;
}
