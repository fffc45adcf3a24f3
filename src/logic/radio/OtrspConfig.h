#pragma once

#include <QString>

#include <optional>

// The OTRSP device on a serial port ([OTRSP]): a contest logger's AUX commands select.
struct TOtrspConfig {
    QString Port;  // the program's end of the logger's port; "" for none
    int Radio = 1; // whose AUX selects: 1 or 2

    bool operator==(const TOtrspConfig &) const = default;
};

// [OTRSP] Radio from the file: 1 or 2, anything else (or no key) 1.
inline int OtrspRadioOf(std::optional<int> n)
{
    return n == 2 ? 2 : 1;
}
