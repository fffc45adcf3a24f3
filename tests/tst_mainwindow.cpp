#include "RecordingPortIO.h"
#include "SwitchParts.h"

#include "app/MainWindow.h"
#include "controls/ALed.h"
#include "dialogs/Boxes.h"
#include "layout/Layout.h"
#include "platform/ComPort.h"
#include "switch/SwitchModel.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWindow>
#include <QtTest>

namespace {
namespace Form = Layout::Form1;

// The window's width for a count of antennas, and where indicator n and its digit are placed
// on Panel1.
int WidthFor(int count)
{
    return Form::WidthBase + Form::Step * count;
}
QRect IndicatorPlace(int n)
{
    return Form::Ant1.translated(Form::Step * (n - 1), 0);
}
QRect DigitPlace(int n)
{
    return Form::Label1.translated(Form::Step * (n - 1), 0);
}
} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void geometry_data();
    void geometry();
    void indicatorsAsTheWindowNeedsThem();
    void placesKeepClearOfEachOther();
    void widthForCount_data();
    void widthForCount();
    void keys_data();
    void keys();
    void clicks();
    void countHidesTheLitAntenna();
    void menu();
    void menuFromKeyboard_data();
    void menuFromKeyboard();
    void comeForward();
    void comeForwardBringsTheWaitingBox();
    void comeForwardAfterCloseShowsNothing();
    void alwaysOnTopTwice();
    void dialogItemsDoNothingWhenVisible();
    void aboutBox();
    void aboutBoxNamesTheInstalledReadme();
    void everyCloseSavesOnce();
    void dragWithoutWindowManagerFollowsMouse();
    void accessibleState();
    void undeliveredBlinksAndSaysWhy();
    void namesShowAsTyped();
    void paintsFarOffTheScreen();
    void firstStartSaysWhereSetupIs();
    void heldIsSteadyAmberNotSentBlinks();
    void nameLineWithTheRadiosMarks_data();
    void nameLineWithTheRadiosMarks();
    void indicatorsSitOnThePanel_data();
    void indicatorsSitOnThePanel();

private:
    std::unique_ptr<TRecordingPortIO> m_io;
    std::unique_ptr<TSwitchParts> m_parts;
    std::unique_ptr<TForm1> m_form;
    // Filled by the hook set in init(), in the order the boxes were asked for. A test that expects
    // no box checks that it is empty.
    QList<TBoxRequest> m_boxes;
};

void TstMainWindow::init()
{
    m_boxes.clear();
    SetBoxHook([this](const TBoxRequest &b) { m_boxes << b; });
    m_io = std::make_unique<TRecordingPortIO>();
    m_parts = std::make_unique<TSwitchParts>(*m_io);
    m_form = std::make_unique<TForm1>(m_parts->out);
    TPortConfig lpt;
    lpt.Kind = pkLpt;
    lpt.LptBase = 0x378;
    lpt.Strobe = true;
    m_parts->model.SetPort(lpt);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TstMainWindow::cleanup()
{
    m_form.reset();
    m_parts.reset();
    SetBoxHook({});
}

void TstMainWindow::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect"); // in the window's client area (the panel)
    QTest::newRow("Panel1") << "Panel1" << QRect(QPoint(0, 0), Form::Window - QSize(2, 2) * Form::Border);
    // The indicators' size is the LED's own; the end-to-end tests aim at the centre it gives.
    for (int n = 1; n <= 8; ++n) {
        QTest::addRow("Ant%d", n) << QStringLiteral("Ant%1").arg(n) << IndicatorPlace(n);
        QTest::addRow("Label%d", n) << QStringLiteral("Label%1").arg(n) << DigitPlace(n);
    }
}

void TstMainWindow::geometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QCOMPARE(m_form->size(), Form::Window);
    QCOMPARE(m_form->frameGeometry().size(), Form::Window);
    QWidget *w = m_form->findChild<QWidget *>(name);
    QVERIFY(w);
    // The client area starts inside the one-pixel border.
    const QPoint clientOrigin(Form::Border, Form::Border);
    QCOMPARE(QRect(w->mapTo(m_form.get(), QPoint(0, 0)) - clientOrigin, w->size()), rect);
}

