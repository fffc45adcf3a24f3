/*
 * Drives a real antenna setup dialog with key presses and mouse clicks, then checks what it shows,
 * which counts it asks the main window to fit and which antenna names reach the selection view.
 * TDialogFixture builds the dialog over two fakes, runs FormCreate() and then fills in the names,
 * so a test starts with an empty list of width requests and an empty view log. The keyboard
 * helpers send keys to whatever widget has the focus, so a test that types must first show the
 * dialog through Open(). Names live in two places, the grid and the view, and many of the tests
 * compare the two to see when one is copied to the other.
 */
#include "controls/SpinEdit.h"
#include "dialogs/AntSetup.h"
#include "dialogs/MainWindowLink.h"

#include "FakeSelectionView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace {

// Records the width requests; the window itself is someone else's.
class TFakeMainWindow : public TMainWindowLink {
public:
    // Keeps every requested count in order, even one outside 4 to 8, so a test can tell how often
    // the dialog asked as well as what it asked for.
    void WindowWidthForCount(int count) override { widthCalls << count; }
    bool AlwaysOnTop() const override { return onTop; }
    void SetAlwaysOnTop(bool on) override { onTop = on; }
    int WindowTop() const override { return top; }
    int WindowLeft() const override { return left; }
    void SetWindowTop(int t) override { top = t; }
    void SetWindowLeft(int l) override { left = l; }
    QSize WindowSize() const override { return QSize(136, 77); }
    // window() expects the dialog at x 673 with a width of 312, which ends past the 800 pixels
    // given here, so this area does not limit where the dialog opens.
    QList<QRect> ScreenAreas() const override { return {QRect(0, 0, 800, 600)}; }

    QList<int> widthCalls;
    bool onTop = false;
    int top = 0;
    int left = 0;
};

// A created dialog as at start-up, with old names applied and in the grid, antenna 2 lit.
struct TDialogFixture {
    // The two fakes are declared before the dialog because members are built in this order and
    // destroyed in reverse: the dialog is constructed from both, and they outlive it.
    TFakeSelectionView view;
    TFakeMainWindow mainWindow;
    TFAntSetup dialog{view, mainWindow};

    TDialogFixture()
    {
        // FormCreate() writes the headings and leaves the name column empty, as cells() checks, so
        // the names go in after it.
        dialog.FormCreate();
        // Grid row 0 holds the headings, while the view's list counts from 0, so row r belongs to
        // names[r - 1]: row 2 gets "old 2" from names[1].
        for (int r = 1; r <= 8; ++r) {
            view.names[r - 1] = QStringLiteral("old %1").arg(r);
            dialog.SetEditedName(r, view.names[r - 1]);
        }
        // Index 1 is antenna 2, which the tests read back as IsLit(2); the name text is set to
        // match it.
        view.lit[1] = true;
        view.nameText = QStringLiteral("old 2");
    }

    // Gives false when the window does not become active in time. Without an active window there
    // is no focus widget to send keys to, so callers wrap this in QVERIFY before they type.
    bool Open()
    {
        dialog.show();
        return QTest::qWaitForWindowActive(&dialog);
    }
};

// Types into whatever has the focus, as the keyboard does.
void TypeText(const QString &text)
{
    // The focus widget is looked up again for each character: the first key typed into a grid cell
    // opens an editor that takes the focus, and the rest must go there. Text has to be Latin-1,
    // since toLatin1() gives 0 for other characters.
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// Goes to the widget focused at the moment of the call. After TypeIntoCell() on an editable cell
// that is the cell's editor, so Return there commits the text.
void PressKey(Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget(), key);
}

// Starts typing into grid cell (column, row), replacing its text.
void TypeIntoCell(TFAntSetup &d, int column, int row, const QString &text)
{
    // The grid needs the focus before the first key arrives. setCurrentCell() takes the row first,
    // the reverse of this helper's order. No Return follows, so in an editable cell the editor is
    // still open when this returns.
    d.Anteny->setFocus();
    d.Anteny->setCurrentCell(row, column);
    TypeText(text);
}

// Lets the data tables name a control by string, since the widgets do not exist yet when the rows
// are built. An unknown name gives a null pointer, which controls() and spinFields() check before
// use.
QWidget *Control(TFAntSetup &d, const QString &name)
{
    const QHash<QString, QWidget *> controls{
        {"Anteny", d.Anteny},       {"Label1", d.Label1},   {"SpinEdit1", d.SpinEdit1}, {"Label2", d.Label2},
        {"SpinEdit2", d.SpinEdit2}, {"Button1", d.Button1}, {"Button2", d.Button2}};
    return controls.value(name);
}

