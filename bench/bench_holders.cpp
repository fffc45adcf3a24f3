// The cost of looking for the processes that hold a port open: one pass over a fake /proc of
// 2000 processes, each with a few descriptors on real device nodes and pseudo-terminals, and
// one over this machine's /proc. Prints figures only.
#include "platform/PortList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Microseconds per OpenHolder(path, procDir), median of runs; holder: what the last pass found.
double TimeScan(const QString &path, const QString &procDir, int runs, qint64 *holder)
{
    std::vector<double> us;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const std::optional<TPortOwner> owner = OpenHolder(path, procDir);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        *holder = owner ? owner->pid : 0;
    }
    return Median(us);
}

int ProcessCount(const QString &procDir)
{
    int n = 0;
    for (const QString &e : QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        e.toLongLong(&ok);
        n += ok;
    }
    return n;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 51;

    // Four pseudo-terminals, the port asked about among them.
    std::vector<QString> slaves;
    for (int i = 0; i < 4; ++i) {
        int master = -1, slave = -1;
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "no pseudo-terminal\n");
            return 1;
        }
        slaves.push_back(QString::fromLocal8Bit(name));
    }
    const QString port = slaves[0];

    // Each process: stdin/out/err on a pty, /dev/null, /dev/zero, /dev/urandom, a pty master
    // with its fdinfo, and a pty; the last one holds the port.
    QTemporaryDir tmp;
    const QString proc = tmp.path();
    const QStringList devices{"/dev/null", "/dev/zero", "/dev/urandom", "/dev/ptmx"};
    const pid_t self = ::getpid();
    for (int i = 0, pid = 1; i < processes; ++pid) {
        if (pid == self)
            continue;
        ++i;
        const QString dir = proc + QStringLiteral("/%1").arg(pid);
        QDir().mkpath(dir + "/fd");
        QDir().mkpath(dir + "/fdinfo");
        QFile comm(dir + "/comm");
        if (comm.open(QIODevice::WriteOnly))
            comm.write("sleeper\n");
        QStringList targets;
        const QString own = i == processes ? port : slaves[1 + i % 3];
        targets << own << own << own << devices << slaves[1 + (i + 1) % 3];
        for (int fd = 0; fd < targets.size(); ++fd)
            QFile::link(targets[fd], dir + QStringLiteral("/fd/%1").arg(fd));
        QFile info(dir + "/fdinfo/6");
        if (info.open(QIODevice::WriteOnly))
            info.write("pos:\t0\nflags:\t02\nmnt_id:\t25\nino:\t2\ntty-index:\t999999\n");
    }

    qint64 holder = 0;
    // One warm-up pass, as the list's first build has the directory entries cached as well.
    TimeScan(port, proc, 1, &holder);
    const double fake = TimeScan(port, proc, runs, &holder);
    std::printf("fake /proc, %d processes, 8 descriptors each: %.2f ms per scan (median of %d); holder found: %s\n",
                processes, fake / 1000, runs, holder ? "yes" : "no");
    TimeScan(port, QStringLiteral("/proc"), 1, &holder);
    const double real = TimeScan(port, QStringLiteral("/proc"), runs, &holder);
    std::printf("this machine's /proc, %d processes: %.2f ms per scan (median of %d)\n",
                ProcessCount(QStringLiteral("/proc")), real / 1000, runs);
    return 0;
}
