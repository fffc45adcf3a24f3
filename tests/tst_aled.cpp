// The LED indicator control: its images, its states, what it paints and its mouse events.
#include "controls/ALed.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// These carry no alpha, while pixel() on an opaque image returns 0xFF in the top byte, so a pixel
// has to pass through Rgb() before it is compared with them.
constexpr QRgb Silver = 0xC0C0C0, Lime = 0x00FF00, White = 0xFFFFFF;

// Colours that occur in no bitmap, so a stray fill cannot go unnoticed.
const QColor Body(0x20, 0x40, 0xE0);
const QColor Off(0xE0, 0x30, 0x10);
const QColor Back(0x50, 0xA0, 0x60);

// Drops the alpha byte, so that 0xFF00FF00 read from an image equals Lime, 0x00FF00. The overload
// for QColor does the same, which lets pixels and colours meet in one comparison.
QRgb Rgb(QRgb c)
{
    return c & 0xFFFFFF;
}
QRgb Rgb(const QColor &c)
{
    return c.rgb() & 0xFFFFFF;
}
// Colours are mostly compared in this text form so that a failed QCOMPARE prints something
// readable. The value is padded to six digits: 0x00FF00 gives "#00ff00", not "#ff00".
QString Hex(QRgb c)
{
    return QStringLiteral("#%1").arg(Rgb(c), 6, 16, QLatin1Char('0'));
}

// The conversion to RGB32 gives a palette-based XPM the same opaque pixel layout as the images it
// is compared with. A bitmap that cannot be loaded comes back as a null image.
QImage Bitmap(const QString &name)
{
    return QImage(QStringLiteral(":/%1.xpm").arg(name)).convertToFormat(QImage::Format_RGB32);
}

// Deferred deletions are delivered first, because a timer handed to deleteLater() stays a child of
// the indicator until then and would be counted as alive.
int TimerCount(const ThhALed &led)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(led.findChildren<QTimer *>().size());
}

// Goes through the widget's own painting rather than LitImage() or UnlitImage(), so it shows which
// of the two is on screen. grab() also works on a widget that has not been shown.
QRgb Painted(ThhALed &led, QPoint p)
{
    return Rgb(led.grab().toImage().pixel(p));
}

// The images at a device pixel ratio of 1 as they were when fixtures/aled-1x.png was drawn:
// one row of cells for each look, a cell for each shape, frame and state. The picture is drawn
// again only when a bitmap changes on purpose:
//   TOLVANE_WRITE_REFERENCE=1 QT_QPA_PLATFORM=offscreen build/test/tests/tst_aled unchangedAtOneX
struct TReferenceLook {
    const char *name;
    QColor lit, unlit;
    std::optional<QColor> border; // none: the one an indicator takes by itself
};
// The position of a look in this array is its row in the reference picture, through
// ReferencePlace(). Reordering or inserting looks makes the stored picture disagree until it is
// drawn again; a look added at the end needs a further row.
const TReferenceLook ReferenceLooks[] = {
    {"default", QColor(0x00FF00), QColor(0xC0C0C0), std::nullopt},
    {"held", QColor(0xFF, 0xB0, 0x00), QColor(0xC0C0C0), std::nullopt},
    {"own colours", Body, Off, Back},
};
// Must be at least as large as the biggest shape, 22 x 22, or neighbouring cells of the sheet
// would overlap.
constexpr int ReferenceCell = 24;
const QColor ReferencePaper(0xFF, 0x00, 0xFF); // around the shapes smaller than a cell

// Used both to draw the sheet and to read it back, so the two cannot drift apart. The column
// counts style, then frame, then state: style 2, frameless, unlit is (2 * 2 + 1) * 2 + 1 = 11, so
// its cell starts at x = 264. The rectangle has the size of the shape, not of the cell, which
// keeps the paper colour out of the comparison.
QRect ReferencePlace(int look, TLEDStyle style, bool bordered, bool lit)
{
    const int column = (int(style) * 2 + (bordered ? 0 : 1)) * 2 + (lit ? 0 : 1);
    return QRect(QPoint(column * ReferenceCell, look * ReferenceCell), LedShape(style).size);
}

// Built from the path of this source, so the picture is read from and written to the source tree
// whatever directory the test is started in, as long as the compiler was given an absolute path.
QString ReferencePath()
{
    return QDir::cleanPath(
        QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("fixtures/aled-1x.png")));
}

// An indicator set up as the main window's are: on a panel whose window colour is its button colour.
struct TReferenceLed {
    // The panel's palette is set before the indicator is created, so the indicator has its final
    // surroundings from the start. SetBorderColor() is called only for a look that names a colour:
    // even passing the palette's own colour would count as a colour of its own and stop the margin
    // from following the palette.
    explicit TReferenceLed(const TReferenceLook &look, TLEDStyle style, bool bordered)
    {
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Button));
        panel.setPalette(palette);
        led = new ThhALed(&panel);
        led->SetBlink(false);
        led->SetLEDStyle(style);
        led->SetBordered(bordered);
        led->SetTrueColor(look.lit);
        led->SetFalseColor(look.unlit);
        if (look.border)
            led->SetBorderColor(*look.border);
    }
    // Owns the indicator as its parent and deletes it, so led must not be deleted separately.
    // Being a plain member, it also pins the struct in place: a TReferenceLed cannot be copied.
    QWidget panel;
    ThhALed *led;
};