// Tries each widget type in turn; the spin fields are read as line edits. The grid matches none of
// them and gives an empty string, which equals the "" in its table row.
QString ControlText(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<QPushButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    return {};
}

} // namespace

// Qt Test pairs slots by name: one ending in _data fills the table for the slot without that
// ending, which then runs once per row. A renamed slot needs its partner renamed too.
class TestAntSetup : public QObject {
    Q_OBJECT
private slots:
    void window();
    void controls_data();
    void controls();
    void spinFields_data();
    void spinFields();
    void grid();
    void cells_data();
    void cells();
    void cellEditing_data();
    void cellEditing();
    void tabOrder();
    void formCreateRunsLoadingStepAfterHeadings();
    void cancelKeepsTypedNames();
    void okAppliesNamesButNotNameText();
    void okTakesNameStillBeingEdited();
    void closeBoxHides();
    void countOutOfRangeTakesEffectAtFocusLoss();
    void countStepTakesEffectAtOnce();
    void defaultAntennaChangesNothingNow();
    void enterAndEscDoNothing_data();
    void enterAndEscDoNothing();
};

void TestAntSetup::window()
{
    TDialogFixture f;
    // The fixture has already run FormCreate() and set eight names, so these three checks show
    // that neither step opens the dialog, writes to the view's log or asks for a width.
    QVERIFY(f.dialog.isHidden());
    QVERIFY(f.view.log.isEmpty());
    QVERIFY(f.mainWindow.widthCalls.isEmpty());
    QVERIFY(f.Open());
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Antenna setup"));
    QVERIFY(f.dialog.isWindow());
    // With this attribute set, closing the dialog as the last visible window could end the whole
    // program.
    QVERIFY(!f.dialog.testAttribute(Qt::WA_QuitOnClose));
    // The outer size holds with the frame the platform reports (the offscreen one draws a
    // 2-pixel frame); the client area is what is left inside it.
    QCOMPARE(f.dialog.frameGeometry(), QRect(673, 150, 312, 347));
    // The margins are known only once the native window exists, hence after Open(). With 2 pixels
    // on each side the client area comes to 308 by 343. The null check matters because without a
    // frame the outer and inner sizes would be equal and the next comparison would prove nothing.
    const QMargins frame = f.dialog.windowHandle()->frameMargins();
    QVERIFY(!frame.isNull());
    QCOMPARE(f.dialog.size(), QSize(312 - frame.left() - frame.right(), 347 - frame.top() - frame.bottom()));
    // the fit is made once: the operator's own size stays
    f.dialog.resize(400, 420);
    // Hiding and showing again would bring back the 312 by 347 frame if the fit ran at each show.
    f.dialog.hide();
    QVERIFY(f.Open());
    QCOMPARE(f.dialog.size(), QSize(400, 420));
    // resizable
    QVERIFY(f.dialog.minimumSize().width() < 312 && f.dialog.maximumSize().width() > 312);
    QCOMPARE(f.dialog.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(f.dialog.font().pointSize(), 8);
}

void TestAntSetup::controls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wordWrap");

    QTest::newRow("Anteny") << "Anteny" << QRect(8, 8, 289, 229) << "" << false;
    // The caption has two spaces between its words, and the comparison is exact, so both must
    // stay.
    QTest::newRow("Label1") << "Label1" << QRect(8, 252, 86, 13) << "Antenna  numbers" << true;
    QTest::newRow("SpinEdit1") << "SpinEdit1" << QRect(104, 248, 41, 22) << "4" << false;
    QTest::newRow("Label2") << "Label2" << QRect(168, 252, 81, 21) << "Default Antenna:" << true;
    QTest::newRow("SpinEdit2") << "SpinEdit2" << QRect(256, 248, 41, 22) << "1" << false;
    QTest::newRow("Button1") << "Button1" << QRect(120, 288, 83, 25) << "OK" << false;
    QTest::newRow("Button2") << "Button2" << QRect(216, 288, 83, 25) << "Cancel" << false;
}

