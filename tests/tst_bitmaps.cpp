// The twelve indicator bitmaps, pixel by pixel.
#include <QImage>
#include <QRect>
#include <QStringList>
#include <QTest>

#include <set>
#include <utility>

namespace {

// Plain red, green and blue values with a zero alpha byte, to be compared with what At() returns.
constexpr QRgb Black = 0x000000, Silver = 0xC0C0C0, Grey = 0x808080, Lime = 0x00FF00, White = 0xFFFFFF;

// Turns one character of an expected row into its colour. Any other character gives a value that
// none of the colours equals, so a slip in a table fails at that pixel instead of passing as some
// default.
QRgb Digit(QChar c)
{
    switch (c.toLatin1()) {
    case '0':
        return Black;
    case '7':
        return Silver;
    case '8':
        return Grey;
    case 'A':
        return Lime;
    case 'F':
        return White;
    }
    return 0x123456; // no such colour in a bitmap
}

// Reads the named XPM from the resources. A name that is not there gives a null image, and
// converting that gives null again, so callers test isNull(). The common format makes the pixel
// values independent of how the file stores its colours.
QImage Load(const QString &name)
{
    QImage image(QStringLiteral(":/%1.xpm").arg(name));
    return image.convertToFormat(QImage::Format_RGB32);
}

QRgb At(const QImage &image, int x, int y)
{
    // The RGB32 format keeps 0xFF in the top byte: silver reads as 0xFFC0C0C0, and the mask leaves
    // 0xC0C0C0.
    return image.pixel(x, y) & 0xFFFFFF;
}

QString Hex(QRgb c)
{
    // Padded to six digits, so lime, 0x00FF00, prints as #00ff00 and not as #ff00.
    return QStringLiteral("#%1").arg(c, 6, 16, QLatin1Char('0'));
}

// "5: 6, 7, 8; 6: 5, 6" -> {(row 5, col 6), ...}
std::set<std::pair<int, int>> ParseWhite(const QString &text)
{
    // The example above gives five cells: columns 6, 7 and 8 of row 5, then 5 and 6 of row 6.
    // Every group needs its colon, because parts[1] is read without a check. A set drops repeats,
    // so its size is the number of different white pixels.
    std::set<std::pair<int, int>> cells;
    for (const QString &group : text.split(QLatin1Char(';'))) {
        const QStringList parts = group.split(QLatin1Char(':'));
        const int row = parts[0].trimmed().toInt();
        for (const QString &col : parts[1].split(QLatin1Char(',')))
            cells.insert({row, col.trimmed().toInt()});
    }
    return cells;
}

} // namespace

// The twelve bitmaps are checked in three ways: two round ones against literal pixel rows, four
// rectangles against their geometry, and six bordered ones against their frameless twins. The last
// check says little by itself if a twin is wrong, so the three belong together.
class TestBitmaps : public QObject {
    Q_OBJECT
private slots:
    void roundBitmap_data();
    void roundBitmap();
    void rectangleBitmap_data();
    void rectangleBitmap();
    void borderedTwin_data();
    void borderedTwin();
};

void TestBitmaps::roundBitmap_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("rows");

    // Each string is one row of pixels from the top down, one character per pixel. The number of
    // strings sets the expected height and the length of each the expected width.
    QTest::newRow("NLG") << "NLG"
                         << QStringList{
                                "7777777777777777777777", "7777777700000077777777", "77777700FFFFFF00777777",
                                "777700FF00000077007777", "7770FF00AAAAAA00770777", "7770F0AAAAAAAAAA070777",
                                "770F0AAAFFAAAAAAA07077", "770F0AAFFAAAAAAAA07077", "70F0AAFFAAAAAAAAAA0807",
                                "70F0AAFAAAAAAAAAAA0807", "70F0AAAAAAAAAAAAAA0807", "70F0AFFAAAAAAAAAAA0807",
                                "70F0AFFAAAAAAAAAAA0807", "70F0AAAAAAAAAAAAAA0807", "77070AAAAAAAAAAAA08077",
                                "77070AAAAAAAAAAAA08077", "777070AAAAAAAAAA080777", "77707700AAAAAA00880777",
                                "7777007700000088007777", "7777770088888800777777", "7777777700000077777777",
                                "7777777777777777777777",
                            };
    QTest::newRow("NSM") << "NSM"
                         << QStringList{
                                "7777777777777777", "7777700000077777", "77770FFFFF707777", "7770FF0000770777",
                                "770FF0AAAA077077", "70FF0FAFAAA07807", "70F0AAFAAAAA0807", "70F0AFAAAAAA0807",
                                "70F0AAAAAAAA0807", "70F0AAAAAAAA0807", "70770AAAAAA08807", "770770AAAA088077",
                                "7770770000880777", "7777088888807777", "7777700000077777", "7777777777777777",
                            };
}

