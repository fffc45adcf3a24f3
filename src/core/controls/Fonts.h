#pragma once

#include <QFont>
#include <QString>

// The two faces of the program's windows. Where a family is not installed, Qt falls back.

// Captions, buttons and lists: "MS Sans Serif", 8 points.
inline QFont FormFont()
{
    return QFont(QStringLiteral("MS Sans Serif"), 8);
}

// Antenna names and the LPT address: "Arial", 13 pixels.
inline QFont NameFont(bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    f.setBold(bold);
    return f;
}
