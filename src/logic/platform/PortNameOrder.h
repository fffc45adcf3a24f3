#pragma once

#include <QString>
#include <QStringList>

// Orders port names with the numbers in them compared as numbers, so "COM2" comes before
// "\\.\COM10" and "/dev/ttyUSB2" before "/dev/ttyUSB10". The "\\.\" device prefix that
// Windows needs from COM10 on is not part of the order.
bool PortNameLess(const QString &a, const QString &b);
void SortPortNames(QStringList &names);
