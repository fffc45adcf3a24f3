/*
 * Tells who holds a serial device, whether this process may read and write it and which group owns
 * it, from lock files, /proc and file metadata, without opening the device.
 */
#include "platform/DeviceFacts.h"

#include "platform/PortList.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
qint64 LivePidOf(const QString &lockFile)
{
    QFile f(lockFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The owner's pid as text on the first line; a lock whose process has ended holds nothing.
    bool ok = false;
    const qint64 pid = QString::fromLatin1(f.readLine(64)).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return 0;
    // Signal 0 delivers nothing and only tests that the pid exists; EPERM means a live process of
    // another user, so it still counts as the holder.
    return (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) ? pid : 0;
}
} // namespace

QString LockHolder(const QString &path, const QString &lockDir)
{
    const qint64 pid = LivePidOf(lockDir + QLatin1Char('/') + LockFileName(path));
    if (pid == 0)
        return QString();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readLine(64)).trimmed();
    // The name is optional: when comm cannot be read, as when the process has just ended, the text
    // is only "process 1234".
    return name.isEmpty() ? QStringLiteral("process %1").arg(pid)
                          : QStringLiteral("process %1 (%2)").arg(pid).arg(name);
}

bool MayReadWrite(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

QString DeviceGroup(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    const group *g = ::getgrgid(st.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}
