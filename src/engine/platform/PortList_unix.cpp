#include "platform/PortList.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Nothing here opens a device: opening a serial port on Linux raises DTR and RTS, which can
// key a transmitter or reset a board. Only sysfs attributes, udev's database, the lock
// files, the directory entries of /dev and the descriptors listed in /proc are read.

namespace {
bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsLowerHexDigit(QChar c)
{
    return IsAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

bool IsHexDigit(QChar c)
{
    return IsLowerHexDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Four hex digits, as the USB ids are written.
bool IsHex4(QStringView s, bool (*digit)(QChar))
{
    return s.size() == 4 && std::all_of(s.begin(), s.end(), digit);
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

// The device node's name under devDir for the tty "name": its uevent's DEVNAME, else the
// name itself ("!" for "/").
QString DevNameOf(const QString &name, const TPortListSources &sources)
{
    QFile uevent(sources.sysClassTtyDir + QLatin1Char('/') + name + QStringLiteral("/uevent"));
    if (uevent.open(QIODevice::ReadOnly))
        while (!uevent.atEnd()) {
            const QString line = QString::fromUtf8(uevent.readLine(4096)).trimmed();
            if (line.startsWith(QLatin1String("DEVNAME=")) && line.size() > 8)
                return line.mid(8);
        }
    return QString(name).replace(QLatin1Char('!'), QLatin1Char('/'));
}

// What makes a USB adapter itself: its ids, its serial number, where it is plugged in (the
// USB device's sysfs name: "1-2", "1-1.4"), and its product name for the operator.
struct TUsbFacts {
    QString vid, pid, serial, usbPath, product;
};

// The USB adapter behind the tty "name", from its USB device in sysfs, else from udev's
// record; nothing when it is no USB device or has neither serial number nor place.
std::optional<TUsbFacts> UsbFactsOf(const QString &name, const TPortListSources &sources)
{
    const QString ttyDir = sources.sysClassTtyDir + QLatin1Char('/') + name;
    TUsbFacts f;
    QString dir = QFileInfo(ttyDir + QStringLiteral("/device")).canonicalFilePath();
    for (int up = 0; up < 4 && !dir.isEmpty(); ++up) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            f.vid = ReadAttribute(dir + QStringLiteral("/idVendor"));
            f.pid = ReadAttribute(dir + QStringLiteral("/idProduct"));
            f.serial = ReadAttribute(dir + QStringLiteral("/serial"));
            f.product = ReadAttribute(dir + QStringLiteral("/product"));
            f.usbPath = QFileInfo(dir).fileName();
            break;
        }
        dir = QFileInfo(dir).path();
    }
    const QHash<QString, QString> udev = UdevProperties(sources.udevDataDir, ReadAttribute(ttyDir + "/dev"));
    if (f.vid.isEmpty() && udev.value(QStringLiteral("ID_BUS")) == QLatin1String("usb")) {
        f.vid = udev.value(QStringLiteral("ID_VENDOR_ID"));
        f.pid = udev.value(QStringLiteral("ID_MODEL_ID"));
    }
    f.vid = f.vid.toLower();
    f.pid = f.pid.toLower();
    f.serial = FirstOf({f.serial, udev.value(QStringLiteral("ID_SERIAL_SHORT"))});
    f.product = FirstOf({f.product, udev.value(QStringLiteral("ID_MODEL_FROM_DATABASE")),
                         Blanked(udev.value(QStringLiteral("ID_MODEL")))});
    if (!IsHex4(f.vid, IsLowerHexDigit) || !IsHex4(f.pid, IsLowerHexDigit) ||
        (f.serial.isEmpty() && f.usbPath.isEmpty()))
        return std::nullopt;
    return f;
}

QString IdentityOf(const TUsbFacts &f)
{
    const QString ids = QStringLiteral("usb:") + f.vid + QLatin1Char(':') + f.pid;
    return f.serial.isEmpty() ? ids + QLatin1Char('@') + f.usbPath : ids + QLatin1Char(':') + f.serial;
}

// The identity read back: "usb:0403:6001:SW4711AB", "usb:1a86:7523@1-2". The ids in either
// case; a serial number or socket of one line at least one character long, in whole UTF-16 (a
// single newline at the very end is let pass and not kept).
std::optional<TUsbFacts> ParseIdentity(const QString &identity)
{
    const QStringView s(identity);
    // "usb:" VID ":" PID, then ":" or "@" and the rest.
    constexpr qsizetype kRest = 14;
    if (s.size() <= kRest || !s.startsWith(u"usb:") || s[8] != u':' || (s[13] != u':' && s[13] != u'@'))
        return std::nullopt;
    const QStringView vid = s.mid(4, 4);
    const QStringView pid = s.mid(9, 4);
    QStringView rest = s.mid(kRest);
    if (rest.endsWith(u'\n'))
        rest.chop(1);
    if (!IsHex4(vid, IsHexDigit) || !IsHex4(pid, IsHexDigit) || rest.isEmpty() || rest.contains(u'\n') ||
        !rest.isValidUtf16())
        return std::nullopt;
    const bool bySerial = s[13] == u':';
    return TUsbFacts{vid.toString().toLower(), pid.toString().toLower(), bySerial ? rest.toString() : QString(),
                     bySerial ? QString() : rest.toString(), QString()};
}

// Product names of the adapters seen in this run, so that one gone can still be named.
QHash<QString, QString> &SeenProducts()
{
    static QHash<QString, QString> seen;
    return seen;
}

// A present adapter for the operator: "CP2102 (serial RG0815CD)", "CH340 (USB socket 1-2)".
QString FactsText(const TUsbFacts &f)
{
    const QString name = f.product.isEmpty() ? f.vid + QLatin1Char(':') + f.pid : f.product;
    return name + (f.serial.isEmpty() ? QStringLiteral(" (USB socket ") + f.usbPath + QLatin1Char(')')
                                      : QStringLiteral(" (serial ") + f.serial + QLatin1Char(')'));
}

// The adapter of an identity, present or not: "FT232R USB UART, serial SW4711AB".
QString IdentityText(const QString &identity, const TUsbFacts &id)
{
    QString name = SeenProducts().value(identity);
    if (name.isEmpty())
        name = id.vid + QLatin1Char(':') + id.pid;
    return name + (id.serial.isEmpty() ? QStringLiteral(", USB socket ") + id.usbPath
                                       : QStringLiteral(", serial ") + id.serial);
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

// Who holds each device asked about (by st_rdev), by a descriptor open on it.
using THolders = QHash<quint64, TPortOwner>;

// The device number behind path, through links and bind mounts; 0 when it is no device.
quint64 DeviceNumber(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    return st.st_rdev;
}

bool IsPtmx(dev_t d)
{
    return ::major(d) == 5 && ::minor(d) == 2; // /dev/ptmx and /dev/pts/ptmx alike
}

// The pseudo-terminal number of a slave device, or -1: the kernel numbers them from 136:0.
qint64 PtyIndex(quint64 d)
{
    return ::major(d) == 136 ? qint64(::minor(d)) : -1;
}

// The slave numbers of the masters a process holds, from their "tty-index:" in fdinfo.
QSet<qint64> MasterIndexes(const QByteArray &pidDir, const QList<int> &masterFds)
{
    QSet<qint64> indexes;
    for (const int fd : masterFds) {
        QFile info(QFile::decodeName(pidDir + "/fdinfo/" + QByteArray::number(fd)));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.read(4096).split('\n'))
            if (line.startsWith("tty-index:")) {
                bool ok = false;
                const qint64 index = line.mid(10).trimmed().toLongLong(&ok);
                if (ok)
                    indexes.insert(index);
            }
    }
    return indexes;
}

// The names in a directory open as dirFd, "." and ".." left out, read straight from the
// kernel: /proc holds a directory per process, and a DIR stream costs three more system calls
// and an allocation for each. Where fillsBuffer (procfs: it stops only when the buffer is
// full or the directory ends), a read that left room for one more name was the last: the
// empty read that would say so, another system call per process, is not made.
template <typename Visit> void ForEachName(int dirFd, bool fillsBuffer, Visit visit)
{
    alignas(dirent64) char buffer[16384];
    // The largest entry a directory can hold: its header and a name of NAME_MAX bytes.
    constexpr ssize_t kLargestEntry = (offsetof(dirent64, d_name) + NAME_MAX + 1 + 7) / 8 * 8;
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
            at += e->d_reclen;
            if (e->d_name[0] != '.' && !visit(e->d_name))
                return;
        }
        if (fillsBuffer && n <= ssize_t(sizeof buffer) - kLargestEntry)
            return;
    }
}

