// Dialogs and boxes open where they always did, moved only as far as needed to lie wholly on
// the main window's screen; one larger than that screen is cut to it and scrolls. The screens
// are the tests' own: a large one, and a small one as a 1280x800 panel at scale 2 is.
#include "RecordingPortIO.h"
#include "TestScreens.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "dialogs/AntSetup.h"
#include "dialogs/Boxes.h"
#include "dialogs/Placement.h"
#include "dialogs/PortSetup.h"
#include "dialogs/RadioSetup.h"

#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

namespace {

QScreen *Screen(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

// The window's focus chain, the order Tab follows, from its first widget.
QList<QWidget *> FocusChain(QWidget *window)
{
    QList<QWidget *> chain;
    for (QWidget *w = window->nextInFocusChain(); w != window && chain.size() < 500; w = w->nextInFocusChain())
        chain << w;
    return chain;
}

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fitToArea_data();
    void fitToArea();
    void opensOnTheMainWindowsScreen_data();
    void opensOnTheMainWindowsScreen();
    void reopenedWhereItWasKeptOnTheScreen();
    void scrollingKeepsTheControls_data();
    void scrollingKeepsTheControls();

private:
    // The whole program, its main window in the middle of the named screen, so that a box
    // centred on it is centred on the screen too.
    void Start(const QString &screen);

    std::unique_ptr<QTemporaryDir> m_dir;
    TRecordingPortIO m_io;
    std::unique_ptr<TProgram> m_program;
    QList<TBoxRequest> m_boxes;
};

void TestPlacement::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_boxes.clear();
    SetBoxHook([this](const TBoxRequest &b) { m_boxes << b; });
}

void TestPlacement::cleanup()
{
    m_program.reset();
    SetBoxHook({});
}

void TestPlacement::Start(const QString &screen)
{
    const QPoint at = screen == QLatin1String("Small") ? QPoint(2171, 162) : QPoint(891, 502);
    QFile ini(m_dir->filePath(QStringLiteral("tolvane.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Port Setup]\nPort=brak\n[Program]\nLeft=%1\nTop=%2\n").arg(at.x()).arg(at.y()).toUtf8());
    ini.close();
    m_program = std::make_unique<TProgram>(m_io, ini.fileName(), TFPortSetup::Fixed({}));
    QVERIFY(QTest::qWaitForWindowExposed(m_program->Form1.get()));
    QCOMPARE(m_program->Form1->screen()->name(), screen);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));
}

void TestPlacement::fitToArea_data()
{
    QTest::addColumn<QRect>("outer");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("fitted");
    const QRect screen(0, 0, 640, 400);
    const QRect second(1920, 0, 640, 400); // right of a first screen
    QTest::newRow("inside: left alone") << QRect(10, 20, 300, 200) << screen << QRect(10, 20, 300, 200);
    QTest::newRow("filling it exactly") << QRect(0, 0, 640, 400) << screen << QRect(0, 0, 640, 400);
    QTest::newRow("past the right edge") << QRect(673, 150, 312, 200) << screen << QRect(328, 150, 312, 200);
    QTest::newRow("past the bottom") << QRect(100, 300, 200, 219) << screen << QRect(100, 181, 200, 219);
    QTest::newRow("past both far edges") << QRect(673, 150, 312, 347) << screen << QRect(328, 53, 312, 347);
    QTest::newRow("above and left") << QRect(-30, -60, 100, 100) << screen << QRect(0, 0, 100, 100);
    QTest::newRow("taller: cut, at the top") << QRect(76, -84, 489, 571) << screen << QRect(76, 0, 489, 400);
    QTest::newRow("wider: cut, at the left") << QRect(-5, 50, 700, 100) << screen << QRect(0, 50, 640, 100);
    QTest::newRow("larger both ways") << QRect(300, 300, 1000, 900) << screen << QRect(0, 0, 640, 400);
    QTest::newRow("on the first screen, kept to the second")
        << QRect(673, 150, 312, 347) << second << QRect(1920, 53, 312, 347);
    QTest::newRow("past the second's right edge") << QRect(2500, 10, 200, 100) << second << QRect(2360, 10, 200, 100);
    QTest::newRow("no area: left alone") << QRect(673, 150, 312, 347) << QRect() << QRect(673, 150, 312, 347);
}

