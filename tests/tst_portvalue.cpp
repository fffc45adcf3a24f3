/*
 * Table-driven tests for two lookups on port strings: ClassifyPortValue sorts a value into none,
 * serial, parallel or unknown, and FindPortEntry gives the index of a value in a list, or -1. Each
 * _data slot fills a table that Qt Test feeds row by row to the slot of the matching name, so
 * column names and types must agree with the QFETCH calls there. Much of the table content pins
 * down where case counts and where it does not.
 */
#include "switch/PortValue.h"

#include <QtTest>

class TstPortValue : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void findEntry_data();
    void findEntry();
};

void TstPortValue::classify_data()
{
    QTest::addColumn<QString>("value");
    // The enum is held as int, a type that QVariant and QCOMPARE store and print without
    // registration.
    QTest::addColumn<int>("kind");

    QTest::newRow("empty") << "" << int(pvNone);
    QTest::newRow("brak") << "brak" << int(pvNone);
    QTest::newRow("BRAK") << "BRAK" << int(pvUnknown);
    QTest::newRow("Brak") << "Brak" << int(pvUnknown);
    QTest::newRow("brak with blank") << "brak " << int(pvUnknown);
    QTest::newRow("brakx") << "brakx" << int(pvUnknown);
    QTest::newRow("COM1") << "COM1" << int(pvSerial);
    // Only the prefix counts: no digit has to follow COM, but the three letters must be upper case
    // and come first.
    QTest::newRow("COM alone") << "COM" << int(pvSerial);
    QTest::newRow("COM12") << "COM12" << int(pvSerial);
    QTest::newRow("COMx") << "COMx" << int(pvSerial);
    QTest::newRow("com1") << "com1" << int(pvUnknown);
    QTest::newRow("Com1") << "Com1" << int(pvUnknown);
    QTest::newRow("blank before COM") << " COM1" << int(pvUnknown);
    // After C++ escaping this is \\.\COM12, while the "one backslash" row holds \.\COM12 and must
    // fail.
    QTest::newRow("device COM12") << "\\\\.\\COM12" << int(pvSerial);
    QTest::newRow("device com12") << "\\\\.\\com12" << int(pvUnknown);
    QTest::newRow("one backslash") << "\\.\\COM12" << int(pvUnknown);
    QTest::newRow("device LPT1") << "\\\\.\\LPT1" << int(pvUnknown);
    // LPT names ignore case but must be known entries: lpt2 passes, LPT9 does not.
    QTest::newRow("LPT1") << "LPT1" << int(pvParallel);
    QTest::newRow("lpt2") << "lpt2" << int(pvParallel);
    QTest::newRow("LPT9: no such entry") << "LPT9" << int(pvUnknown);
    QTest::newRow("nowhere") << "nowhere" << int(pvUnknown);
    QTest::newRow("xCOM1") << "xCOM1" << int(pvUnknown);
#ifdef Q_OS_UNIX
    QTest::newRow("/dev/ttyUSB0") << "/dev/ttyUSB0" << int(pvSerial);
    QTest::newRow("/dev/ttyV0") << "/dev/ttyV0" << int(pvSerial);
#endif
    // Expected on every platform, since the prefix is compared with case and needs both slashes.
    QTest::newRow("/DEV/ttyUSB0") << "/DEV/ttyUSB0" << int(pvUnknown);
    QTest::newRow("/dev without slash") << "/dev" << int(pvUnknown);
    QTest::newRow("dev/ttyS0") << "dev/ttyS0" << int(pvUnknown);
}

void TstPortValue::classify()
{
    QFETCH(QString, value);
    QFETCH(int, kind);
    QCOMPARE(int(ClassifyPortValue(value)), kind);
}

void TstPortValue::findEntry_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("index");

    const QStringList lpt{"LPT1", "LPT2", "LPT3"};
    QTest::newRow("exact") << lpt << "LPT3" << 2;
    QTest::newRow("lower case") << lpt << "lpt2" << 1;
    QTest::newRow("mixed case") << lpt << "lPt1" << 0;
    QTest::newRow("not listed") << lpt << "LPT4" << -1;
    QTest::newRow("prefix only") << lpt << "LPT" << -1;
    QTest::newRow("trailing blank") << lpt << "LPT1 " << -1;
    QTest::newRow("empty value") << lpt << "" << -1;
    QTest::newRow("empty list") << QStringList() << "COM1" << -1;
    // The earliest match wins even over a later exact one: com1 at 1 is taken before COM1 at 2.
    QTest::newRow("first of equals") << QStringList{"COM2", "com1", "COM1"} << "COM1" << 1;
    QTest::newRow("device name") << QStringList{"COM9", "\\\\.\\COM10"} << "\\\\.\\com10" << 1;
    QTest::newRow("beyond ASCII") << QStringList{QString::fromUtf8("Ärger")} << QString::fromUtf8("äRGER") << 0;
    // Two device nodes may differ in case alone, so a case-blind search would give 0 for
    // /dev/ttyVcase instead of 1.
    const QStringList dev{"/dev/ttyVCASE", "/dev/ttyVcase", "/dev/ttyUSB0"};
    QTest::newRow("device path: exact only") << dev << "/dev/ttyVcase" << 1;
    QTest::newRow("device path: the other case") << dev << "/dev/ttyVCASE" << 0;
    QTest::newRow("device path: no case-blind match") << dev << "/dev/ttyusb0" << -1;
}

void TstPortValue::findEntry()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, value);
    QFETCH(int, index);
    QCOMPARE(FindPortEntry(entries, value), index);
}

QTEST_GUILESS_MAIN(TstPortValue)
#include "tst_portvalue.moc"
