#pragma once

#include <QString>
#include <QStringList>

// What a stored "Port" value names.
enum TPortValueKind {
    pvNone,     // empty or "brak"
    pvSerial,   // "COM…", "\\.\COM…", and on Unix "/dev/…"
    pvParallel, // an LPT entry ("LPT1", case ignored)
    pvUnknown,  // anything else ("BRAK", "nowhere", "LPT9"): kept, but it names no port
};

// Case matters for "brak" and "COM": "BRAK" and "com1" name no port.
TPortValueKind ClassifyPortValue(const QString &value);

// Index of the first entry that names the same port as value, or -1. Device paths
// ("/dev/ttyUSB0") are case-sensitive and match only exactly; other names (Windows COM
// names, LPT entries) match without regard to case.
int FindPortEntry(const QStringList &entries, const QString &value);
