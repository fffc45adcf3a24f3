/*
 * Drives TSpinEdit with key clicks, mouse clicks and focus events and checks four results: the
 * text, the value read from it, the number of OnChange signals and the number of beeps. Each row
 * of rules_data() holds a range, a start value and a list of step strings, which rules() carries
 * out one after the other on a new window before it compares. Clicking a button while another
 * control has the focus, and the character filter, have tests of their own.
 */
#include "controls/SpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Counts the beeps instead of sounding them.
class TCountingSpinEdit : public TSpinEdit {
public:
    using TSpinEdit::TSpinEdit;
    int beeps = 0;

protected:
    void Beep() override { ++beeps; }
};

// A window with the field and a second control that can take the focus from it.
struct TSpinFixture {
    // Declared first, so it exists when the two controls are given it as parent; it also deletes
    // them as its children.
    QWidget window;
    TCountingSpinEdit *edit = new TCountingSpinEdit(&window);
    // Created after edit, which puts it next in the tab order; the "leave" step relies on that.
    QLineEdit *other = new QLineEdit(&window);

    TSpinFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
    }
};

} // namespace

class TestSpinEdit : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void buttonTakesFocus();
    void validText_data();
    void validText();
};

// Each row: range and length, a starting value set before counting, then steps:
//   "set N"    SetValue(N)          "text S"   setText(S), as a paste would
//   "all"      select the whole text "type S"   type the characters of S
//   "key K"    press Up, Down, Return, Enter, Backspace or Escape
//   "ctrl C"   press Ctrl with the letter C
//   "btn up" / "btn down"  click a spin button
//   "leave"    Tab to the other control   "popup"  focus out to the field's own menu
//   "deactivate" focus out because another window became active
void TestSpinEdit::rules_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("beeps");

    const QString sep = QLocale().decimalPoint();
    using L = QStringList;

    // typed text -> value
    QTest::newRow("typed in range") << 1 << 8 << 0 << 1 << L{"all", "type 5"} << "5" << 5 << 1 << 0;
    // Typing is not limited to the range: 9 reads as 9 with a maximum of 8, until focus loss or an
    // arrow pulls it in.
    QTest::newRow("typed above range reads as typed") << 4 << 8 << 1 << 4 << L{"all", "type 9"} << "9" << 9 << 1 << 0;
    QTest::newRow("typed below range reads as typed") << 4 << 8 << 0 << 4 << L{"all", "type 2"} << "2" << 2 << 1 << 0;
    QTest::newRow("every keystroke is a change") << 1 << 99 << 0 << 1 << L{"all", "type 42"} << "42" << 42 << 2 << 0;
    QTest::newRow("sign and leading zero") << 1 << 99 << 0 << 1 << L{"all", "type +07"} << "+07" << 7 << 3 << 0;
    // Changes follow the text, not the value: "0" and then "04" count as two, though the value is
    // 4 before and after.
    QTest::newRow("new text same value is a change") << 1 << 99 << 0 << 4 << L{"all", "type 04"} << "04" << 4 << 2 << 0;
    QTest::newRow("minus alone reads minimum") << 3 << 8 << 0 << 5 << L{"all", "type -"} << "-" << 3 << 1 << 0;
    QTest::newRow("negative typed") << 1 << 8 << 0 << 5 << L{"all", "type -3"} << "-3" << -3 << 2 << 0;
    // Text that is no integer reads as the minimum: "5", then the separator, then "5" make three
    // changes and end at 2.
    QTest::newRow("decimal number reads minimum")
        << 2 << 8 << 0 << 5 << L{"all", "type 5" + sep + "5"} << "5" + sep + "5" << 2 << 3 << 0;
    QTest::newRow("pasted letters read minimum") << 2 << 8 << 0 << 5 << L{"text abc"} << "abc" << 2 << 1 << 0;
    QTest::newRow("too large for an integer reads minimum")
        << 1 << 8 << 0 << 5 << L{"text 99999999999"} << "99999999999" << 1 << 1 << 0;

    // empty text -> minimum
    QTest::newRow("empty reads minimum") << 4 << 8 << 0 << 6 << L{"all", "key Backspace"} << "" << 4 << 1 << 0;
    // Reading an empty field as 4 does not write 4 into it, so leaving makes no second change.
    QTest::newRow("empty stays empty at focus loss")
        << 4 << 8 << 0 << 6 << L{"all", "key Backspace", "leave"} << "" << 4 << 1 << 0;

    // programmatic value pull-in
    QTest::newRow("set above range") << 4 << 8 << 1 << 4 << L{"set 12"} << "8" << 8 << 1 << 0;
    QTest::newRow("set below range") << 4 << 8 << 1 << 6 << L{"set -5"} << "4" << 4 << 1 << 0;
    QTest::newRow("set in range") << 1 << 8 << 0 << 1 << L{"set 6"} << "6" << 6 << 1 << 0;
    QTest::newRow("set same value is no change") << 1 << 8 << 0 << 4 << L{"set 4"} << "4" << 4 << 0 << 0;
    // "x" reads as 1 and 0 is pulled to 1, so the value stays equal; the text must still be
    // replaced, which is the second change.
    QTest::newRow("set replaces a text that is no integer")
        << 1 << 8 << 0 << 4 << L{"text x", "set 0"} << "1" << 1 << 2 << 0;

    // focus loss pull-in counts as a change
    QTest::newRow("focus loss pulls down") << 4 << 8 << 1 << 4 << L{"all", "type 9", "leave"} << "8" << 8 << 2 << 0;
    QTest::newRow("focus loss pulls up") << 4 << 8 << 0 << 4 << L{"all", "type 2", "leave"} << "4" << 4 << 2 << 0;
    QTest::newRow("focus loss pulls negative up")
        << 1 << 8 << 0 << 4 << L{"all", "type -3", "leave"} << "1" << 1 << 3 << 0;
    QTest::newRow("focus loss in range changes nothing")
        << 1 << 8 << 0 << 1 << L{"all", "type 6", "leave"} << "6" << 6 << 1 << 0;
    // No integer, so there is nothing to pull in: the text stays and reads as the minimum 2.
    QTest::newRow("decimal text stays at focus loss")
        << 2 << 8 << 0 << 5 << L{"all", "type 9" + sep, "leave"} << "9" + sep << 2 << 2 << 0;
    // A focus-out with the popup reason must leave the 9 alone; pulling in would show as text 8
    // and a second change.
    QTest::newRow("own menu is no focus loss") << 4 << 8 << 0 << 4 << L{"all", "type 9", "popup"} << "9" << 9 << 1 << 0;
    QTest::newRow("another window is no focus loss")
        << 4 << 8 << 0 << 4 << L{"all", "type 9", "deactivate"} << "9" << 9 << 1 << 0;

    // refused characters
    QTest::newRow("letter refused") << 1 << 99 << 0 << 1 << L{"all", "type 5a"} << "5" << 5 << 1 << 1;
    // The 5 is taken; the blank, x, *, e and / are refused with a beep each, which makes five.
    QTest::newRow("blank and symbols refused") << 1 << 99 << 0 << 1 << L{"all", "type 5 x*e/"} << "5" << 5 << 1 << 5;
    QTest::newRow("return refused") << 1 << 8 << 0 << 3 << L{"key Return"} << "3" << 3 << 0 << 1;
    QTest::newRow("enter refused") << 1 << 8 << 0 << 3 << L{"key Enter"} << "3" << 3 << 0 << 1;
    QTest::newRow("escape is no character") << 1 << 8 << 0 << 3 << L{"key Escape"} << "3" << 3 << 0 << 0;
    // Ctrl+A has to select the text and not beep, so that 7 replaces the 5 in one change.
    QTest::newRow("shortcut is no character") << 1 << 99 << 0 << 5 << L{"ctrl a", "type 7"} << "7" << 7 << 1 << 0;
    QTest::newRow("backspace edits") << 1 << 99 << 0 << 1 << L{"all", "type 56", "key Backspace"} << "5" << 5 << 3 << 0;

    // arrows and buttons within range
    QTest::newRow("up twice stops at max") << 1 << 8 << 0 << 7 << L{"key Up", "key Up"} << "8" << 8 << 1 << 0;
    QTest::newRow("down at min") << 4 << 8 << 0 << 4 << L{"key Down"} << "4" << 4 << 0 << 0;
    QTest::newRow("down") << 4 << 8 << 0 << 6 << L{"key Down", "key Down"} << "4" << 4 << 2 << 0;
    // A step up from 9 goes to 8, the nearest value in range, not to 10; the typed 9 was the first
    // change.
    QTest::newRow("up from typed above range")
        << 4 << 8 << 1 << 4 << L{"all", "type 9", "key Up"} << "8" << 8 << 2 << 0;
    QTest::newRow("down from typed below range")
        << 4 << 8 << 0 << 4 << L{"all", "type 1", "key Down"} << "4" << 4 << 2 << 0;
    // The empty field counts as 4, so one step up gives 5.
    QTest::newRow("up from empty starts at minimum")
        << 4 << 8 << 0 << 6 << L{"all", "key Backspace", "key Up"} << "5" << 5 << 2 << 0;
    QTest::newRow("button up") << 1 << 8 << 0 << 5 << L{"btn up", "btn up"} << "7" << 7 << 2 << 0;
    QTest::newRow("button down at min") << 1 << 8 << 0 << 1 << L{"btn down"} << "1" << 1 << 0 << 0;
    QTest::newRow("button up at max") << 1 << 8 << 0 << 8 << L{"btn up"} << "8" << 8 << 0 << 0;

    // MaxLength
    QTest::newRow("one character: no second digit") << 4 << 8 << 1 << 4 << L{"type 5"} << "4" << 4 << 0 << 0;
    QTest::newRow("one character: replaces selection") << 4 << 8 << 1 << 4 << L{"all", "type 56"} << "5" << 5 << 1 << 0;
    // "1" and "12" fit, the 3 is dropped without a beep, and leaving pulls 12 down to 8: three
    // changes.
    QTest::newRow("two characters") << 1 << 8 << 2 << 1 << L{"all", "type 123", "leave"} << "8" << 8 << 3 << 0;
    QTest::newRow("no limit") << 1 << 99999 << 0 << 1 << L{"all", "type 12345"} << "12345" << 12345 << 5 << 0;
}

