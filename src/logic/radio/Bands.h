#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

// The amateur bands the band map knows, low to high. Edges are inclusive; each band is the
// envelope of the three regions, so an operator anywhere gets the right antenna.
struct TBand {
    const char *Key; // as in the settings file: "160m" ... "70cm"
    qint64 FromHz;
    qint64 ToHz;
};

inline constexpr std::array<TBand, 14> kBands{{
    {"160m", 1'800'000, 2'000'000},
    {"80m", 3'500'000, 4'000'000},
    {"60m", 5'060'000, 5'450'000},
    {"40m", 7'000'000, 7'300'000},
    {"30m", 10'100'000, 10'150'000},
    {"20m", 14'000'000, 14'350'000},
    {"17m", 18'068'000, 18'168'000},
    {"15m", 21'000'000, 21'450'000},
    {"12m", 24'890'000, 24'990'000},
    {"10m", 28'000'000, 29'700'000},
    {"6m", 50'000'000, 54'000'000},
    {"4m", 70'000'000, 71'000'000},
    {"2m", 144'000'000, 148'000'000},
    {"70cm", 420'000'000, 450'000'000},
}};

inline constexpr int kBandCount = int(kBands.size());

// Index into kBands of the band that holds hz, or -1 outside every band.
int BandIndexOf(qint64 hz);
// The band's key, or "" for an index outside the table (-1: no band).
QString BandKey(int index);
// All keys, low to high.
QStringList BandKeys();
