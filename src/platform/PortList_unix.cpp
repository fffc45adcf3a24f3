#include "platform/PortList.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

// Nothing here opens a device: opening a serial port on Linux raises DTR and RTS, which can
// key a transmitter or reset a board. Only sysfs attributes, udev's database, the lock
// files and the directory entries of /dev are read.

namespace {
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsPseudoTerminal(const QString &path)
{
    static const QString pts = QStringLiteral("/dev/pts/");
    if (!path.startsWith(pts) || path.size() == pts.size())
        return false;
    return std::all_of(path.cbegin() + pts.size(), path.cend(), IsAsciiDigit);
}

// A small text file such as a sysfs attribute, trimmed; empty when it cannot be read.
QString ReadAttribute(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// The "E:KEY=value" properties udev keeps for a device ("188:0" for c188:0).
QHash<QString, QString> UdevProperties(const QString &udevDataDir, const QString &majorMinor)
{
    QHash<QString, QString> props;
    if (majorMinor.isEmpty())
        return props;
    QFile f(udevDataDir + QStringLiteral("/c") + majorMinor);
    if (!f.open(QIODevice::ReadOnly))
        return props;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine(4096)).trimmed();
        if (!line.startsWith(QLatin1String("E:")))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 2)
            props.insert(line.mid(2, eq - 2), line.mid(eq + 1));
    }
    return props;
}

// The first of the values that is not empty.
QString FirstOf(std::initializer_list<QString> values)
{
    for (const QString &v : values)
        if (!v.isEmpty())
            return v;
    return {};
}

// udev's own names have "_" for blanks ("FT232R_USB_UART").
QString Blanked(QString name)
{
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// What sysfs and udev know of the tty "name" of sysClassTtyDir: the device's own strings
// first, then udev's database, then udev's names. Empty when nothing is known.
QString SysfsDescription(const QString &name, const TPortListSources &sources)
{
    const QString ttyDir = sources.sysClassTtyDir + QLatin1Char('/') + name;
    QString product, manufacturer, serial, driver;
    // A USB adapter's strings sit on its USB device: the tty's device is the interface
    // (ACM) or a port below the interface (usb-serial). Failing those, the driver says what
    // kind of port it is, from the first device up that is not serial-core's own.
    QString dir = QFileInfo(ttyDir + QStringLiteral("/device")).canonicalFilePath();
    for (int up = 0; up < 4 && !dir.isEmpty(); ++up) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            product = ReadAttribute(dir + QStringLiteral("/product"));
            manufacturer = ReadAttribute(dir + QStringLiteral("/manufacturer"));
            serial = ReadAttribute(dir + QStringLiteral("/serial"));
            break;
        }
        const QString subsystem =
            QFileInfo(QFileInfo(dir + QStringLiteral("/subsystem")).canonicalFilePath()).fileName();
        const QString link = QFileInfo(dir + QStringLiteral("/driver")).canonicalFilePath();
        if (driver.isEmpty() && subsystem != QLatin1String("serial-base") && !link.isEmpty())
            driver = QFileInfo(link).fileName();
        dir = QFileInfo(dir).path();
    }
    const QHash<QString, QString> udev = UdevProperties(sources.udevDataDir, ReadAttribute(ttyDir + "/dev"));
    const QString model = FirstOf({product, udev.value(QStringLiteral("ID_MODEL_FROM_DATABASE")),
                                   Blanked(udev.value(QStringLiteral("ID_MODEL")))});
    const QString maker = FirstOf({manufacturer, udev.value(QStringLiteral("ID_VENDOR_FROM_DATABASE")),
                                   Blanked(udev.value(QStringLiteral("ID_VENDOR")))});
    serial = FirstOf({serial, udev.value(QStringLiteral("ID_SERIAL_SHORT"))});

    QStringList parts;
    if (!model.isEmpty())
        parts << model;
    if (!maker.isEmpty())
        parts << maker;
    if (!serial.isEmpty())
        parts << QStringLiteral("serial ") + serial;
    if (parts.isEmpty() && !driver.isEmpty())
        parts << QStringLiteral("driver ") + driver;
    return parts.join(QStringLiteral(" — "));
}

