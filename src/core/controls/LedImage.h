#pragma once

// What an LED indicator looks like, apart from any widget: its shapes, their sizes and
// bitmaps, and the recolouring of a bitmap into a lit or an unlit image.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>

#include <optional>

namespace ALed {
Q_NAMESPACE

enum TLEDStyle {
    LEDSmall,
    LEDLarge,
    LEDSqSmall,
    LEDSqLarge,
    LEDVertical,
    LEDHorizontal
};
Q_ENUM_NS(TLEDStyle)

} // namespace ALed

using TLEDStyle = ALed::TLEDStyle;
using enum ALed::TLEDStyle;

struct TLedShape {
    QSize size;
    const char *bordered; // resource bitmap with the raised frame
    const char *frameless;
};

TLedShape LedShape(TLEDStyle style);

// The resource path of a bitmap, ":/<name>.xpm".
QString LedBitmapPath(const char *name);

// Replaces the pixels of the start point's colour that are connected to it through edges
// (corner contacts do not count) with `replacement`. Alpha is ignored when comparing.
// A start outside the image does nothing. The image becomes 32-bit if it is not.
void FloodFill(QImage &image, QPoint start, QRgb replacement);

// The largest factor an image is built at; a screen finer than that gets it scaled up.
constexpr int MaxLedImageScale = 8;

// How many times larger than its bitmap an image is built for a device pixel ratio: the ratio
// rounded up to a factor ScaleBitmap makes, from 1 to MaxLedImageScale. A fractional ratio
// gets the next factor up, which the painter then scales down.
int LedImageScale(qreal devicePixelRatio);

// The bitmap `scale` times larger with its edges kept crisp, as pixel art is enlarged: Scale2x
// (EPX) for 2, Scale3x for 3, one after the other for their products. A copy of a pixel takes a
// neighbour's colour only where two neighbours of that colour meet at its corner, so slanted
// outlines come out as finer steps and no colour is made up. A factor of 1 gives the bitmap;
// a factor that is not a product of twos and threes, or a null bitmap, gives a null image.
QImage ScaleBitmap(const QImage &bitmap, int scale);

// A bitmap made ready to show, `scale` times larger (see ScaleBitmap): the lime body around
// `centre` painted `body`, and, when `background` is given, the silver background around
// (0, 0) painted with it. `centre` is a pixel of the bitmap as it is. A null bitmap gives a
// null image.
QImage PrepareLedImage(const QImage &bitmap, QPoint centre, const QColor &body, const std::optional<QColor> &background,
                       int scale = 1);
