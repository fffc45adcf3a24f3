#pragma once

#include "controls/LedImage.h"

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

class QTimer;

// A small LED-like indicator: lit or unlit, optionally blinking, in one of six shapes.
// It draws one of two images prepared from a resource bitmap; switching between lit and
// unlit only draws, recolouring happens only when the shape, the frame or a colour changes.
// The images are built at the screen's device pixel ratio, and again when it changes. The
// margin of a frameless indicator is the button colour of its palette, which it follows,
// until a BorderColor of its own is set.
class ThhALed : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor TrueColor READ TrueColor WRITE SetTrueColor)
    Q_PROPERTY(QColor FalseColor READ FalseColor WRITE SetFalseColor)
    Q_PROPERTY(QColor BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(bool Blink READ Blink WRITE SetBlink)
    Q_PROPERTY(bool Bordered READ Bordered WRITE SetBordered)
    Q_PROPERTY(bool Value READ Value WRITE SetValue)
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(ALed::TLEDStyle LEDStyle READ LEDStyle WRITE SetLEDStyle)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)

public:
    explicit ThhALed(QWidget *owner = nullptr);
    ~ThhALed() override;

    bool Value() const { return m_value; }
    void SetValue(bool v);
    bool Blink() const { return m_blink; }
    void SetBlink(bool v);
    bool Bordered() const { return m_bordered; }
    void SetBordered(bool v);
    QColor TrueColor() const { return m_trueColor; }
    void SetTrueColor(const QColor &c);
    QColor FalseColor() const { return m_falseColor; }
    void SetFalseColor(const QColor &c);
    QColor BorderColor() const;
    void SetBorderColor(const QColor &c);
    int Interval() const { return m_interval; }
    void SetInterval(int ms);
    TLEDStyle LEDStyle() const { return m_style; }
    void SetLEDStyle(TLEDStyle style);

    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show);

    // The prepared images and which one is on show (0 lit, 1 unlit). Their device pixel ratio
    // is the factor they were built at.
    const QPixmap &LitPixmap() const
    {
        EnsureImages();
        return m_lit;
    }
    const QPixmap &UnlitPixmap() const
    {
        EnsureImages();
        return m_unlit;
    }
    QImage LitImage() const { return LitPixmap().toImage(); }
    QImage UnlitImage() const { return UnlitPixmap().toImage(); }
    int ImageIndex() const { return m_imageIndex; }
    bool Blinking() const { return m_timer != nullptr; }

    QSize sizeHint() const override;

signals:
    void OnClick(ThhALed *sender);
    void OnTimer(ThhALed *sender);
    void OnMouseEnter(ThhALed *sender);
    void OnMouseLeave(ThhALed *sender);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void BuildImages();
    // The images are drawn when they are first needed (the first paint, for a window made
    // in the start, falls in its first rest): a change only marks them to be drawn again.
    void MakeImages();
    void EnsureImages() const;
    bool FollowScreen();
    void Recolour();
    void ShowLit();
    void ShowUnlit();
    void StartBlink();
    void BlinkStep();
    void StopBlink();
    void SetColour(QColor &colour, const QColor &c);
    void UpdateToolTip();

    QColor m_trueColor{0x00, 0xFF, 0x00};
    QColor m_falseColor{0xC0, 0xC0, 0xC0};
    std::optional<QColor> m_borderColor; // none: the palette's
    bool m_blink = true;
    bool m_bordered = true;
    bool m_value = false;
    int m_interval = 1000;
    TLEDStyle m_style = LEDSmall;
    QString m_hint;
    bool m_showHint = false;

    mutable QPixmap m_lit;
    mutable QPixmap m_unlit;
    mutable int m_scale = 1; // the images' size over the bitmap's
    mutable bool m_imagesStale = true;
    QTimer *m_timer = nullptr; // exists only while blinking
    int m_imageIndex = 1;
    bool m_pressed = false; // a left press began on the control
};
