/*
 * Drives the antenna set-up dialog with real key presses and mouse clicks and checks what arrives
 * in its fields and in the switch model behind it. A fixture puts the dialog on a recording model,
 * gives the eight antennas old names and collects every antenna count the model reports. Most
 * tests open the dialog, act on whatever has the focus, then compare edited names, applied names
 * and the log. The rule checked throughout is that edited names and the count reach the model at
 * once, while applied names change only with "OK". Keys need an active window, so Open() has to
 * succeed before any typing.
 */
#include "controls/SpinEdit.h"
#include "dialogs/AntSetup.h"
#include "dialogs/MainWindowLink.h"
#include "layout/Layout.h"

#include "RecordingModel.h"
#include "TestScreens.h"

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

// A created dialog as at start-up, with old names applied and in the grid, antenna 2 lit.
struct TDialogFixture {
    // Must stay declared before the dialog, which is built on it: members are built in this order
    // and destroyed in reverse.
    TRecordingModel view;
    TFAntSetup dialog{view};
    QList<int> countChanges; // the model's antenna count, as it changed

    // Leaves the dialog hidden, so a test can still look at it or prepare names before it calls
    // Open().
    TDialogFixture()
    {
        // Antennas count from 1 but view.names from 0, so antenna 3 takes names[2]. Edited and
        // applied names start out equal; a test that wants to tell them apart has to change one of
        // them.
        for (int r = 1; r <= 8; ++r) {
            view.model.SetAppliedName(r, QStringLiteral("old %1").arg(r));
            dialog.SetEditedName(r, view.names[r - 1]);
        }
        // This may leave no entry in the log: window() checks that the log is empty straight after
        // the fixture is built.
        view.Preset(2, QStringLiteral("old 2"));
        // Connected last, so that countChanges holds only what a test causes. The lambda keeps
        // this fixture's address, so the fixture must not be copied or moved.
        QObject::connect(&view.model, &TSwitchModel::AntennaCountChanged, [this](int c) { countChanges << c; });
    }

    // Shows the dialog, for the first time or again after it was hidden, and waits until it is
    // active. Until then no widget of it has the application's focus and the key helpers have no
    // target. Gives false when the wait times out, so call it inside QVERIFY.
    bool Open()
    {
        dialog.show();
        return QTest::qWaitForWindowActive(&dialog);
    }
};