void TstMainWindow::indicatorsAsTheWindowNeedsThem()
{
    QVERIFY(m_form->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Tolvane"));
    for (int n = 1; n <= 8; ++n) {
        ThhALed *a = m_form->Ant(n);
        QCOMPARE(a->LEDStyle(), LEDLarge);
        QVERIFY(!a->Bordered());
        QVERIFY(!a->Blink());
        QVERIFY(a->ShowHint());
        QVERIFY(!a->Value());
        QCOMPARE(m_form->findChild<QLabel *>(QStringLiteral("Label%1").arg(n))->text(), QString::number(n));
        QVERIFY(m_form->findChild<QLabel *>(QStringLiteral("Label%1").arg(n))->font().bold());
    }
    QCOMPARE(m_form->Label9->pos(), Form::Label9);
    QCOMPARE(m_form->Label9->text(), QString());
    QVERIFY(m_form->Label9->font().bold());
    QCOMPARE(m_form->Label9->font().pixelSize(), 13);
    QCOMPARE(m_form->Label9->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
    QCOMPARE(m_form->ComPort1, &m_parts->com); // the switch's port, not a copy
    // Four indicators fit the window at start; the fifth lies outside it.
    const QRect visible = m_form->rect();
    QVERIFY(visible.contains(m_form->Ant(4)->geometry().translated(1, 1)));
    QVERIFY(!visible.intersects(m_form->Ant(5)->geometry().translated(1, 1)));
}

void TstMainWindow::widthForCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("shown"); // indicators the window shows whole; the next one not at all
    const int initial = Form::Window.width();
    QTest::newRow("3 leaves it") << 3 << initial << 4;
    for (int count = 4; count <= 8; ++count)
        QTest::addRow("%d", count) << count << WidthFor(count) << count;
    QTest::newRow("9 leaves it") << 9 << initial << 4;
    QTest::newRow("0 leaves it") << 0 << initial << 4;
}

void TstMainWindow::widthForCount()
{
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(int, shown);
    m_form->Model().SetAntennaCount(count);
    QCOMPARE(m_form->width(), width);
    QCOMPARE(m_form->height(), Form::Window.height());
    QCOMPARE(m_form->Panel1->width(), width - 2);
    // The indicators shown lie whole inside the panel's two-pixel bevel, with their digits; the
    // others begin past its right edge.
    const QRect inside = m_form->Panel1->rect().adjusted(2, 2, -2, -2);
    for (int n = 1; n <= 8; ++n) {
        const QRect indicator = m_form->Ant(n)->geometry();
        const QRect digit = m_form->findChild<QLabel *>(QStringLiteral("Label%1").arg(n))->geometry();
        if (n <= shown) {
            QVERIFY2(inside.contains(indicator) && inside.contains(digit), qPrintable(QString::number(n)));
        } else {
            QVERIFY2(indicator.left() >= m_form->Panel1->width(), qPrintable(QString::number(n)));
            QVERIFY2(digit.left() >= m_form->Panel1->width(), qPrintable(QString::number(n)));
        }
    }
}

void TstMainWindow::placesKeepClearOfEachOther()
{
    // Each digit over its indicator and centred on it; no indicator on the next one; the name
    // line under them all, and inside the panel's bevel.
    m_form->Model().SetAntennaCount(8);
    m_form->Model().SetAppliedName(8, QStringLiteral("Beverage NE"));
    m_form->AntClick(8);
    QCOMPARE(m_form->Label9->text(), QStringLiteral("Beverage NE"));
    const QRect name = m_form->Label9->geometry();
    for (int n = 1; n <= 8; ++n) {
        const QRect indicator = m_form->Ant(n)->geometry();
        const QRect digit = m_form->findChild<QLabel *>(QStringLiteral("Label%1").arg(n))->geometry();
        QVERIFY2(digit.bottom() < indicator.top(), qPrintable(QString::number(n)));
        QVERIFY2(qAbs(digit.center().x() - indicator.center().x()) <= 1, qPrintable(QString::number(n)));
        QVERIFY2(indicator.bottom() < name.top(), qPrintable(QString::number(n)));
        if (n < 8) {
            QVERIFY2(indicator.right() < m_form->Ant(n + 1)->x(), qPrintable(QString::number(n)));
            QVERIFY2(digit.right() < m_form->findChild<QLabel *>(QStringLiteral("Label%1").arg(n + 1))->x(),
                     qPrintable(QString::number(n)));
        }
    }
    QVERIFY(name.left() >= 2);
    QVERIFY(name.bottom() < m_form->Panel1->height() - 2);
}

using Writes = std::vector<TRecordingPortIO::Write>;
// Lets QTest carry a list of writes as a data column, through addColumn() and QFETCH.
Q_DECLARE_METATYPE(Writes)

void TstMainWindow::keys_data()
{
    QTest::addColumn<int>("count"); // indicators shown
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("lit"); // 0 = none
    QTest::addColumn<Writes>("writes");
    // A key past the count has no indicator to light and may name a switch port that is not there.
    QTest::newRow("7 with four shown") << 4 << "7" << 0 << Writes{};
    // The number goes out in BCD on pins 2, 7, 8 and 9, which are data bits 0, 5, 6 and 7 of a
    // parallel port, worth 1, 32, 64 and 128. So 7 = 1 + 2 + 4 becomes 1 + 32 + 64 = 97, while 8
    // becomes 128.
    QTest::newRow("7 with seven shown") << 7 << "7" << 7 << Writes{{0x378, 97}, {0x37A, 1}};
    // The refused 8 must leave antenna 1 lit and add no write. The next row shows the same keys
    // with room for 8, where the light moves and a second pair follows.
    QTest::newRow("1 then 8, four shown") << 4 << "18" << 1 << Writes{{0x378, 1}, {0x37A, 1}};
    QTest::newRow("1 then 8, eight shown")
        << 8 << "18" << 8 << Writes{{0x378, 1}, {0x37A, 1}, {0x378, 128}, {0x37A, 1}};
    // Pressing the digit of the antenna already lit and delivered sends nothing more: one pair for
    // two presses, 3 being 1 + 32 = 33.
    QTest::newRow("lit digit again") << 4 << "33" << 3 << Writes{{0x378, 33}, {0x37A, 1}};
    QTest::newRow("letter") << 4 << "a" << 0 << Writes{};
    QTest::newRow("9 and 0") << 8 << "90" << 0 << Writes{};
    // Keys without a meaning are skipped one by one and do not spoil the digit between them.
    QTest::newRow("digit after letters") << 4 << "x2y" << 2 << Writes{{0x378, 32}, {0x37A, 1}};
}

void TstMainWindow::keys()
{
    QFETCH(int, count);
    QFETCH(QString, keys);
    QFETCH(int, lit);
    QFETCH(Writes, writes);
    m_form->Model().SetAntennaCount(count);
    m_form->activateWindow();
    QTest::keyClicks(m_form.get(), keys);
    QCOMPARE(m_io->writes, writes);
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(m_form->Ant(n)->Value(), n == lit);
}

void TstMainWindow::clicks()
{
    m_form->Model().SetAppliedName(2, QStringLiteral("Dipole 80m"));
    QSignalSpy chosen(m_form.get(), &TForm1::AntennaChosen);
    QTest::mouseClick(m_form->Ant(2), Qt::LeftButton);
    QVERIFY(m_form->Ant(2)->Value());
    QCOMPARE(m_form->Label9->text(), QStringLiteral("Dipole 80m"));
    QCOMPARE(m_form->Label9->size(), m_form->Label9->sizeHint()); // sized to its text
    QCOMPARE(m_io->writes, (Writes{{0x378, 32}, {0x37A, 1}}));
    // A right click is the menu's, not a selection.
    QTest::mouseClick(m_form->Ant(3), Qt::RightButton);
    QVERIFY(!m_form->Ant(3)->Value());
    QVERIFY(m_form->Ant(2)->Value());
    // The operator's choices are told (learning takes them), by click and by digit key alike;
    // a key past the four indicators shown is no choice.
    m_form->activateWindow();
    QTest::keyClicks(m_form.get(), QStringLiteral("9a54"));
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(chosen.at(0).at(0).toInt(), 2);
    QCOMPARE(chosen.at(1).at(0).toInt(), 4);
}

void TstMainWindow::countHidesTheLitAntenna()
{
    m_form->Model().SetAntennaCount(8);
    m_form->Model().SetAppliedName(7, QStringLiteral("Beverage"));
    m_form->AntClick(7);
    m_io->writes.clear();
    // Fewer indicators: the lit one is past the window's edge, and the name line says so.
    m_form->Model().SetAntennaCount(6);
    QCOMPARE(m_form->Label9->text(), QStringLiteral("antenna 7 (not shown)"));
    QCOMPARE(m_form->Label9->toolTip(), QStringLiteral("antenna 7 (not shown)"));
    QVERIFY(m_form->Ant(7)->x() >= m_form->Panel1->width());
    // A resend (a port change, the adapter back) sends nothing for it.
    m_parts->out.ResendSelection();
    QCOMPARE(m_io->writes, Writes{});
    // The next selection shows as usual.
    m_form->AntClick(2);
    QCOMPARE(m_form->Label9->text(), QString());
    QCOMPARE(m_form->Label9->toolTip(), QString());
    QCOMPARE(m_io->writes, (Writes{{0x378, 32}, {0x37A, 1}}));
}

void TstMainWindow::menu()
{
    QStringList items;
    for (QAction *a : m_form->PopupMenu1->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items,
             (QStringList{"Always on top", "-", "Antenna setup", "Port setup", "Radio", "-", "About", "-", "Exit"}));
    // Positions count the separators: Radio is at 4 and Exit at 8. Comparing the pointers ties the
    // members used by other tests to the entries seen in the menu.
    QCOMPARE(m_form->PopupMenu1->actions().at(0), m_form->Alwaysontop1);
    QCOMPARE(m_form->PopupMenu1->actions().at(4), m_form->Radio1);
    QCOMPARE(m_form->PopupMenu1->actions().at(8), m_form->Exit1);

    // A right click on the window, also over an indicator, opens it.
    QTest::mouseClick(m_form->windowHandle(), Qt::RightButton, {}, QPoint(100, 40));
    // The menu may appear after the click has returned, so the check is repeated for a while.
    QTRY_VERIFY(m_form->PopupMenu1->isVisible());
    m_form->PopupMenu1->hide();
    // The centre of Ant2 is (50, 34) in the panel and (51, 35) in the window, hence the added
    // pixel.
    QTest::mouseClick(m_form->windowHandle(), Qt::RightButton, {}, m_form->Ant(2)->geometry().center() + QPoint(1, 1));
    QTRY_VERIFY(m_form->PopupMenu1->isVisible());
    m_form->PopupMenu1->hide();
    // A right click over an indicator must open the menu without selecting that antenna.
    QVERIFY(!m_form->Ant(2)->Value());
}

void TstMainWindow::menuFromKeyboard_data()
{
    // Modifiers have to match exactly: Shift+F10 opens the menu, but F10 alone or with Ctrl added
    // does not.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+Shift+F10") << int(Qt::Key_F10) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Shift+F9") << int(Qt::Key_F9) << int(Qt::ShiftModifier) << false;
}

void TstMainWindow::menuFromKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    m_form->activateWindow();
    // Built by hand because the accepted flag is read back after delivery, which QTest::keyClick()
    // does not offer.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QApplication::sendEvent(m_form.get(), &press);
    QVERIFY(press.isAccepted()); // consumed, as every key
    if (!opens) {
        // Gives a menu that opens late the time to show up; checking at once could miss it.
        QTest::qWait(50);
        QVERIFY(!m_form->PopupMenu1->isVisible());
        return;
    }
    QTRY_VERIFY(m_form->PopupMenu1->isVisible());
    // At the window, below its lower left corner, whatever the mouse does.
    const QPoint at = m_form->mapToGlobal(QPoint(0, m_form->height()));
    QCOMPARE(m_form->PopupMenu1->pos(), at);
    // Where the platform also asks for a menu from the keyboard, it stays as it is.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5), m_form->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(m_form.get(), &request);
    QCOMPARE(m_form->PopupMenu1->pos(), at);
    // The keyboard works the menu: Escape closes it, the digits select again.
    QTest::keyClick(m_form->PopupMenu1, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->PopupMenu1->isVisible());
    QTest::keyClicks(m_form.get(), "3");
    QVERIFY(m_form->Ant(3)->Value());
    // Closing by Escape must not have triggered an entry such as About, which would have left a
    // box here.
    QVERIFY(m_boxes.isEmpty());
}

