// Kills a save of a settings file of about 900 KiB with SIGKILL at a random moment, many
// times in each way a save can go, and counts what the file holds afterwards:
//   beside  (written beside the file, then renamed): only the old or the new bytes, and
//            next to nothing left beside it where the file is written without a name;
//   in place (the directory read-only, the file writable): never empty, never shorter
//            than the shorter of the two.
// Runs as root in a mount namespace of its own, on the disk /tmp is on.
//   savekill [runs per way, default 50]
// Exit code 0 when every run kept its promise, 1 otherwise, 77 when it cannot run here.

#include "settings/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray Settings(const QByteArray &antenna1)
{
    TIniFile ini;
    ini.WriteString("Antenna Setup", "Antenna 1", QString::fromLatin1(antenna1));
    ini.WriteInteger("Antenna Setup", "Antenna number", 8);
    QByteArray bytes = ini.ToBytes() + "\r\n[Logger]\r\n";
    for (int i = 0; bytes.size() < 900 * 1024; ++i)
        bytes += "Contact " + QByteArray::number(i) + "=" + QByteArray(72, char('a' + i % 26)) + "\r\n";
    return bytes;
}

// What the save makes of old: the program's own writes, the rest kept.
QByteArray Saved(const QByteArray &old, const QByteArray &antenna1)
{
    TIniFile ini = TIniFile::FromBytes(old);
    ini.WriteString("Antenna Setup", "Antenna 1", QString::fromLatin1(antenna1));
    ini.WriteInteger("Antenna Setup", "Antenna number", 6);
    ini.WriteBool("Program", "AlwaysOnTop", true);
    return ini.ToBytes();
}

bool Put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush() &&
           ::fsync(f.handle()) == 0;
}

QByteArray Get(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool Mount(const QString &from, const QString &to, unsigned long flags)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    return ::mount(from.isEmpty() ? nullptr : a.constData(), b.constData(), nullptr, flags, nullptr) == 0;
}

struct TRun {
    bool Killed = false;    // the kill came before the save ended
    Clock::duration Took{}; // from the start of the save to its end (or the kill)
    bool Failed = false;    // the save itself reported a failure
};

// One save in a child, killed after delay (or never when delay is negative). The child
// says when its save begins and how it ended; the end of the process itself is not timed, as
// that takes long under the sanitizers and a kill then cuts no save.
TRun SaveInChild(const QString &path, const QByteArray &antenna1, std::chrono::microseconds delay)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(77);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(77);
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        TIniFile ini = TIniFile::Load(path);
        ini.WriteString("Antenna Setup", "Antenna 1", QString::fromLatin1(antenna1));
        ini.WriteInteger("Antenna Setup", "Antenna number", 6);
        ini.WriteBool("Program", "AlwaysOnTop", true);
        const char go = 'g';
        if (::write(pipeFds[1], &go, 1) != 1)
            _exit(3);
        const char result = ini.Save(path) ? 's' : 'f';
        _exit(::write(pipeFds[1], &result, 1) == 1 ? 0 : 3);
    }
    ::close(pipeFds[1]);
    const int from = pipeFds[0];
    char go = 0;
    const bool started = ::read(from, &go, 1) == 1;
    const Clock::time_point start = Clock::now();
    char result = 0;
    const auto ended = [&result, from] { return result != 0 || ::read(from, &result, 1) == 1; };
    bool killSent = false;
    if (started && delay.count() >= 0) {
        ::fcntl(from, F_SETFL, O_NONBLOCK);
        // Spun rather than slept: a sleep's wake-up is too coarse for a save of a few ms.
        while (!ended() && Clock::now() - start < delay) {
        }
        if (!ended())
            killSent = ::kill(child, SIGKILL) == 0;
    } else if (started) {
        ended(); // blocks until the save is over, or the child is gone
    }
    TRun run;
    run.Took = Clock::now() - start;
    int status = 0;
    ::waitpid(child, &status, 0);
    ::fcntl(from, F_SETFL, O_NONBLOCK);
    // A kill that crossed the save's report cut no save; the save's own word counts then.
    run.Killed = killSent && !ended();
    run.Failed = result == 'f' || (!killSent && !(WIFEXITED(status) && WEXITSTATUS(status) == 0));
    ::close(from);
    return run;
}

struct TCounts {
    int Runs = 0, Old = 0, New = 0, Other = 0;
    int Killed = 0, Empty = 0, Short = 0, Failed = 0, Left = 0;
};