// Types into whatever has the focus, as the keyboard does.
void TypeText(const QString &text)
{
    // The focus is looked up again for each character: the first one typed on a grid cell opens an
    // editor that takes the focus, and the rest must go there. Only Latin-1 text works, since
    // toLatin1() turns other characters into 0.
    for (QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// Sends one key to the widget that has the focus at that moment, an open cell editor included, so
// something must have the focus.
void PressKey(Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget(), key);
}

// Starts typing into grid cell (column, row), replacing its text.
void TypeIntoCell(TFAntSetup &d, int column, int row, const QString &text)
{
    // Callers give column before row, like Cell(), but setCurrentCell() wants the row first. The
    // edit is left open: a test ends it with Return, or acts while it is still open.
    d.Anteny->setFocus();
    d.Anteny->setCurrentCell(row, column);
    TypeText(text);
}

// Looks a control up by name, because the data functions run without a dialog and can put only
// strings in their tables. An unknown name gives a null pointer.
QWidget *Control(TFAntSetup &d, const QString &name)
{
    const QHash<QString, QWidget *> controls{
        {"Anteny", d.Anteny},       {"Label1", d.Label1},   {"SpinEdit1", d.SpinEdit1}, {"Label2", d.Label2},
        {"SpinEdit2", d.SpinEdit2}, {"Button1", d.Button1}, {"Button2", d.Button2}};
    return controls.value(name);
}

// Gives the text a control shows. The spin fields are expected to come through the line edit
// branch, as the table wants "4" and "1" from them; the grid matches no branch and gives an empty
// string.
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

// Qt Test runs each slot once, or once per row when a slot of the same name ending in _data fills
// a table. Each test builds its own dialog and model, so none depends on what another left behind.
class TestAntSetup : public QObject {
    Q_OBJECT
private slots:
    void window();
    void controls_data();
    void controls();
    void placesKeepClearOfEachOther();
    void spinFields_data();
    void spinFields();
    void grid();
    void cells_data();
    void cells();
    void cellEditing_data();
    void cellEditing();
    void tabOrder();
    void showsAndEditsTheModel();
    void cancelKeepsTypedNames();
    void okAppliesNamesAndTheLitOnesName();
    void okTakesNameStillBeingEdited();
    void closeBoxHides();
    void countOutOfRangeTakesEffectAtFocusLoss();
    void countStepTakesEffectAtOnce();
    void defaultAntennaChangesNothingNow();
    void enterDoesNothingEscapeCancels_data();
    void enterDoesNothingEscapeCancels();
    void escapeInACellTakesTheEditBack_data();
    void escapeInACellTakesTheEditBack();
};

void TestAntSetup::window()
{
    TDialogFixture f;
    QVERIFY(f.dialog.isHidden());
    QVERIFY(f.view.log.isEmpty());
    QVERIFY(f.countChanges.isEmpty());
    QVERIFY(f.Open());
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Antenna setup"));
    QVERIFY(f.dialog.isWindow());
    // Without this, closing the dialog while no other window is visible could end the application.
    QVERIFY(!f.dialog.testAttribute(Qt::WA_QuitOnClose));
    // The outer size holds with the frame the platform reports (the offscreen one draws a
    // 2-pixel frame); the client area is what is left inside it.
    const QRect outer = Layout::AntSetup::Outer;
    QCOMPARE(f.dialog.frameGeometry(), outer);
    // The native window handle exists only once the dialog has been shown. A frame of zero width
    // would make the outer and client sizes equal and the next comparison would prove nothing,
    // hence the check that the margins are not null.
    const QMargins frame = f.dialog.windowHandle()->frameMargins();
    QVERIFY(!frame.isNull());
    QCOMPARE(f.dialog.size(), outer.marginsRemoved(frame).size());
    // the fit is made once: the operator's own size stays
    f.dialog.resize(400, 420);
    f.dialog.hide();
    QVERIFY(f.Open());
    QCOMPARE(f.dialog.size(), QSize(400, 420));
    // resizable
    QVERIFY(f.dialog.minimumSize().width() < outer.width() && f.dialog.maximumSize().width() > outer.width());
    QCOMPARE(f.dialog.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(f.dialog.font().pointSize(), 8);
}

void TestAntSetup::controls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wordWrap");

    namespace At = Layout::AntSetup;
    QTest::newRow("Anteny") << "Anteny" << At::Anteny << "" << false;
    // Texts are compared exactly, so the two spaces inside "Antenna  numbers" count.
    QTest::newRow("Label1") << "Label1" << At::Label1 << "Antenna  numbers" << true;
    QTest::newRow("SpinEdit1") << "SpinEdit1" << At::SpinEdit1 << "4" << false;
    QTest::newRow("Label2") << "Label2" << At::Label2 << "Default Antenna:" << true;
    QTest::newRow("SpinEdit2") << "SpinEdit2" << At::SpinEdit2 << "1" << false;
    QTest::newRow("Button1") << "Button1" << At::Button1 << "OK" << false;
    QTest::newRow("Button2") << "Button2" << At::Button2 << "Cancel" << false;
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
    QCOMPARE(w->parentWidget(), &f.dialog);
    auto *label = qobject_cast<QLabel *>(w);
    // For labels this is a lower bound on the height: if the layout gives 13 and the wrapped text
    // needs 26 at that width, 26 is expected; if the text needs 10, it stays 13.
    QRect expected = geometry;
    // A label grows downwards only when the stand-in font needs another line for its text.
    if (label)
        expected.setHeight(std::max(geometry.height(), label->heightForWidth(geometry.width())));
    QCOMPARE(w->geometry(), expected);
    QCOMPARE(ControlText(w), text);
    // Anything that is not a label counts as not wrapping, which is why the other rows of the
    // table say false.
    QCOMPARE(label && label->wordWrap(), wordWrap);
    if (label) {
        QVERIFY(label->alignment() & Qt::AlignTop);
        QVERIFY(label->heightForWidth(label->width()) <= label->height()); // nothing cut off
        // bottom() is the last row inside the label: one at y 100 and 20 high ends at 119 and just
        // clears a button at 120.
        QVERIFY(label->geometry().bottom() < f.dialog.Button1->y());       // nor covered
    }
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one. enterDoesNothingEscapeCancels() checks the same rule with real keys.
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
    // the controls keep their places when the window is resized
    f.dialog.resize(500, 500);
    QCOMPARE(w->geometry(), expected);
}

void TestAntSetup::placesKeepClearOfEachOther()
{
    // Inside the window as it opens, its frame taken off, and none on another; the labels as
    // tall as their text has made them.
    TDialogFixture f;
    QVERIFY(f.Open());
    const QStringList names{"Anteny", "Label1", "SpinEdit1", "Label2", "SpinEdit2", "Button1", "Button2"};
    for (const QString &name : names) {
        // The controls are direct children of the dialog, so their geometry and the dialog's
        // rect() share one coordinate system.
        const QRect place = Control(f.dialog, name)->geometry();
        QVERIFY2(f.dialog.rect().contains(place), qPrintable(name));
        // A control is compared with all seven names, itself included; a rectangle always
        // intersects itself, so that one case is let through. Touching edges do not count as an
        // overlap.
        for (const QString &other : names)
            QVERIFY2(other == name || !place.intersects(Control(f.dialog, other)->geometry()),
                     qPrintable(name + QStringLiteral(" on ") + other));
    }
}

void TestAntSetup::spinFields_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("value");
    // Other tests lean on these limits: a typed 9 becomes 8 when the focus leaves, and stepping
    // down stops at 4.
    QTest::newRow("SpinEdit1") << "SpinEdit1" << 4 << 8 << 1 << 4;
    // A MaxLength of 0 does not keep text out: defaultAntennaChangesNothingNow() types into this
    // field.
    QTest::newRow("SpinEdit2") << "SpinEdit2" << 1 << 8 << 0 << 1;
}

