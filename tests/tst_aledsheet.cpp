// The picture of all indicator shapes in docs/aled-shapes.png, and that it is current.
// To draw it again after a shape changed:
//   TOLVANE_WRITE_DOCS=1 QT_QPA_PLATFORM=offscreen build/tests/tst_aledsheet
#include "controls/ALed.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMetaEnum>
#include <QPainter>
#include <QTest>

namespace {

constexpr int Scale = 8;
constexpr int LabelWidth = 130;
constexpr int HeaderHeight = 34;
// The largest shapes are 22 pixels wide, so a cell holds 176 for the picture and 24 for the gaps,
// 200 in all. The height adds 44 for the gap above and the label below, which makes 220.
constexpr int CellWidth = 22 * Scale + 24;
constexpr int CellHeight = 22 * Scale + 44;
const QColor Paper(0x8C, 0x96, 0xA8);
// Fixed here, as the control's default comes from the palette and would make the picture differ
// between machines.
const QColor ButtonFace(0xF0, 0xF0, 0xF0);

struct TCell {
    TLEDStyle style;
    bool bordered;
    bool lit;
    QRect rect; // where the indicator is drawn
};

// Lists the 24 cells row by row. Sheet() draws from this list and sheetIsCurrent() cuts out the
// same rectangles, so both agree on the places.
QList<TCell> Cells()
{
    QList<TCell> cells;
    const bool rows[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c) {
            const auto style = TLEDStyle(c);
            const QSize size = LedShape(style).size * Scale;
            // For column 1 and row 2 this gives x = 130 + 200 + 12 = 342 and y = 34 + 440 + 8 =
            // 482.
            const QPoint origin(LabelWidth + c * CellWidth + 12, HeaderHeight + r * CellHeight + 8);
            cells.append({style, rows[r][0], rows[r][1], QRect(origin, size)});
        }
    }
    return cells;
}

QImage Sheet()
{
    QImage sheet(LabelWidth + 6 * CellWidth, HeaderHeight + 4 * CellHeight, QImage::Format_RGB32);
    sheet.fill(Paper);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::black);

    const QMetaEnum styles = QMetaEnum::fromType<TLEDStyle>();
    for (int c = 0; c < 6; ++c)
        painter.drawText(QRect(LabelWidth + c * CellWidth, 0, CellWidth, HeaderHeight), Qt::AlignCenter,
                         QString::fromLatin1(styles.key(c)));
    // Must keep the order of the rows table in Cells(), which fixes the frame and state of each
    // row.
    const char *rowNames[] = {"bordered, lit", "bordered, unlit", "frameless, lit", "frameless, unlit"};
    for (int r = 0; r < 4; ++r)
        painter.drawText(QRect(8, HeaderHeight + r * CellHeight, LabelWidth - 8, 22 * Scale + 16),
                         Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(rowNames[r]));

    for (const TCell &cell : Cells()) {
        ThhALed led;
        // With blinking off, Value alone decides which image is grabbed.
        led.SetBlink(false);
        led.SetBorderColor(ButtonFace);
        led.SetLEDStyle(cell.style);
        led.SetBordered(cell.bordered);
        led.SetValue(cell.lit);
        // Follows SetLEDStyle(), which sets the size itself. The control then stretches its bitmap
        // to eight times the size.
        led.resize(cell.rect.size());
        painter.drawPixmap(cell.rect.topLeft(), led.grab());
        const TLedShape shape = LedShape(cell.style);
        // Measured from the tallest shape and not from the cell's own, so the labels of a row line
        // up below shapes of different height.
        painter.drawText(QRect(cell.rect.left(), cell.rect.top() + 22 * Scale + 4, 22 * Scale, 24),
                         Qt::AlignLeft | Qt::AlignTop,
                         QString::fromLatin1(cell.bordered ? shape.bordered : shape.frameless));
    }
    return sheet;
}

// Starts from this source file and not from the build directory. A relative __FILE__ is taken from
// the working directory.
QString DocsPath()
{
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../docs/aled-shapes.png"));
}

} // namespace

class TestALedSheet : public QObject {
    Q_OBJECT
private slots:
    void sheetIsCurrent();
};

// The indicators in the committed picture are what the control paints now. Only the
// indicators are compared: the labels depend on the fonts of the machine.
void TestALedSheet::sheetIsCurrent()
{
    const QImage sheet = Sheet();
    const QString path = QDir::cleanPath(DocsPath());
    // Writing does not end the test: the new file is read back and goes through the same
    // comparison.
    if (qEnvironmentVariableIsSet("TOLVANE_WRITE_DOCS")) {
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY2(sheet.save(path), qPrintable(path));
        qInfo("wrote %s", qPrintable(path));
    }

    // QImage treats images of different formats as unequal, so the loaded file is brought to the
    // format of the sheet.
    const QImage committed = QImage(path).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!committed.isNull(), qPrintable("cannot read " + path));
    QCOMPARE(committed.size(), sheet.size());
    const QList<TCell> cells = Cells();
    QCOMPARE(cells.size(), 24);
    for (const TCell &cell : cells) {
        const QImage now = sheet.copy(cell.rect);
        const QImage then = committed.copy(cell.rect);
        QVERIFY2(now == then,
                 qPrintable(QStringLiteral("%1 %2 %3 differs from %4; draw it again with TOLVANE_WRITE_DOCS=1")
                                .arg(QString::fromLatin1(QMetaEnum::fromType<TLEDStyle>().key(cell.style)))
                                .arg(cell.bordered ? "bordered" : "frameless", cell.lit ? "lit" : "unlit", path)));
        // Each bitmap pixel is a block of Scale x Scale.
        QCOMPARE(now.pixel(0, 0), now.pixel(Scale - 1, Scale - 1));
    }
}

QTEST_MAIN(TestALedSheet)
#include "tst_aledsheet.moc"
