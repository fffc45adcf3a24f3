#pragma once

#include "platform/PortList.h"

#include <QString>

// What the system says about a device node, found without opening it.

// "process 4242 (minicom)" when a live process holds the port: its UUCP lock in the lock
// directory, or (Unix) a descriptor open on it, as PortHolder finds them; else "".
QString PortHolderText(const QString &path, const TPortListSources &sources = {});

// True when this user may read and write the device (its permission bits, not an open).
bool MayReadWrite(const QString &path);

// The group whose members may read and write the device ("dialout", "lp"); "" when unknown
// or when membership would not help (root).
QString DeviceGroup(const QString &path);