void TestBitmaps::roundBitmap()
{
    QFETCH(QString, name);
    QFETCH(QStringList, rows);

    const QImage image = Load(name);
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.height(), rows.size());
    for (int y = 0; y < rows.size(); ++y) {
        // Checked for every row before its pixels are read, so a string of the wrong length is
        // reported as such and x never runs past the image.
        QCOMPARE(image.width(), rows[y].size());
        for (int x = 0; x < rows[y].size(); ++x) {
            const QString where = QStringLiteral("%1 row %2 column %3").arg(name).arg(y).arg(x);
            QVERIFY2(At(image, x, y) == Digit(rows[y][x]),
                     qPrintable(where +
                                QStringLiteral(": %1, expected %2").arg(Hex(At(image, x, y)), Hex(Digit(rows[y][x])))));
        }
    }
}

void TestBitmaps::rectangleBitmap_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("bodyWidth");
    QTest::addColumn<int>("bodyHeight");
    QTest::addColumn<QString>("white");

    // Margin, frame, gap and inner frame take up margin + 3 pixels on each side. NSQSM has 4 + 8 +
    // 4 = 16 both ways; NVT has 5 + 6 + 5 = 16 across and 5 + 12 + 5 = 22 down.
    QTest::newRow("NSQSM") << "NSQSM" << 16 << 16 << 1 << 8 << 8 << "5: 6, 7, 8; 6: 5, 6; 7: 5";
    QTest::newRow("NSQLG") << "NSQLG" << 22 << 22 << 2 << 12 << 12 << "6: 8, 9; 7: 7, 8; 8: 6, 7; 9: 6";
    QTest::newRow("NVT") << "NVT" << 16 << 22 << 2 << 6 << 12 << "6: 7, 8; 7: 6, 7; 8: 6; 9: 6";
    QTest::newRow("NHZ") << "NHZ" << 22 << 16 << 2 << 12 << 6 << "6: 7, 8, 9; 7: 6, 7; 8: 6";
}

