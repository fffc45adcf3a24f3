#include "controls/SpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int ButtonWidth = 15;
constexpr int NoLimit = 32767; // QLineEdit's own default

// A key event that a line edit would insert as text (not a shortcut, not a control key).
bool TypesText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    // Ctrl+Alt is AltGr on Windows keyboards, which does type characters.
    return ctrl == alt;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget *parent) :
    QLineEdit(parent)
{
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    const struct {
        QToolButton *button;
        Qt::ArrowType arrow;
        int delta;
    } buttons[] = {{m_up, Qt::UpArrow, +1}, {m_down, Qt::DownArrow, -1}};
    for (const auto &b : buttons) {
        b.button->setArrowType(b.arrow);
        b.button->setAutoRepeat(true);
        b.button->setFocusPolicy(Qt::NoFocus);
        b.button->setCursor(Qt::ArrowCursor);
        // A press on a button puts the focus into the field, as a click on the text would.
        connect(b.button, &QToolButton::pressed, this, [this] {
            if (!hasFocus())
                setFocus(Qt::MouseFocusReason);
        });
        connect(b.button, &QToolButton::clicked, this, [this, d = b.delta] { Step(d); });
    }
    setTextMargins(0, 0, ButtonWidth, 0);
    connect(this, &QLineEdit::textChanged, this, &TSpinEdit::OnChange);
    PlaceButtons();
}

int TSpinEdit::Value() const
{
    bool ok = false;
    const int value = text().toInt(&ok, 10);
    return ok ? value : m_min;
}

void TSpinEdit::SetValue(int value)
{
    setText(QString::number(CheckValue(value)));
}

int TSpinEdit::CheckValue(qint64 value) const
{
    if (value < m_min)
        return m_min;
    if (value > m_max)
        return m_max;
    return static_cast<int>(value);
}

int TSpinEdit::MaxLength() const
{
    return maxLength() == NoLimit ? 0 : maxLength();
}

void TSpinEdit::SetMaxLength(int length)
{
    setMaxLength(length <= 0 ? NoLimit : length);
}

bool TSpinEdit::IsValidText(const QString &text)
{
    const QString separator = QLocale().decimalPoint();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-')
            continue;
        if (text.mid(i, separator.size()) == separator) {
            i += separator.size() - 1;
            continue;
        }
        return false;
    }
    return true;
}

void TSpinEdit::Beep()
{
    QApplication::beep();
}

void TSpinEdit::Step(int delta)
{
    SetValue(CheckValue(qint64(Value()) + delta));
}

void TSpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        Step(+1);
        event->accept();
        return;
    case Qt::Key_Down:
        Step(-1);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Refused like any other character, and kept from the window.
        Beep();
        event->accept();
        return;
    default:
        break;
    }
    if (TypesText(event) && !IsValidText(event->text())) {
        Beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TSpinEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed characters are typed characters too.
    if (!event->commitString().isEmpty() && !IsValidText(event->commitString())) {
        Beep();
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // The field's own context menu, or another window becoming active, does not end the
    // entry: only moving on to another control of this window does.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    const int value = Value();
    if (CheckValue(value) != value)
        SetValue(value);
}

void TSpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    PlaceButtons();
}

void TSpinEdit::PlaceButtons()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int inner = height() - 2 * frame;
    const int upHeight = inner / 2;
    const int x = width() - frame - ButtonWidth;
    m_up->setGeometry(x, frame, ButtonWidth, upHeight);
    m_down->setGeometry(x, frame + upHeight, ButtonWidth, inner - upHeight);
}
