#include "controls/LedImage.h"

#include <QString>

#include <algorithm>
#include <cmath>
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

// Scale2x (EPX): each pixel becomes 2 x 2. A corner copy takes the colour of the two
// neighbours on its sides when they are alike and the other two differ from them. Neighbours
// past the edge are the pixel itself.
QImage Scale2x(const QImage &src)
{
    const int w = src.width(), h = src.height();
    QImage out(w * 2, h * 2, QImage::Format_RGB32);
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return reinterpret_cast<const QRgb *>(src.constScanLine(y))[x];
    };
    for (int y = 0; y < h; ++y) {
        auto *top = reinterpret_cast<QRgb *>(out.scanLine(2 * y));
        auto *bottom = reinterpret_cast<QRgb *>(out.scanLine(2 * y + 1));
        for (int x = 0; x < w; ++x) {
            const QRgb p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y), d = at(x, y + 1);
            top[2 * x] = c == a && c != d && a != b ? a : p;
            top[2 * x + 1] = a == b && a != c && b != d ? b : p;
            bottom[2 * x] = d == c && d != b && c != a ? c : p;
            bottom[2 * x + 1] = b == d && b != a && d != c ? d : p;
        }
    }
    return out;
}

// Scale3x: each pixel becomes 3 x 3 by the same rule, the middle of each side taking a
// neighbour's colour only where that side runs on from a diagonal.
QImage Scale3x(const QImage &src)
{
    const int w = src.width(), h = src.height();
    QImage out(w * 3, h * 3, QImage::Format_RGB32);
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return reinterpret_cast<const QRgb *>(src.constScanLine(y))[x];
    };
    for (int y = 0; y < h; ++y) {
        QRgb *row[3];
        for (int i = 0; i < 3; ++i)
            row[i] = reinterpret_cast<QRgb *>(out.scanLine(3 * y + i));
        for (int x = 0; x < w; ++x) {
            // A B C
            // D E F
            // G H I
            const QRgb A = at(x - 1, y - 1), B = at(x, y - 1), C = at(x + 1, y - 1);
            const QRgb D = at(x - 1, y), E = at(x, y), F = at(x + 1, y);
            const QRgb G = at(x - 1, y + 1), H = at(x, y + 1), I = at(x + 1, y + 1);
            const bool db = D == B && B != F && D != H;
            const bool bf = B == F && B != D && F != H;
            const bool dh = D == H && D != B && H != F;
            const bool hf = H == F && D != H && B != F;
            QRgb *r0 = row[0] + 3 * x, *r1 = row[1] + 3 * x, *r2 = row[2] + 3 * x;
            r0[0] = db ? D : E;
            r0[1] = (db && E != C) || (bf && E != A) ? B : E;
            r0[2] = bf ? F : E;
            r1[0] = (db && E != G) || (dh && E != A) ? D : E;
            r1[1] = E;
            r1[2] = (bf && E != I) || (hf && E != C) ? F : E;
            r2[0] = dh ? D : E;
            r2[1] = (dh && E != I) || (hf && E != G) ? H : E;
            r2[2] = hf ? F : E;
        }
    }
    return out;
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
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(QImage::Format_RGB32);

    const QRgb target = image.pixel(start) & 0xFFFFFFu;
    const QRgb paint = Opaque(replacement);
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
                if (m && !inRun)
                    pending.emplace_back(x, ny);
                inRun = m;
            }
        }
    }
}

int LedImageScale(qreal devicePixelRatio)
{
    // A ratio a hair over a whole number is that number, not the next one.
    const int wanted = int(std::ceil(devicePixelRatio - 1e-6));
    for (int scale : {1, 2, 3, 4, 6, 8})
        if (scale >= wanted)
            return scale;
    return MaxLedImageScale;
}

QImage ScaleBitmap(const QImage &bitmap, int scale)
{
    if (bitmap.isNull() || scale < 1)
        return {};
    QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    for (; scale % 2 == 0; scale /= 2)
        image = Scale2x(image);
    for (; scale % 3 == 0; scale /= 3)
        image = Scale3x(image);
    return scale == 1 ? image : QImage();
}

QImage PrepareLedImage(const QImage &bitmap, QPoint centre, const QColor &body, const std::optional<QColor> &background,
                       int scale)
{
    QImage image = ScaleBitmap(bitmap, scale);
    if (image.isNull())
        return {};
    // The middle of the centre pixel's copies: the scaler leaves a pixel among its like as it is.
    FillArea(image, centre * scale + QPoint(scale / 2, scale / 2), Lime, body.rgb());
    if (background)
        FillArea(image, {0, 0}, Silver, background->rgb());
    return image;
}