// A parent that records what reaches it.
class TRecordingParent : public QWidget {
public:
    // The buttons are kept in order of arrival, so a test can compare the whole list and notice an
    // extra event as well as an absent one.
    QList<Qt::MouseButton> presses, releases;
    int contextMenus = 0;

protected:
    // Qt hands a mouse event that a child ignores on to its parent, so an entry here means that
    // the indicator did not accept it. The handlers do not call the base class, which would ignore
    // the event and pass it further up.
    void mousePressEvent(QMouseEvent *e) override { presses << e->button(); }
    void mouseReleaseEvent(QMouseEvent *e) override { releases << e->button(); }
    void contextMenuEvent(QContextMenuEvent *) override { ++contextMenus; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// made by the slot of the same name with _data added. The indicators are created afresh in each
// run. The tests that change something process-wide, the bitmap resource or the application's
// palette, put it back through a local Restore object.
class TestALed : public QObject {
    Q_OBJECT
private slots:
    void properties_data();
    void properties();
    void styleOrder();
    void preparedImages_data();
    void preparedImages();
    void stateMachine_data();
    void stateMachine();
    void stopFromOwnTick();
    void intervalChangeAppliesAtOnce();
    void zeroIntervalRests();
    void rebuilds_data();
    void rebuilds();
    void painted_data();
    void painted();
    void mouseButtons_data();
    void mouseButtons();
    void doubleClickIsOneClick();
    void rightClickOpensParentMenu();
    void enterAndLeave();
    void hint_data();
    void hint();
    void missingBitmapDrawsNothing();
    void destroyWhileBlinking();
    void alikeIndicatorsShareImages_data();
    void alikeIndicatorsShareImages();
    void unchangedAtOneX_data();
    void unchangedAtOneX();
    void imageScale_data();
    void imageScale();
    void scalers_data();
    void scalers();
    void scaledImages_data();
    void scaledImages();
    void marginFollowsThePalette_data();
    void marginFollowsThePalette();
};

// The second value of each row differs from the default, so a setter that does nothing cannot
// pass. The border's default is read from the application's palette and not written as a constant,
// since an indicator without a colour of its own takes the palette's button colour.
void TestALed::properties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariant>("changed");

    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    QTest::newRow("TrueColor") << "TrueColor" << QVariant(QColor(0x00FF00)) << QVariant(Body);
    QTest::newRow("FalseColor") << "FalseColor" << QVariant(QColor(0xC0C0C0)) << QVariant(Off);
    QTest::newRow("BorderColor") << "BorderColor" << QVariant(buttonFace) << QVariant(Back);
    QTest::newRow("Blink") << "Blink" << QVariant(true) << QVariant(false);
    QTest::newRow("Bordered") << "Bordered" << QVariant(true) << QVariant(false);
    QTest::newRow("Value") << "Value" << QVariant(false) << QVariant(true);
    QTest::newRow("Interval") << "Interval" << QVariant(1000) << QVariant(250);
    QTest::newRow("LEDStyle") << "LEDStyle" << QVariant::fromValue(LEDSmall) << QVariant::fromValue(LEDHorizontal);
    QTest::newRow("Hint") << "Hint" << QVariant(QString()) << QVariant(QStringLiteral("Dipole"));
    QTest::newRow("ShowHint") << "ShowHint" << QVariant(false) << QVariant(true);
}

// The published names, their defaults, and that writing them goes through the setters.
void TestALed::properties()
{
    QFETCH(QString, name);
    QFETCH(QVariant, initial);
    QFETCH(QVariant, changed);

    ThhALed led;
    const QByteArray key = name.toLatin1();
    // Checked first because property() and setProperty() also accept undeclared names:
    // setProperty() would quietly create a dynamic property that then reads back correctly. For
    // such a name it returns false, which the later QVERIFY catches too.
    QVERIFY(led.metaObject()->indexOfProperty(key) >= 0);
    QCOMPARE(led.property(key), initial);
    QVERIFY(led.setProperty(key, changed));
    QCOMPARE(led.property(key), changed);
}

// The numbers matter as well as the names: the steps "S4" and "S5", the loops from 0 to 5 and the
// columns of the reference picture all cast an integer to the style.
void TestALed::styleOrder()
{
    const QMetaEnum e = QMetaEnum::fromType<TLEDStyle>();
    const QStringList expected{"LEDSmall", "LEDLarge", "LEDSqSmall", "LEDSqLarge", "LEDVertical", "LEDHorizontal"};
    QCOMPARE(e.keyCount(), expected.size());
    for (int i = 0; i < e.keyCount(); ++i) {
        QCOMPARE(QString::fromLatin1(e.key(i)), expected[i]);
        QCOMPARE(e.value(i), i);
    }
    ThhALed led;
    // A string is accepted for an enum property only if the enum is known to the meta-object
    // system. This is how a style can be set by name.
    QVERIFY(led.setProperty("LEDStyle", QStringLiteral("LEDVertical")));
    QCOMPARE(led.LEDStyle(), LEDVertical);
}

// Each of the six shapes gives a framed and a frameless row, tagged with the bitmap's name: "B" or
// "N" and the shape, as in BSM and NSM. Two more rows use silver as the unlit colour.
void TestALed::preparedImages_data()
{
    QTest::addColumn<TLEDStyle>("style");
    QTest::addColumn<bool>("bordered");
    QTest::addColumn<QString>("bitmap");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("falseColor");
    // Silver that belongs to the background: the outer rings of a rectangle, or, for a round
    // shape, all silver but the pockets between the outlines, which touch the background
    // only at corners.
    QTest::addColumn<int>("margin");
    QTest::addColumn<QList<QPoint>>("pockets");

    // Silver pixels of the small round shape that lie between its outlines. They meet the margin
    // only at corners, so a fill that spread diagonally would colour them; the test expects them
    // to stay silver.
    const QList<QPoint> nsmPockets{{10, 2}, {10, 3}, {11, 3}, {11, 4}, {12, 4}, {12, 5},
                                   {2, 10}, {3, 10}, {3, 11}, {4, 11}, {4, 12}, {5, 12}};
    const QList<QPoint> nlgPockets{{14, 3}, {15, 3}, {16, 4}, {17, 4}, {17, 5}, {18, 6}, {18, 7},
                                   {3, 14}, {3, 15}, {4, 16}, {4, 17}, {5, 17}, {6, 18}, {7, 18}};
    // Pockets are given as (column, row).
    struct Row {
        const char *tag;
        TLEDStyle style;
        const char *shape;
        QSize size;
        // The width in pixels of the silver margin on each side, or -1 for a round shape, where
        // the pocket list decides instead. Framed rows carry the value too, but the test reads it
        // only for frameless ones.
        int margin;
        QList<QPoint> pockets;
    };
    const Row rows[] = {
        {"small", LEDSmall, "SM", {16, 16}, -1, nsmPockets},   {"large", LEDLarge, "LG", {22, 22}, -1, nlgPockets},
        {"square small", LEDSqSmall, "SQSM", {16, 16}, 1, {}}, {"square large", LEDSqLarge, "SQLG", {22, 22}, 2, {}},
        {"vertical", LEDVertical, "VT", {16, 22}, 2, {}},      {"horizontal", LEDHorizontal, "HZ", {22, 16}, 2, {}},
    };
    for (const Row &r : rows) {
        for (bool bordered : {true, false}) {
            const QString bitmap = QLatin1String(bordered ? "B" : "N") + QLatin1String(r.shape);
            QTest::newRow(qPrintable(bitmap))
                << r.style << bordered << bitmap << r.size << Off << r.margin << r.pockets;
        }
    }
    // The main window's case: an unlit silver body on a frameless round shape keeps its
    // colour; the background fill does not leak in through corner contacts.
    QTest::newRow("NSM silver body") << LEDSmall << false << "NSM" << QSize(16, 16) << QColor(0xC0C0C0) << -1
                                     << nsmPockets;
    QTest::newRow("NLG silver body") << LEDLarge << false << "NLG" << QSize(22, 22) << QColor(0xC0C0C0) << -1
                                     << nlgPockets;
}

// Works out each expected pixel from the source bitmap: lime becomes the body colour, the silver
// of a frameless margin becomes the border colour, and everything else stays as drawn. Comparing
// every pixel shows a fill that stops short as well as one that runs too far.
void TestALed::preparedImages()
{
    QFETCH(TLEDStyle, style);
    QFETCH(bool, bordered);
    QFETCH(QString, bitmap);
    QFETCH(QSize, size);
    QFETCH(QColor, falseColor);
    QFETCH(int, margin);
    QFETCH(QList<QPoint>, pockets);

    ThhALed led;
    led.SetBlink(false);
    led.SetLEDStyle(style);
    led.SetBordered(bordered);
    led.SetTrueColor(Body);
    led.SetFalseColor(falseColor);
    led.SetBorderColor(Back);
    // Setting the style alone must resize the control to its bitmap; no layout or explicit resize
    // is involved.
    QCOMPARE(led.size(), size);

    const QImage source = Bitmap(bitmap);
    QCOMPARE(source.size(), size);
    const QImage lit = led.LitImage();
    const QImage unlit = led.UnlitImage();
    QCOMPARE(lit.size(), size);
    QCOMPARE(unlit.size(), size);

    // Counted so that the loop cannot pass for want of matching pixels: a bitmap without lime, or
    // a frameless one without a margin, fails at the end.
    int body = 0, background = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb was = Rgb(source.pixel(x, y));
            // The default is an unchanged pixel, so outlines, highlights and shading are checked
            // as strictly as the filled areas.
            QRgb litExpected = was, unlitExpected = was;
            if (was == Lime) {
                ++body;
                litExpected = Rgb(Body);
                unlitExpected = Rgb(falseColor);
            } else if (was == Silver && !bordered) {
                // The distance to the nearest edge, starting at 0. In a 16 x 22 bitmap the pixel
                // (1, 5) gives min(1, 5, 14, 16) = 1: part of a margin 2 wide, but not of one 1
                // wide.
                const int ring = std::min({x, y, size.width() - 1 - x, size.height() - 1 - y});
                const bool outside = margin >= 0 ? ring < margin : !pockets.contains(QPoint(y, x));
                if (outside) {
                    ++background;
                    litExpected = unlitExpected = Rgb(Back);
                }
            }
            const QString where = QStringLiteral("%1 (%2, %3)").arg(bitmap).arg(x).arg(y);
            QVERIFY2(Rgb(lit.pixel(x, y)) == litExpected,
                     qPrintable(where + " lit " + Hex(lit.pixel(x, y)) + " expected " + Hex(litExpected)));
            QVERIFY2(Rgb(unlit.pixel(x, y)) == unlitExpected,
                     qPrintable(where + " unlit " + Hex(unlit.pixel(x, y)) + " expected " + Hex(unlitExpected)));
        }
    }
    // The body is filled from the centre, the background from the corner.
    const QPoint centre(size.width() / 2, size.height() / 2);
    QCOMPARE(Rgb(lit.pixel(centre)), Rgb(Body));
    QCOMPARE(Rgb(unlit.pixel(centre)), Rgb(falseColor));
    // The corner tells the two kinds apart: on a framed bitmap it belongs to the frame and stays
    // white, on a frameless one it is where the margin begins.
    QCOMPARE(Rgb(lit.pixel(0, 0)), bordered ? White : Rgb(Back));
    QVERIFY(body > 0);
    QCOMPARE(background > 0, !bordered);
}