void TestPlacement::fitToArea()
{
    QFETCH(QRect, outer);
    QFETCH(QRect, area);
    QFETCH(QRect, fitted);
    QCOMPARE(FitToArea(outer, area), fitted);
}

void TestPlacement::opensOnTheMainWindowsScreen_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QRect>("frame"); // where it opens, frame included; empty: in the middle
    QTest::addColumn<int>("scrolls"); // 1 yes, 0 no, -1 as Qt sizes the box for the screen
    for (const char *screen : {"Normal", "Small"}) {
        const bool small = QByteArray(screen) == "Small";
        QTest::addRow("port setup, %s", screen) << "port" << screen << QRect() << 0;
        // Where it always opened, or only as far from there as the small screen needs.
        QTest::addRow("antenna setup, %s", screen)
            << "antenna" << screen << (small ? QRect(1920, 53, 312, 347) : QRect(673, 150, 312, 347)) << 0;
        QTest::addRow("radio, %s", screen) << "radio" << screen << QRect() << int(small);
        QTest::addRow("about box, %s", screen) << "about" << screen << QRect() << (small ? -1 : 0);
        QTest::addRow("start-up box, %s", screen) << "start-up box" << screen << QRect() << 0;
        QTest::addRow("long box, %s", screen) << "long box" << screen << QRect() << 1;
    }
}

void TestPlacement::opensOnTheMainWindowsScreen()
{
    QFETCH(QString, window);
    QFETCH(QString, screen);
    QFETCH(QRect, frame);
    QFETCH(int, scrolls);

    Start(screen);
    TProgram &p = *m_program;
    std::unique_ptr<QMessageBox> box;
    QWidget *w = nullptr;
    if (window == QLatin1String("port")) {
        p.Form1->PortSetup1->trigger();
        w = &p.PortSetup();
    } else if (window == QLatin1String("antenna")) {
        p.Form1->Antennasetup1->trigger();
        w = &p.AntSetup();
    } else if (window == QLatin1String("radio")) {
        p.Form1->Radio1->trigger();
        w = &p.RadioSetup();
    } else {
        // What ShowBox() runs, without waiting for the answer. The About box has the main
        // window for its parent; the start's boxes have none.
        if (window == QLatin1String("about")) {
            box = NewBox(QStringLiteral("About..."), TForm1::AboutText(), QMessageBox::Information, p.Form1.get());
        } else {
            QStringList lines{QStringLiteral("Port COM is not active !")};
            if (window == QLatin1String("long box"))
                for (int n = 1; n <= 100; ++n)
                    lines << QStringLiteral("line %1").arg(n);
            box = NewBox(QStringLiteral("Error"), lines.join(QLatin1Char('\n')), QMessageBox::Critical);
        }
        box->show();
        w = box.get();
    }
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect area = Screen(screen)->availableGeometry();
    // The offscreen frame is known at once; as under a window manager, the last fit waits for it.
    QVERIFY(!w->windowHandle()->frameMargins().isNull());
    QTRY_VERIFY2(
        area.contains(w->frameGeometry()),
        qPrintable(
            QStringLiteral("%1 is not within %2").arg(QDebug::toString(w->frameGeometry()), QDebug::toString(area))));
    QScrollArea *scroll = ScrolledContents(*w);
    if (scrolls >= 0)
        QCOMPARE(bool(scroll), bool(scrolls));
    if (frame.isEmpty()) {
        // In the middle, give or take the frame, and the scroll bar it was widened by.
        const QPoint off = w->frameGeometry().center() - area.center();
        const int bar = scroll ? scroll->verticalScrollBar()->sizeHint().width() : 0;
        QVERIFY2(std::abs(off.x()) <= 4 + bar && std::abs(off.y()) <= 4,
                 qPrintable(QDebug::toString(w->frameGeometry())));
    } else {
        QCOMPARE(w->frameGeometry(), frame);
    }
    if (!scroll)
        return;
    // Cut to the screen's height, it scrolls up and down only: its width had room for the bar.
    QCOMPARE(w->frameGeometry().height(), area.height());
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    // What lay below the screen's edge comes into view.
    QWidget *ok = box ? static_cast<QWidget *>(box->button(QMessageBox::Ok)) : p.RadioSetup().OkButton;
    const auto inView = [&] {
        return scroll->viewport()->rect().contains(QRect(ok->mapTo(scroll->viewport(), QPoint()), ok->size()));
    };
    QVERIFY(!inView());
    scroll->ensureWidgetVisible(ok);
    QVERIFY(inView());
}