// Built from the outside in: margin, black frame, gap (silver top and left, grey bottom and
// right, the top and bottom rows taking the corners), black inner frame, then the body.
void TestBitmaps::rectangleBitmap()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, margin);
    QFETCH(int, bodyWidth);
    QFETCH(int, bodyHeight);
    QFETCH(QString, white);

    const QImage image = Load(name);
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.size(), QSize(width, height));

    // These are distances from the nearest edge. For NSQSM the frame is at 1, the gap at 2 and the
    // inner frame at 3, so the body runs from 4 to 11.
    const int frame = margin, gap = margin + 1, inner = margin + 2;
    const QRect body(inner + 1, inner + 1, bodyWidth, bodyHeight);
    // QRect's right() and bottom() are the last pixel inside, so the body must leave as much room
    // there as at the left and top: 11 = 16 - 1 - 4 for NSQSM. This catches table rows whose
    // numbers do not add up.
    QCOMPARE(body.right(), width - 1 - (inner + 1));
    QCOMPARE(body.bottom(), height - 1 - (inner + 1));
    const auto whites = ParseWhite(white);
    // The set holds row before column, while contains() takes x before y, hence the swap.
    for (const auto &[row, col] : whites)
        QVERIFY(body.contains(col, row));

    int bodyPixels = 0, whitePixels = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The distance to the nearest edge tells which layer a pixel belongs to. In NSQSM,
            // column 3 of row 7 gives the least of 3, 7, 12 and 8, which is 3: the inner frame.
            const int ring = std::min({x, y, width - 1 - x, height - 1 - y});
            QRgb expected;
            if (ring < frame) {
                expected = Silver;
            } else if (ring == frame || ring == inner) {
                expected = Black;
            } else if (ring == gap) {
                // The rows are tested before the columns so that they take the corners. In NSQSM
                // the gap's top right corner at (13, 2) is silver and its bottom left at (2, 13)
                // is grey; testing x first would swap them.
                if (y == ring)
                    expected = Silver;
                else if (y == height - 1 - ring)
                    expected = Grey;
                else
                    expected = x == ring ? Silver : Grey;
            } else {
                // What is left after the four layers has to be exactly the body, so the ring
                // numbers and the rectangle check each other.
                QVERIFY(body.contains(x, y));
                ++bodyPixels;
                expected = whites.count({y, x}) ? White : Lime;
                whitePixels += expected == White;
            }
            QVERIFY2(At(image, x, y) == expected, qPrintable(QStringLiteral("%1 row %2 column %3: %4, expected %5")
                                                                 .arg(name)
                                                                 .arg(y)
                                                                 .arg(x)
                                                                 .arg(Hex(At(image, x, y)), Hex(expected))));
        }
    }
    // For NSQSM that is 64 body pixels, 6 of them white. The totals show that the loop covered the
    // whole body and met every listed white pixel.
    QCOMPARE(bodyPixels, bodyWidth * bodyHeight);
    QCOMPARE(whitePixels, int(whites.size()));
    // The gap's two odd corners.
    QCOMPARE(At(image, width - 1 - gap, gap), Silver);
    QCOMPARE(At(image, gap, height - 1 - gap), Grey);
}

void TestBitmaps::borderedTwin_data()
{
    QTest::addColumn<QString>("bordered");
    QTest::addColumn<QString>("frameless");
    // Each shape is used twice, with B for the bordered bitmap and N for the frameless one: "SM"
    // compares BSM with NSM.
    for (const char *shape : {"SM", "LG", "SQSM", "SQLG", "VT", "HZ"}) {
        const QString b = QStringLiteral("B") + QLatin1String(shape);
        QTest::newRow(qPrintable(b)) << b << QStringLiteral("N") + QLatin1String(shape);
    }
}

void TestBitmaps::borderedTwin()
{
    QFETCH(QString, bordered);
    QFETCH(QString, frameless);

    const QImage b = Load(bordered);
    const QImage n = Load(frameless);
    QVERIFY2(!b.isNull(), qPrintable(bordered));
    QVERIFY2(!n.isNull(), qPrintable(frameless));
    QCOMPARE(b.size(), n.size());
    const int w = b.width(), h = b.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The border is one pixel wide and lies on the image's edge, so it adds nothing to the
            // size. Inside it the two bitmaps must agree pixel for pixel.
            const bool outer = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            QRgb expected;
            if (!outer)
                expected = At(n, x, y);
            else if (y == 0)
                expected = White;
            else if (y == h - 1)
                expected = Grey;
            else
                expected = x == 0 ? White : Grey;
            QVERIFY2(At(b, x, y) == expected, qPrintable(QStringLiteral("%1 row %2 column %3: %4, expected %5")
                                                             .arg(bordered)
                                                             .arg(y)
                                                             .arg(x)
                                                             .arg(Hex(At(b, x, y)), Hex(expected))));
            // The frameless twin must be silver where the border goes, which shows that the border
            // covers only margin and no part of the drawing.
            if (outer)
                QCOMPARE(At(n, x, y), Silver);
        }
    }
    // In these corners a white side meets a grey one: the top row wins on the right and the bottom
    // row on the left.
    QCOMPARE(At(b, w - 1, 0), White);
    QCOMPARE(At(b, 0, h - 1), Grey);
}

// A QCoreApplication is enough for reading images, so this test needs no display.
QTEST_GUILESS_MAIN(TestBitmaps)
#include "tst_bitmaps.moc"
