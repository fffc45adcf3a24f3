#pragma once

#include "radio/Bands.h"

#include <QtGlobal>

#include <array>

// What one frequency reading means for the antenna.
struct TBandStep {
    bool Changed = false; // the band differs from the last band seen
    int Antenna = 0;      // the antenna to select now (1..8), 0 for none
    bool operator==(const TBandStep &) const = default;
};

// Decides when the radio changed band and which antenna that selects. Only a change of band
// selects, so an antenna chosen by hand stands until the next change:
// - the first reading in a band is a change;
// - readings outside every band, failed readings and a lost source leave the last band as
//   it is, so coming back to it (after a gap or a reconnect) selects nothing;
// - a band mapped to 0 selects nothing.
class TBandFollower {
public:
    // The band map: an antenna 1..8 for band index i, anything else counts as 0 (leave alone).
    void SetBandAntenna(int band, int antenna);
    int BandAntenna(int band) const;

    // A reading of the radio's frequency.
    TBandStep OnFrequency(qint64 hz);
    // No reading: a failed or unreadable reply, or the source offline.
    void OnNoReading() { m_current = -1; }

    // The band of the latest reading; -1 when it was outside every band or there was none.
    int CurrentBand() const { return m_current; }
    // The band of the latest reading that was in one, -1 before the first.
    int LastBand() const { return m_last; }

    // Learning: antenna (1..8) becomes the current band's. Returns that band, or -1 when
    // not on a band or antenna is out of range.
    int Learn(int antenna);

private:
    std::array<int, kBandCount> m_map{};
    int m_current = -1;
    int m_last = -1;
};