// Each row is a short script and the state it must end in. Image 0 is the lit one and 1 the unlit
// one. An indicator blinks, and owns a timer, only while both Value and Blink are on.
void TestALed::stateMachine_data()
{
    // Steps: V1/V0 Value, B1/B0 Blink, C a new TrueColor, c the same TrueColor again,
    // S<n> LEDStyle, tick waits for one blink step.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("blinking");
    QTest::addColumn<int>("timers");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("shown");

    const QColor lime(0x00FF00), silver(0xC0C0C0);
    QTest::newRow("new control") << "" << 1 << false << 0 << 0 << QSize(16, 16) << silver;
    QTest::newRow("lit at once") << "V1" << 0 << true << 1 << 0 << QSize(16, 16) << lime;
    QTest::newRow("first step unlit") << "V1 tick" << 1 << true << 1 << 1 << QSize(16, 16) << silver;
    QTest::newRow("second step lit") << "V1 tick tick" << 0 << true << 1 << 2 << QSize(16, 16) << lime;
    QTest::newRow("value twice, one timer") << "V1 V1" << 0 << true << 1 << 0 << QSize(16, 16) << lime;
    // Setting a value that is already set must not restart the blinking. The step has shown the
    // unlit image, and the second V1 leaves it showing; a restart would bring back image 0.
    QTest::newRow("value twice after a step") << "V1 tick V1" << 1 << true << 1 << 1 << QSize(16, 16) << silver;
    QTest::newRow("off while lit") << "V1 V0" << 1 << false << 0 << 0 << QSize(16, 16) << silver;
    QTest::newRow("off after steps") << "V1 tick tick V0" << 1 << false << 0 << 2 << QSize(16, 16) << silver;
    QTest::newRow("off twice") << "V1 V0 V0" << 1 << false << 0 << 0 << QSize(16, 16) << silver;
    QTest::newRow("no blink, steady lit") << "B0 V1" << 0 << false << 0 << 0 << QSize(16, 16) << lime;
    // Blinking is stopped in its unlit half while Value is still on. The indicator has to return
    // to the lit image, or it would look switched off for good.
    QTest::newRow("blink off in unlit step") << "V1 tick B0" << 0 << false << 0 << 1 << QSize(16, 16) << lime;
    QTest::newRow("blink on while lit") << "B0 V1 B1" << 0 << true << 1 << 0 << QSize(16, 16) << lime;
    // Blink by itself starts nothing: with Value off there is neither a timer nor a change of
    // image.
    QTest::newRow("blink on while unlit") << "B0 B1" << 1 << false << 0 << 0 << QSize(16, 16) << silver;
    QTest::newRow("blink on, then lit") << "B0 B1 V1 tick" << 1 << true << 1 << 1 << QSize(16, 16) << silver;
    QTest::newRow("vertical") << "S4" << 1 << false << 0 << 0 << QSize(16, 22) << silver;
    QTest::newRow("horizontal, lit") << "S5 B0 V1" << 0 << false << 0 << 0 << QSize(22, 16) << lime;
    // A new lit colour during the unlit half shows the lit image at once, while the one timer goes
    // on. The next row confirms that the following step then goes to unlit. The same colour again,
    // or a new style, leaves the half as it was.
    QTest::newRow("colour while blinking") << "V1 tick C" << 0 << true << 1 << 1 << QSize(16, 16) << Body;
    QTest::newRow("colour, then a step") << "V1 tick C tick" << 1 << true << 1 << 2 << QSize(16, 16) << silver;
    QTest::newRow("same colour changes nothing") << "V1 tick c" << 1 << true << 1 << 1 << QSize(16, 16) << silver;
    // With Value off, a new lit colour is only kept for later; the indicator goes on showing the
    // unlit image.
    QTest::newRow("colour while unlit") << "C" << 1 << false << 0 << 0 << QSize(16, 16) << silver;
    QTest::newRow("colour while steady") << "B0 V1 C" << 0 << false << 0 << 0 << QSize(16, 16) << Body;
    QTest::newRow("style while blinking") << "V1 tick S1" << 1 << true << 1 << 1 << QSize(22, 22) << silver;
}

// Runs the script of a row, then checks the outcome from several sides: the reported index, the
// blink state, the number of timers, the size and the pixel really painted.
void TestALed::stateMachine()
{
    QFETCH(QString, steps);
    QFETCH(int, index);
    QFETCH(bool, blinking);
    QFETCH(int, timers);
    QFETCH(int, ticks);
    QFETCH(QSize, size);
    QFETCH(QColor, shown);

    ThhALed led;
    // Short enough to keep the steps quick. Events are processed only while a "tick" waits, so the
    // time spent between the other steps does not let the blinking run ahead.
    led.SetInterval(30);
    QSignalSpy onTimer(&led, &ThhALed::OnTimer);
    int expectedTicks = 0;
    int lastIndex = led.ImageIndex();
    // An empty script must give no steps at all; without SkipEmptyParts it would give one empty
    // step and fail as unknown.
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == "V1" || step == "V0") {
            led.SetValue(step == "V1");
        } else if (step == "B1" || step == "B0") {
            led.SetBlink(step == "B1");
        } else if (step == "C") {
            led.SetTrueColor(Body);
        } else if (step == "c") {
            led.SetTrueColor(led.TrueColor());
        } else if (step.startsWith('S')) {
            // The digits after the S are the number of the style: "S4" is LEDVertical.
            // styleOrder() holds those numbers in place.
            led.SetLEDStyle(TLEDStyle(step.mid(1).toInt()));
        } else if (step == "tick") {
            // Read before the wait, since the image has already changed by the time the signal has
            // been seen.
            lastIndex = led.ImageIndex();
            QVERIFY(onTimer.wait(5000));
            ++expectedTicks;
            // Each step shows the other image and names the control as sender.
            QCOMPARE(led.ImageIndex(), 1 - lastIndex);
            QCOMPARE(onTimer.last().at(0).value<ThhALed *>(), &led);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    QCOMPARE(expectedTicks, ticks);
    // Compares the signals really sent with those the script waited for, so a step taken outside a
    // "tick" is noticed.
    QCOMPARE(int(onTimer.size()), ticks);
    QCOMPARE(led.ImageIndex(), index);
    QCOMPARE(led.Blinking(), blinking);
    QCOMPARE(TimerCount(led), timers);
    QCOMPARE(led.size(), size);
    const QPoint centre(size.width() / 2, size.height() / 2);
    QCOMPARE(Hex(Painted(led, centre)), Hex(Rgb(shown)));
}

