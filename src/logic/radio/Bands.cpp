/*
 * Searches kBands from the low end with both edges included: 7'300'000 gives index 3, 7'300'001
 * gives -1, and BandKey turns that -1 into an empty string.
 */
#include "radio/Bands.h"

#include <algorithm>

int BandIndexOf(qint64 hz)
{
    const auto it =
        std::find_if(kBands.begin(), kBands.end(), [hz](const TBand &b) { return hz >= b.FromHz && hz <= b.ToHz; });
    return it == kBands.end() ? -1 : int(it - kBands.begin());
}

QString BandKey(int index)
{
    if (index < 0 || index >= kBandCount)
        return QString();
    return QString::fromLatin1(kBands[index].Key);
}

QStringList BandKeys()
{
    QStringList keys;
    for (const TBand &b : kBands)
        keys.append(QString::fromLatin1(b.Key));
    return keys;
}
