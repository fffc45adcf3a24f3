/*
 * Sorts a stored port value by how it starts, and looks a value up in a list with a linear,
 * case-blind search.
 */
#include "switch/PortValue.h"

TPortValueKind ClassifyPortValue(const QString &value)
{
    if (value.isEmpty() || value == u"brak")
        return pvNone;
    // Only the start is compared, so "COM" with no number is serial too.
    if (value.startsWith(u"COM") || value.startsWith(u"\\\\.\\COM"))
        return pvSerial;
#ifdef Q_OS_UNIX
    // The port list names Unix serial ports by their device path.
    if (value.startsWith(u"/dev/"))
        return pvSerial;
#endif
    return pvParallel;
}

int FindEntryIgnoringCase(const QStringList &entries, const QString &value)
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].compare(value, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}
