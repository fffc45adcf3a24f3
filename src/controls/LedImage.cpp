/*
 * Turns a resource bitmap into a finished indicator picture. A style selects a size and two bitmap
 * names, a name becomes a resource path, and the loaded bitmap is recoloured by flood fills from
 * the centre and, if a background is given, from the top left corner. Each of these fills first
 * checks that its start pixel has the colour expected there, and otherwise leaves the area as it
 * was.
 */
#include "controls/LedImage.h"

#include <QString>

#include <vector>

namespace {

constexpr QRgb Lime = 0x00FF00;
constexpr QRgb Silver = 0xC0C0C0;

QRgb Opaque(QRgb c)
{
    return c | 0xFF000000u;
}

// Fills only when the start pixel has the expected colour.
void FillArea(QImage &image, QPoint start, QRgb colour, QRgb replacement)
{
    if (!image.valid(start))
        return;
    if ((image.pixel(start) & 0xFFFFFFu) != (colour & 0xFFFFFFu))
        return;
    FloodFill(image, start, replacement);
}

} // namespace

TLedShape LedShape(TLEDStyle style)
{
    switch (style) {
    case LEDSmall:
        return {{16, 16}, "BSM", "NSM"};
    case LEDLarge:
        return {{22, 22}, "BLG", "NLG"};
    case LEDSqSmall:
        return {{16, 16}, "BSQSM", "NSQSM"};
    case LEDSqLarge:
        return {{22, 22}, "BSQLG", "NSQLG"};
    case LEDVertical:
        return {{16, 22}, "BVT", "NVT"};
    case LEDHorizontal:
        return {{22, 16}, "BHZ", "NHZ"};
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer; it gets
    // the LEDSmall shape.
    return {{16, 16}, "BSM", "NSM"};
}

QString LedBitmapPath(const char *name)
{
    return QStringLiteral(":/%1.xpm").arg(QLatin1String(name));
}

void FloodFill(QImage &image, QPoint start, QRgb replacement)
{
    if (!image.valid(start))
        return;
    // The scan lines are accessed as QRgb below, which needs four bytes per pixel.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_RGB32);

    const QRgb target = image.pixel(start) & 0xFFFFFFu;
    const QRgb paint = Opaque(replacement);
    // Painted pixels must stop matching the target, or the loop below would queue the same rows
    // again without end.
    if ((paint & 0xFFFFFFu) == target)
        return;

    const int w = image.width();
    const int h = image.height();
    auto matches = [&](int x, int y) {
        return (reinterpret_cast<const QRgb *>(image.constScanLine(y))[x] & 0xFFFFFFu) == target;
    };

    // Scanline fill: paint a whole run of the row, then queue the runs above and below it.
    std::vector<QPoint> pending{start};
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        const int y = p.y();
        // A pixel can be queued from more than one run and be painted before its turn comes.
        if (!matches(p.x(), y))
            continue;
        int left = p.x();
        while (left > 0 && matches(left - 1, y))
            --left;
        int right = p.x();
        while (right + 1 < w && matches(right + 1, y))
            ++right;
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = left; x <= right; ++x)
            row[x] = paint;
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                const bool m = matches(x, ny);
                // Only the first pixel of each run is queued: matches at x = 2, 3 and 5 queue 2
                // and 5. When popped, the run is widened to both sides.
                if (m && !inRun)
                    pending.emplace_back(x, ny);
                inRun = m;
            }
        }
    }
}

QImage PrepareLedImage(const QImage &bitmap, QPoint centre, const QColor &body, const std::optional<QColor> &background)
{
    if (bitmap.isNull())
        return {};
    QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    FillArea(image, centre, Lime, body.rgb());
    if (background)
        FillArea(image, {0, 0}, Silver, background->rgb());
    return image;
}
