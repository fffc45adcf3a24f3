#pragma once

#include "radio/OtrspConfig.h"
#include "radio/RadioConfig.h"
#include "switch/Antennas.h"

#include <QString>

#include <array>
#include <optional>

class TIniFile;

// Everything the settings file holds, as a plain value. A key that is absent, or whose
// text is no number where one is wanted, is unset: whoever applies the value then keeps
// what it has.
struct TStoredSettings {
    // [Antenna Setup]
    std::array<std::optional<QString>, kAntennaCount> Names; // "Antenna 1".."Antenna 8"
    std::optional<int> AntennaCount;                         // "Antenna number"
    std::optional<int> DefaultAntenna;                       // "Default Antenna"
    // [Program]
    std::optional<bool> AlwaysOnTop;
    std::optional<int> Top;
    std::optional<int> Left;
    // [Port Setup]
    std::optional<QString> Port; // "", "brak", a serial port or an LPT entry
    // The bytes Port was read from. Written back as they are while they still give Port, so
    // that a stored device path that is not UTF-8 survives a run that could not apply it.
    QByteArray PortBytes;
    std::optional<bool> Bcd; // "Code": 1 for BCD, 0 for one pin per antenna
    std::optional<bool> Strobe;
    // "Adapter": the USB adapter of the serial Port ("usb:0403:6001:SW4711AB"), so that a port
    // name that now leads to another adapter is never written to. Written when not empty; ""
    // removes it from the file (a port without one was chosen).
    std::optional<QString> Adapter;

    // [Radio], [Band Antennas] and [Control]: set when the file holds the section, each of
    // its values read by its own rules (a key absent or unreadable gives the default). When
    // set they are written in full; a file without them gets none.
    std::optional<TRadioConfig> Radio;
    std::optional<TBandAntennas> BandAntennas;
    std::optional<TControlConfig> Control;
    // [OTRSP]: the same, set when the file holds the section.
    std::optional<TOtrspConfig> Otrsp;

    bool operator==(const TStoredSettings &) const = default;
    // "Port" for the file: text, or the bytes it came from when it is unchanged.
    bool PortUnchanged() const;
};

// Reads every key by the file's reading rules.
TStoredSettings ReadStoredSettings(const TIniFile &ini);

// Writes every set key into the document, in the program's own order, leaving every other
// line as it is.
void WriteStoredSettings(TIniFile &ini, const TStoredSettings &settings);