void TstMainWindow::comeForward()
{
    // Another window has the focus when a second start asks this one to come forward.
    QWidget other;
    other.show();
    other.activateWindow();
    // The other window must really be active first, or the check after ComeForward() could pass
    // without it doing anything.
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    m_form->ComeForward();
    QTRY_COMPARE(QApplication::activeWindow(), m_form.get());
    QVERIFY(m_form->isVisible());
}

void TstMainWindow::comeForwardBringsTheWaitingBox()
{
    // A box waits for the operator, and another window has the focus.
    QDialog box(m_form.get());
    // Qt takes a new modality into account when a window is shown, so it is set before show().
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    m_form->ComeForward();
    // The box has to end up active, not the form: the modal box blocks input to the form, so
    // activating that would leave the operator stuck behind it.
    QTRY_COMPARE(QApplication::activeWindow(), &box);
    QVERIFY(m_form->isVisible());
}

void TstMainWindow::comeForwardAfterCloseShowsNothing()
{
    // Closed, its save step still running: a second start must not bring the window back.
    bool comeForwardInSaveStep = false;
    // The step must run inside close(): the flag is checked straight afterwards, with no event
    // loop in between. It also keeps the visibility checks from passing merely because the step
    // was never called.
    m_form->SetSaveStep([this, &comeForwardInSaveStep] {
        m_form->ComeForward();
        comeForwardInSaveStep = true;
    });
    m_form->close();
    QVERIFY(comeForwardInSaveStep);
    QVERIFY(!m_form->isVisible());
    m_form->ComeForward();
    QVERIFY(!m_form->isVisible());
}

