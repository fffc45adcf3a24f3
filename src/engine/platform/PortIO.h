#pragma once

// Parallel-port output. Kept free of Qt so the Windows layer builds on its own.

#include <cstdint>
#include <memory>
#include <string>

// A PC parallel port's registers: data at the base address, control (bit 0 drives STROBE,
// pin 1) two above it.
inline constexpr std::uint16_t kLptControlOffset = 2;
inline constexpr std::uint16_t LptControlAddress(std::uint16_t base)
{
    return static_cast<std::uint16_t>(base + kLptControlOffset);
}

class TPortIO {
public:
    virtual ~TPortIO() = default;
    // Writes the low byte of value to the I/O address. An address that no device answers is
    // written nowhere, silently; the result tells whether a device took the write, and
    // LastFailure() then says why not.
    virtual bool Out32(std::uint16_t address, std::uint16_t value) = 0;
    // Why the last write that went nowhere did ("no permission for /dev/parport0, join
    // group lp"); "" after a write that arrived.
    virtual std::string LastFailure() const { return {}; }
};

// The system's parallel-port layer: ppdev on Linux, inpout on Windows.
std::unique_ptr<TPortIO> CreateSystemPortIO();

#ifdef __linux__
// Linux: ppdev. The device for a base address is /dev/parportN whose
// /proc/sys/dev/parport/parportN/base-addr begins with that address in decimal.
// Devices are opened and claimed on first use and kept.
class TPpdevPortIO : public TPortIO {
public:
    explicit TPpdevPortIO(std::string devDir = "/dev", std::string procDir = "/proc/sys/dev/parport");
    ~TPpdevPortIO() override;
    TPpdevPortIO(const TPpdevPortIO &) = delete;
    TPpdevPortIO &operator=(const TPpdevPortIO &) = delete;

    bool Out32(std::uint16_t address, std::uint16_t value) override;
    std::string LastFailure() const override { return m_lastFailure; }

    // The /dev/parportN path for a base address, or "" when no port has it.
    std::string DeviceForBase(std::uint16_t base) const;

private:
    static constexpr int kMaxPorts = 8;
    struct Claimed {
        std::uint16_t base = 0;
        int fd = -1;
    };
    int FdForBase(std::uint16_t base, std::string *why);
    bool Write(int fd, unsigned long request, unsigned char byte);

    std::string m_devDir;
    std::string m_procDir;
    std::string m_lastFailure;
    Claimed m_claimed[kMaxPorts];
};
#endif
