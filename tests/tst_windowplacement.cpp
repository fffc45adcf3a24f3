#include "settings/WindowPlacement.h"

#include <QtTest>

#include <climits>

// Where a stored window position puts the window: always wholly on a screen.
class TstWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void position_data();
    void position();
    void noScreensKeepsThePosition();
};

using Screens = QList<QRect>;

void TstWindowPlacement::position_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Screens>("screens"); // available areas, the primary first
    QTest::addColumn<QPoint>("expected");

    const QSize win(266, 77);
    // 1920 x 1080 with a 40 pixel panel at the bottom.
    const Screens one{QRect(0, 0, 1920, 1040)};
    // A laptop panel, and a second monitor to its right, lower, with its own top panel.
    const Screens two{QRect(0, 0, 1366, 738), QRect(1366, 130, 1920, 1050)};
    // The primary on the right, the other to its left at negative x.
    const Screens leftOfPrimary{QRect(0, 0, 1280, 1024), QRect(-1920, 0, 1920, 1080)};

    QTest::newRow("inside stays") << QPoint(300, 400) << win << one << QPoint(300, 400);
    QTest::newRow("touching the far corner stays") << QPoint(1654, 963) << win << one << QPoint(1654, 963);
    QTest::newRow("far right, partly on") << QPoint(1900, 400) << win << one << QPoint(1654, 400);
    QTest::newRow("far below, partly on") << QPoint(300, 1030) << win << one << QPoint(300, 963);
    QTest::newRow("13 x 7 pixel corner showing") << QPoint(1907, 1033) << win << one << QPoint(1654, 963);
    QTest::newRow("negative, partly on") << QPoint(-100, -30) << win << one << QPoint(0, 0);
    QTest::newRow("on the panel below the area") << QPoint(300, 1045) << win << one << QPoint(827, 481);
    QTest::newRow("just off the right edge") << QPoint(1920, 400) << win << one << QPoint(827, 481);
    QTest::newRow("far right, off") << QPoint(5000, 400) << win << one << QPoint(827, 481);
    QTest::newRow("far below, off") << QPoint(300, 5000) << win << one << QPoint(827, 481);
    QTest::newRow("negative, off") << QPoint(-500, 32) << win << one << QPoint(827, 481);
    QTest::newRow("Top=INT_MAX") << QPoint(20, INT_MAX) << win << one << QPoint(827, 481);
    QTest::newRow("Left=INT_MAX") << QPoint(INT_MAX, 20) << win << one << QPoint(827, 481);
    QTest::newRow("both INT_MAX") << QPoint(INT_MAX, INT_MAX) << win << one << QPoint(827, 481);
    QTest::newRow("both INT_MIN") << QPoint(INT_MIN, INT_MIN) << win << one << QPoint(827, 481);
    QTest::newRow("INT_MIN, INT_MAX") << QPoint(INT_MIN, INT_MAX) << win << one << QPoint(827, 481);
    // The window's right edge lies past INT_MAX.
    QTest::newRow("INT_MAX - 10") << QPoint(INT_MAX - 10, 0) << win << one << QPoint(827, 481);

    QTest::newRow("on the second screen stays") << QPoint(2000, 500) << win << two << QPoint(2000, 500);
    QTest::newRow("off the second screen's right edge") << QPoint(3200, 500) << win << two << QPoint(3286 - 266, 500);
    QTest::newRow("above the second screen's panel") << QPoint(2000, 100) << win << two << QPoint(2000, 130);
    // Mostly on the first: wholly onto it, by the least move.
    QTest::newRow("spanning both, mostly the first") << QPoint(1200, 300) << win << two << QPoint(1366 - 266, 300);
    QTest::newRow("spanning both, mostly the second") << QPoint(1300, 300) << win << two << QPoint(1366, 300);
    // Off both (where the second monitor used to be): centred on the primary.
    QTest::newRow("where a monitor was") << QPoint(3400, 200) << win << two << QPoint(550, 330);
    QTest::newRow("below the laptop, left of the second") << QPoint(100, 900) << win << two << QPoint(550, 330);
    QTest::newRow("on the screen at negative x stays")
        << QPoint(-1000, 500) << win << leftOfPrimary << QPoint(-1000, 500);
    QTest::newRow("off the screen at negative x") << QPoint(-1950, 500) << win << leftOfPrimary << QPoint(-1920, 500);
    QTest::newRow("off both, centred on the primary") << QPoint(-3000, 500) << win << leftOfPrimary << QPoint(507, 473);

    // A window larger than the screen: its top-left corner on it.
    QTest::newRow("larger than the screen") << QPoint(-50, 20) << QSize(2000, 1200) << one << QPoint(0, 0);
    QTest::newRow("larger, off it") << QPoint(5000, 20) << QSize(2000, 1200) << one << QPoint(0, 0);
    // Screens whose areas start off the origin.
    QTest::newRow("offset primary") << QPoint(0, 0) << win << Screens{QRect(100, 50, 800, 600)} << QPoint(100, 50);
    QTest::newRow("offset primary, centred")
        << QPoint(9000, 0) << win << Screens{QRect(100, 50, 800, 600)} << QPoint(367, 311);
}

void TstWindowPlacement::position()
{
    QFETCH(QPoint, stored);
    QFETCH(QSize, size);
    QFETCH(Screens, screens);
    QFETCH(QPoint, expected);
    const QPoint at = ReachablePosition(stored, size, screens);
    QCOMPARE(at, expected);
    // Wholly on some screen unless larger than every one.
    const QRect placed(at, size);
    bool inside = false;
    for (const QRect &s : screens)
        inside = inside || s.contains(placed);
    if (size.width() <= screens.first().width() && size.height() <= screens.first().height())
        QVERIFY(inside);
}

void TstWindowPlacement::noScreensKeepsThePosition()
{
    QCOMPARE(ReachablePosition(QPoint(INT_MAX, INT_MIN), QSize(136, 77), {}), QPoint(INT_MAX, INT_MIN));
}

QTEST_GUILESS_MAIN(TstWindowPlacement)
#include "tst_windowplacement.moc"
