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

// A bitmap made ready to show: the lime body around `centre` painted `body`, and, when
// `background` is given, the silver background around (0, 0) painted with it.
// A null bitmap gives a null image.
QImage PrepareLedImage(const QImage &bitmap, QPoint centre, const QColor &body,
                       const std::optional<QColor> &background);
