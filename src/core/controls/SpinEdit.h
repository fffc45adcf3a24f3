#pragma once

#include <QLineEdit>

class QToolButton;

// A number field: a line edit with two small step buttons at its right edge.
//
// - Value() is the integer in the text, or MinValue() when the text holds no integer.
//   A text outside the range reads as it is ("9" reads 9 with a maximum of 8).
// - SetValue() pulls its argument into the range first, then shows it.
// - Typed characters: only the digits, "+", "-" and the locale's decimal separator; any other
//   character, Enter included, is refused with a beep. Control keys (Backspace, Delete, the
//   cursor keys, the clipboard shortcuts) work as in any line edit.
// - Up and Down, and the two buttons, add or subtract 1 within the range.
// - When the field loses the focus, an integer outside the range is pulled into it. A text
//   that is no integer is left as it is: its value, the minimum, is in range.
// - OnChange is emitted at every change of the text, whoever makes it: a typed character, a
//   deletion, a step, SetValue() or the correction at focus loss. It is not emitted when the
//   text stays the same, even if the value as read stays the same with a new text ("4" -> "04"
//   is a change).
// - MaxLength limits the text to that many characters (0: no limit). It holds for text set by
//   the program too, so give it room for every value of the range.
class TSpinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget *parent = nullptr);

    int Value() const;
    void SetValue(int value);

    // Changing the range leaves the text as it is.
    int MinValue() const { return m_min; }
    void SetMinValue(int value) { m_min = value; }
    int MaxValue() const { return m_max; }
    void SetMaxValue(int value) { m_max = value; }
    int MaxLength() const;
    void SetMaxLength(int length);

    // value pulled into MinValue()..MaxValue()
    int CheckValue(qint64 value) const;

    QToolButton *UpButton() const { return m_up; }
    QToolButton *DownButton() const { return m_down; }

    // true when text may be typed into the field
    static bool IsValidText(const QString &text);

signals:
    void OnChange();

protected:
    // Refused input; tests count it.
    virtual void Beep();

    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Step(int delta);
    void PlaceButtons();

    int m_min = 0;
    int m_max = 0;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
};
