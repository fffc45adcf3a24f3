/*
 * Draws a small indicator from two pixmaps prepared ahead and switches between them by index, so a
 * blink step costs only a repaint. A change of shape, frame or colour goes through BuildImages,
 * which remakes both pixmaps; paintEvent then draws the one the index names. The value and the
 * blink flag together decide whether a timer exists: it is created when both are on and dropped
 * when either goes off. Left presses and releases are paired into clicks, and the hint goes to the
 * Qt tool tip.
 */
#include "controls/ALed.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTextDocument>
#include <QTimer>

#include <optional>

ThhALed::ThhALed(QWidget *owner) :
    QWidget(owner),
    m_borderColor(QApplication::palette().color(QPalette::Button))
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

void ThhALed::BuildImages()
{
    // Cleared first, so a bitmap that fails to load leaves nothing to draw instead of the former
    // shape.
    m_lit = QPixmap();
    m_unlit = QPixmap();

    const TLedShape shape = LedShape(m_style);
    resize(shape.size);
    const QImage bitmap(LedBitmapPath(m_bordered ? shape.bordered : shape.frameless));

    const QPoint centre(shape.size.width() / 2, shape.size.height() / 2);
    // A framed bitmap keeps its own background; only a frameless one has it painted in the border
    // colour.
    const std::optional<QColor> background = m_bordered ? std::nullopt : std::optional<QColor>(m_borderColor);
    const QImage lit = PrepareLedImage(bitmap, centre, m_trueColor, background);
    const QImage unlit = PrepareLedImage(bitmap, centre, m_falseColor, background);
    if (!lit.isNull())
        m_lit = QPixmap::fromImage(lit);
    if (!unlit.isNull())
        m_unlit = QPixmap::fromImage(unlit);
}

void ThhALed::paintEvent(QPaintEvent *)
{
    const QPixmap &image = m_imageIndex == 0 ? m_lit : m_unlit;
    if (image.isNull())
        return;
    QPainter painter(this);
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
    // Swaps 0 and 1. The signal comes last, since its handler may stop the blinking and so clear
    // m_timer.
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
    // The steady image is shown first, so blinking switched off in its dark half leaves a lit
    // indicator lit.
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
    const bool blink = m_blink;
    if (blink)
        SetBlink(false);
    colour = c;
    BuildImages();
    // The flag was cleared above, so restoring true gets past the equality check in SetBlink and
    // starts a new timer if the value is on. Restoring false returns at once, and the repaint
    // below shows the new colour.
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

void ThhALed::SetBorderColor(const QColor &c)
{
    SetColour(m_borderColor, c);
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
    // Without a timer the period is only stored for the next StartBlink. With one running at 1000,
    // setting 1000 again keeps the phase, 500 restarts the count from now, and 0 freezes the image
    // on show while Blinking() stays true.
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
    // Cleared before the signal, so one press gives at most one click; a release outside the
    // widget gives none.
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
