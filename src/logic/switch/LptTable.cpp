/*
 * Keeps the LPT names and base addresses in one table, which the list, the lookup and the label
 * all draw on.
 */
#include "switch/LptTable.h"

namespace {
struct TLptRow {
    const char *entry;
    std::uint16_t base;
};

constexpr TLptRow kLptRows[] = {
    {"LPT1", 0x378},
    {"LPT2", 0x278},
    {"LPT3", 0x3BC},
};
} // namespace

QStringList LptEntries()
{
    QStringList entries;
    for (const TLptRow &row : kLptRows)
        entries << QString::fromLatin1(row.entry);
    return entries;
}

std::optional<std::uint16_t> LptBaseForEntry(const QString &entry)
{
    // The match is exact, case included: "lpt1" finds nothing.
    for (const TLptRow &row : kLptRows)
        if (entry == QLatin1String(row.entry))
            return row.base;
    return std::nullopt;
}

QString LptAddressText(const QString &entry)
{
    const std::optional<std::uint16_t> base = LptBaseForEntry(entry);
    if (!base)
        return QString();
    // For LPT3 the hexadecimal digits "3bc" are upper-cased, giving "Add: $3BC".
    return QStringLiteral("Add: $") + QString::number(*base, 16).toUpper();
}
