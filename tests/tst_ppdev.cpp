#include "platform/PortIO.h"

#include <QtTest>
#include <QTemporaryDir>

// The ppdev layer finds the device for a base address from the parport tree in /proc.
class TstPpdev : public QObject {
    Q_OBJECT
private slots:
    void deviceForBase_data();
    void deviceForBase();
    void unansweredAddressesAreSilent();
};

static void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

void TstPpdev::deviceForBase_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("device"); // relative to the dev dir, "" for none
    QTest::newRow("LPT1 on parport0") << 0x378 << "parport0";
    QTest::newRow("LPT2 on parport2") << 0x278 << "parport2";
    QTest::newRow("LPT3 on parport7") << 0x3BC << "parport7";
    QTest::newRow("hi address is not a base") << 0x778 << "";
    QTest::newRow("control register is not a base") << 0x37A << "";
    QTest::newRow("no port there") << 0x2BC << "";
}

void TstPpdev::deviceForBase()
{
    QFETCH(int, base);
    QFETCH(QString, device);
    QTemporaryDir tmp;
    const QString proc = tmp.filePath("proc"), dev = tmp.filePath("dev");
    // base-addr holds the base and the high address, tab-separated, in decimal.
    WriteFile(proc + "/parport0/base-addr", "888\t1912\n");
    WriteFile(proc + "/parport1/base-addr", "garbage\n");
    WriteFile(proc + "/parport2/base-addr", "632\t-1\n");
    WriteFile(proc + "/parport7/base-addr", "956\n");
    WriteFile(proc + "/parport9/base-addr", "700\n"); // beyond the eight ports looked at

    TPpdevPortIO io(dev.toStdString(), proc.toStdString());
    const std::string expected = device.isEmpty() ? std::string() : (dev + "/" + device).toStdString();
    QCOMPARE(io.DeviceForBase(static_cast<std::uint16_t>(base)), expected);
}

void TstPpdev::unansweredAddressesAreSilent()
{
    QTemporaryDir tmp;
    const QString proc = tmp.filePath("proc"), dev = tmp.filePath("dev");
    WriteFile(proc + "/parport0/base-addr", "888\n");
    // A device node that is a plain file refuses the claim: nothing is written to it.
    WriteFile(dev + "/parport0", "");
    TPpdevPortIO io(dev.toStdString(), proc.toStdString());
    io.Out32(0x378, 0x21);
    io.Out32(0x37A, 1);
    io.Out32(0x278, 4);
    io.Out32(0, 1);
    QCOMPARE(QFileInfo(dev + "/parport0").size(), 0);
}

QTEST_GUILESS_MAIN(TstPpdev)
#include "tst_ppdev.moc"