// One pass over procDir: for each device of devices, the first process other than this one
// that has it open. Each descriptor is stat'ed, not read as a link, so that every name of a
// device (a link, a by-id name, a bind mount) is the same device. What cannot be read
// (other users' processes, ones that ended meanwhile) is skipped.
THolders ScanHolders(const QString &procDir, const QSet<quint64> &devices)
{
    THolders found;
    if (devices.isEmpty())
        return found;
    const QByteArray root = QFile::encodeName(procDir);
    const int proc = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        qCWarning(lcPorts).noquote() << "cannot read" << procDir << "(" << std::strerror(errno)
                                     << "): ports held open without a lock are not seen";
        return found;
    }
    struct statfs fs {};
    const bool procfs = ::fstatfs(proc, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    const long self = ::getpid();
    int unseen = 0;
    ForEachName(proc, procfs, [&](const char *name) {
        char *end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        if (end == name || *end != '\0' || pid <= 0 || pid == self)
            return true;
        const std::string fdPath = std::string(name) + "/fd";
        const int fdDir = ::openat(proc, fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0) {
            if (errno == EACCES || errno == EPERM)
                ++unseen;
            return true;
        }
        QList<quint64> held;
        QList<int> masters;
        ForEachName(fdDir, procfs, [&](const char *fd) {
            struct stat st {};
            if (::fstatat(fdDir, fd, &st, 0) != 0) {
                // Listed but not to be looked into (another user's process, where the listing
                // itself is allowed): so is every other descriptor of it.
                if (errno != EACCES && errno != EPERM)
                    return true;
                ++unseen;
                return false;
            }
            if (!S_ISCHR(st.st_mode))
                return true;
            if (IsPtmx(st.st_rdev))
                masters << std::atoi(fd);
            else if (devices.contains(st.st_rdev) && !found.contains(st.st_rdev) && !held.contains(st.st_rdev))
                held << st.st_rdev;
            return true;
        });
        ::close(fdDir);
        if (held.isEmpty())
            return true;
        // A slave held with its own master is a virtual port's far side, free for a program.
        const QByteArray pidDir = root + '/' + name;
        const QSet<qint64> ownPairs = masters.isEmpty() ? QSet<qint64>() : MasterIndexes(pidDir, masters);
        for (const quint64 d : held) {
            if (ownPairs.contains(PtyIndex(d)))
                continue;
            found.insert(d, TPortOwner{pid, ReadAttribute(QFile::decodeName(pidDir + "/comm"))});
        }
        return true;
    });
    ::close(proc);
    if (unseen > 0)
        qCDebug(lcPorts) << unseen << "process(es) of other users not looked at for ports they hold";
    return found;
}