// A handler of the blink step may turn the indicator off; the timer goes with no further step.
void TestALed::stopFromOwnTick()
{
    // The handler switches the indicator off while the timer's own step is still being carried
    // out, so that step must be able to finish after the blinking has been stopped.
    ThhALed led;
    led.SetInterval(20);
    QSignalSpy onTimer(&led, &ThhALed::OnTimer);
    // The spy is connected before this handler, and slots run in the order of connection, so the
    // step is recorded before SetValue(false) takes effect.
    connect(&led, &ThhALed::OnTimer, &led, [](ThhALed *sender) { sender->SetValue(false); });
    led.SetValue(true);
    QVERIFY(onTimer.wait(5000));
    QVERIFY(!led.Blinking());
    QCOMPARE(led.ImageIndex(), 1);
    // Seven periods of 20 ms: a timer that had been left running would add further signals here.
    QTest::qWait(150);
    QCOMPARE(onTimer.size(), 1);
    QCOMPARE(TimerCount(led), 0);
}

void TestALed::intervalChangeAppliesAtOnce()
{
    ThhALed led;
    // A minute is far beyond the wait of five seconds, so the signal can come in time only if the
    // shorter interval takes hold of the timer that is already running, not after its current
    // period.
    led.SetInterval(60000);
    QSignalSpy onTimer(&led, &ThhALed::OnTimer);
    led.SetValue(true);
    led.SetInterval(20);
    QVERIFY(onTimer.wait(5000));
    QCOMPARE(led.Interval(), 20);

    // A period of 0 keeps the blink state but takes no steps.
    led.SetInterval(0);
    // The count is taken here rather than assumed to be 1, because only steps after the change to
    // 0 are of interest.
    const int before = int(onTimer.size());
    QTest::qWait(150);
    QCOMPARE(int(onTimer.size()), before);
    QVERIFY(led.Blinking());
    led.SetInterval(20);
    QVERIFY(onTimer.wait(5000));
}

// Here the interval is 0 before blinking starts, where intervalChangeAppliesAtOnce() sets it
// during blinking. A plain QTimer with a period of 0 fires on each pass of the event loop, so the
// control has to treat 0 as a case of its own. It stays lit and counts as blinking until a real
// interval arrives.
void TestALed::zeroIntervalRests()
{
    ThhALed led;
    led.SetInterval(0);
    QSignalSpy onTimer(&led, &ThhALed::OnTimer);
    led.SetValue(true);
    QVERIFY(led.Blinking());
    QTest::qWait(150);
    QCOMPARE(onTimer.size(), 0);
    QCOMPARE(led.ImageIndex(), 0);
    led.SetInterval(20);
    QVERIFY(onTimer.wait(5000));
    QCOMPARE(led.ImageIndex(), 1);
}

// Rows marked false either change something that has no part in the images or set a value the
// control already holds. Each row marked true changes one part of the look.
void TestALed::rebuilds_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("rebuilt");

    QTest::newRow("Value") << "Value" << false;
    QTest::newRow("Blink") << "Blink" << false;
    QTest::newRow("Interval") << "Interval" << false;
    QTest::newRow("Hint") << "Hint" << false;
    QTest::newRow("same TrueColor") << "sameTrue" << false;
    QTest::newRow("same FalseColor") << "sameFalse" << false;
    QTest::newRow("same BorderColor") << "sameBorder" << false;
    QTest::newRow("same LEDStyle") << "sameStyle" << false;
    QTest::newRow("same Bordered") << "sameBordered" << false;
    QTest::newRow("TrueColor") << "TrueColor" << true;
    QTest::newRow("FalseColor") << "FalseColor" << true;
    QTest::newRow("BorderColor") << "BorderColor" << true;
    QTest::newRow("LEDStyle") << "LEDStyle" << true;
    QTest::newRow("Bordered") << "Bordered" << true;
}

// Switching between lit and unlit only draws; the images are made again only when their
// look changes.
void TestALed::rebuilds()
{
    QFETCH(QString, change);
    QFETCH(bool, rebuilt);

    ThhALed led;
    // A pixmap's cache key stays the same as long as its contents are not replaced, so an equal
    // key later on means that the images were not made again.
    const qint64 litKey = led.LitPixmap().cacheKey();
    const qint64 unlitKey = led.UnlitPixmap().cacheKey();
    // A null pixmap has the key 0 each time. Without this check all rows that expect no rebuild
    // would pass even if no bitmap had been loaded.
    QVERIFY(!led.LitPixmap().isNull());

    if (change == "Value") {
        led.SetValue(true);
        led.SetValue(false);
    } else if (change == "Blink")
        led.SetBlink(false);
    else if (change == "Interval")
        led.SetInterval(10);
    else if (change == "Hint") {
        led.SetHint("x");
        led.SetShowHint(true);
    } else if (change == "sameTrue")
        led.SetTrueColor(QColor(0x00FF00));
    else if (change == "sameFalse")
        led.SetFalseColor(QColor(0xC0C0C0));
    else if (change == "sameBorder")
        led.SetBorderColor(QApplication::palette().color(QPalette::Button));
    else if (change == "sameStyle")
        led.SetLEDStyle(LEDSmall);
    else if (change == "sameBordered")
        led.SetBordered(true);
    else if (change == "TrueColor")
        led.SetTrueColor(Body);
    else if (change == "FalseColor")
        led.SetFalseColor(Off);
    else if (change == "BorderColor")
        led.SetBorderColor(Back);
    else if (change == "LEDStyle")
        led.SetLEDStyle(LEDLarge);
    else if (change == "Bordered")
        led.SetBordered(false);
    else
        QFAIL("unknown change");

    // Both images are made together: changing only TrueColor is expected to give the unlit image a
    // new key as well, and FalseColor the lit one.
    QCOMPARE(led.LitPixmap().cacheKey() != litKey, rebuilt);
    QCOMPARE(led.UnlitPixmap().cacheKey() != unlitKey, rebuilt);
}

// One pixel is picked for each part of the large round frameless bitmap. The body rows differ
// between lit and unlit; margin, outline, shading, highlight and pocket must look the same in both
// states.
void TestALed::painted_data()
{
    QTest::addColumn<bool>("lit");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("expected");

    const QColor white(QRgb(0xFFFFFF)), black(QRgb(0x000000)), grey(QRgb(0x808080)), silver(QRgb(0xC0C0C0));
    for (bool lit : {true, false}) {
        const char *state = lit ? "lit" : "unlit";
        const QColor body = lit ? Body : Off;
        auto row = [&](const char *what, QSize size, QPoint p, QColor c) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(state, what))) << lit << size << p << c;
        };
        row("centre", {22, 22}, {11, 11}, body);
        row("body edge", {22, 22}, {8, 4}, body);
        row("highlight", {22, 22}, {8, 6}, white);
        row("outline", {22, 22}, {8, 1}, black);
        row("shading", {22, 22}, {19, 8}, grey);
        row("corner", {22, 22}, {0, 0}, Back);
        row("right edge", {22, 22}, {21, 11}, Back);
        row("pocket", {22, 22}, {14, 3}, silver);
        // Stretched to twice the size, each bitmap pixel covers 2 x 2.
        row("stretched highlight", {44, 44}, {17, 13}, white);
        // At twice the size a pixel's source is its position halved and rounded down: (23, 23)
        // comes from (11, 11), the centre, as (17, 13) comes from (8, 6), the highlight.
        row("stretched centre", {44, 44}, {23, 23}, body);
        row("stretched outline", {44, 44}, {17, 3}, black);
    }
}

