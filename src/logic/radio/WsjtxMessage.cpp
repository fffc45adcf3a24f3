#include "radio/WsjtxMessage.h"

#include <QtEndian>

#include <utility>

namespace {

constexpr quint32 kMagic = 0xadbccbda;
constexpr quint32 kNull = 0xffffffff; // the length of a null utf8 field

// Big-endian fields off the front of a datagram; a field that runs past its end fails, and
// so does everything after it.
class TFields {
public:
    explicit TFields(QByteArrayView bytes) :
        m_rest(bytes)
    {
    }

    bool Ok() const { return m_ok; }

    quint32 U32() { return Take<quint32>(); }
    quint64 U64() { return Take<quint64>(); }
    bool Bool() { return Take<quint8>() != 0; }

    // A utf8 field: its length, checked against what is left before anything is taken.
    QByteArrayView Utf8()
    {
        const quint32 n = U32();
        if (!m_ok || n == kNull)
            return {};
        if (n > quint64(m_rest.size())) {
            m_ok = false;
            return {};
        }
        const QByteArrayView v = m_rest.first(n);
        m_rest = m_rest.sliced(n);
        return v;
    }

private:
    template <typename T> T Take()
    {
        if (!m_ok || m_rest.size() < qsizetype(sizeof(T))) {
            m_ok = false;
            return 0;
        }
        const T v = qFromBigEndian<T>(m_rest.data());
        m_rest = m_rest.sliced(sizeof(T));
        return v;
    }

    QByteArrayView m_rest;
    bool m_ok = true;
};

std::optional<TWsjtxMessage> Read(QByteArrayView datagram, QString *why, TWsjtxRefusal *refusal)
{
    auto refuse = [&](TWsjtxRefusal kind, QString reason) {
        *refusal = kind;
        *why = std::move(reason);
        return std::nullopt;
    };
    if (datagram.size() > kMaxDatagram)
        return refuse(wrMalformed, QStringLiteral("larger than a datagram"));
    TFields f(datagram);
    const quint32 magic = f.U32();
    const quint32 schema = f.U32();
    const quint32 type = f.U32();
    if (!f.Ok())
        return refuse(wrMalformed, QStringLiteral("shorter than a WSJT-X header"));
    if (magic != kMagic)
        return refuse(wrMalformed, QStringLiteral("no WSJT-X datagram"));
    // Schema 2 and 3 lay out these messages alike; another one may not.
    if (schema != 2 && schema != 3)
        return refuse(wrSchema, QStringLiteral("schema %1 is not read").arg(schema));

    TWsjtxMessage m;
    switch (type) {
    case 0:
        m.Type = wtHeartbeat;
        break;
    case 1:
        m.Type = wtStatus;
        break;
    case 6:
        m.Type = wtClose;
        break;
    default:
        return refuse(wrIgnored, QStringLiteral("message type %1 is ignored").arg(type));
    }
    m.Id = QString::fromUtf8(f.Utf8());
    if (m.Type == wtStatus) {
        const quint64 dial = f.U64();
        for (int i = 0; i < 4; ++i) // mode, DX call, report, Tx mode
            f.Utf8();
        f.Bool(); // Tx enabled: armed, not on the air
        const bool transmitting = f.Bool();
        // Before its radio opens WSJT-X says dial 0.
        if (dial != 0 && dial <= quint64(kWsjtxMaxHz))
            m.DialHz = qint64(dial);
        m.Transmitting = transmitting;
    }
    if (!f.Ok())
        return refuse(wrMalformed, QStringLiteral("message type %1 cut short").arg(type));
    return m;
}

} // namespace

std::optional<TWsjtxMessage> ReadWsjtxMessage(QByteArrayView datagram, QString *why, TWsjtxRefusal *refusal)
{
    QString reason;
    TWsjtxRefusal kind = wrNone;
    std::optional<TWsjtxMessage> m = Read(datagram, &reason, &kind);
    if (why)
        *why = m ? QString() : reason;
    if (refusal)
        *refusal = m ? wrNone : kind;
    return m;
}

bool WsjtxIdMatches(const QString &wanted, const QString &id)
{
    return wanted.isEmpty() || id == wanted;
}