// The tty of sysClassTtyDir behind a device path, or empty: "/dev/ttyUSB0" -> "ttyUSB0",
// also through links such as /dev/serial/by-id/...; sysfs spells "/" in names as "!".
QString SysfsNameOf(const QString &path, const TPortListSources &sources)
{
    const QString devDir = QDir::cleanPath(sources.devDir) + QLatin1Char('/');
    for (const QString &p : {QDir::cleanPath(path), QFileInfo(path).canonicalFilePath()}) {
        QString rel;
        if (p.startsWith(devDir))
            rel = p.mid(devDir.size());
        else if (p.startsWith(QLatin1String("/dev/")))
            rel = p.mid(5);
        if (rel.isEmpty())
            continue;
        rel.replace(QLatin1Char('/'), QLatin1Char('!'));
        if (QFileInfo::exists(sources.sysClassTtyDir + QLatin1Char('/') + rel))
            return rel;
    }
    return {};
}

QString PermissionReason(const QString &path)
{
    // The usual fix is membership of the device's group, when that group may read and write.
    const QFileInfo fi(path);
    const QFileDevice::Permissions groupRW = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    if (fi.groupId() != 0 && (fi.permissions() & groupRW) == groupRW) {
        const QString group = fi.group();
        return QStringLiteral("no permission: join group ") + (group.isEmpty() ? QString::number(fi.groupId()) : group);
    }
    return QStringLiteral("no permission");
}

TPortEntry Describe(const QString &path, const QString &sysfsName, const TPortListSources &sources)
{
    TPortEntry e;
    e.path = path;
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!sysfsName.isEmpty())
        e.description = SysfsDescription(sysfsName, sources);
    else if (IsPseudoTerminal(real))
        e.description = QStringLiteral("pseudo-terminal ") + real;

    const auto owner = LockOwner(path, sources.lockDir);
    if (owner && (sources.ownLocksHold || owner->pid != QCoreApplication::applicationPid())) {
        e.enabled = false;
        e.reason = QStringLiteral("in use by process ") + QString::number(owner->pid);
        if (!owner->comm.isEmpty())
            e.reason += QStringLiteral(" (") + owner->comm + QLatin1Char(')');
    } else if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0) {
        const int err = errno;
        e.enabled = false;
        e.reason = (err == EACCES || err == EPERM || err == EROFS) ? PermissionReason(path)
                                                                   : QString::fromLocal8Bit(std::strerror(err));
    }
    return e;
}

// The live owner named by the lock file for exactly this name.
std::optional<TPortOwner> OwnerByLockFile(const QString &path, const QString &lockDir)
{
    QFile f(lockDir + QLatin1Char('/') + LockFileName(path));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The lock holds the owner's pid as text on its first line; a lock left behind by a
    // process that has ended does not hold the port.
    bool ok = false;
    const qint64 pid = QString::fromLatin1(f.readLine(64)).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return std::nullopt;
    return TPortOwner{pid, ReadAttribute(QStringLiteral("/proc/%1/comm").arg(pid))};
}
} // namespace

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

std::optional<TPortOwner> LockOwner(const QString &path, const QString &lockDir)
{
    if (auto owner = OwnerByLockFile(path, lockDir))
        return owner;
    // A link such as socat's is locked by whoever opened it under the device's own name.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real != path)
        return OwnerByLockFile(real, lockDir);
    return std::nullopt;
}

std::optional<TPortEntry> DescribePort(const QString &path, const TPortListSources &sources)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return Describe(path, SysfsNameOf(path, sources), sources);
}

