/*
 * Turns a radio reading into status text and a deadline into whole seconds; a missing frequency or
 * unknown transmit state gets words of its own.
 */
#include "radio/RadioSource.h"

#include "radio/Bands.h"

#include <algorithm>

namespace {

// 14074000 -> "14.074", 3522110 -> "3.52211": at least three decimals, no trailing zeros.
QString Megahertz(qint64 hz)
{
    // Padded to six digits so that leading zeros survive: 14000500 leaves 500, which becomes
    // "000500" and then "14.0005".
    QString fraction = QStringLiteral("%1").arg(hz % 1'000'000, 6, 10, QLatin1Char('0'));
    while (fraction.size() > 3 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return QString::number(hz / 1'000'000) + QLatin1Char('.') + fraction;
}

QString TxText(TTxState tx)
{
    switch (tx) {
    case txReceive:
        return QStringLiteral("receiving");
    case txTransmit:
        return QStringLiteral("transmitting");
    case txUnknown:
        break;
    }
    return QStringLiteral("transmit state unknown");
}

} // namespace

int SecondsLeft(const QDeadlineTimer &t)
{
    // 3001 ms gives 4 and 3000 gives 3; an expired deadline, or one that never expires (-1), gives
    // 0.
    return int((std::max<qint64>(t.remainingTime(), 0) + 999) / 1000);
}

QString DescribeReading(const TRadioReading &r)
{
    QString text;
    if (r.Hz) {
        const int band = BandIndexOf(*r.Hz);
        text = Megahertz(*r.Hz) + QStringLiteral(" MHz, ") + (band >= 0 ? BandKey(band) : QStringLiteral("no band"));
    } else {
        text = QStringLiteral("frequency unknown");
    }
    return text + QStringLiteral(", ") + TxText(r.Tx);
}