void TstMainWindow::alwaysOnTopTwice()
{
    QVERIFY(!m_form->Alwaysontop1->isChecked());
    m_form->Alwaysontop1->trigger();
    QVERIFY(m_form->Alwaysontop1->isChecked());
    // Looks at the native window's flags, since a changed check mark alone would not keep the
    // window on top.
    QVERIFY(m_form->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    QVERIFY(m_form->AlwaysOnTop());
    m_form->Alwaysontop1->trigger();
    QVERIFY(!m_form->Alwaysontop1->isChecked());
    QVERIFY(!(m_form->windowHandle()->flags() & Qt::WindowStaysOnTopHint));
    // Changing the flags of a shown QWidget through setWindowFlags() hides it, so the window must
    // be found visible after the switching.
    QVERIFY(m_form->isVisible());
}

void TstMainWindow::dialogItemsDoNothingWhenVisible()
{
    // Each dialog is made when its item is first chosen, and only then.
    QWidget ant, port, radio;
    QStringList made;
    m_form->SetDialogs([&] { return made << "ant", &ant; }, [&] { return made << "port", &port; },
                       [&] { return made << "radio", &radio; });
    QVERIFY(made.isEmpty());
    m_form->Antennasetup1->trigger();
    QCOMPARE(made, QStringList{"ant"});
    QVERIFY(ant.isVisible());
    QVERIFY(!port.isVisible());
    m_form->PortSetup1->trigger();
    QVERIFY(port.isVisible());
    QVERIFY(!radio.isVisible());
    m_form->Radio1->trigger();
    QVERIFY(radio.isVisible());

    // Already visible: not shown again, not moved to the front.
    int shows = 0;
    struct Counter : QObject {
        int *n;
        explicit Counter(int *c) :
            n(c)
        {
        }
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate)
                ++*n;
            return false;
        }
    } counter(&shows);
    ant.installEventFilter(&counter);
    port.installEventFilter(&counter);
    radio.installEventFilter(&counter);
    m_form->Antennasetup1->trigger();
    m_form->PortSetup1->trigger();
    m_form->Radio1->trigger();
    QCOMPARE(shows, 0);
}