TPortEntry Describe(const QString &path, const QString &sysfsName, const TPortListSources &sources,
                    const THolders &holders)
{
    TPortEntry e;
    e.path = path;
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!sysfsName.isEmpty())
        e.description = SysfsDescription(sysfsName, sources);
    else if (IsPseudoTerminal(real))
        e.description = QStringLiteral("pseudo-terminal ") + real;

    const auto holder = [&]() -> std::optional<TPortOwner> {
        const auto locked = LockOwner(path, sources.lockDir, sources.procDir);
        if (locked && (sources.ownLocksHold || locked->pid != QCoreApplication::applicationPid()))
            return locked;
        const auto it = holders.constFind(DeviceNumber(path));
        return it == holders.cend() ? std::nullopt : std::optional<TPortOwner>(*it);
    };
    if (const std::optional<TPortOwner> owner = holder()) {
        e.enabled = false;
        e.holderPid = owner->pid;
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

// A process that has not ended; a zombie holds nothing any more.
bool Alive(qint64 pid, const QString &procDir)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    const QString stat = ReadAttribute(QStringLiteral("%1/%2/stat").arg(procDir).arg(pid));
    const qsizetype paren = stat.lastIndexOf(QLatin1Char(')'));
    return paren < 0 || stat.mid(paren + 1).trimmed().left(1) != QLatin1String("Z");
}