void TestAntSetup::spinFields()
{
    QFETCH(QString, control);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, maxLength);
    QFETCH(int, value);

    // The dialog is not opened here: limits and values must hold from the moment it is built.
    TDialogFixture f;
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
    // Row 0 holds the headings and rows 1 to 8 the antennas, so a row's number is its antenna's
    // number.
    QCOMPARE(g->rowCount(), 9);
    // The table's own headers stay hidden because the headings are ordinary cells in row 0.
    QVERIFY(g->horizontalHeader()->isHidden());
    QVERIFY(g->verticalHeader()->isHidden());
    QCOMPARE(g->columnWidth(0), Layout::AntSetup::NumberColumnWidth);
    QCOMPARE(g->columnWidth(1), Layout::AntSetup::NameColumnWidth);
    for (int r = 0; r < 9; ++r)
        QCOMPARE(g->rowHeight(r), Layout::AntSetup::RowHeight);
    QVERIFY(g->showGrid());
    QCOMPARE(g->selectionMode(), QAbstractItemView::ContiguousSelection);
    QCOMPARE(g->font().family(), QStringLiteral("Arial"));
    QCOMPARE(g->font().pixelSize(), 13);
    QVERIFY(g->font().bold());
    // all nine rows and both columns are seen without scrolling
    QVERIFY(!g->verticalScrollBar()->isVisible());
    QVERIFY(!g->horizontalScrollBar()->isVisible());
    // Together with the first cell below, this checks two opposite corners of the grid; if both
    // lie in the viewport, so does everything between them.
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
        // The number is part of the cell's text with six spaces before it, so row 3 reads "
        // 3".
        QTest::addRow("c0r%d", r) << 0 << r << QStringLiteral("      %1").arg(r);
        QTest::addRow("c1r%d", r) << 1 << r << QString();
    }
}

void TestAntSetup::cells()
{
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QString, text);

    // Built without the fixture, which would fill in the old names; here the name column has to be
    // empty.
    TRecordingModel view;
    TFAntSetup dialog(view);
    QCOMPARE(dialog.Cell(column, row), text);
    dialog.FormCreate(); // again: the same headings
    QCOMPARE(dialog.Cell(column, row), text);
    // item() takes the row first, Cell() the column first.
    QCOMPARE(dialog.Anteny->item(row, column)->text(), text);
}