void TestAntSetup::controls()
{
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, wordWrap);

    TDialogFixture f;
    QVERIFY(f.Open());
    QWidget *w = Control(f.dialog, control);
    QVERIFY(w);
    // geometry() is relative to the parent, so the table's positions mean something only if the
    // dialog itself is the parent.
    QCOMPARE(w->parentWidget(), &f.dialog);
    auto *label = qobject_cast<QLabel *>(w);
    // Only the height may differ from the table. Label1 is listed as 86 by 13: if its text needs
    // 26 pixels at that width, 26 is expected, and if it needs fewer than 13, 13 stays.
    QRect expected = geometry;
    // A label grows downwards only when the stand-in font needs another line for its text.
    if (label)
        expected.setHeight(std::max(geometry.height(), label->heightForWidth(geometry.width())));
    QCOMPARE(w->geometry(), expected);
    QCOMPARE(ControlText(w), text);
    // For a control that is no label the left side is false, which matches the false in its table
    // row.
    QCOMPARE(label && label->wordWrap(), wordWrap);
    if (label) {
        QVERIFY(label->alignment() & Qt::AlignTop);
        QVERIFY(label->heightForWidth(label->width()) <= label->height()); // nothing cut off
        QVERIFY(label->geometry().bottom() < f.dialog.Button1->y());       // nor covered
    }
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        // In a Qt dialog a default or auto-default button can answer Enter pressed elsewhere. Both
        // flags are off, in line with what enterAndEscDoNothing() expects.
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
    // the controls keep their places when the window is resized
    f.dialog.resize(500, 500);
    QCOMPARE(w->geometry(), expected);
}

void TestAntSetup::spinFields_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("value");
    // One character of length still lets a 9 in, above the maximum of 8;
    // countOutOfRangeTakesEffectAtFocusLoss() depends on that gap.
    QTest::newRow("SpinEdit1") << "SpinEdit1" << 4 << 8 << 1 << 4;
    QTest::newRow("SpinEdit2") << "SpinEdit2" << 1 << 8 << 0 << 1;
}

void TestAntSetup::spinFields()
{
    QFETCH(QString, control);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, maxLength);
    QFETCH(int, value);

    TDialogFixture f;
    // The dialog is not opened here: limits and values have to be in place before it is first
    // shown.
    auto *spin = qobject_cast<TSpinEdit *>(Control(f.dialog, control));
    QVERIFY(spin);
    QCOMPARE(spin->MinValue(), min);
    QCOMPARE(spin->MaxValue(), max);
    QCOMPARE(spin->MaxLength(), maxLength);
    QCOMPARE(spin->Value(), value);
}

void TestAntSetup::grid()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    QTableWidget *g = f.dialog.Anteny;
    QCOMPARE(g->columnCount(), 2);
    // Row 0 holds the headings and rows 1 to 8 the antennas. The headings are ordinary cells,
    // which is why both of Qt's own headers must be hidden.
    QCOMPARE(g->rowCount(), 9);
    QVERIFY(g->horizontalHeader()->isHidden());
    QVERIFY(g->verticalHeader()->isHidden());
    // The columns add up to 284 pixels and the nine rows of 24 to 216, which leaves 5 and 13
    // pixels of the 289 by 229 grid for its border. A larger row or column can bring the scroll
    // bars back.
    QCOMPARE(g->columnWidth(0), 64);
    QCOMPARE(g->columnWidth(1), 220);
    for (int r = 0; r < 9; ++r)
        QCOMPARE(g->rowHeight(r), 24);
    QVERIFY(g->showGrid());
    QCOMPARE(g->selectionMode(), QAbstractItemView::ContiguousSelection);
    QCOMPARE(g->font().family(), QStringLiteral("Arial"));
    QCOMPARE(g->font().pixelSize(), 13);
    QVERIFY(g->font().bold());
    // all nine rows and both columns are seen without scrolling
    QVERIFY(!g->verticalScrollBar()->isVisible());
    QVERIFY(!g->horizontalScrollBar()->isVisible());
    // If the first and the last cell both lie inside the viewport, every cell between them does
    // too.
    const QRect lastCell = g->visualRect(g->model()->index(8, 1));
    QVERIFY(g->viewport()->rect().contains(lastCell));
    QVERIFY(g->viewport()->rect().contains(g->visualRect(g->model()->index(0, 0))));
}