// Checks what reaches the screen, including the stretching when the widget is larger than its
// image. The size is first confirmed as 22 x 22, so that resize() really does stretch.
void TestALed::painted()
{
    QFETCH(bool, lit);
    QFETCH(QSize, size);
    QFETCH(QPoint, pixel);
    QFETCH(QColor, expected);

    ThhALed led;
    led.SetLEDStyle(LEDLarge);
    led.SetBordered(false);
    led.SetBlink(false);
    led.SetTrueColor(Body);
    led.SetFalseColor(Off);
    led.SetBorderColor(Back);
    led.SetValue(lit);
    QCOMPARE(led.size(), QSize(22, 22));
    led.resize(size);
    const QImage shot = led.grab().toImage();
    QCOMPARE(shot.size(), size);
    QCOMPARE(Hex(shot.pixel(pixel)), Hex(Rgb(expected)));
}

// The indicator is 16 x 16 and the press is at (8, 8). (15, 15) is the last position inside and
// (16, 8) the first one outside, so the rows hold the boundary to the pixel.
void TestALed::mouseButtons_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("reachesParent");

    QTest::newRow("left") << Qt::LeftButton << QPoint(8, 8) << 1 << false;
    QTest::newRow("left, released at the edge") << Qt::LeftButton << QPoint(15, 15) << 1 << false;
    // Releasing outside cancels the click, as on a push button. The release still belongs to the
    // indicator and must not turn up at the parent.
    QTest::newRow("left, released outside") << Qt::LeftButton << QPoint(16, 8) << 0 << false;
    QTest::newRow("left, released far away") << Qt::LeftButton << QPoint(-30, 40) << 0 << false;
    QTest::newRow("right") << Qt::RightButton << QPoint(8, 8) << 0 << true;
    QTest::newRow("middle") << Qt::MiddleButton << QPoint(8, 8) << 0 << true;
}

// The parent stands in for the window behind the indicator: it must see both press and release of
// a button the indicator has no use for, and neither for the left button.
void TestALed::mouseButtons()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, release);
    QFETCH(int, clicks);
    QFETCH(bool, reachesParent);

    TRecordingParent parent;
    auto *led = new ThhALed(&parent);
    led->move(10, 10);
    QSignalSpy onClick(led, &ThhALed::OnClick);

    QTest::mousePress(led, button, {}, QPoint(8, 8));
    QTest::mouseRelease(led, button, {}, release);

    QCOMPARE(int(onClick.size()), clicks);
    if (clicks)
        QCOMPARE(onClick.first().at(0).value<ThhALed *>(), led);
    // Both lists are compared whole, so a press passed on without its release, or the other way
    // round, fails.
    const QList<Qt::MouseButton> passed = reachesParent ? QList{button} : QList<Qt::MouseButton>{};
    QCOMPARE(parent.presses, passed);
    QCOMPARE(parent.releases, passed);
}

// A double click gives one click, as the second press is the double click itself.
void TestALed::doubleClickIsOneClick()
{
    // The events are sent one by one as Qt delivers a double click: press, release, double click,
    // release. The last release follows no plain press and so must not count as a second click.
    ThhALed led;
    QSignalSpy onClick(&led, &ThhALed::OnClick);
    const QPoint p(5, 5);
    QTest::mousePress(&led, Qt::LeftButton, {}, p);
    QTest::mouseRelease(&led, Qt::LeftButton, {}, p);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), led.mapToGlobal(QPointF(p)), Qt::LeftButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(&led, &dbl);
    QTest::mouseRelease(&led, Qt::LeftButton, {}, p);
    QCOMPARE(onClick.size(), 1);
    // The next plain click counts again.
    QTest::mouseClick(&led, Qt::LeftButton, {}, p);
    QCOMPARE(onClick.size(), 2);
}

// The clicks go to the window and not to the indicator, so Qt finds the widget under the pointer
// and makes the context menu event from the right click. For this the window has to be shown and
// exposed.
void TestALed::rightClickOpensParentMenu()
{
    TRecordingParent parent;
    parent.resize(100, 60);
    auto *led = new ThhALed(&parent);
    led->move(20, 20);
    QSignalSpy onClick(led, &ThhALed::OnClick);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // The indicator sits at (20, 20), so (28, 28) in the window is (8, 8) within it, its centre.
    QTest::mouseClick(parent.windowHandle(), Qt::RightButton, {}, QPoint(28, 28));
    // Retried, because the context menu event may arrive on press or on release, depending on the
    // platform, and the window's events pass through the event loop.
    QTRY_COMPARE(parent.contextMenus, 1);
    QCOMPARE(onClick.size(), 0);
    QCOMPARE(parent.presses, QList{Qt::RightButton});

    // A left click on the same spot is the indicator's.
    QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, QPoint(28, 28));
    QTRY_COMPARE(onClick.size(), 1);
    QCOMPARE(parent.contextMenus, 1);
    QCOMPARE(parent.presses, QList{Qt::RightButton});
}

// The events are sent directly, so the test needs no shown window and no real pointer. After each
// one both counts are checked, so a signal sent for the wrong event is noticed too.
void TestALed::enterAndLeave()
{
    ThhALed led;
    QSignalSpy enter(&led, &ThhALed::OnMouseEnter);
    QSignalSpy leave(&led, &ThhALed::OnMouseLeave);

    QEnterEvent in(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(&led, &in);
    QCOMPARE(enter.size(), 1);
    QCOMPARE(leave.size(), 0);
    QCOMPARE(enter.first().at(0).value<ThhALed *>(), &led);

    QEvent out(QEvent::Leave);
    QApplication::sendEvent(&led, &out);
    QCOMPARE(enter.size(), 1);
    QCOMPARE(leave.size(), 1);
    QCOMPARE(leave.first().at(0).value<ThhALed *>(), &led);
}

// The tool tip is the hint only while ShowHint is on, whichever of the two is set first. With
// showing off the tool tip is empty, but Hint() still returns the text.
void TestALed::hint_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("showHint");
    QTest::addColumn<bool>("showFirst");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("shown") << "Yagi 20 m" << true << false << "Yagi 20 m";
    QTest::newRow("shown, switched on first") << "Yagi 20 m" << true << true << "Yagi 20 m";
    QTest::newRow("hidden") << "Yagi 20 m" << false << false << "";
    QTest::newRow("empty") << "" << true << false << "";
}

void TestALed::hint()
{
    QFETCH(QString, hint);
    QFETCH(bool, showHint);
    QFETCH(bool, showFirst);
    QFETCH(QString, toolTip);

    ThhALed led;
    if (showFirst) {
        led.SetShowHint(showHint);
        led.SetHint(hint);
    } else {
        led.SetHint(hint);
        led.SetShowHint(showHint);
    }
    QCOMPARE(led.Hint(), hint);
    QCOMPARE(led.ShowHint(), showHint);
    QCOMPARE(led.toolTip(), toolTip);
}