void TestAntSetup::cellEditing_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("editable");
    // All 18 cells are tried, and only column 1 from row 1 down may be edited: c1r3 can, c1r0 is a
    // heading and c0r3 a number.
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
    // With something in every cell beforehand, a protected cell that lost its text would be
    // noticed.
    QVERIFY(!before.isEmpty());
    TypeIntoCell(f.dialog, column, row, "xy");
    PressKey(Qt::Key_Return);
    QCOMPARE(f.dialog.Cell(column, row), editable ? QStringLiteral("xy") : before);
    // The flag test gives a QFlags value, so it is turned into a bool before it can be compared
    // with the table's.
    QCOMPARE(bool(f.dialog.Anteny->item(row, column)->flags() & Qt::ItemIsEditable), editable);
    // headings can't be part of a selection
    QCOMPARE(bool(f.dialog.Anteny->item(row, column)->flags() & Qt::ItemIsSelectable), editable);
}

void TestAntSetup::tabOrder()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    // Opening the dialog puts the focus in the grid, and both rounds below start from there.
    QCOMPARE(QApplication::focusWidget(), f.dialog.Anteny);
    // The order is not the one on screen: Tab goes from SpinEdit1 to the buttons and reaches
    // SpinEdit2 last. Tab also has to leave the grid, not step through its cells. The round ends
    // in the grid, where the backward one begins.
    const QList<QWidget *> forward{f.dialog.SpinEdit1, f.dialog.Button1, f.dialog.Button2, f.dialog.SpinEdit2,
                                   f.dialog.Anteny};
    for (QWidget *expected : forward) {
        PressKey(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
    const QList<QWidget *> backward{f.dialog.SpinEdit2, f.dialog.Button2, f.dialog.Button1, f.dialog.SpinEdit1,
                                    f.dialog.Anteny};
    for (QWidget *expected : backward) {
        PressKey(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

void TestAntSetup::showsAndEditsTheModel()
{
    // Built on a model that holds a setup already: it shows it, headings above it.
    TRecordingModel view;
    // Set before the dialog exists, so the values can reach its fields only if the constructor
    // reads them from the model.
    view.model.SetEditedName(3, QStringLiteral("Yagi"));
    view.model.SetAntennaCount(8);
    view.model.SetDefaultAntenna(6);
    TFAntSetup dialog(view);
    QCOMPARE(QStringList({dialog.Cell(0, 0), dialog.Cell(1, 0), dialog.Cell(0, 8)}),
             QStringList({" Antenna", "   Antenna name", "      8"}));
    QCOMPARE(dialog.Cell(1, 3), QStringLiteral("Yagi"));
    QCOMPARE(dialog.AntennaCount(), 8);
    QCOMPARE(dialog.DefaultAntenna(), 6);
    QVERIFY(dialog.isHidden());
    // Built, it changed nothing of the model.
    QCOMPARE(view.model.EditedName(1), QString());
    QCOMPARE(view.model.AntennaCount(), 8);

    // What the fields get is the model's at once; what the model gets shows in the fields.
    dialog.SetEditedName(4, QStringLiteral("Loop"));
    // Each value differs from the one before it, the count going 8, 5, 7 and the default 6, 2, 3,
    // so a direction that passed nothing on would show.
    dialog.SetAntennaCount(5);
    dialog.SetDefaultAntenna(2);
    QCOMPARE(view.model.EditedName(4), QStringLiteral("Loop"));
    QCOMPARE(view.model.AntennaCount(), 5);
    QCOMPARE(view.model.ShownCount(), 5);
    QCOMPARE(view.model.DefaultAntenna(), 2);
    QCOMPARE(view.model.AppliedName(4), QString()); // applied only by "OK"
    view.model.SetEditedName(1, QStringLiteral("Beverage"));
    view.model.SetAntennaCount(7);
    view.model.SetDefaultAntenna(3);
    QCOMPARE(dialog.EditedName(1), QStringLiteral("Beverage"));
    QCOMPARE(dialog.AntennaCount(), 7);
    QCOMPARE(dialog.DefaultAntenna(), 3);
    // None of this touched the indicators or the name below them, although the default antenna
    // changed twice.
    QVERIFY(view.log.isEmpty());
}

void TestAntSetup::cancelKeepsTypedNames()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    TypeIntoCell(f.dialog, 1, 2, "Yagi");
    // Return closes the cell editor, so the name is already stored in the grid when "Cancel" is
    // clicked.
    PressKey(Qt::Key_Return);
    QCOMPARE(f.dialog.Cell(1, 2), QStringLiteral("Yagi"));

    QTest::mouseClick(f.dialog.Button2, Qt::LeftButton);
    QVERIFY(f.dialog.isHidden());
    QCOMPARE(f.view.model.AppliedName(2), QStringLiteral("old 2"));

    // The same dialog object is shown again, so it must still hold the typed name while the
    // applied one is the old one.
    QVERIFY(f.Open());
    QCOMPARE(f.dialog.Cell(1, 2), QStringLiteral("Yagi"));
    QCOMPARE(f.view.model.AppliedName(2), QStringLiteral("old 2"));
    QVERIFY(f.view.log.isEmpty());

    // a later "OK" applies it
    QTest::mouseClick(f.dialog.Button1, Qt::LeftButton);
    QCOMPARE(f.view.model.AppliedName(2), QStringLiteral("Yagi"));
}

void TestAntSetup::okAppliesNamesAndTheLitOnesName()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    for (int r = 1; r <= 8; ++r)
        f.dialog.SetEditedName(r, QStringLiteral("new %1").arg(r));
    f.dialog.SetEditedName(5, QString()); // an emptied name is applied too

    QTest::mouseClick(f.dialog.Button1, Qt::LeftButton);
    QVERIFY(f.dialog.isHidden());
    for (int r = 1; r <= 8; ++r)
        QCOMPARE(f.view.model.AppliedName(r), r == 5 ? QString() : QStringLiteral("new %1").arg(r));
    // the lit antenna's new name shows under the indicators at once; the selection stays
    QCOMPARE(f.view.NameText(), QStringLiteral("new 2"));
    // Eight names are applied but the log gets one entry, the one for lit antenna 2.
    QCOMPARE(f.view.log, QStringList{"name:new 2"});
    QVERIFY(f.view.IsLit(2));
    QVERIFY(f.countChanges.isEmpty());
}

void TestAntSetup::okTakesNameStillBeingEdited()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    // No Return follows, so the cell editor stays open with the name in it.
    TypeIntoCell(f.dialog, 1, 7, "Loop");
    QVERIFY(QApplication::focusWidget() != f.dialog.Anteny); // the cell editor is open
    QCOMPARE(f.dialog.EditedName(7), QStringLiteral("Loop"));
    // click() presses the button without moving the focus. A mouse click could end the edit by
    // taking the focus away, and then this would not show that "OK" itself picks up the open edit.
    f.dialog.Button1->click();
    QCOMPARE(f.view.model.AppliedName(7), QStringLiteral("Loop"));
}

void TestAntSetup::closeBoxHides()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    f.dialog.SetEditedName(4, "Vertical");
    // The dialog is a plain member of the fixture, so closing may only hide it and must not delete
    // it; it is opened again below.
    QVERIFY(f.dialog.close());
    QVERIFY(f.dialog.isHidden());
    QCOMPARE(f.view.model.AppliedName(4), QStringLiteral("old 4"));
    QVERIFY(f.Open());
    QCOMPARE(f.dialog.EditedName(4), QStringLiteral("Vertical"));
}