TCounts KillLoop(const QString &dir, int runs, bool inPlace)
{
    const QString path = dir + "/tolvane.ini";
    const QByteArray shortName(2000, 's');
    const QByteArray longName(6000, 'L');

    // The time a whole save takes here, so that the kills spread over all of it: the median
    // of the saves that ended unkilled, so that one slowed by a busy machine does not stretch
    // the window until every kill comes after the end.
    std::vector<Clock::duration> took;
    const auto window = [&took] {
        std::vector<Clock::duration> sorted = took;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        return std::chrono::duration_cast<std::chrono::microseconds>(sorted[sorted.size() / 2]) * 5 / 4;
    };
    for (int i = 0; i < 7; ++i) {
        const QByteArray old = Settings(shortName);
        if (!Put(path, old))
            std::exit(77);
        const TRun run = SaveInChild(path, longName, std::chrono::microseconds(-1));
        if (run.Failed || Get(path) != Saved(old, longName)) {
            std::fprintf(stderr, "a save without a kill failed\n");
            std::exit(1);
        }
        took.push_back(run.Took);
    }
    std::printf("%s: a save takes %lld us (median of %zu); kills spread over %lld us at first\n",
                inPlace ? "in place" : "beside", (long long)(window().count() * 4 / 5), took.size(),
                (long long)window().count());

    TCounts c;
    for (int i = 0; i < runs; ++i) {
        // Half the runs make the file longer, half shorter.
        const bool grow = i % 2 == 0;
        const QByteArray old = Settings(grow ? shortName : longName);
        const QByteArray fresh = Saved(old, grow ? longName : shortName);
        if (!Put(path, old))
            std::exit(77);
        const auto delay = std::chrono::microseconds(QRandomGenerator::global()->bounded(qint64(window().count()) + 1));
        const TRun run = SaveInChild(path, grow ? longName : shortName, delay);
        if (!run.Killed)
            took.push_back(run.Took);

        const QByteArray now = Get(path);
        ++c.Runs;
        c.Killed += run.Killed;
        c.Failed += run.Failed;
        if (now == old)
            ++c.Old;
        else if (now == fresh)
            ++c.New;
        else
            ++c.Other;
        c.Empty += now.isEmpty();
        c.Short += now.size() < std::min(old.size(), fresh.size());

        // A killed save leaves its file beside the target; nothing else may be there.
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name == "tolvane.ini")
                continue;
            ++c.Left;
            QFile::remove(dir + "/" + name);
        }
    }
    std::printf("%s: runs %d, old %d, new %d, other %d (killed before the end %d, empty %d, shorter than the "
                "shorter of old and new %d, failed saves %d, files left beside it %d)\n",
                inPlace ? "in place" : "beside", c.Runs, c.Old, c.New, c.Other, c.Killed, c.Empty, c.Short, c.Failed,
                c.Left);
    return c;
}

// Whether a save here can write a file without a name and name it when whole: then a
// killed save leaves nothing beside the settings, but for a kill between naming and rename.
bool UnnamedFilesIn(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return QFile::exists("/proc/self/fd");
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("a mount namespace of its own (run as root)");
        return 77;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 77;
    const QString beside = scratch.filePath("beside");
    const QString inPlace = scratch.filePath("inplace");
    const QString file = inPlace + "/tolvane.ini";
    if (!QDir().mkdir(beside) || !QDir().mkdir(inPlace) || !Put(file, "x"))
        return 77;

    const bool unnamed = UnnamedFilesIn(beside);
    const TCounts a = KillLoop(beside, runs, false);

    // The file a mount of its own, carried into a read-only view of its directory.
    if (!Mount(file, file, MS_BIND) || !Mount(inPlace, inPlace, MS_BIND | MS_REC) ||
        !Mount(QString(), inPlace, MS_REMOUNT | MS_BIND | MS_RDONLY)) {
        std::perror("mount");
        return 77;
    }
    const TCounts d = KillLoop(inPlace, runs, true);
    ::umount2(QFile::encodeName(inPlace).constData(), MNT_DETACH);
    ::umount2(QFile::encodeName(file).constData(), MNT_DETACH);

    bool ok = true;
    if (a.Other != 0 || a.Empty != 0 || a.Failed != 0) {
        std::printf("FAIL: a save beside the file left something other than the old or the new file\n");
        ok = false;
    }
    if (d.Empty != 0 || d.Short != 0 || d.Failed != 0 || d.Left != 0) {
        std::printf("FAIL: a save in place left an empty or a cut file\n");
        ok = false;
    }
    // A kill during the naming itself still leaves one: a few in a hundred.
    if (unnamed && a.Left * 4 > a.Killed) {
        std::printf("FAIL: %d of %d killed saves left their file beside the settings\n", a.Left, a.Killed);
        ok = false;
    }
    if (a.Killed == 0 || d.Killed == 0) {
        std::printf("FAIL: no kill came during a save: the loop proves nothing\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