// Without its bitmap the control must keep its size and its states and simply paint nothing, so
// that the parent shows through.
void TestALed::missingBitmapDrawsNothing()
{
    // Its destructor registers the bitmaps again on every way out, including the early return of a
    // failed check; otherwise all later tests would run without images.
    struct Restore {
        ~Restore() { Q_INIT_RESOURCE(bitmaps); }
    } restore;
    Q_CLEANUP_RESOURCE(bitmaps);
    // Confirms that the resource is really gone, so that the null pixmaps below have the expected
    // cause.
    QVERIFY(QImage(QStringLiteral(":/BSM.xpm")).isNull());

    QWidget parent;
    parent.resize(40, 40);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Back);
    parent.setPalette(palette);
    auto *led = new ThhALed(&parent);
    led->move(10, 10);
    // The size comes from the style, not from the bitmap, so a layout stays as it was.
    QCOMPARE(led->size(), QSize(16, 16));
    QVERIFY(led->LitPixmap().isNull());
    QVERIFY(led->UnlitPixmap().isNull());

    // Switching on and changing a colour exercise both the change of image and the making of new
    // ones while there is no bitmap to work on.
    led->SetValue(true);
    QCOMPARE(led->ImageIndex(), 0);
    led->SetTrueColor(Body);
    const QImage shot = parent.grab().toImage();
    // The indicator covers (10, 10) to (25, 25) on the parent. Its centre and two opposite corners
    // must all show the parent's own colour, so not even a background fill is painted.
    for (QPoint p : {QPoint(18, 18), QPoint(10, 10), QPoint(25, 25)})
        QCOMPARE(Hex(shot.pixel(p)), Hex(Rgb(Back)));
}

// Deleting a blinking indicator must take its timer along, so that no later step reaches an object
// that is gone.
void TestALed::destroyWhileBlinking()
{
    auto *led = new ThhALed;
    led->SetInterval(10);
    QSignalSpy onTimer(led, &ThhALed::OnTimer);
    led->SetValue(true);
    QVERIFY(onTimer.wait(5000));
    // A QPointer becomes null when its object is deleted, which allows the check after the delete
    // without touching freed memory.
    QPointer<QTimer> timer = led->findChild<QTimer *>();
    QVERIFY(timer);
    delete led;
    QVERIFY(!timer);
    // Five periods of 10 ms give a timeout that was still under way the chance to show itself.
    QTest::qWait(50);
}

// Rows that share must give equal cache keys for both images, and the others different keys for
// both. Even a change to the lit colour alone separates the unlit images, as the two are kept as a
// pair.
void TestALed::alikeIndicatorsShareImages_data()
{
    // The first indicator is set up as the main window's are; the second differs in one way.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("shared");
    QTest::newRow("alike") << "" << true;
    QTest::newRow("set up the other way round") << "order" << true;
    QTest::newRow("style") << "style" << false;
    QTest::newRow("frame") << "bordered" << false;
    QTest::newRow("lit colour") << "true" << false;
    QTest::newRow("unlit colour") << "false" << false;
    QTest::newRow("background colour, frameless") << "border" << false;
}

// Indicators that look alike show the very same images, and each shows exactly what it would
// alone: a difference in any one part of the look gives images of their own.
void TestALed::alikeIndicatorsShareImages()
{
    QFETCH(QString, change);
    QFETCH(bool, shared);
    auto setUp = [](ThhALed &led) {
        led.SetLEDStyle(LEDLarge);
        led.SetBordered(false);
        led.SetBlink(false);
    };
    ThhALed a;
    setUp(a);
    ThhALed b;
    // The same look is reached through other intermediate looks, so sharing has to depend on the
    // final settings and not on the order of the calls.
    if (change == "order") {
        b.SetBlink(false);
        b.SetBordered(false);
        b.SetLEDStyle(LEDLarge);
    } else {
        setUp(b);
    }
    if (change == "style")
        b.SetLEDStyle(LEDSqLarge);
    else if (change == "bordered")
        b.SetBordered(true);
    else if (change == "true")
        b.SetTrueColor(Body);
    else if (change == "false")
        b.SetFalseColor(Off);
    else if (change == "border")
        b.SetBorderColor(Back);

    QCOMPARE(a.LitPixmap().cacheKey() == b.LitPixmap().cacheKey(), shared);
    QCOMPARE(a.UnlitPixmap().cacheKey() == b.UnlitPixmap().cacheKey(), shared);
    for (ThhALed *led : {&a, &b}) {
        // Makes the expected images afresh from the bitmap, without the indicator. Equal keys only
        // show that the two share something; this shows that what they share is right for each of
        // them.
        const TLedShape shape = LedShape(led->LEDStyle());
        const QImage bitmap(LedBitmapPath(led->Bordered() ? shape.bordered : shape.frameless));
        const QPoint centre(shape.size.width() / 2, shape.size.height() / 2);
        // A framed shape has no margin to fill, so no background is passed and its silver stays as
        // drawn.
        const std::optional<QColor> background =
            led->Bordered() ? std::nullopt : std::optional<QColor>(led->BorderColor());
        const QImage lit = PrepareLedImage(bitmap, centre, led->TrueColor(), background);
        const QImage unlit = PrepareLedImage(bitmap, centre, led->FalseColor(), background);
        QVERIFY(!lit.isNull());
        // Brought to RGB32 on both sides, since QImage counts images of different formats as
        // unequal even when their pixels agree.
        QCOMPARE(led->LitImage().convertToFormat(QImage::Format_RGB32), lit);
        QCOMPARE(led->UnlitImage().convertToFormat(QImage::Format_RGB32), unlit);
    }
}

// With the environment variable set, the picture is drawn here, before the rows run. The
// comparisons of that run then read the new picture, so they confirm only that writing and reading
// agree.
void TestALed::unchangedAtOneX_data()
{
    QTest::addColumn<int>("look");
    QTest::addColumn<TLEDStyle>("style");
    QTest::addColumn<bool>("bordered");

    if (qEnvironmentVariableIsSet("TOLVANE_WRITE_REFERENCE")) {
        // Six styles, framed and frameless, lit and unlit: 24 columns. With cells of 24 pixels and
        // three looks the sheet is 576 x 72.
        const int columns = 6 * 2 * 2;
        QImage sheet(columns * ReferenceCell, int(std::size(ReferenceLooks)) * ReferenceCell, QImage::Format_RGB32);
        sheet.fill(ReferencePaper);
        QPainter painter(&sheet);
        for (int look = 0; look < int(std::size(ReferenceLooks)); ++look) {
            for (int s = 0; s < 6; ++s) {
                for (bool bordered : {true, false}) {
                    TReferenceLed r(ReferenceLooks[look], TLEDStyle(s), bordered);
                    painter.drawImage(ReferencePlace(look, TLEDStyle(s), bordered, true), r.led->LitImage());
                    painter.drawImage(ReferencePlace(look, TLEDStyle(s), bordered, false), r.led->UnlitImage());
                }
            }
        }
        // The painter has to let go of the image before it is saved, so that all drawing has
        // reached it.
        painter.end();
        if (!sheet.save(ReferencePath()))
            qFatal("cannot write %s", qPrintable(ReferencePath()));
        qInfo("wrote %s", qPrintable(ReferencePath()));
    }

    const QMetaEnum styles = QMetaEnum::fromType<TLEDStyle>();
    for (int look = 0; look < int(std::size(ReferenceLooks)); ++look)
        for (int s = 0; s < 6; ++s)
            for (bool bordered : {true, false})
                QTest::addRow("%s %s %s", ReferenceLooks[look].name, styles.key(s), bordered ? "bordered" : "frameless")
                    << look << TLEDStyle(s) << bordered;
}