void TestAntSetup::countOutOfRangeTakesEffectAtFocusLoss()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    // The selection matters: the typed 9 replaces the 4, where a field limited to one character
    // would otherwise have no room for it.
    PressKey(Qt::Key_Tab); // into SpinEdit1, its text selected
    QCOMPARE(QApplication::focusWidget(), f.dialog.SpinEdit1);
    TypeText("9");
    QCOMPARE(f.dialog.SpinEdit1->text(), QStringLiteral("9"));
    // 9 is no count the main window has a width for, so its width stays
    QCOMPARE(f.countChanges, QList<int>{9});

    // Leaving the field brings 9 down to the maximum of 8, which the model reports as a second
    // change.
    PressKey(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.dialog.Button1);
    QCOMPARE(f.dialog.SpinEdit1->text(), QStringLiteral("8"));
    QCOMPARE(f.dialog.AntennaCount(), 8);
    QCOMPARE(f.countChanges, QList<int>({9, 8}));

    // "Cancel" takes nothing back
    QTest::mouseClick(f.dialog.Button2, Qt::LeftButton);
    QCOMPARE(f.countChanges, QList<int>({9, 8}));
    QCOMPARE(f.dialog.AntennaCount(), 8);
}

void TestAntSetup::countStepTakesEffectAtOnce()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    f.dialog.SpinEdit1->setFocus();
    // Starting from 4, the two Up keys give 5 and 6 and the down button gives 5 again. Every step
    // is reported without the focus leaving the field.
    PressKey(Qt::Key_Up);
    PressKey(Qt::Key_Up);
    QTest::mouseClick(f.dialog.SpinEdit1->DownButton(), Qt::LeftButton);
    QCOMPARE(f.countChanges, QList<int>({5, 6, 5}));
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Down); // at 4 already: no change
    // Five steps but four entries: a step that leaves the count where it was is not reported.
    QCOMPARE(f.countChanges, QList<int>({5, 6, 5, 4}));
}