QList<TPortEntry> ListSerialPorts(const TPortListSources &sources)
{
    const QString devDir = QDir::cleanPath(sources.devDir);
    QList<std::pair<QString, QString>> candidates; // path, sysfs name (empty for virtual ports)
    const auto known = [&](const QString &path) {
        return std::any_of(candidates.cbegin(), candidates.cend(), [&](const auto &c) { return c.first == path; });
    };

    // Hardware: the ttys with a device behind them. Virtual consoles, ptmx and the
    // pseudo-terminals have none.
    const QDir sys(sources.sysClassTtyDir);
    const QStringList ttys = sys.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList noDevice;
    for (const QString &name : ttys) {
        const QString ttyDir = sys.filePath(name);
        if (!QFileInfo::exists(ttyDir + QStringLiteral("/device"))) {
            noDevice << name;
            continue;
        }
        // The 8250 driver registers placeholders for ports that may not exist; the type
        // of one without a UART found behind it is 0 (unknown).
        if (ReadAttribute(ttyDir + QStringLiteral("/type")) == QLatin1String("0")) {
            qCDebug(lcPorts).noquote() << name << "left out: no hardware behind it (type 0)";
            continue;
        }
        QString devName;
        QFile uevent(ttyDir + QStringLiteral("/uevent"));
        if (uevent.open(QIODevice::ReadOnly))
            while (!uevent.atEnd() && devName.isEmpty()) {
                const QString line = QString::fromUtf8(uevent.readLine(4096)).trimmed();
                if (line.startsWith(QLatin1String("DEVNAME=")))
                    devName = line.mid(8);
            }
        if (devName.isEmpty())
            devName = QString(name).replace(QLatin1Char('!'), QLatin1Char('/'));
        const QString path = devDir + QLatin1Char('/') + devName;
        if (!QFileInfo::exists(path)) {
            qCDebug(lcPorts).noquote() << path << "left out: no such device node";
            continue;
        }
        if (!known(path))
            candidates.append({path, name});
    }
    if (!noDevice.isEmpty())
        qCDebug(lcPorts).noquote() << "left out, no device behind them:" << noDevice.join(QStringLiteral(", "));

    // Virtual serial ports: "tty..." links to a pseudo-terminal, as socat's link= makes them.
    const QDir dir(devDir);
    const QStringList entries = dir.entryList({QStringLiteral("tty*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
    for (const QString &entry : entries) {
        const QFileInfo fi(dir.filePath(entry));
        // A name the kernel has as a tty of its own was judged above.
        if (!fi.isSymLink() || !IsPseudoTerminal(QDir::cleanPath(fi.symLinkTarget())) || ttys.contains(entry))
            continue;
        if (!fi.exists()) {
            qCDebug(lcPorts).noquote() << fi.filePath() << "left out: its pseudo-terminal is gone";
            continue;
        }
        if (!known(fi.filePath()))
            candidates.append({fi.filePath(), QString()});
    }

    const QStringList consoles = ActiveConsoles(sources.consoleFile);
    const auto isConsole = [&](const QString &path) {
        const QFileInfo fi(path);
        const QString real = fi.canonicalFilePath();
        for (const QString &c : consoles)
            if (fi.fileName() == c || real == QStringLiteral("/dev/") + c || real == devDir + QLatin1Char('/') + c)
                return true;
        return false;
    };

    QList<TPortEntry> ports;
    for (const auto &[path, sysfsName] : candidates) {
        if (isConsole(path)) {
            qCDebug(lcPorts).noquote() << path << "left out: the system console";
            continue;
        }
        ports << Describe(path, sysfsName, sources);
        if (!ports.last().enabled)
            qCDebug(lcPorts).noquote() << path << "listed disabled:" << ports.last().reason;
    }
    std::stable_sort(ports.begin(), ports.end(),
                     [](const TPortEntry &a, const TPortEntry &b) { return PortNameLess(a.path, b.path); });
    return ports;
}
