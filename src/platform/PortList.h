#pragma once

#include "platform/PortNameOrder.h"

#include <QString>
#include <QStringList>

#include <functional>

// Where the Unix port list looks. Tests point it at a directory of their own.
struct TPortListSources {
    QString devDir = QStringLiteral("/dev");
    QString consoleFile = QStringLiteral("/sys/class/tty/console/active");
    QString lockDir = QStringLiteral("/run/lock");
    // The trial open of a candidate; true when it could be opened now (and was closed again).
    std::function<bool(const QString &path)> tryOpen;
};

// The serial ports that can be opened at this moment, sorted.
// Windows: "COM1".."COM9", then "\\.\COM10".."\\.\COM256", each opened without sharing and
// closed at once. Unix: the serial devices under devDir plus the entries of devDir named
// "tty..." that are symbolic links to a pseudo-terminal (virtual serial ports); the active
// system console is left out before any trial; a port whose UUCP lock file belongs to a live
// process is left out; every other one is tried with a plain open and closed at once,
// without touching its line settings.
QStringList EnumerateComPorts();
QStringList EnumerateComPorts(const TPortListSources &sources);

#ifndef _WIN32
// The plain open used for the trial: O_RDWR | O_NOCTTY | O_NONBLOCK, closed at once.
bool TryOpenPort(const QString &path);

// The tty names (without "/dev/") that the console file names as the active console.
QStringList ActiveConsoles(const QString &consoleFile);

// The UUCP lock file name a serial port library uses for a device path: "/dev/pts/3" ->
// "LCK..pts_3", "/dev/ttyUSB0" -> "LCK..ttyUSB0".
QString LockFileName(const QString &path);

// True when lockDir holds a lock file for path whose process is alive.
bool IsLockedByLiveProcess(const QString &path, const QString &lockDir);
#endif
