#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// What one RadioInfo datagram of a contest logger says about one radio.
struct TRadioInfo {
    int RadioNr = 0;                  // 1 or 2 with two radios; at least 1
    qint64 Hz = 0;                    // <Freq>, which counts in units of 10 Hz
    std::optional<bool> Transmitting; // <IsTransmitting> True / False; unset when absent
    bool operator==(const TRadioInfo &) const = default;
};

// Limits of what reads: RadioNr 1..kMaxRadioNr, Freq up to kMaxFreq (1 THz).
inline constexpr int kMaxRadioNr = 99;
inline constexpr qint64 kMaxFreq = 100'000'000'000;
// The largest UDP payload; anything larger came from elsewhere.
inline constexpr qsizetype kMaxDatagram = 65507;

// Reads one datagram: one XML document whose root element is <RadioInfo>, holding <RadioNr>
// and <Freq> (decimal digits, blanks around allowed) and optionally <IsTransmitting> (True or
// False, case ignored), each at most once, as direct children; other elements are skipped.
// Anything else (no well-formed document, a field missing, repeated, holding elements or a
// value that does not read) gives no reading, and *why (when given) says why. The listener
// logs that, as only it knows the sender and how often it has said so already.
std::optional<TRadioInfo> ReadRadioInfo(QByteArrayView datagram, QString *why = nullptr);
