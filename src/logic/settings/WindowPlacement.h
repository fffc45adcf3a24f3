#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of the given size goes when it should stand at stored, so that the
// operator can always reach it: when it would overlap some screen's available area, it
// moves by the least amount that puts it wholly on the screen it overlaps most (its top-left
// corner on it where it is larger than that screen); when it overlaps none, it is centred
// on the primary screen. screens holds each screen's available area, the primary first;
// with no screens the stored position stays. Any stored values are safe, the 32-bit
// extremes included.
QPoint ReachablePosition(QPoint stored, QSize size, const QList<QRect> &screens);
