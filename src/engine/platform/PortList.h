#pragma once

#include "platform/PortNameOrder.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Where the Unix port list looks. Tests point every root at a tree of their own.
struct TPortListSources {
    QString sysClassTtyDir = QStringLiteral("/sys/class/tty");
    QString udevDataDir = QStringLiteral("/run/udev/data");
    QString devDir = QStringLiteral("/dev");
    QString lockDir = QStringLiteral("/run/lock");
    QString consoleFile = QStringLiteral("/sys/class/tty/console/active");
    // Where the processes that hold a port open without a lock are looked for.
    QString procDir = QStringLiteral("/proc");
    // A lock of this very process is the port it has open, which stays choosable; tests
    // that hold ports themselves count their own locks too.
    bool ownLocksHold = false;
};

// One serial port of the list. A port that exists but cannot be chosen now is listed
// disabled, with the reason.
struct TPortEntry {
    QString path;
    bool enabled = true;
    // Why it cannot be chosen: "in use by process 4242 (minicom)", "no permission: join group dialout".
    QString reason;
    // What the system knows of it: "FT232R USB UART — FTDI — serial A10K1234".
    QString description;
    // The process that holds it, by lock or by an open descriptor; 0 when none.
    qint64 holderPid = 0;

    friend bool operator==(const TPortEntry &, const TPortEntry &) = default;
};

// The process that holds a port: by its UUCP lock file, or by a descriptor open on it.
struct TPortOwner {
    qint64 pid = 0;
    QString comm; // its command name from /proc, empty when unknown

    friend bool operator==(const TPortOwner &, const TPortOwner &) = default;
};

// The serial ports of this machine, sorted by PortNameLess. Building the list opens no device.
// Windows: "COM1".."COM9", then "\\.\COM10".."\\.\COM256" that could be opened without
// sharing (and were closed at once), all enabled; the sources are not used.
// Unix: the ttys of sysClassTtyDir that have a device behind them (serial-core ports whose
// "type" reads 0 have no hardware and are left out) and a node in devDir, plus the entries
// of devDir named "tty..." that are symbolic links to a live pseudo-terminal (virtual serial
// ports). The active system console is left out. A port whose lock file names a live
// process, that another process has open, or that this user may not read and write, is
// listed disabled.
QList<TPortEntry> ListSerialPorts(const TPortListSources &sources = {});

// The USB adapter behind a device path, as the settings file keeps it: "usb:VID:PID:SERIAL"
// ("usb:0403:6001:SW4711AB"), or without a serial number "usb:VID:PID@PATH" with the USB
// device's sysfs name ("usb:1a86:7523@1-2"); "" for a port that is no USB device (a
// pseudo-terminal, a built-in UART). Read from sysfs and udev; opens nothing.
QString AdapterIdentity(const QString &path, const TPortListSources &sources = {});

// Where the adapter of an identity is now. path is the port to use ("" when none may be):
// stored itself while its device is that adapter (a /dev/serial/by-id/... link stays as
// typed), else the port the adapter is found under. An adapter without a serial number on
// another USB socket is taken only when it is the one adapter of its vendor:product.
// reason says why none, for the operator: "the switch's adapter (0403:6001, serial
// SW4711AB) is not connected; /dev/ttyUSB0 is now a CP2102 (serial RG0815CD)".
struct TAdapterLookup {
    QString path;
    QString reason;
};
TAdapterLookup FindAdapter(const QString &identity, const QString &stored, const TPortListSources &sources = {});

// The paths of the enabled entries of ListSerialPorts, in the same order.
QStringList EnumerateComPorts();
QStringList EnumerateComPorts(const TPortListSources &sources);

#ifndef _WIN32
// The entry for one device path as the list would show it, listed or not (a port typed in,
// a stored one); nothing when the path does not exist. Opens nothing.
std::optional<TPortEntry> DescribePort(const QString &path, const TPortListSources &sources = {});

// The live process whose lock file in lockDir holds path, under the name given or the name
// of the device it links to; nothing when the port is free or its lock was left behind.
// A lock holds while its pid is alive and, when it names a program (as QLockFile writes
// it: pid, program, host), while that pid still runs that program.
std::optional<TPortOwner> LockOwner(const QString &path, const QString &lockDir,
                                    const QString &procDir = QStringLiteral("/proc"));

// A process other than this one with a descriptor open on the device behind path (through
// any link or bind mount), found in procDir/PID/fd as fuser finds it; nothing when none is
// seen. Processes of other users cannot be seen. A pseudo-terminal slave held by the
// process that holds its master (socat's pairs) is not held. Opens nothing.
std::optional<TPortOwner> OpenHolder(const QString &path, const QString &procDir = QStringLiteral("/proc"));

// Who holds path, by lock (LockOwner) or else by an open descriptor (OpenHolder).
std::optional<TPortOwner> PortHolder(const QString &path, const TPortListSources &sources = {});

// The tty names (without "/dev/") that the console file names as the active console.
QStringList ActiveConsoles(const QString &consoleFile);

// The UUCP lock file name a serial port library uses for a device path: "/dev/pts/3" ->
// "LCK..pts_3", "/dev/ttyUSB0" -> "LCK..ttyUSB0".
QString LockFileName(const QString &path);
#endif
