/*
 * Turns writes to PC port addresses into ppdev ioctls. A write goes first to the descriptors
 * already claimed, then to a look-up through /proc that opens, claims and keeps a new one until
 * the destructor releases it. A write that fails leaves its reason in m_lastFailure, which the
 * next write clears before it starts.
 */
#include "platform/PortIO.h"

#include "platform/Log.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TPpdevPortIO::TPpdevPortIO(std::string devDir, std::string procDir) :
    m_devDir(std::move(devDir)),
    m_procDir(std::move(procDir))
{
}

TPpdevPortIO::~TPpdevPortIO()
{
    for (auto &c : m_claimed) {
        if (c.fd >= 0) {
            ::ioctl(c.fd, PPRELEASE);
            ::close(c.fd);
        }
    }
}

std::string TPpdevPortIO::DeviceForBase(std::uint16_t base) const
{
    for (int n = 0; n < kMaxPorts; ++n) {
        const std::string file = m_procDir + "/parport" + std::to_string(n) + "/base-addr";
        FILE *f = std::fopen(file.c_str(), "r");
        if (!f)
            continue;
        char buf[64] = {};
        const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[got] = '\0';
        char *end = nullptr;
        errno = 0;
        const long addr = std::strtol(buf, &end, 10);
        // The file may hold two numbers, as in "888 1912": strtol stops after the first, so base
        // 0x378 matches 888. An empty file leaves end at buf and is passed over instead of being
        // read as address 0.
        if (end != buf && errno == 0 && addr == base)
            return m_devDir + "/parport" + std::to_string(n);
    }
    return {};
}

namespace {
std::string GroupOf(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    const group *g = ::getgrgid(st.st_gid);
    return g ? g->gr_name : std::string();
}
} // namespace

int TPpdevPortIO::FdForBase(std::uint16_t base, std::string *why)
{
    for (const auto &c : m_claimed)
        if (c.fd >= 0 && c.base == base)
            return c.fd;

    // Not claimed yet: look the device up now, so a port that appears later is found too.
    const std::string dev = DeviceForBase(base);
    if (dev.empty())
        return -1;
    const int fd = ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, because the stat in GroupOf may overwrite errno before the message is
        // built.
        const int e = errno;
        if (e == EACCES || e == EPERM) {
            const std::string group = GroupOf(dev);
            *why = "no permission for " + dev + (group.empty() || group == "root" ? "" : ", join group " + group);
        } else {
            *why = "cannot open " + dev + ": " + std::strerror(e);
        }
        return -1;
    }
    // ppdev refuses data and control writes on a descriptor that has not claimed its port, so only
    // claimed ones reach m_claimed.
    if (::ioctl(fd, PPCLAIM) != 0) {
        *why = dev + " is in use (claim refused: " + std::strerror(errno) + ")";
        ::close(fd);
        return -1;
    }
    qCDebug(lcLpt, "opened and claimed %s for base address 0x%X", dev.c_str(), unsigned(base));
    for (auto &c : m_claimed) {
        if (c.fd < 0) {
            c.base = base;
            c.fd = fd;
            return fd;
        }
    }
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
    return -1;
}

bool TPpdevPortIO::Out32(std::uint16_t address, std::uint16_t value)
{
    m_lastFailure.clear();
    unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    // The data and the control register; other offsets are not ours.
    // Both readings are tried on claimed ports first, so a STROBE write finds its port
    // without a look-up.
    const bool mayBeControl = address >= kLptControlOffset;
    // Address 0x37A gives base 0x378. For addresses 0 and 1 the subtraction wraps to 0xFFFE and
    // 0xFFFF, which mayBeControl keeps from being used.
    const auto controlBase = static_cast<std::uint16_t>(address - kLptControlOffset);
    for (const auto &c : m_claimed) {
        if (c.fd < 0)
            continue;
        if (c.base == address)
            return Write(c.fd, PPWDATA, byte);
        if (mayBeControl && c.base == controlBase)
            return Write(c.fd, PPWCONTROL, byte);
    }
    std::string why;
    int fd = FdForBase(address, &why);
    if (fd >= 0)
        return Write(fd, PPWDATA, byte);
    // Reached only when the address could not be had as a data register. When this look-up finds
    // no device either, why still holds what the first one reported, such as a missing permission.
    if (mayBeControl && (fd = FdForBase(controlBase, &why)) >= 0)
        return Write(fd, PPWCONTROL, byte);
    if (why.empty()) {
        char text[48];
        std::snprintf(text, sizeof text, "no parallel port at $%X", unsigned(address));
        why = text;
    }
    m_lastFailure = why;
    qCWarning(lcLpt, "nothing written to address 0x%X: %s", unsigned(address), why.c_str());
    return false;
}

// Both requests take a pointer to a single byte. A failed write keeps the descriptor claimed, so
// the next write to that port tries it again.
bool TPpdevPortIO::Write(int fd, unsigned long request, unsigned char byte)
{
    if (::ioctl(fd, request, &byte) == 0)
        return true;
    m_lastFailure = std::string("the parallel port refused the write: ") + std::strerror(errno);
    qCWarning(lcLpt, "%s", m_lastFailure.c_str());
    return false;
}

std::unique_ptr<TPortIO> CreateSystemPortIO()
{
    return std::make_unique<TPpdevPortIO>();
}