// Whether pid runs the program a lock names, as QLockFile judges it: the file name of the
// process's executable, or (when that cannot be read, another user's) its command name,
// which the system cuts at 15 characters.
bool RunsProgram(qint64 pid, const QString &program, const QString &procDir)
{
    QFileInfo named(program);
    if (named.isSymLink())
        named.setFile(named.symLinkTarget());
    QString exe = QFileInfo(QStringLiteral("%1/%2/exe").arg(procDir).arg(pid)).symLinkTarget();
    if (!exe.isEmpty()) {
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        return QFileInfo(exe).fileName() == named.fileName();
    }
    const QString comm = ReadAttribute(QStringLiteral("%1/%2/comm").arg(procDir).arg(pid));
    return comm.isEmpty() || comm == named.fileName().left(15);
}

// The live owner named by the lock file for exactly this name.
std::optional<TPortOwner> OwnerByLockFile(const QString &path, const QString &lockDir, const QString &procDir)
{
    QFile f(lockDir + QLatin1Char('/') + LockFileName(path));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The owner's pid as text on the first line, then (QLockFile's) its program and host; a
    // lock left behind by a process that has ended, or whose pid now runs another program,
    // does not hold the port.
    const QStringList lines = QString::fromLocal8Bit(f.read(4096)).split(QLatin1Char('\n'));
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    if (!Alive(pid, procDir))
        return std::nullopt;
    const QString program = lines.value(1).trimmed();
    if (!program.isEmpty() && !RunsProgram(pid, program, procDir)) {
        qCDebug(lcPorts).noquote() << f.fileName() << "left behind: process" << pid << "is not" << program;
        return std::nullopt;
    }
    return TPortOwner{pid, ReadAttribute(QStringLiteral("%1/%2/comm").arg(procDir).arg(pid))};
}
} // namespace

