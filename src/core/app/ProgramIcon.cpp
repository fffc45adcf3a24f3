#include "app/ProgramIcon.h"

#include <QFile>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcIcon, "tolvane.icon", QtInfoMsg)
}

QIcon ProgramIcon()
{
    // Bitmaps rather than the drawing itself: an SVG icon would need Qt's SVG plugin at run time.
    QIcon icon;
    for (const int size : {48, 128}) {
        const QString path = QStringLiteral(":/icons/%1/tolvane.png").arg(size);
        if (!QFile::exists(path))
            qCWarning(lcIcon) << "the program's icon is missing from the resources:" << path;
        icon.addFile(path, QSize(size, size));
    }
    return icon;
}