void TestSpinEdit::rules()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, maxLength);
    QFETCH(int, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(int, changes);
    QFETCH(int, beeps);

    TSpinFixture f;
    TCountingSpinEdit &e = *f.edit;
    // The range goes in before the value, because SetValue() pulls its argument into the range.
    e.SetMinValue(min);
    e.SetMaxValue(max);
    e.SetMaxLength(maxLength);
    e.SetValue(start);
    QCOMPARE(e.MaxLength(), maxLength);
    f.window.show();
    // Without an active window the field cannot have the keyboard focus, and the focus steps would
    // test nothing.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    e.setFocus(Qt::OtherFocusReason);
    QVERIFY(e.hasFocus());
    // Connected after the setup, so the start value is not counted as a change.
    QSignalSpy changed(&e, &TSpinEdit::OnChange);

    const QHash<QString, Qt::Key> keys{
        {"Up", Qt::Key_Up},       {"Down", Qt::Key_Down},           {"Return", Qt::Key_Return},
        {"Enter", Qt::Key_Enter}, {"Backspace", Qt::Key_Backspace}, {"Escape", Qt::Key_Escape}};
    for (const QString &step : steps) {
        // Takes what follows the first blank and keeps later blanks: "type 5 x*e/" gives "5 x*e/".
        const QString arg = step.section(' ', 1);
        if (step.startsWith("set ")) {
            e.SetValue(arg.toInt());
        } else if (step.startsWith("text ")) {
            e.setText(arg);
        } else if (step == "all") {
            e.selectAll();
        } else if (step.startsWith("type ")) {
            for (QChar c : arg)
                QTest::keyClick(&e, c.toLatin1());
        } else if (step.startsWith("ctrl ")) {
            QTest::keyClick(&e, arg.at(0).toLatin1(), Qt::ControlModifier);
        } else if (step.startsWith("key ")) {
            QVERIFY2(keys.contains(arg), qPrintable(step));
            QTest::keyClick(&e, keys.value(arg));
        } else if (step == "btn up" || step == "btn down") {
            QTest::mouseClick(step == "btn up" ? e.UpButton() : e.DownButton(), Qt::LeftButton);
        } else if (step == "leave") {
            QTest::keyClick(&e, Qt::Key_Tab);
            QVERIFY(f.other->hasFocus());
        } else if (step == "popup" || step == "deactivate") {
            // Sent straight to the field, with just the reason set: no menu or second window
            // opens, and the focus widget stays the same.
            QFocusEvent out(QEvent::FocusOut, step == "popup" ? Qt::PopupFocusReason : Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(&e, &out);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }

    QCOMPARE(e.text(), text);
    QCOMPARE(e.Value(), value);
    QCOMPARE(changed.count(), changes);
    QCOMPARE(e.beeps, beeps);
}

void TestSpinEdit::buttonTakesFocus()
{
    TSpinFixture f;
    f.edit->SetMinValue(1);
    f.edit->SetMaxValue(8);
    // Above the maximum, so the field holds 8 and the click on the down button below gives 7.
    f.edit->SetValue(9);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.other->setFocus();
    QVERIFY(!f.edit->hasFocus());
    // The buttons refuse the focus themselves, so the click must hand it to the field.
    QVERIFY(f.edit->UpButton()->focusPolicy() == Qt::NoFocus);

    QTest::mouseClick(f.edit->DownButton(), Qt::LeftButton);
    QVERIFY(f.edit->hasFocus());
    QCOMPARE(f.edit->Value(), 7);
    // the buttons lie inside the field, at its right edge
    QVERIFY(f.edit->rect().contains(f.edit->UpButton()->geometry()));
    QVERIFY(f.edit->rect().contains(f.edit->DownButton()->geometry()));
    // QRect::bottom() is top + height - 1: a button at 0 with height 10 has bottom 9, so the next
    // starts at 10. Equality means no gap and no overlap.
    QCOMPARE(f.edit->UpButton()->geometry().bottom() + 1, f.edit->DownButton()->geometry().top());
}

void TestSpinEdit::validText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    const QString sep = QLocale().decimalPoint();
    QTest::newRow("digits") << "0123456789" << true;
    // Characters are checked one by one, not as a number, so "+-" is valid.
    QTest::newRow("signs") << "+-" << true;
    QTest::newRow("separator") << sep << true;
    QTest::newRow("other separator") << (sep == "." ? QString(",") : QString(".")) << false;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << false;
    QTest::newRow("blank") << " " << false;
    QTest::newRow("carriage return") << "\r" << false;
    QTest::newRow("letter after digit") << "1a" << false;
}

void TestSpinEdit::validText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(TSpinEdit::IsValidText(text), valid);
}

QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"