// At a device pixel ratio of 1 every pixel of both images is what it was when the reference
// was drawn, the margin of a frameless indicator on the default palette included.
void TestALed::unchangedAtOneX()
{
    QFETCH(int, look);
    QFETCH(TLEDStyle, style);
    QFETCH(bool, bordered);

    // The reference was drawn on Qt's own palette, as the offscreen platform gives it.
    QCOMPARE(Hex(QApplication::palette().color(QPalette::Button).rgb()), Hex(0xEFEFEF));
    const QImage sheet = QImage(ReferencePath()).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!sheet.isNull(), qPrintable("cannot read " + ReferencePath()));
    // Set up by the same struct that drew the sheet, so a difference can come only from the images
    // themselves.
    TReferenceLed r(ReferenceLooks[look], style, bordered);
    for (bool lit : {true, false}) {
        const QImage image = (lit ? r.led->LitImage() : r.led->UnlitImage()).convertToFormat(QImage::Format_RGB32);
        // At a higher ratio the images would be built larger and could not match the picture; this
        // states the cause before the sizes are compared.
        QCOMPARE(image.devicePixelRatio(), 1.0);
        const QRect place = ReferencePlace(look, style, bordered, lit);
        // Checked before the pixels, so that each position of the image also lies within the piece
        // copied from the sheet.
        QCOMPARE(image.size(), place.size());
        const QImage then = sheet.copy(place);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(Rgb(image.pixel(x, y)) == Rgb(then.pixel(x, y)),
                         qPrintable(QStringLiteral("%1 (%2, %3): %4, was %5")
                                        .arg(lit ? "lit" : "unlit")
                                        .arg(x)
                                        .arg(y)
                                        .arg(Hex(image.pixel(x, y)), Hex(then.pixel(x, y)))));
    }
}

// The factor is the ratio rounded up, so that an image is shrunk rather than stretched when drawn.
// Where the scaler cannot make that factor the next one it can make is taken, and the result is
// held between 1 and MaxLedImageScale.
void TestALed::imageScale_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("scale");

    QTest::newRow("below 1") << 0.5 << 1;
    QTest::newRow("1") << 1.0 << 1;
    // Tiny rounding errors in the ratio must not double the image: without a tolerance 1.000000001
    // would round up to 2.
    QTest::newRow("a hair over 1") << 1.0 + 1e-9 << 1;
    QTest::newRow("1.25") << 1.25 << 2;
    QTest::newRow("1.5") << 1.5 << 2;
    QTest::newRow("2") << 2.0 << 2;
    QTest::newRow("2.5") << 2.5 << 3;
    QTest::newRow("3") << 3.0 << 3;
    QTest::newRow("3.5") << 3.5 << 4;
    // Rounding up leaves 5, which the scaler refuses, so 6 is taken; 7 becomes 8 in the same way.
    QTest::newRow("5, no scaler of its own") << 5.0 << 6;
    QTest::newRow("7") << 7.0 << 8;
    QTest::newRow("past the largest") << 12.0 << MaxLedImageScale;
}

// The factor for a ratio, and that the scaler makes exactly the factors it is given.
void TestALed::imageScale()
{
    QFETCH(qreal, ratio);
    QFETCH(int, scale);
    QCOMPARE(LedImageScale(ratio), scale);
    // This bitmap is 22 x 16 and not square, so a mix-up of width and height would show in the
    // size.
    const QImage bitmap = Bitmap("NHZ");
    QCOMPARE(ScaleBitmap(bitmap, scale).size(), bitmap.size() * scale);
    // At 1 the scaler runs not at all.
    if (scale == 1)
        QCOMPARE(ScaleBitmap(bitmap, 1), bitmap);
    // A factor that cannot be made gives a null image, not the nearest possible size. The same
    // holds for 0 and for an empty source, and PrepareLedImage() passes the refusal on, as the
    // check with 7 shows.
    QVERIFY(ScaleBitmap(bitmap, 5).isNull());
    QVERIFY(ScaleBitmap(bitmap, 0).isNull());
    QVERIFY(ScaleBitmap(QImage(), 2).isNull());
    QVERIFY(PrepareLedImage(bitmap, {11, 8}, Body, Back, 7).isNull());
}

// The patterns are small enough to verify by eye and pin down the scaler without any LED bitmap or
// fill.
void TestALed::scalers_data()
{
    // 'X' black, '.' white; the results worked out by hand from the scalers' rules.
    QTest::addColumn<QStringList>("bitmap");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QStringList>("scaled");

    // The staircase is smoothed, not just enlarged. At 2x the top left X becomes "XX" over "X.",
    // losing its inner corner, and the white block to its right becomes ".." over "X.", gaining
    // one. Plain doubling would give "XX" twice and leave the white block empty.
    const QStringList diagonal{"X..", ".X.", "..X"};
    QTest::newRow("a diagonal at 2x") << diagonal << 2
                                      << QStringList{"XX....", "X.X...", ".XXX..", "..XXX.", "...X.X", "....XX"};
    QTest::newRow("a diagonal at 3x") << diagonal << 3
                                      << QStringList{"XXX......", "XX.X.....", "X..X.....", ".XXXXX...", "...XXX...",
                                                     "...XXXXX.", ".....X..X", ".....X.XX", "......XXX"};
    // A pixel with nothing of its colour around it has no line to smooth, so (1, 1) just becomes
    // the block from (2, 2) to (3, 3).
    QTest::newRow("a lone pixel keeps its square")
        << QStringList{"...", ".X.", "..."} << 2
        << QStringList{"......", "......", "..XX..", "..XX..", "......", "......"};
}

