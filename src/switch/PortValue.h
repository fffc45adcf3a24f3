#pragma once

#include <QString>
#include <QStringList>

// What a stored "Port" value names.
enum TPortValueKind {
    pvNone,     // empty or "brak"
    pvSerial,   // "COM…", "\\.\COM…", and on Unix "/dev/…"
    pvParallel, // anything else, meant as an LPT entry
};

// Case matters here: "BRAK" and "com1" are parallel values that no LPT entry holds.
TPortValueKind ClassifyPortValue(const QString &value);

// Index of the first entry equal to value without regard to case, or -1.
int FindEntryIgnoringCase(const QStringList &entries, const QString &value);
