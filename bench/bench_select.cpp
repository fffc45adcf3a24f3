// Time from SelectAntenna(n) to the byte being readable at the far end of a pseudo-terminal,
// and the cost of one selection on the recording parallel port. Prints figures only.
#include "platform/ComPort.h"
#include "platform/PortIO.h"
#include "switch/SwitchModel.h"
#include "switch/SwitchOutput.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Adds each address and value it is given to a sum and reports success, so a selection costs the
// program's own work and no port access.
class TCountingPortIO : public TPortIO {
public:
    bool Out32(std::uint16_t a, std::uint16_t v) override
    {
        sum += a + v;
        return true;
    }
    unsigned long sum = 0;
};

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // The index is cut down to a whole number: of 200 samples, 0.5 gives index 99 and 0.99 gives
    // 197. The list must not be empty, as size() - 1 would wrap.
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // An argument that is no number reads as 0 and is raised to 100, so there are samples to take
    // percentiles of.
    const int runs = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;

    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // Raw mode turns off echo and character translation, so the byte written at the slave end
    // reaches the master as it was sent.
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);

    TSwitchModel model;
    TComPort com;
    com.SetPort(QString::fromLocal8Bit(name));
    com.Open();
    TCountingPortIO io;
    TSwitchOutput out(model, com, io);
    TPortConfig cfg;
    cfg.Kind = pkCom;
    model.SetPort(cfg);
    model.SetAntennaCount(8);

    std::vector<double> wire;
    wire.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const int n = 1 + i % 2; // alternate, so every selection sends
        const auto start = Clock::now();
        out.SelectAntenna(n);
        pollfd p{master, POLLIN, 0};
        // A byte that does not come within a second ends the run instead of hanging it.
        if (::poll(&p, 1, 1000) != 1) {
            std::fprintf(stderr, "byte %d did not arrive\n", i);
            return 1;
        }
        char b;
        if (::read(master, &b, 1) != 1 || b != n) {
            std::fprintf(stderr, "wrong byte at %d\n", i);
            return 1;
        }
        // The time includes the poll and the read that fetch the byte.
        wire.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }

    cfg.Kind = pkLpt;
    cfg.LptBase = 0x378;
    cfg.Strobe = true;
    model.SetPort(cfg);
    std::vector<double> lpt;
    const int batch = 1000;
    // One call is short beside a clock reading, so each sample is the mean of 1000 calls; the p99
    // is that of the batches, not of single calls.
    for (int r = 0; r < 200; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            out.SelectAntenna(1 + i % 8);
        lpt.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / batch);
    }

    std::printf("%-52s %12s %12s\n", "measure", "median", "p99");
    std::printf("%-52s %9.1f us %9.1f us\n", "SelectAntenna -> byte at pty far end (serial)", Percentile(wire, 0.5),
                Percentile(wire, 0.99));
    std::printf("%-52s %9.1f ns %9.1f ns\n", "SelectAntenna, LPT + STROBE, counting port (per call)",
                Percentile(lpt, 0.5), Percentile(lpt, 0.99));
    // A byte with its start and stop bits is 10 bits, 10 / 9600 s = 1042 us, which a
    // pseudo-terminal does not spend.
    std::printf("(%d serial selections, 200 x %d LPT selections; the wire takes 1042 us per byte at 9600 baud)\n", runs,
                batch);
    ::close(slave);
    ::close(master);
    return io.sum == 0; // keeps the counting port from being optimised away
}
