#include "controls/ALed.h"

#include <QApplication>
#include <QCache>
#include <QHashFunctions>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QResource>
#include <QTextDocument>
#include <QTimer>

#include <optional>

namespace {

// What the two images of an indicator are made from: the bitmap, by the resource's data
// (none where it is missing), the colours, without their alpha as the images are opaque, and
// the factor they are built at.
struct TLedLook {
    const uchar *bitmap;
    QRgb lit, unlit, background;
    int scale;
    bool operator==(const TLedLook &) const = default;
};

size_t qHash(const TLedLook &k, size_t seed = 0)
{
    return qHashMulti(seed, k.bitmap, k.lit, k.unlit, k.background, k.scale);
}

struct TLedImages {
    QPixmap lit, unlit;
};

// Indicators that look alike share their images: the main window's eight are made from one
// bitmap decoded once. A few looks are kept; an indicator keeps its own copies (implicitly
// shared) when its look is dropped. The pixmaps go with the application, not after it.
QCache<TLedLook, TLedImages> &LedImages()
{
    static QCache<TLedLook, TLedImages> *cache = nullptr;
    if (!cache) {
        cache = new QCache<TLedLook, TLedImages>(16);
        qAddPostRoutine([] {
            delete cache;
            cache = nullptr;
        });
    }
    return *cache;
}

} // namespace

ThhALed::ThhALed(QWidget *owner) :
    QWidget(owner)
{
    resize(16, 16);
    BuildImages();
}

ThhALed::~ThhALed()
{
    StopBlink();
}

QSize ThhALed::sizeHint() const
{
    return LedShape(m_style).size;
}

QColor ThhALed::BorderColor() const
{
    // The colour the panel beneath paints its face in.
    return m_borderColor.value_or(palette().color(QPalette::Button));
}

// A new shape or frame also gives the control the shape's size.
void ThhALed::BuildImages()
{
    resize(LedShape(m_style).size);
    MakeImages();
}

void ThhALed::MakeImages()
{
    m_imagesStale = true;
}

void ThhALed::EnsureImages() const
{
    if (!m_imagesStale)
        return;
    m_imagesStale = false;
    const TLedShape shape = LedShape(m_style);
    m_scale = LedImageScale(devicePixelRatioF());
    const QString path = LedBitmapPath(m_bordered ? shape.bordered : shape.frameless);
    const QColor border = BorderColor();
    const TLedLook look{QResource(path).data(), m_trueColor.rgb(), m_falseColor.rgb(), border.rgb(), m_scale};
    if (const TLedImages *shared = LedImages().object(look)) {
        m_lit = shared->lit;
        m_unlit = shared->unlit;
        return;
    }

    m_lit = QPixmap();
    m_unlit = QPixmap();
    const QImage bitmap(path);
    const QPoint centre(shape.size.width() / 2, shape.size.height() / 2);
    const std::optional<QColor> background = m_bordered ? std::nullopt : std::optional<QColor>(border);
    QImage lit = PrepareLedImage(bitmap, centre, m_trueColor, background, m_scale);
    QImage unlit = PrepareLedImage(bitmap, centre, m_falseColor, background, m_scale);
    for (QImage *image : {&lit, &unlit})
        image->setDevicePixelRatio(m_scale);
    if (!lit.isNull())
        m_lit = QPixmap::fromImage(lit);
    if (!unlit.isNull())
        m_unlit = QPixmap::fromImage(unlit);
    LedImages().insert(look, new TLedImages{m_lit, m_unlit});
}

// On a screen of another device pixel ratio the images are built again for it.
bool ThhALed::FollowScreen()
{
    if (m_imagesStale || LedImageScale(devicePixelRatioF()) == m_scale)
        return false;
    MakeImages();
    return true;
}

bool ThhALed::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
        if (FollowScreen())
            update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ThhALed::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A frameless indicator's margin is its palette's, as long as it has no colour of its own.
    if (event->type() == QEvent::PaletteChange && !m_bordered && !m_borderColor) {
        MakeImages();
        update();
    }
}

