/*
 * Sorts a stored port value into none, serial, parallel or unknown by its text alone; the LPT
 * entries are looked up last.
 */
#include "switch/PortValue.h"

#include "switch/LptTable.h"

TPortValueKind ClassifyPortValue(const QString &value)
{
    if (value.isEmpty() || value == u"brak")
        return pvNone;
    if (value.startsWith(u"COM") || value.startsWith(u"\\\\.\\COM"))
        return pvSerial;
#ifdef Q_OS_UNIX
    // The port list names Unix serial ports by their device path.
    if (value.startsWith(u"/dev/"))
        return pvSerial;
#endif
    // Index 0 is a match too, so the test is for >= 0 and not for a non-zero result.
    return FindPortEntry(LptEntries(), value) >= 0 ? pvParallel : pvUnknown;
}

int FindPortEntry(const QStringList &entries, const QString &value)
{
    const Qt::CaseSensitivity cs = value.startsWith(u'/') ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].compare(value, cs) == 0)
            return int(i);
    return -1;
}