// Turns the text into an image, scales it and turns the result back into text. The comparison is
// then between rows that can be read against the table.
void TestALed::scalers()
{
    QFETCH(QStringList, bitmap);
    QFETCH(int, scale);
    QFETCH(QStringList, scaled);

    QImage image(int(bitmap[0].size()), int(bitmap.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, bitmap[y][x] == 'X' ? 0xFF000000 : 0xFFFFFFFF);
    const QImage result = ScaleBitmap(image, scale);
    QCOMPARE(result.size(), image.size() * scale);
    QStringList rows;
    for (int y = 0; y < result.height(); ++y) {
        QString row;
        for (int x = 0; x < result.width(); ++x)
            row += Rgb(result.pixel(x, y)) == 0 ? 'X' : '.';
        rows << row;
    }
    QCOMPARE(rows, scaled);
}

// Factors 2 and 3 take one pass and 4 and 6 take two. The number of passes is therefore also how
// many source pixels away a colour may come from.
void TestALed::scaledImages_data()
{
    QTest::addColumn<TLEDStyle>("style");
    QTest::addColumn<bool>("bordered");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("passes"); // of the scalers, each of which looks one pixel away

    const QMetaEnum styles = QMetaEnum::fromType<TLEDStyle>();
    for (int s = 0; s < 6; ++s)
        for (bool bordered : {true, false})
            for (auto [scale, passes] : {std::pair{2, 1}, {3, 1}, {4, 2}, {6, 2}})
                QTest::addRow("%s %s %dx", styles.key(s), bordered ? "bordered" : "frameless", scale)
                    << TLEDStyle(s) << bordered << scale << passes;
}

// An image built larger is the 1x image enlarged: a pixel amid its like keeps its colour over
// its whole block, every other pixel takes the colour of one near it, and the outlines are
// smoothed rather than stepped in blocks. The body, from its centre, and the margin, from the
// corner, are filled in the enlarged image as in the small one.
void TestALed::scaledImages()
{
    QFETCH(TLEDStyle, style);
    QFETCH(bool, bordered);
    QFETCH(int, scale);
    QFETCH(int, passes);

    const TLedShape shape = LedShape(style);
    const QImage bitmap = Bitmap(QLatin1String(bordered ? shape.bordered : shape.frameless));
    const QPoint centre(shape.size.width() / 2, shape.size.height() / 2);
    const std::optional<QColor> background = bordered ? std::nullopt : std::optional<QColor>(Back);
    // The 1x image is held to the reference by unchangedAtOneX.
    const QImage small = PrepareLedImage(bitmap, centre, Body, background);
    const QImage large = PrepareLedImage(bitmap, centre, Body, background, scale);
    QCOMPARE(large.size(), shape.size * scale);
    // The first and last pixel of the centre's block are checked. For the centre (8, 8) at 3x
    // these are (24, 24) and (26, 26).
    QCOMPARE(Hex(large.pixel(centre * scale)), Hex(Rgb(Body)));
    QCOMPARE(Hex(large.pixel(centre * scale + QPoint(scale - 1, scale - 1))), Hex(Rgb(Body)));

    // Gathers the colours of the small image within a number of steps along rows and columns:
    // reach 1 is the pixel and its four direct neighbours, reach 2 a diamond of 13 pixels.
    // Positions outside the image are left out.
    auto near = [&](QPoint p, int reach) {
        QSet<QRgb> colours;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (std::abs(dx) + std::abs(dy) <= reach && small.valid(p + QPoint(dx, dy)))
                    colours << Rgb(small.pixel(p + QPoint(dx, dy)));
        return colours;
    };
    // Counts the pixels that differ from plain enlargement. If there are none, the scaler has only
    // repeated pixels in blocks, which the checks on single pixels would accept.
    int smoothed = 0;
    for (int y = 0; y < large.height(); ++y) {
        for (int x = 0; x < large.width(); ++x) {
            // Integer division finds the source of a pixel: at 3x, (7, 5) comes from (2, 1).
            const QPoint from(x / scale, y / scale);
            const QRgb was = Rgb(small.pixel(from));
            const QRgb now = Rgb(large.pixel(x, y));
            const QString where = QStringLiteral("(%1, %2) from (%3, %4): %5, was %6")
                                      .arg(x)
                                      .arg(y)
                                      .arg(from.x())
                                      .arg(from.y())
                                      .arg(Hex(now), Hex(was));
            // Chebyshev reach: the copies of a pixel whose eight neighbours are alike stay.
            bool amidItsLike = true;
            // Looks at the full square, diagonals included, which is wider than what near() allows
            // as a source. Positions beyond the edge are skipped, so a pixel at the border is
            // judged by the neighbours it has.
            for (int dy = -passes; dy <= passes; ++dy)
                for (int dx = -passes; dx <= passes; ++dx)
                    if (small.valid(from + QPoint(dx, dy)) && Rgb(small.pixel(from + QPoint(dx, dy))) != was)
                        amidItsLike = false;
            if (amidItsLike)
                QVERIFY2(now == was, qPrintable(where));
            else
                QVERIFY2(near(from, passes).contains(now), qPrintable(where + " comes from no neighbour"));
            // Lime is the body's colour in the bitmap and is replaced by the fill, so any lime
            // left over means that the fill did not reach the whole enlarged body.
            QVERIFY2(now != Lime, qPrintable(where + " unfilled body"));
            if (now != was)
                ++smoothed;
        }
    }
    QVERIFY2(smoothed > 0, "the image is the small one in blocks");
}

// Separates two things that can differ: whether BorderColor() follows the palette, and whether the
// images change with it. A framed indicator follows in name, but its images have no margin to
// recolour.
void TestALed::marginFollowsThePalette_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("bordered");
    QTest::addColumn<bool>("follows"); // BorderColor is the palette's
    QTest::addColumn<bool>("recoloured");

    QTest::newRow("panel dark before") << "before" << false << true << true;
    QTest::newRow("panel turns dark") << "after" << false << true << true;
    QTest::newRow("application turns dark") << "application" << false << true << true;
    QTest::newRow("a colour of its own") << "own" << false << false << false;
    // The colour set is the very one the palette has at that moment. It must still count as a
    // choice and stay when the palette changes.
    QTest::newRow("the palette's colour as its own") << "own palette" << false << false << false;
    QTest::newRow("bordered, no margin") << "after" << true << true << false;
}

// A frameless indicator's margin is the button colour of the panel it sits on, whenever that
// palette is set; one with a colour of its own, or a frame, keeps its images.
void TestALed::marginFollowsThePalette()
{
    QFETCH(QString, when);
    QFETCH(bool, bordered);
    QFETCH(bool, follows);
    QFETCH(bool, recoloured);

    const QColor dark(0x32, 0x32, 0x32);
    const QPalette original = QApplication::palette();
    // Puts the application's palette back on every way out, failed checks included, as other tests
    // take their expected colours from it.
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{original};
    QPalette darkPalette = original;
    darkPalette.setColor(QPalette::Button, dark);
    darkPalette.setColor(QPalette::Window, dark);

    QWidget panel;
    if (when == "before")
        panel.setPalette(darkPalette);
    auto *led = new ThhALed(&panel);
    led->SetLEDStyle(LEDLarge);
    led->SetBordered(bordered);
    led->SetBlink(false);
    led->SetValue(true);
    if (when == "own")
        led->SetBorderColor(Back);
    else if (when == "own palette")
        led->SetBorderColor(original.color(QPalette::Button));
    // Colour, key and image are all recorded before the palette changes, to have something to
    // compare with. In the "before" row the panel is dark already, so the recorded colour is dark
    // too.
    const QColor pinned = led->BorderColor();
    const qint64 litKey = led->LitPixmap().cacheKey();
    const QImage litBefore = led->LitImage();
    if (when == "after" || when == "own" || when == "own palette")
        panel.setPalette(darkPalette);
    else if (when == "application")
        QApplication::setPalette(darkPalette);
    // The application's palette reaches the widgets through the event loop.
    QTRY_COMPARE(led->palette().color(QPalette::Button), dark);
    // The indicator was lit and must still be lit: a new palette may replace the images but not
    // the state.
    QCOMPARE(led->ImageIndex(), 0);
    QCOMPARE(led->BorderColor(), follows ? dark : pinned);

    if (!recoloured) {
        // The key shows that no new images were made, and the comparison of the images that their
        // contents were not altered either.
        QCOMPARE(led->LitPixmap().cacheKey(), litKey);
        QCOMPARE(led->LitImage(), litBefore);
        // (21, 11) is the middle of the right edge, which belongs to the margin of the large round
        // frameless shape, so the painted pixel shows the margin's colour directly.
        if (!bordered)
            QCOMPARE(Hex(Painted(*led, {21, 11})), Hex(Rgb(pinned)));
        return;
    }
    // The images are those of an indicator given the dark colour as its own.
    ThhALed given;
    given.SetLEDStyle(LEDLarge);
    given.SetBordered(false);
    given.SetBorderColor(dark);
    // Comparing with an indicator that was told the dark colour covers the whole image, pockets
    // and outlines included, not just the margin pixels sampled below.
    QCOMPARE(led->LitImage(), given.LitImage());
    QCOMPARE(led->UnlitImage(), given.UnlitImage());
    QCOMPARE(Hex(led->UnlitImage().pixel(0, 0)), Hex(Rgb(dark)));
    QCOMPARE(Hex(Painted(*led, {21, 11})), Hex(Rgb(dark)));
}

// Supplies a main() with a QApplication, which widgets and pixmaps need. The moc include after it
// is required because a class with Q_OBJECT is defined in a source and not in a header.
QTEST_MAIN(TestALed)
#include "tst_aled.moc"