void TstMainWindow::aboutBox()
{
    m_form->About1->trigger();
    // Checked before the element is read: on a mismatch QCOMPARE leaves the function, so
    // m_boxes[0] is never read from an empty list.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("About..."));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Information);
    const QStringList lines = m_boxes[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 13);
    QCOMPARE(
        lines[0],
        QStringLiteral("Tolvane program is designed to send proper signals from PC to the Automatic Antenna Switch."));
    QCOMPARE(lines[1],
             QStringLiteral(
                 "Signals can be send in BCD code trough LPT port pins 2, 7, 8, 9) or as antenna number trough "));
    QCOMPARE(lines[2], QStringLiteral("RS232 port. "));
    QCOMPARE(
        lines[3],
        QStringLiteral("The last possibility is destined for notebook users - new notebooks don't have COM and LPT "));
    QCOMPARE(lines[4],
             QStringLiteral("ports, but RS232 port can be implemented by using external USB-RS232 interface. "));
    QCOMPARE(lines[5], QString());
    QVERIFY(
        lines[6].startsWith(QStringLiteral("Automatic Antenna Switch must have RS232 input to work with Tolvane. ")));
    // Checked loosely because this line also names the README's path when one is installed, which
    // depends on where the program runs. The exact forms are tested in
    // aboutBoxNamesTheInstalledReadme().
    QVERIFY(lines[8].contains(QStringLiteral("Wiring a switch")));
    QCOMPARE(lines[9], QString());
    QVERIFY(!lines[10].isEmpty());
    QCOMPARE(lines[11], QString());
    QCOMPARE(lines[12], QStringLiteral("    "));
}

void TstMainWindow::aboutBoxNamesTheInstalledReadme()
{
    QTemporaryDir prefix;
    // AboutText() gets the program's directory, and the README is expected beside it: for
    // prefix/bin that is prefix/share/doc/tolvane/README.md.
    const QString bin = prefix.filePath("bin");
    QVERIFY(QDir().mkpath(bin));
    const QString line = QStringLiteral("file that comes with Tolvane, section \"Wiring a switch\".");
    // A build tree or a portable copy: no README installed beside it.
    QCOMPARE(TForm1::AboutText(bin).split(QLatin1Char('\n'))[8], line);
    QVERIFY(QDir().mkpath(prefix.filePath("share/doc/tolvane")));
    // The text must show a clean path, without a "bin/.." left over from the search.
    const QString readme = QDir::cleanPath(prefix.filePath("share/doc/tolvane/README.md"));
    QFile f(readme);
    // An empty file is enough, since its presence alone changes the text.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(TForm1::AboutText(bin).split(QLatin1Char('\n'))[8], QStringLiteral("file that comes with Tolvane (") +
                                                                     readme +
                                                                     QStringLiteral("), section \"Wiring a switch\"."));
}