QStringList ActiveConsoles(const QString &consoleFile)
{
    QFile f(consoleFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Names apart by ASCII white space (tab, line feed, vertical tab, form feed, carriage
    // return, space), which is what simplified() squeezes to one space.
    QStringList names;
    for (const QByteArray &name : f.readAll().simplified().split(' '))
        if (!name.isEmpty())
            names << QString::fromLocal8Bit(name);
    return names;
}

QString LockFileName(const QString &path)
{
    // The same naming as QSerialPort's lock file: "/dev/" dropped, other slashes as "_".
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

std::optional<TPortOwner> LockOwner(const QString &path, const QString &lockDir, const QString &procDir)
{
    if (auto owner = OwnerByLockFile(path, lockDir, procDir))
        return owner;
    // A link such as socat's is locked by whoever opened it under the device's own name.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real != path)
        return OwnerByLockFile(real, lockDir, procDir);
    return std::nullopt;
}

std::optional<TPortOwner> OpenHolder(const QString &path, const QString &procDir)
{
    const quint64 device = DeviceNumber(path);
    if (device == 0)
        return std::nullopt;
    const THolders holders = ScanHolders(procDir, {device});
    if (holders.isEmpty())
        return std::nullopt;
    return holders.cbegin().value();
}

std::optional<TPortOwner> PortHolder(const QString &path, const TPortListSources &sources)
{
    if (auto owner = LockOwner(path, sources.lockDir, sources.procDir))
        return owner;
    return OpenHolder(path, sources.procDir);
}

std::optional<TPortEntry> DescribePort(const QString &path, const TPortListSources &sources)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const quint64 device = DeviceNumber(path);
    const THolders holders = device ? ScanHolders(sources.procDir, {device}) : THolders();
    return Describe(path, SysfsNameOf(path, sources), sources, holders);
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
        const QString path = devDir + QLatin1Char('/') + DevNameOf(name, sources);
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
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
    for (const QString &entry : entries) {
        // The names a "tty*" filter of QDir's would let through, which is in any case.
        if (!entry.startsWith(QLatin1String("tty"), Qt::CaseInsensitive))
            continue;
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

    candidates.removeIf([&](const auto &c) {
        if (!isConsole(c.first))
            return false;
        qCDebug(lcPorts).noquote() << c.first << "left out: the system console";
        return true;
    });
    // One pass over the processes for all ports.
    QSet<quint64> devices;
    for (const auto &c : candidates)
        if (const quint64 d = DeviceNumber(c.first))
            devices.insert(d);
    const THolders holders = ScanHolders(sources.procDir, devices);

    QList<TPortEntry> ports;
    for (const auto &[path, sysfsName] : candidates) {
        ports << Describe(path, sysfsName, sources, holders);
        if (!ports.last().enabled)
            qCDebug(lcPorts).noquote() << path << "listed disabled:" << ports.last().reason;
    }
    std::stable_sort(ports.begin(), ports.end(),
                     [](const TPortEntry &a, const TPortEntry &b) { return PortNameLess(a.path, b.path); });
    return ports;
}

QString AdapterIdentity(const QString &path, const TPortListSources &sources)
{
    const QString name = QFileInfo::exists(path) ? SysfsNameOf(path, sources) : QString();
    const std::optional<TUsbFacts> f = name.isEmpty() ? std::nullopt : UsbFactsOf(name, sources);
    if (!f)
        return QString();
    const QString identity = IdentityOf(*f);
    if (!f->product.isEmpty())
        SeenProducts().insert(identity, f->product);
    return identity;
}

TAdapterLookup FindAdapter(const QString &identity, const QString &stored, const TPortListSources &sources)
{
    const std::optional<TUsbFacts> id = ParseIdentity(identity);
    if (!id) {
        qCWarning(lcPorts).noquote() << "adapter" << identity << "is no USB identity; the port is taken as it is";
        return {stored, QString()};
    }
    const QString key = IdentityOf(*id);
    if (AdapterIdentity(stored, sources) == key)
        return {stored, QString()};

    // The USB ttys there are now, by their device nodes.
    QList<std::pair<QString, TUsbFacts>> adapters;
    const QDir sys(sources.sysClassTtyDir);
    for (const QString &name : sys.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const std::optional<TUsbFacts> f = UsbFactsOf(name, sources);
        const QString path = QDir::cleanPath(sources.devDir) + QLatin1Char('/') + DevNameOf(name, sources);
        if (!f || !QFileInfo::exists(path))
            continue;
        if (!f->product.isEmpty())
            SeenProducts().insert(IdentityOf(*f), f->product);
        adapters.append({path, *f});
    }
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const auto &a, const auto &b) { return PortNameLess(a.first, b.first); });
    QStringList same, alike;
    for (const auto &[path, f] : adapters) {
        if (IdentityOf(f) == key)
            same << path;
        else if (id->serial.isEmpty() && f.serial.isEmpty() && f.vid == id->vid && f.pid == id->pid)
            alike << path;
    }
    const QString adapter = QStringLiteral("the switch's adapter (") + IdentityText(key, *id) + QLatin1Char(')');
    if (same.size() == 1)
        return {same.first(), QString()};
    if (same.size() > 1)
        return {QString(), adapter + QStringLiteral(" is not told apart: ") + same.join(QStringLiteral(", ")) +
                               QStringLiteral(" have its serial number; choose one in Port setup")};
    if (alike.size() == 1)
        return {alike.first(), QString()};
    if (alike.size() > 1)
        return {QString(), adapter + QStringLiteral(" is not told apart: ") + alike.join(QStringLiteral(", ")) +
                               QStringLiteral(" are adapters like it without a serial number on other USB sockets; "
                                              "choose one in Port setup")};
    QString reason = adapter + QStringLiteral(" is not connected");
    if (QFileInfo::exists(stored)) {
        const QString name = SysfsNameOf(stored, sources);
        const std::optional<TUsbFacts> other = name.isEmpty() ? std::nullopt : UsbFactsOf(name, sources);
        reason += QStringLiteral("; ") + stored + QStringLiteral(" is now ") +
                  (other ? QStringLiteral("a ") + FactsText(*other) : QStringLiteral("another port"));
    }
    return {QString(), reason};
}
