#pragma once

// The switch has eight antenna positions, numbered 1 to 8.
inline constexpr int kAntennaCount = 8;

inline constexpr bool IsAntennaNumber(int n)
{
    return n >= 1 && n <= kAntennaCount;
}