void TestAntSetup::cells_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("c0r0") << 0 << 0 << " Antenna";
    QTest::newRow("c1r0") << 1 << 0 << "   Antenna name";
    for (int r = 1; r <= 8; ++r) {
        // Six spaces stand before the number and belong to the text, so row 3 is "      3". Cell()
        // has to return them untrimmed.
        QTest::addRow("c0r%d", r) << 0 << r << QStringLiteral("      %1").arg(r);
        QTest::addRow("c1r%d", r) << 1 << r << QString();
    }
}

void TestAntSetup::cells()
{
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QString, text);

    // Built without the fixture, which would already have run FormCreate() and filled in the
    // names, while this test needs the cells before and after that call.
    TFakeSelectionView view;
    TFakeMainWindow mainWindow;
    TFAntSetup dialog(view, mainWindow);
    QCOMPARE(dialog.Cell(column, row), QString());
    dialog.FormCreate();
    QCOMPARE(dialog.Cell(column, row), text);
    // item() takes the row first and Cell() the column first, so this also shows that both reach
    // the same cell. item() gives null for a cell that was never set, so FormCreate() must create
    // an item even for the empty names.
    QCOMPARE(dialog.Anteny->item(row, column)->text(), text);
}

void TestAntSetup::cellEditing_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("editable");
    // Covers all 18 cells: the 8 names in column 1 can be edited, while the 2 cells of row 0 and
    // the 8 numbers in column 0 cannot.
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 1; ++c)
            QTest::addRow("c%dr%d", c, r) << c << r << (c == 1 && r >= 1);
}

void TestAntSetup::cellEditing()
{
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(bool, editable);

    TDialogFixture f;
    QVERIFY(f.Open());
    const QString before = f.dialog.Cell(column, row);
    // The fixture's names give every cell some text. With an empty cell, "unchanged" would be a
    // weak result and typing could not be seen to replace the old text.
    QVERIFY(!before.isEmpty());
    TypeIntoCell(f.dialog, column, row, "xy");
    // In a name cell this commits the open editor. In a heading no editor opened, so the key
    // reaches the grid itself and must change nothing.
    PressKey(Qt::Key_Return);
    QCOMPARE(f.dialog.Cell(column, row), editable ? QStringLiteral("xy") : before);
    QCOMPARE(bool(f.dialog.Anteny->item(row, column)->flags() & Qt::ItemIsEditable), editable);
    // headings can't be part of a selection
    QCOMPARE(bool(f.dialog.Anteny->item(row, column)->flags() & Qt::ItemIsSelectable), editable);
}