void TestPlacement::reopenedWhereItWasKeptOnTheScreen()
{
    Start(QStringLiteral("Small"));
    m_program->Form1->PortSetup1->trigger();
    TFPortSetup &d = m_program->PortSetup();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QRect area = Screen(QStringLiteral("Small"))->availableGeometry();
    // Dragged partly past the screen's corner; closed; opened again: only as far back as needed.
    d.move(2500, 300);
    QTRY_COMPARE(d.pos(), QPoint(2500, 300));
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(d.isHidden());
    m_program->Form1->PortSetup1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QSize outer = d.frameGeometry().size();
    QTRY_COMPARE(d.frameGeometry(), QRect(area.right() + 1 - outer.width(), area.bottom() + 1 - outer.height(),
                                          outer.width(), outer.height()));
    QCOMPARE(d.size(), QSize(200, 219));
}

void TestPlacement::scrollingKeepsTheControls_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("port setup: controls at fixed places, one hidden") << "port";
    QTest::newRow("radio: controls in a layout") << "radio";
    QTest::newRow("antenna setup") << "antenna";
}

void TestPlacement::scrollingKeepsTheControls()
{
    QFETCH(QString, window);
    Start(QStringLiteral("Normal"));
    TProgram &p = *m_program;
    QWidget *w = window == QLatin1String("port")    ? static_cast<QWidget *>(&p.PortSetup())
                 : window == QLatin1String("radio") ? static_cast<QWidget *>(&p.RadioSetup())
                                                    : static_cast<QWidget *>(&p.AntSetup());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // At its full size: a window laid out by a layout may have opened squeezed to the screen.
    if (w->layout() && w->size() != w->size().expandedTo(w->sizeHint())) {
        w->resize(w->size().expandedTo(w->sizeHint()));
        QTRY_COMPARE(w->size(), w->size().expandedTo(w->sizeHint()));
    }
    const QSize size = w->size();
    struct TControl {
        QWidget *widget;
        QRect place; // in the window
        bool hidden;
    };
    QList<TControl> before;
    for (QWidget *c : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        before << TControl{c, QRect(c->mapTo(w, QPoint()), c->size()), c->isHidden()};
    QVERIFY(before.size() > 3);
    QVERIFY(std::any_of(before.begin(), before.end(), [](const TControl &c) { return c.hidden; }) ==
            (window == QLatin1String("port"))); // "Add:" waits for an LPT entry
    const QList<QWidget *> chain = FocusChain(w);
    QVERIFY(chain.size() > 3);

    ScrollContents(*w);
    ScrollContents(*w); // once only
    QScrollArea *scroll = ScrolledContents(*w);
    QVERIFY(scroll);
    QCOMPARE(w->findChildren<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    QTRY_COMPARE(scroll->geometry(), w->rect());
    for (const TControl &c : before) {
        QCOMPARE(c.widget->parentWidget(), scroll->widget());
        QCOMPARE(c.widget->isHidden(), c.hidden);
        // At the window's full size nothing scrolls, and every control is where it was.
        QCOMPARE(QRect(c.widget->mapTo(w, QPoint()), c.widget->size()), c.place);
    }
    QCOMPARE(w->size(), size);
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    QList<QWidget *> after = FocusChain(w);
    after.removeIf([&chain](QWidget *c) { return !chain.contains(c); }); // the scroll area's own
    QCOMPARE(after, chain);
}

TOLVANE_MAIN_ON_TEST_SCREENS(TestPlacement)
#include "tst_placement.moc"
