/*
 * Checks the lookup from frequency to band: BandIndexOf turns hertz into an index and BandKey
 * turns the index into a name, empty when there is no band. The edge rows are generated from one
 * table of limits, while keys fixes the names and their order.
 */
#include "radio/Bands.h"

#include <QtTest>

class TstRadioBands : public QObject {
    Q_OBJECT

private slots:
    void bandOf_data();
    void bandOf();
    void keys();
};

void TstRadioBands::bandOf_data()
{
    QTest::addColumn<qint64>("hz");
    QTest::addColumn<QString>("band");

    // The station's table, edges inclusive: each edge, and one hertz outside it.
    const struct {
        const char *key;
        qint64 from, to;
    } table[] = {
        {"160m", 1800000, 2000000},   {"80m", 3500000, 4000000},      {"60m", 5060000, 5450000},
        {"40m", 7000000, 7300000},    {"30m", 10100000, 10150000},    {"20m", 14000000, 14350000},
        {"17m", 18068000, 18168000},  {"15m", 21000000, 21450000},    {"12m", 24890000, 24990000},
        {"10m", 28000000, 29700000},  {"6m", 50000000, 54000000},     {"4m", 70000000, 71000000},
        {"2m", 144000000, 148000000}, {"70cm", 420000000, 450000000},
    };
    // Four rows per band. For 20m, 14000000 and 14350000 must give the band, 13999999 and 14350001
    // none. This works because no two bands in the table touch.
    for (const auto &b : table) {
        QTest::addRow("%s low edge", b.key) << b.from << QString(b.key);
        QTest::addRow("%s high edge", b.key) << b.to << QString(b.key);
        QTest::addRow("below %s", b.key) << b.from - 1 << QString();
        QTest::addRow("above %s", b.key) << b.to + 1 << QString();
    }
    QTest::newRow("FT8 on 20m") << qint64(14074000) << "20m";
    QTest::newRow("sample datagram") << qint64(3522110) << "80m";
    QTest::newRow("dummy radio at start") << qint64(145000000) << "2m";
    QTest::newRow("zero") << qint64(0) << "";
    QTest::newRow("negative") << qint64(-14074000) << "";
    // Too large for 32 bits, so the frequency has to stay a qint64 all the way.
    QTest::newRow("10 GHz") << qint64(10368000000) << "";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "";
}

void TstRadioBands::bandOf()
{
    QFETCH(qint64, hz);
    QFETCH(QString, band);
    const int index = BandIndexOf(hz);
    QCOMPARE(BandKey(index), band);
    // A negative index and an empty name must go together, so callers may test either.
    QCOMPARE(index < 0, band.isEmpty());
}

void TstRadioBands::keys()
{
    const QStringList keys{"160m", "80m", "60m", "40m", "30m", "20m", "17m",
                           "15m",  "12m", "10m", "6m",  "4m",  "2m",  "70cm"};
    QCOMPARE(BandKeys(), keys);
    QCOMPARE(kBandCount, keys.size());
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(BandKey(i), keys[i]);
    // Indexes just outside both ends must give an empty name.
    QCOMPARE(BandKey(-1), QString());
    QCOMPARE(BandKey(kBandCount), QString());
}

QTEST_GUILESS_MAIN(TstRadioBands)
#include "tst_radiobands.moc"