void TestAntSetup::defaultAntennaChangesNothingNow()
{
    TDialogFixture f;
    QVERIFY(f.Open());
    f.dialog.SpinEdit2->setFocus();
    // Setting the focus from code does not select the text as Tab does, so without this the 7
    // would be added to the 1 instead of replacing it.
    f.dialog.SpinEdit2->selectAll();
    TypeText("7");
    PressKey(Qt::Key_Tab);
    QCOMPARE(f.dialog.DefaultAntenna(), 7);
    QTest::mouseClick(f.dialog.Button1, Qt::LeftButton);
    QVERIFY(f.countChanges.isEmpty());
    QVERIFY(f.view.log.isEmpty());
    // Antenna 2 is still the only one lit, even after "OK": a new default does not switch anything
    // by itself.
    QVERIFY(f.view.IsLit(2));
    QCOMPARE(f.view.LitCount(), 1);
}

void TestAntSetup::enterDoesNothingEscapeCancels_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    const struct {
        const char *name;
        Qt::Key key;
    } keys[] = {{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Esc", Qt::Key_Escape}};
    // Five controls times three keys give 15 rows, named like "Anteny Return".
    for (const char *control : {"Anteny", "SpinEdit1", "Button1", "Button2", "SpinEdit2"})
        for (const auto &k : keys)
            QTest::addRow("%s %s", control, k.name) << QString(control) << int(k.key);
}

void TestAntSetup::enterDoesNothingEscapeCancels()
{
    QFETCH(QString, control);
    QFETCH(int, key);

    TDialogFixture f;
    // Makes the edited names differ from the applied ones. Were they equal, a key that wrongly
    // worked as "OK" would change nothing that the checks below could see.
    for (int r = 1; r <= 8; ++r)
        f.dialog.SetEditedName(r, QStringLiteral("new %1").arg(r));
    QVERIFY(f.Open());
    QWidget *w = Control(f.dialog, control);
    w->setFocus();
    QCOMPARE(QApplication::focusWidget(), w);

    PressKey(Qt::Key(key));
    // Lets queued events run first, so that a reaction which comes late is not missed.
    QTest::qWait(10);
    // Enter presses no button; Escape is "Cancel", which hides and takes nothing back.
    const bool escape = key == Qt::Key_Escape;
    QCOMPARE(f.dialog.isHidden(), escape);
    // After Escape the dialog is hidden, so the focus is compared only for the Enter keys.
    if (!escape)
        QCOMPARE(QApplication::focusWidget(), w);
    QCOMPARE(f.view.model.AppliedName(1), QStringLiteral("old 1"));
    QCOMPARE(f.dialog.EditedName(1), QStringLiteral("new 1"));
    QCOMPARE(f.dialog.Cell(0, 1), QStringLiteral("      1"));
    QVERIFY(f.countChanges.isEmpty());
    QCOMPARE(f.dialog.SpinEdit1->text(), QStringLiteral("4"));
    QCOMPARE(f.dialog.SpinEdit2->text(), QStringLiteral("1"));
}

void TestAntSetup::escapeInACellTakesTheEditBack_data()
{
    QTest::addColumn<QStringList>("keys"); // text to type, or "Esc", "Return", "F2"
    QTest::addColumn<QString>("name");     // antenna 2's edited name afterwards, grid and model alike
    QTest::addColumn<bool>("shown");
    QTest::newRow("typed, Esc: the name as it was, still open") << QStringList{"Yagi", "Esc"} << "old 2" << true;
    // The first Escape is used up by the open edit; only the second reaches the dialog and hides
    // it.
    QTest::newRow("a second Esc cancels") << QStringList{"Yagi", "Esc", "Esc"} << "old 2" << false;
    QTest::newRow("Return ends the edit only") << QStringList{"Yagi", "Return"} << "Yagi" << true;
    QTest::newRow("after Return, Esc cancels and keeps it") << QStringList{"Yagi", "Return", "Esc"} << "Yagi" << false;
    // Return has made "Yagi" the name, so Escape on the later edit goes back to "Yagi" and not to
    // "old 2".
    QTest::newRow("Esc takes back only the edit it ends")
        << QStringList{"Yagi", "Return", "F2", "Beam", "Esc"} << "Yagi" << true;
    QTest::newRow("an edit opened with F2, Esc at once") << QStringList{"F2", "Esc"} << "old 2" << true;
}

void TestAntSetup::escapeInACellTakesTheEditBack()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, name);
    QFETCH(bool, shown);

    TDialogFixture f;
    QVERIFY(f.Open());
    f.dialog.Anteny->setFocus();
    f.dialog.Anteny->setCurrentCell(2, 1);
    QStringList seen; // antenna 2's edited name in the model, as it changed
    // Connected after the fixture has set its names, so that seen holds only the changes the keys
    // bring about.
    QObject::connect(&f.view.model, &TSwitchModel::EditedNameChanged, [&](int n, const QString &text) {
        if (n == 2)
            seen << text;
    });
    // "Esc", "Return" and "F2" stand for keys, so none of them can be used as a name to type. For
    // "Yagi", "Esc" the grid gets four letters and then the Escape key.
    for (const QString &k : keys) {
        if (k == QLatin1String("Esc"))
            PressKey(Qt::Key_Escape);
        else if (k == QLatin1String("Return"))
            PressKey(Qt::Key_Return);
        else if (k == QLatin1String("F2"))
            PressKey(Qt::Key_F2);
        else
            TypeText(k);
        QCoreApplication::processEvents(); // the grid ends an edit after Return, not within it
    }
    QCOMPARE(f.dialog.isVisible(), shown);
    QCOMPARE(f.dialog.EditedName(2), name);
    QCOMPARE(f.view.model.EditedName(2), name);
    // The model may have followed the typing, but its last report must be the final name: after
    // "Yagi", "Esc" that is "old 2". An edit opened and left without typing may report nothing, so
    // an empty list is accepted.
    if (!seen.isEmpty())
        QCOMPARE(seen.last(), name);
    if (shown) // the edit is over: the grid has the focus again
        QCOMPARE(QApplication::focusWidget(), f.dialog.Anteny);
    // The name under the indicators waits for "OK"; the other names are untouched.
    QCOMPARE(f.view.model.AppliedName(2), QStringLiteral("old 2"));
    // The rows just above and below the edited one, where a row number off by one would show.
    for (int r : {1, 3})
        QCOMPARE(f.view.model.EditedName(r), QStringLiteral("old %1").arg(r));
    QVERIFY(f.view.log.isEmpty());
}

// No main() is written out in this file; this line stands in its place. The moc output is included
// after it because a class with Q_OBJECT declared in a .cpp file needs its generated code in the
// same unit, or the program does not link.
TOLVANE_MAIN_ON_TEST_SCREENS(TestAntSetup)
#include "tst_antsetup.moc"