void TestAntSetup::tabOrder()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    QCOMPARE(QApplication::focusWidget(), f.dialog.Anteny);
    // Not the order on screen: SpinEdit2 sits beside SpinEdit1 but comes after both buttons. The
    // first step also shows that Tab leaves the grid instead of moving from cell to cell, and the
    // last one closes the ring.
    const QList<QWidget *> forward{f.dialog.SpinEdit1, f.dialog.Button1, f.dialog.Button2, f.dialog.SpinEdit2,
                                   f.dialog.Anteny};
    for (QWidget *expected : forward) {
        PressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    // The forward loop ended on the grid, so this one starts there and walks the same ring in
    // reverse.
    const QList<QWidget *> backward{f.dialog.SpinEdit2, f.dialog.Button2, f.dialog.Button1, f.dialog.SpinEdit1,
                                    f.dialog.Anteny};
    for (QWidget *expected : backward) {
        PressKey(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

void TestAntSetup::formCreateRunsLoadingStepAfterHeadings()
{
    TFakeSelectionView view;
    TFakeMainWindow mainWindow;
    TFAntSetup dialog(view, mainWindow);
    QStringList seen;
    // Has to be set before FormCreate(), which calls it. It reads a few headings to show that they
    // are already written, then passes a count above the maximum of 8 and a default antenna below
    // the minimum of 1.
    dialog.SetLoadingStep([&](TFAntSetup &d) {
        seen << d.Cell(0, 0) << d.Cell(1, 0) << d.Cell(0, 8);
        d.SetEditedName(3, "Yagi");
        d.SetAntennaCount(12);
        d.SetDefaultAntenna(0);
    });
    dialog.FormCreate();
    QCOMPARE(seen, QStringList({" Antenna", "   Antenna name", "      8"}));
    QCOMPARE(dialog.EditedName(3), QStringLiteral("Yagi"));
    QCOMPARE(dialog.Cell(1, 3), QStringLiteral("Yagi"));
    // The 12 becomes 8 and the 0 becomes 1. The main window is asked once, for 8, and never sees
    // the 12, unlike a count typed by hand, which is passed on before it is limited.
    QCOMPARE(dialog.AntennaCount(), 8);
    QCOMPARE(dialog.DefaultAntenna(), 1);
    // the count from the settings resizes the main window through the field's change
    QCOMPARE(mainWindow.widthCalls, QList<int>{8});
    QVERIFY(dialog.isHidden());
}

void TestAntSetup::cancelKeepsTypedNames()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    TypeIntoCell(f.dialog, 1, 2, "Yagi");
    // Commits the name to the grid only. The view keeps its own copy until "OK", so from here on
    // the two differ.
    PressKey(Qt::Key_Return);
    QCOMPARE(f.dialog.Cell(1, 2), QStringLiteral("Yagi"));

    QTest::mouseClick(f.dialog.Button2, Qt::LeftButton);
    QVERIFY(f.dialog.isHidden());
    QCOMPARE(f.view.AppliedName(2), QStringLiteral("old 2"));

    // Showing the dialog again must not reload the grid from the view, or the typed name would be
    // lost.
    QVERIFY(f.Open());
    QCOMPARE(f.dialog.Cell(1, 2), QStringLiteral("Yagi"));
    QCOMPARE(f.view.AppliedName(2), QStringLiteral("old 2"));
    QVERIFY(f.view.log.isEmpty());

    // a later "OK" applies it
    QTest::mouseClick(f.dialog.Button1, Qt::LeftButton);
    QCOMPARE(f.view.AppliedName(2), QStringLiteral("Yagi"));
}

void TestAntSetup::okAppliesNamesButNotNameText()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    // The names are written straight into the grid, so no cell editor is open when "OK" is
    // clicked; okTakesNameStillBeingEdited() covers that case.
    for (int r = 1; r <= 8; ++r)
        f.dialog.SetEditedName(r, QStringLiteral("new %1").arg(r));
    f.dialog.SetEditedName(5, QString()); // an emptied name is applied too

    QTest::mouseClick(f.dialog.Button1, Qt::LeftButton);
    QVERIFY(f.dialog.isHidden());
    for (int r = 1; r <= 8; ++r)
        QCOMPARE(f.view.AppliedName(r), r == 5 ? QString() : QStringLiteral("new %1").arg(r));
    // the name under the indicators and the lit indicator are left alone
    QCOMPARE(f.view.NameText(), QStringLiteral("old 2"));
    QVERIFY(f.view.log.isEmpty());
    QVERIFY(f.view.IsLit(2));
    // The count acts when its field changes, not on "OK", so an untouched field asks for no width.
    QVERIFY(f.mainWindow.widthCalls.isEmpty());
}

void TestAntSetup::okTakesNameStillBeingEdited()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    TypeIntoCell(f.dialog, 1, 7, "Loop");
    QVERIFY(QApplication::focusWidget() != f.dialog.Anteny); // the cell editor is open
    // The text is still in the editor and not yet in the cell, so EditedName() has to look there
    // as well.
    QCOMPARE(f.dialog.EditedName(7), QStringLiteral("Loop"));
    // click() is used because a simulated mouse press could move the focus to the button and so
    // commit the editor before the handler ran.
    f.dialog.Button1->click();
    QCOMPARE(f.view.AppliedName(7), QStringLiteral("Loop"));
}

void TestAntSetup::closeBoxHides()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    f.dialog.SetEditedName(4, "Vertical");
    // close() gives true only if the dialog accepts the close event. The dialog is a member of the
    // fixture and must survive this, since it is shown again below.
    QVERIFY(f.dialog.close());
    QVERIFY(f.dialog.isHidden());
    QCOMPARE(f.view.AppliedName(4), QStringLiteral("old 4"));
    QVERIFY(f.Open());
    QCOMPARE(f.dialog.EditedName(4), QStringLiteral("Vertical"));
}

