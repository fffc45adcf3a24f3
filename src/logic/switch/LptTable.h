#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The parallel ports the LPT list offers, in list order, with their base addresses.
// Every place that turns an LPT entry into an address goes through here.
QStringList LptEntries();

// The base address of an LPT entry ("LPT1" -> $378), or none for any other text.
std::optional<std::uint16_t> LptBaseForEntry(const QString &entry);

// The address label's text for an LPT entry ("Add: $378"), or "" for any other text.
QString LptAddressText(const QString &entry);
