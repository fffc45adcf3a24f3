#include "settings/WindowPlacement.h"

#include <algorithm>

namespace {
// Spans in 64 bits: a stored position near the 32-bit limits plus a width would overflow.
struct TSpan {
    qint64 Begin, End; // [Begin, End)
};

qint64 Overlap(TSpan a, TSpan b)
{
    return std::max<qint64>(0, std::min(a.End, b.End) - std::max(a.Begin, b.Begin));
}

// The start that puts a span of length length wholly inside screen with the least move;
// the screen's start where the span is longer than the screen.
qint64 Inside(qint64 start, qint64 length, TSpan screen)
{
    return std::max(screen.Begin, std::min(start, screen.End - length));
}

qint64 Centred(qint64 length, TSpan screen)
{
    return std::max(screen.Begin, screen.Begin + (screen.End - screen.Begin - length) / 2);
}

TSpan Horizontal(const QRect &r)
{
    return {r.x(), qint64(r.x()) + r.width()};
}

TSpan Vertical(const QRect &r)
{
    return {r.y(), qint64(r.y()) + r.height()};
}
} // namespace

QPoint ReachablePosition(QPoint stored, QSize size, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return stored;
    const qint64 w = std::max(0, size.width());
    const qint64 h = std::max(0, size.height());
    const TSpan x{stored.x(), stored.x() + w};
    const TSpan y{stored.y(), stored.y() + h};

    const QRect *best = nullptr;
    qint64 bestArea = 0;
    for (const QRect &s : screens) {
        const qint64 area = Overlap(x, Horizontal(s)) * Overlap(y, Vertical(s));
        if (area > bestArea) {
            bestArea = area;
            best = &s;
        }
    }
    // Every result lies on a screen, so it fits in an int.
    if (best)
        return QPoint(int(Inside(x.Begin, w, Horizontal(*best))), int(Inside(y.Begin, h, Vertical(*best))));
    const QRect &primary = screens.first();
    return QPoint(int(Centred(w, Horizontal(primary))), int(Centred(h, Vertical(primary))));
}