void TestAntSetup::countOutOfRangeTakesEffectAtFocusLoss()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    PressKey(Qt::Key_Tab); // into SpinEdit1, its text selected
    QCOMPARE(QApplication::focusWidget(), f.dialog.SpinEdit1);
    // The old text is selected, so the 9 replaces the 4; otherwise the field, one character long,
    // would have no room for it.
    TypeText("9");
    // While the field has the focus the value is neither corrected nor held back, so the main
    // window is told 9.
    QCOMPARE(f.dialog.SpinEdit1->text(), QStringLiteral("9"));
    // 9 is no count the main window has a width for, so its width stays
    QCOMPARE(f.mainWindow.widthCalls, QList<int>{9});

    // Leaving the field brings 9 down to 8. That is a second change and so a second request.
    PressKey(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.dialog.Button1);
    QCOMPARE(f.dialog.SpinEdit1->text(), QStringLiteral("8"));
    QCOMPARE(f.dialog.AntennaCount(), 8);
    QCOMPARE(f.mainWindow.widthCalls, QList<int>({9, 8}));

    // "Cancel" takes nothing back
    QTest::mouseClick(f.dialog.Button2, Qt::LeftButton);
    QCOMPARE(f.mainWindow.widthCalls, QList<int>({9, 8}));
    QCOMPARE(f.dialog.AntennaCount(), 8);
}

void TestAntSetup::countStepTakesEffectAtOnce()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    f.dialog.SpinEdit1->setFocus();
    // Starting from 4, two presses give 5 and 6 and the button goes back to 5. Each step is
    // requested at once, without waiting for the focus to move.
    PressKey(Qt::Key_Up);
    PressKey(Qt::Key_Up);
    QTest::mouseClick(f.dialog.SpinEdit1->DownButton(), Qt::LeftButton);
    QCOMPARE(f.mainWindow.widthCalls, QList<int>({5, 6, 5}));
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Down); // at 4 already: no change
    QCOMPARE(f.mainWindow.widthCalls, QList<int>({5, 6, 5, 4}));
}

void TestAntSetup::defaultAntennaChangesNothingNow()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    f.dialog.SpinEdit2->setFocus();
    // The 7 then replaces the 1 instead of being added to it.
    f.dialog.SpinEdit2->selectAll();
    TypeText("7");
    // Leaves the field first, so that any correction made at focus loss has happened before the
    // value is read.
    PressKey(Qt::Key_Tab);
    QCOMPARE(f.dialog.DefaultAntenna(), 7);
    QTest::mouseClick(f.dialog.Button1, Qt::LeftButton);
    QVERIFY(f.mainWindow.widthCalls.isEmpty());
    QVERIFY(f.view.log.isEmpty());
    QVERIFY(f.view.IsLit(2));
    // A count of one rules out antenna 7 being lit in addition to antenna 2.
    QCOMPARE(f.view.LitCount(), 1);
}

void TestAntSetup::enterAndEscDoNothing_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    // Qt reports the main and the keypad Enter key as different codes, so both are listed. With
    // Esc and five controls this makes 15 rows.
    const struct {
        const char *name;
        Qt::Key key;
    } keys[] = {{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Esc", Qt::Key_Escape}};
    for (const char *control : {"Anteny", "SpinEdit1", "Button1", "Button2", "SpinEdit2"})
        for (const auto &k : keys)
            QTest::addRow("%s %s", control, k.name) << QString(control) << int(k.key);
}

void TestAntSetup::enterAndEscDoNothing()
{
    QFETCH(QString, control);
    QFETCH(int, key);

    TDialogFixture f;
    // The grid now differs from the view, so a key that worked as "OK" would show up as "new 1" in
    // AppliedName(1).
    for (int r = 1; r <= 8; ++r)
        f.dialog.SetEditedName(r, QStringLiteral("new %1").arg(r));
    QVERIFY(f.Open());
    QWidget *w = Control(f.dialog, control);
    w->setFocus();
    QCOMPARE(QApplication::focusWidget(), w);

    PressKey(Qt::Key(key));
    // Runs the event loop for a moment, so that a reaction put off to a later event would show
    // before the checks.
    QTest::qWait(10);
    QVERIFY(f.dialog.isVisible());
    QCOMPARE(QApplication::focusWidget(), w);
    QCOMPARE(f.view.AppliedName(1), QStringLiteral("old 1"));
    QCOMPARE(f.dialog.EditedName(1), QStringLiteral("new 1"));
    QCOMPARE(f.dialog.Cell(0, 1), QStringLiteral("      1"));
    QVERIFY(f.mainWindow.widthCalls.isEmpty());
    QCOMPARE(f.dialog.SpinEdit1->text(), QStringLiteral("4"));
    QCOMPARE(f.dialog.SpinEdit2->text(), QStringLiteral("1"));
}

// Creates a QApplication, which widgets need. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAntSetup)
#include "tst_antsetup.moc"