void TstMainWindow::everyCloseSavesOnce()
{
    int saves = 0, closed = 0;
    m_form->SetSaveStep([&] { ++saves; });
    connect(m_form.get(), &TForm1::Closed, this, [&] { ++closed; });
    // Leaves through the menu entry, while the second request below calls close() directly; both
    // count on the same two counters.
    m_form->Exit1->trigger();
    QCOMPARE(saves, 1);
    QCOMPARE(closed, 1);
    QVERIFY(!m_form->isVisible());
    // A second close request (the window manager's, say) saves nothing more.
    m_form->close();
    QCOMPARE(saves, 1);
    QCOMPARE(closed, 1);
}

void TstMainWindow::dragWithoutWindowManagerFollowsMouse()
{
    // Offscreen there is no window manager: the window follows the mouse itself.
    const QPoint start = m_form->pos();
    const QPoint grip(120, 60); // panel background, away from indicators and labels
    QTest::mousePress(m_form->Panel1, Qt::LeftButton, {}, grip);
    // Carries no changed button but the left one held, as Qt reports a drag. Both positions lie
    // (30, 20) from the press, which is the distance the window must travel.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)),
                     QPointF(m_form->Panel1->mapToGlobal(grip) + QPoint(30, 20)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(m_form.get(), &move);
    QTest::mouseRelease(m_form.get(), Qt::LeftButton, {}, grip + QPoint(30, 20));
    QCOMPARE(m_form->pos(), start + QPoint(30, 20));

    // A press on a label does not move the window.
    const QPoint at = m_form->pos();
    QTest::mousePress(m_form->Label1, Qt::LeftButton, {}, QPoint(2, 2));
    // Would drag the window if the press on the label had started a move, so an unchanged position
    // proves that it did not.
    QMouseEvent move2(QEvent::MouseMove, QPointF(50, 50), QPointF(m_form->mapToGlobal(QPoint(50, 50))), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(m_form.get(), &move2);
    QTest::mouseRelease(m_form->Label1, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(m_form->pos(), at);
}

void TstMainWindow::accessibleState()
{
    m_form->Model().SetAppliedName(3, QStringLiteral("Yagi"));
    QCOMPARE(m_form->Ant(3)->accessibleName(), QStringLiteral("Antenna 3"));
    QVERIFY(m_form->Ant(3)->accessibleDescription().contains(QStringLiteral("Yagi")));
    QVERIFY(m_form->Ant(3)->accessibleDescription().endsWith(QStringLiteral("not selected")));
    m_form->AntClick(3);
    QCOMPARE(m_form->Ant(3)->accessibleDescription(), QStringLiteral("Yagi, selected"));
    m_form->AntClick(4);
    QVERIFY(m_form->Ant(3)->accessibleDescription().endsWith(QStringLiteral("not selected")));
}

void TstMainWindow::undeliveredBlinksAndSaysWhy()
{
    m_form->Model().SetAntennaCount(8);
    // The parallel port answers nowhere: the lit indicator blinks with the reason.
    m_io->failure = "no permission for /dev/parport0, join group lp";
    m_form->Model().SetAppliedName(3, QStringLiteral("Yagi"));
    m_form->AntClick(3);
    ThhALed *a = m_form->Ant(3);
    QVERIFY(a->Value());
    QVERIFY(a->Blinking());
    QCOMPARE(a->Interval(), 250);
    QCOMPARE(a->ImageIndex(), 0); // starts on the lit image
    QTRY_COMPARE_WITH_TIMEOUT(a->ImageIndex(), 1, 1000);
    QCOMPARE(a->Hint(), QStringLiteral("Yagi\nnot sent: no permission for /dev/parport0, join group lp"));
    QCOMPARE(a->accessibleDescription(),
             QStringLiteral("Yagi, selected, not sent: no permission for /dev/parport0, join group lp"));
    // The name alone everywhere else.
    QCOMPARE(m_form->Label9->text(), QStringLiteral("Yagi"));
    QCOMPARE(m_form->Model().AppliedName(3), QStringLiteral("Yagi"));

    // Tried again once the port answers: steady, the name alone.
    m_io->failure.clear();
    m_form->AntClick(3);
    QVERIFY(!a->Blinking());
    QCOMPARE(a->ImageIndex(), 0);
    QCOMPARE(a->Hint(), QStringLiteral("Yagi"));
    QCOMPARE(a->accessibleDescription(), QStringLiteral("Yagi, selected"));

    // Another antenna while failing: the old one goes out steady and unlit.
    m_io->failure = "no parallel port at $378";
    m_form->AntClick(5);
    QVERIFY(m_form->Ant(5)->Blinking());
    QVERIFY(!a->Blinking());
    QVERIFY(!a->Value());
    m_form->AntClick(3);
    QVERIFY(!m_form->Ant(5)->Blinking());
    QVERIFY(!m_form->Ant(5)->Value());
    QCOMPARE(m_form->Ant(5)->Hint(), QString());
}

void TstMainWindow::namesShowAsTyped()
{
    const QString name = QStringLiteral("<b>Loop</b> & <i>Yagi</i>");
    m_form->Model().SetAppliedName(2, name);
    m_form->Ant(2)->SetShowHint(true);
    m_form->AntClick(2);
    QCOMPARE(m_form->Label9->text(), name);
    QCOMPARE(m_form->Label9->textFormat(), Qt::PlainText);
    // The tool tip is markup that shows exactly the typed characters.
    const QString tip = m_form->Ant(2)->toolTip();
    QTextDocument doc;
    doc.setHtml(tip);
    QCOMPARE(doc.toPlainText(), name);
}

void TstMainWindow::paintsFarOffTheScreen()
{
    // Where nothing keeps the window on a screen, its far edges lie past the int range.
    m_form->move(INT_MAX - 10, INT_MAX - 10);
    const QImage image = m_form->grab().toImage();
    QCOMPARE(image.size(), Form::Window * image.devicePixelRatio());
    QCOMPARE(image.pixelColor(0, 0), m_form->palette().color(QPalette::Window));
    m_form->move(INT_MIN, INT_MIN);
    QCOMPARE(m_form->grab().toImage().pixelColor(0, 0), m_form->palette().color(QPalette::Window));
}

void TstMainWindow::firstStartSaysWhereSetupIs()
{
    // A window of its own on a model with no port kind, as at the very first start.
    TSwitchParts parts(*m_io);
    TForm1 form(parts.out);
    QCOMPARE(form.Label9->text(), QStringLiteral("Right-click for setup"));
    QCOMPARE(form.Label9->accessibleDescription(), QStringLiteral("Right-click for setup"));
    // The first selection's name takes its place (not sent: no port chosen).
    parts.model.SetAppliedName(2, QStringLiteral("Dipole"));
    form.AntClick(2);
    QCOMPARE(form.Label9->text(), QStringLiteral("Dipole"));
    QVERIFY(form.Ant(2)->Blinking());
    QCOMPARE(form.Ant(2)->Hint(), QStringLiteral("Dipole\nnot sent: no port chosen"));
    // "brak" on purpose: steady, and the hint says that nothing is sent.
    parts.model.SetPortKind(pkNone);
    form.AntClick(3);
    QVERIFY(form.Ant(3)->Value());
    QVERIFY(!form.Ant(3)->Blinking());
    QCOMPARE(form.Ant(3)->Hint(), QStringLiteral("\n") + TSwitchOutput::kNothingSent);
    // Never again once a kind was chosen, even with nothing lit.
    TSwitchParts other(*m_io);
    TForm1 second(other.out);
    other.model.SetPortKind(pkLpt);
    QCOMPARE(second.Label9->text(), QString());
}

void TstMainWindow::heldIsSteadyAmberNotSentBlinks()
{
    m_form->Model().SetAntennaCount(8);
    ThhALed *a = m_form->Ant(3);
    TSwitchModel &model = m_form->Model();
    model.SetAppliedName(3, QStringLiteral("Yagi"));
    model.SetLit(3, true);
    const QColor green = a->TrueColor();
    QCOMPARE(green, QColor(0x00, 0xFF, 0x00));
    // Held on purpose (the radio transmits): steady, amber, and said.
    model.SetUndelivered(3, QStringLiteral("held while the radio transmits"), true);
    QVERIFY(a->Value());
    QVERIFY(!a->Blinking());
    QVERIFY(a->TrueColor() != green);
    QCOMPARE(a->accessibleDescription(), QStringLiteral("Yagi, selected, held while the radio transmits"));
    // Not sent: it blinks, green, whatever the colours look like to whoever looks.
    model.SetUndelivered(3, QStringLiteral("not sent: no parallel port at $378"));
    QVERIFY(a->Blinking());
    QCOMPARE(a->TrueColor(), green);
    QCOMPARE(a->accessibleDescription(), QStringLiteral("Yagi, selected, not sent: no parallel port at $378"));
    // Delivered: steady green.
    model.SetUndelivered(3, QString());
    QVERIFY(!a->Blinking());
    QCOMPARE(a->TrueColor(), green);
}

void TstMainWindow::nameLineWithTheRadiosMarks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("shown"); // "~" before the mark: the name cut with an ellipsis
    QTest::addColumn<QString>("whole"); // the hint and the accessible description
    const QString dot = QStringLiteral(" \u00b7 ");
    QTest::newRow("no radio") << "Dipole"
                              << ""
                              << "Dipole"
                              << "";
    QTest::newRow("a band") << "Dipole"
                            << "20m"
                            << "Dipole" + dot + "20m"
                            << "Dipole" + dot + "20m";
    QTest::newRow("transmitting") << "Dip"
                                  << "20m" + dot + "TX"
                                  << "Dip" + dot + "20m" + dot + "TX"
                                  << "Dip" + dot + "20m" + dot + "TX";
    QTest::newRow("offline") << "Dipole"
                             << "offline"
                             << "Dipole" + dot + "offline"
                             << "Dipole" + dot + "offline";
    QTest::newRow("too long for the window") << "Inverted V for 40 and 80 metres"
                                             << "40m"
                                             << "~" + dot + "40m"
                                             << "Inverted V for 40 and 80 metres" + dot + "40m";
    QTest::newRow("a mark alone") << ""
                                  << "20m"
                                  << "20m"
                                  << "20m";
}

void TstMainWindow::nameLineWithTheRadiosMarks()
{
    QFETCH(QString, name);
    QFETCH(QString, mark);
    QFETCH(QString, shown);
    QFETCH(QString, whole);
    TSwitchModel &model = m_form->Model();
    model.SetAppliedName(2, name);
    m_form->AntClick(2);
    model.SetRadioMark(mark);
    const QString text = m_form->Label9->text();
    if (shown.startsWith(u'~')) {
        const QString tail = shown.mid(1);
        QVERIFY2(text.endsWith(tail) && text.contains(QChar(0x2026)), qPrintable(text));
        QVERIFY2(name.startsWith(text.left(text.indexOf(QChar(0x2026)))), qPrintable(text));
        // Cut to the window: the line ends inside the panel.
        QVERIFY(m_form->Label9->x() + m_form->Label9->width() <= m_form->Panel1->width());
    } else {
        QCOMPARE(text, shown);
    }
    QCOMPARE(m_form->Label9->toolTip(), whole);
    QCOMPARE(m_form->Label9->accessibleDescription(), whole);
}

void TstMainWindow::indicatorsSitOnThePanel_data()
{
    QTest::addColumn<QString>("palette"); // "", or when a dark one is set on the application
    QTest::newRow("default palette") << "";
    QTest::newRow("dark before the window is made") << "before";
    QTest::newRow("turns dark while it shows") << "after";
}

// No square of another colour around an indicator: the margin of each, lit or not, is the
// colour the panel paints beside it, on a dark palette too.
void TstMainWindow::indicatorsSitOnThePanel()
{
    QFETCH(QString, palette);
    const QPalette original = QApplication::palette();
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{original};
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::Button, QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    const QColor face = palette.isEmpty() ? original.color(QPalette::Button) : dark.color(QPalette::Button);
    if (palette == "before") {
        m_form.reset();
        QApplication::setPalette(dark);
        m_form = std::make_unique<TForm1>(m_parts->out);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    } else if (palette == "after") {
        QApplication::setPalette(dark);
    }
    QTRY_COMPARE(m_form->Panel1->palette().color(QPalette::Button), face);
    m_form->AntClick(2);
    QVERIFY(m_form->Ant(2)->Value());

    const QImage shot = m_form->grab().toImage();
    const QPoint panel = m_form->Panel1->mapTo(m_form.get(), QPoint(0, 0));
    QCOMPARE(shot.pixelColor(panel + QPoint(5, 5)), face);
    for (int n = 1; n <= 4; ++n) {
        const QRect place(m_form->Ant(n)->mapTo(m_form.get(), QPoint(0, 0)), m_form->Ant(n)->size());
        for (QPoint p : {place.topLeft(), place.topRight(), place.bottomLeft(), place.bottomRight(),
                         QPoint(place.right(), place.center().y()), QPoint(place.center().x(), place.top())}) {
            QVERIFY2(shot.pixelColor(p) == face, qPrintable(QStringLiteral("Ant%1 at (%2, %3): %4")
                                                                .arg(n)
                                                                .arg(p.x() - place.left())
                                                                .arg(p.y() - place.top())
                                                                .arg(shot.pixelColor(p).name())));
            // The panel goes on beyond the indicator's edge in the same colour.
            const QPoint beyond = p + QPoint(p.x() == place.left()    ? -1
                                             : p.x() == place.right() ? 1
                                                                      : 0,
                                             p.y() == place.top()      ? -1
                                             : p.y() == place.bottom() ? 1
                                                                       : 0);
            QCOMPARE(shot.pixelColor(beyond), face);
        }
    }
}

// Supplies main() with the application object. The include after it brings in the moc code, which
// is needed because a Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
