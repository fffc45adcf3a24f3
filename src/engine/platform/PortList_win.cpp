/*
 * Probes COM1 to COM256 by opening each in turn and returns the numbers that opened, in ascending
 * order.
 */
#include "platform/ComPortNumbers.h"

#include <windows.h>

#include <string>

std::vector<int> OpenableComPortNumbers()
{
    std::vector<int> numbers;
    for (int n = 1; n <= 256; ++n) {
        const std::wstring device = L"\\\\.\\COM" + std::to_wstring(n);
        // A port that another program holds fails here and is left out.
        HANDLE h = ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        ::CloseHandle(h);
        numbers.push_back(n);
    }
    return numbers;
}
