#pragma once

#include <chrono>
#include <thread>

// Pauses the calling (UI) thread, as the port steps require between close and reopen.
inline void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
