#include "platform/PortList.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
} // namespace

bool TryOpenPort(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QStringList ActiveConsoles(const QString &consoleFile)
{
    QFile f(consoleFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QString LockFileName(const QString &path)
{
    // The same naming as QSerialPort's lock file: "/dev/" dropped, other slashes as "_".
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

bool IsLockedByLiveProcess(const QString &path, const QString &lockDir)
{
    QFile f(lockDir + QLatin1Char('/') + LockFileName(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The lock holds the owner's pid as text on its first line; a lock left behind by a
    // process that has ended does not hold the port.
    bool ok = false;
    const qint64 pid = QString::fromLatin1(f.readLine(64)).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {
bool IsPseudoTerminal(const QString &path)
{
    static const QString pts = QStringLiteral("/dev/pts/");
    if (!path.startsWith(pts) || path.size() == pts.size())
        return false;
    return std::all_of(path.cbegin() + pts.size(), path.cend(), IsAsciiDigit);
}
} // namespace

QStringList EnumerateComPorts(const TPortListSources &sources)
{
    const QString devDir = QDir::cleanPath(sources.devDir);
    QStringList candidates;

    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString location = info.systemLocation();
        if (QFileInfo(location).absolutePath() == devDir && !candidates.contains(location))
            candidates << location;
    }

    // Virtual serial ports: "tty..." links to a pseudo-terminal, as socat's link= makes them.
    const QDir dir(devDir);
    const QStringList entries = dir.entryList({QStringLiteral("tty*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
    for (const QString &entry : entries) {
        const QFileInfo fi(dir.filePath(entry));
        if (!fi.isSymLink() || !IsPseudoTerminal(QDir::cleanPath(fi.symLinkTarget())))
            continue;
        if (!candidates.contains(fi.filePath()))
            candidates << fi.filePath();
    }

    const QStringList consoles = ActiveConsoles(sources.consoleFile);
    const auto isConsole = [&](const QString &path) {
        const QFileInfo fi(path);
        const QString real = fi.canonicalFilePath();
        for (const QString &c : consoles)
            if (fi.fileName() == c || real == QStringLiteral("/dev/") + c)
                return true;
        return false;
    };
    const auto isLocked = [&](const QString &path) {
        if (IsLockedByLiveProcess(path, sources.lockDir))
            return true;
        const QString real = QFileInfo(path).canonicalFilePath();
        return !real.isEmpty() && real != path && IsLockedByLiveProcess(real, sources.lockDir);
    };
    const auto tryOpen = sources.tryOpen ? sources.tryOpen : TryOpenPort;

    QStringList ports;
    for (const QString &path : candidates) {
        // The console is never opened, not even for a moment.
        if (isConsole(path)) {
            qCDebug(lcPorts).noquote() << path << "left out: the system console";
            continue;
        }
        if (isLocked(path)) {
            qCDebug(lcPorts).noquote() << path << "left out: locked by another process";
            continue;
        }
        if (tryOpen(path))
            ports << path;
        else
            qCDebug(lcPorts).noquote() << path << "left out: cannot be opened now";
    }
    SortPortNames(ports);
    return ports;
}

QStringList EnumerateComPorts()
{
    return EnumerateComPorts(TPortListSources{});
}
