#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Which channel drives the switch.
enum TPortKind {
    pkUnset,
    pkNone,
    pkCom,
    pkLpt
};

// How an antenna number becomes the LPT data byte.
enum TOutputCode {
    ocBCD,
    ocBinary
};

// The port configuration as it stands at the moment of an output.
struct TPortConfig {
    TPortKind Kind = pkUnset;
    QString ComName;                      // selected serial port entry ("" when none)
    QString LptEntry;                     // selected LPT entry ("" when none)
    std::optional<std::uint16_t> LptBase; // unset until an LPT entry has been applied
    TOutputCode Code = ocBCD;
    bool Strobe = false;
    bool operator==(const TPortConfig &) const = default;
};

// The byte that the LPT data lines carry for antenna n (1..8).
// BCD puts n's bits on D0, D5, D6 and D7, which is how the switch is wired.
std::uint8_t AntennaCode(int n, TOutputCode code);
