// The LED indicator on screens of other device pixel ratios: the images are built at the ratio
// of the screen the window is on, again when it moves, and the main window's indicators are
// drawn pixel for pixel at 2x. The screens come from the offscreen platform's configuration.
#include "RecordingPortIO.h"
#include "SwitchParts.h"

#include "app/MainWindow.h"
#include "controls/ALed.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QWindow>

namespace {

const QColor Body(0x20, 0x40, 0xE0);
const QColor Off(0xE0, 0x30, 0x10);

// name, device pixel ratio; side by side, 400 x 300 each.
const std::pair<const char *, qreal> Screens[] = {{"one", 1.0}, {"two", 2.0}, {"three", 3.0}, {"fractional", 1.5}};

QByteArray ScreenConfig()
{
    QByteArray json = R"({"screens": [)";
    int x = 0;
    for (const auto &[name, ratio] : Screens) {
        if (x)
            json += ',';
        json += QStringLiteral(R"({"name": "%1", "x": %2, "y": 0, "width": 400, "height": 300, "dpr": %3})")
                    .arg(QLatin1String(name))
                    .arg(x)
                    .arg(ratio)
                    .toLatin1();
        x += 400;
    }
    return json + "]}";
}

QScreen *Screen(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    qFatal("no screen %s", qPrintable(name));
}

QRgb Rgb(QRgb c)
{
    return c & 0xFFFFFF;
}

// The images as the indicator builds them, from the shape's bitmap.
QImage Expected(const ThhALed &led, bool lit, int scale)
{
    const TLedShape shape = LedShape(led.LEDStyle());
    const QImage bitmap(LedBitmapPath(led.Bordered() ? shape.bordered : shape.frameless));
    const std::optional<QColor> background = led.Bordered() ? std::nullopt : std::optional<QColor>(led.BorderColor());
    QImage image = PrepareLedImage(bitmap, QPoint(shape.size.width() / 2, shape.size.height() / 2),
                                   lit ? led.TrueColor() : led.FalseColor(), background, scale);
    image.setDevicePixelRatio(scale);
    return image;
}

QImage Rgb32(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The pixels of a 1x image stretched by whole blocks, as Qt draws a pixmap that is too small.
QImage Blocky(const QImage &small, int scale)
{
    return Rgb32(small).scaled(small.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

class TestALedHiDpi : public QObject {
    Q_OBJECT
private slots:
    void screens();
    void followsTheScreen_data();
    void followsTheScreen();
    void mainWindowAtTwice();
};

void TestALedHiDpi::screens()
{
    for (const auto &[name, ratio] : Screens)
        QCOMPARE(Screen(QLatin1String(name))->devicePixelRatio(), ratio);
}

void TestALedHiDpi::followsTheScreen_data()
{
    // Screens the window goes to in turn, after it was shown on "one"; "into" instead takes
    // the indicator out of a window on the first and into one on the second.
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("whole"); // the ratio is the factor: drawn pixel for pixel

    QTest::newRow("stays at 1x") << QStringList{} << 1 << true;
    QTest::newRow("to 2x") << QStringList{"two"} << 2 << true;
    QTest::newRow("to 3x") << QStringList{"three"} << 3 << true;
    QTest::newRow("to 1.5x, built at 2x") << QStringList{"fractional"} << 2 << false;
    QTest::newRow("3x, then 2x") << QStringList{"three", "two"} << 2 << true;
    QTest::newRow("2x, then back to 1x") << QStringList{"two", "one"} << 1 << true;
    QTest::newRow("into a window at 2x") << QStringList{"into", "two"} << 2 << true;
}

void TestALedHiDpi::followsTheScreen()
{
    QFETCH(QStringList, moves);
    QFETCH(int, scale);
    QFETCH(bool, whole);

    QWidget window;
    window.resize(60, 40);
    window.setScreen(Screen("one"));
    auto *led = new ThhALed(&window);
    led->SetLEDStyle(LEDLarge);
    led->SetBordered(false);
    led->SetBlink(false);
    led->SetTrueColor(Body);
    led->SetFalseColor(Off);
    led->move(10, 10);
    // One not shown is not painted: only the screen change can tell it.
    auto *hidden = new ThhALed(&window);
    hidden->SetBordered(false);
    hidden->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const qint64 keyAtOne = led->UnlitPixmap().cacheKey();
    QCOMPARE(led->UnlitPixmap().devicePixelRatio(), 1.0);

    QWidget other;
    other.resize(60, 40);
    for (int i = 0; i < moves.size(); ++i) {
        if (moves[i] == "into") {
            // The new window is on its screen before the indicator comes in: no screen change
            // reaches the indicator, its first paint there finds the ratio.
            QScreen *screen = Screen(moves[++i]);
            other.setScreen(screen);
            other.move(screen->geometry().topLeft() + QPoint(20, 20));
            other.show();
            QVERIFY(QTest::qWaitForWindowExposed(&other));
            QCOMPARE(other.devicePixelRatioF(), screen->devicePixelRatio());
            led->setParent(&other);
            led->show();
            QCOMPARE(led->UnlitPixmap().devicePixelRatio(), 1.0);
            QVERIFY(!led->grab().isNull());
        } else {
            // The screen change itself builds the images again, before any paint.
            QScreen *screen = Screen(moves[i]);
            window.setScreen(screen);
            QCOMPARE(led->devicePixelRatioF(), screen->devicePixelRatio());
            QCOMPARE(led->UnlitPixmap().devicePixelRatio(), qreal(LedImageScale(screen->devicePixelRatio())));
            QCOMPARE(hidden->UnlitPixmap().devicePixelRatio(), qreal(LedImageScale(screen->devicePixelRatio())));
        }
    }
    const qreal ratio = led->devicePixelRatioF();

    // The images are the shapes built at the factor, and no larger on screen than before.
    QCOMPARE(led->size(), QSize(22, 22));
    for (bool lit : {true, false}) {
        const QPixmap &pixmap = lit ? led->LitPixmap() : led->UnlitPixmap();
        QCOMPARE(pixmap.devicePixelRatio(), qreal(scale));
        QCOMPARE(pixmap.size(), QSize(22, 22) * scale);
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(22, 22));
        QCOMPARE(Rgb32(pixmap.toImage()), Rgb32(Expected(*led, lit, scale)));
    }
    if (scale == 1)
        QCOMPARE(led->UnlitPixmap().cacheKey(), keyAtOne);

    // What it paints: at a whole ratio the image itself; at 1.5 the image made smaller smoothly,
    // with shades between its colours, the body's middle still the body's colour.
    const QImage painted = Rgb32(led->grab().toImage());
    QCOMPARE(painted.size(), (QSizeF(22, 22) * ratio).toSize());
    const QImage unlit = Rgb32(led->UnlitImage());
    if (whole) {
        QCOMPARE(painted, unlit);
    } else {
        QSet<QRgb> colours;
        for (int y = 0; y < unlit.height(); ++y)
            for (int x = 0; x < unlit.width(); ++x)
                colours << Rgb(unlit.pixel(x, y));
        int shades = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                shades += !colours.contains(Rgb(painted.pixel(x, y)));
        QVERIFY2(shades > 0, "drawn by nearest pixels");
        QCOMPARE(Rgb(painted.pixel(painted.width() / 2, painted.height() / 2)), Rgb(Off.rgb()));
    }
}

// On a 2x screen the main window's indicators are 44 x 44 device pixels, each exactly its image
// at 2x, whose rims are smoother than the 1x image in blocks; lit and unlit alike.
void TestALedHiDpi::mainWindowAtTwice()
{
    TRecordingPortIO io;
    TSwitchParts parts(io);
    TPortConfig lpt;
    lpt.Kind = pkLpt;
    lpt.LptBase = 0x378;
    parts.model.SetPort(lpt);
    TForm1 form(parts.out);
    form.setScreen(Screen("two"));
    form.move(Screen("two")->geometry().topLeft() + QPoint(20, 20));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.devicePixelRatioF(), 2.0);
    form.AntClick(2);
    QVERIFY(form.Ant(2)->Value());

    // The 1x images, from an indicator alike on the 1x screen.
    QWidget onOne;
    onOne.setScreen(Screen("one"));
    auto *small = new ThhALed(&onOne);
    small->SetLEDStyle(LEDLarge);
    small->SetBordered(false);
    QCOMPARE(small->devicePixelRatioF(), 1.0);

    const QImage shot = Rgb32(form.grab().toImage());
    QCOMPARE(shot.size(), form.size() * 2);
    for (int n = 1; n <= 4; ++n) {
        ThhALed *a = form.Ant(n);
        QCOMPARE(a->size(), QSize(22, 22));
        QCOMPARE(a->LitPixmap().size(), QSize(44, 44));
        QCOMPARE(a->LitPixmap().devicePixelRatio(), 2.0);
        const QRect place(a->mapTo(&form, QPoint(0, 0)) * 2, QSize(44, 44));
        const QImage drawn = shot.copy(place);
        const QImage image = Rgb32(n == 2 ? a->LitImage() : a->UnlitImage());
        QVERIFY2(drawn == image, qPrintable(QStringLiteral("Ant%1").arg(n)));
        QCOMPARE(Rgb(drawn.pixel(22, 22)), Rgb(n == 2 ? 0x00FF00 : 0xC0C0C0));
        small->SetTrueColor(a->TrueColor());
        QVERIFY(drawn != Blocky(n == 2 ? small->LitImage() : small->UnlitImage(), 2));
        // The margin runs on into the panel around it.
        QCOMPARE(Rgb(drawn.pixel(0, 0)), Rgb(shot.pixel(place.topLeft() - QPoint(1, 1))));
    }
}

int main(int argc, char **argv)
{
    QTemporaryFile config(QDir::tempPath() + QStringLiteral("/tst_aledhidpi-XXXXXX.json"));
    if (!config.open() || config.write(ScreenConfig()) < 0 || !config.flush())
        qFatal("cannot write the screen configuration");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    QApplication app(argc, argv);
    TestALedHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aledhidpi.moc"