void ThhALed::paintEvent(QPaintEvent *)
{
    // A window can reach another screen without a word to its children, when it is made
    // or its parent changes.
    FollowScreen();
    const QPixmap &image = m_imageIndex == 0 ? LitPixmap() : UnlitPixmap();
    if (image.isNull())
        return;
    QPainter painter(this);
    // Built at the next whole factor above a fractional ratio, the images are scaled down
    // smoothly; at a whole ratio they land pixel for pixel.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !qFuzzyCompare(qreal(m_scale), devicePixelRatioF()));
    painter.drawPixmap(rect(), image);
}

void ThhALed::ShowLit()
{
    m_imageIndex = 0;
    repaint();
}

void ThhALed::ShowUnlit()
{
    m_imageIndex = 1;
    repaint();
}

void ThhALed::StartBlink()
{
    if (m_timer)
        return;
    m_imageIndex = 0;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ThhALed::BlinkStep);
    // A period of 0 keeps the timer but lets it rest, rather than firing on every pass
    // of the event loop.
    if (m_interval > 0)
        m_timer->start(m_interval);
}

void ThhALed::BlinkStep()
{
    m_imageIndex = 1 - m_imageIndex;
    repaint();
    emit OnTimer(this);
}

void ThhALed::StopBlink()
{
    if (!m_timer)
        return;
    // The timer may be stopped from a handler of its own tick, so it goes later.
    m_timer->stop();
    m_timer->disconnect(this);
    m_timer->deleteLater();
    m_timer = nullptr;
}

void ThhALed::SetValue(bool v)
{
    if (v == m_value)
        return;
    m_value = v;
    if (v) {
        ShowLit();
        if (m_blink)
            StartBlink();
    } else {
        StopBlink();
        ShowUnlit();
    }
}

void ThhALed::SetBlink(bool v)
{
    if (v == m_blink)
        return;
    if (m_value)
        ShowLit();
    else
        ShowUnlit();
    m_blink = v;
    if (v && m_value)
        StartBlink();
    else
        StopBlink();
}

void ThhALed::SetColour(QColor &colour, const QColor &c)
{
    if (c.rgba() == colour.rgba())
        return;
    colour = c;
    Recolour();
}

void ThhALed::Recolour()
{
    const bool blink = m_blink;
    if (blink)
        SetBlink(false);
    BuildImages();
    SetBlink(blink);
    repaint();
}

void ThhALed::SetTrueColor(const QColor &c)
{
    SetColour(m_trueColor, c);
}

void ThhALed::SetFalseColor(const QColor &c)
{
    SetColour(m_falseColor, c);
}

// A colour of its own, even the palette's, stays when the palette changes.
void ThhALed::SetBorderColor(const QColor &c)
{
    const bool changed = c.rgba() != BorderColor().rgba();
    m_borderColor = c;
    if (changed)
        Recolour();
}

void ThhALed::SetBordered(bool v)
{
    if (v == m_bordered)
        return;
    m_bordered = v;
    BuildImages();
    repaint();
}

void ThhALed::SetLEDStyle(TLEDStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    BuildImages();
    repaint();
}

void ThhALed::SetInterval(int ms)
{
    m_interval = ms;
    if (!m_timer)
        return;
    if (ms <= 0)
        m_timer->stop();
    else if (!m_timer->isActive() || m_timer->interval() != ms)
        m_timer->start(ms);
}

void ThhALed::SetHint(const QString &hint)
{
    m_hint = hint;
    UpdateToolTip();
}

void ThhALed::SetShowHint(bool show)
{
    m_showHint = show;
    UpdateToolTip();
}

void ThhALed::UpdateToolTip()
{
    // The hint shows as typed: text that Qt would take for markup is escaped.
    const QString hint = m_showHint ? m_hint : QString();
    setToolTip(Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal) : hint);
}

void ThhALed::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit OnMouseEnter(this);
}

void ThhALed::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit OnMouseLeave(this);
}

// Only the left button belongs to the indicator; the others go on to the window beneath,
// so a right click still opens its menu.
void ThhALed::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void ThhALed::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const bool pressed = m_pressed;
    m_pressed = false;
    if (pressed && rect().contains(event->position().toPoint()))
        emit OnClick(this);
}

// The second press of a double click is a double click, not another click.
void ThhALed::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = false;
    event->accept();
}
