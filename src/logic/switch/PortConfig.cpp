#include "switch/PortConfig.h"

#include "switch/Antennas.h"

std::uint8_t AntennaCode(int n, TOutputCode code)
{
    if (!IsAntennaNumber(n))
        return 0;
    // Antennas 1 and 8 give the same byte in both codes.
    if (n == 1)
        return 0x01;
    if (n == 8)
        return 0x80;
    if (code == ocBinary)
        return static_cast<std::uint8_t>(1u << (n - 1));
    std::uint8_t b = 0;
    if (n & 1)
        b |= 0x01; // D0, pin 2
    if (n & 2)
        b |= 0x20; // D5, pin 7
    if (n & 4)
        b |= 0x40; // D6, pin 8
    if (n & 8)
        b |= 0x80; // D7, pin 9
    return b;
}
