/*
 * Orders port names by walking two of them in step, without their device prefix. PortNameLess
 * settles what that walk finds equal, and SortPortNames sorts with it.
 */
#include "platform/PortNameOrder.h"

#include <algorithm>

namespace {
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QStringView WithoutDevicePrefix(const QString &name)
{
    static const QString prefix = QStringLiteral("\\\\.\\");
    return name.startsWith(prefix) ? QStringView(name).mid(prefix.size()) : QStringView(name);
}

// Compares runs of digits by value and everything else character by character.
int NaturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsAsciiDigit(a[i]) && IsAsciiDigit(b[j])) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && IsAsciiDigit(a[ie]))
                ++ie;
            while (je < b.size() && IsAsciiDigit(b[je]))
                ++je;
            QStringView na = a.mid(i, ie - i), nb = b.mid(j, je - j);
            // Leading zeros go but the last digit stays: "007" becomes "7", "000" becomes "0".
            while (na.size() > 1 && na[0] == QLatin1Char('0'))
                na = na.mid(1);
            while (nb.size() > 1 && nb[0] == QLatin1Char('0'))
                nb = nb.mid(1);
            // Without leading zeros the longer run is the larger number, so nothing is converted
            // and no length can overflow: "2" against "10" gives -1.
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb))
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // One name has ended; the one with nothing left comes first, "COM" before "COM1".
    const qsizetype restA = a.size() - i, restB = b.size() - j;
    return restA == restB ? 0 : (restA < restB ? -1 : 1);
}
} // namespace

bool PortNameLess(const QString &a, const QString &b)
{
    if (const int c = NaturalCompare(WithoutDevicePrefix(a), WithoutDevicePrefix(b)))
        return c < 0;
    // "COM01" and "COM1" tie above; plain comparison puts "COM01" first, so only identical names
    // are equivalent and the sorted order is always the same.
    return a < b;
}

void SortPortNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), PortNameLess);
}
