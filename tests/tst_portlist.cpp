#include "platform/PortList.h"

#include "Pty.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {
// A /dev of the test's own: "tty..." links to the test's pseudo-terminals, a console file
// and a record of every trial open.
struct TFakeDev {
    TFakeDev()
    {
        dev = tmp.path() + QStringLiteral("/dev");
        QDir().mkpath(dev);
        consoleFile = tmp.path() + QStringLiteral("/console-active");
        lockDir = tmp.path() + QStringLiteral("/lock");
        QDir().mkpath(lockDir);
    }
    QString Link(const QString &name, const QString &target)
    {
        const QString path = dev + QLatin1Char('/') + name;
        QFile::link(target, path);
        return path;
    }
    void SetConsole(const QByteArray &text)
    {
        QFile f(consoleFile);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    TPortListSources Sources(const QString &locks)
    {
        TPortListSources s;
        s.devDir = dev;
        s.consoleFile = consoleFile;
        s.lockDir = locks;
        s.tryOpen = [this](const QString &path) {
            tried << path;
            return TryOpenPort(path);
        };
        return s;
    }

    QTemporaryDir tmp;
    QString dev;
    QString consoleFile;
    QString lockDir;
    QStringList tried;
};

qint64 DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}
} // namespace

class TestPortList : public QObject {
    Q_OBJECT
private slots:
    void sortsNumbersAsNumbers_data();
    void sortsNumbersAsNumbers();
    void lockFileName_data();
    void lockFileName();
    void virtualPorts();
    void lockFiles_data();
    void lockFiles();
    void consoleIsNeverTriedOnThisMachine();
};

void TestPortList::sortsNumbersAsNumbers_data()
{
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("windows names") << QStringList{"COM1",         "COM2",          "COM9",         "\\\\.\\COM10",
                                                  "\\\\.\\COM12", "\\\\.\\COM100", "\\\\.\\COM256"};
    QTest::newRow("usb adapters") << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyUSB11"};
    QTest::newRow("kinds by name, then number")
        << QStringList{"/dev/ttyACM1", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyV0"};
    QTest::newRow("leading zeros") << QStringList{"/dev/ttyV9", "/dev/ttyV010", "/dev/ttyV11"};
    QTest::newRow("digits inside the name")
        << QStringList{"/dev/pts/3", "/dev/pts/12", "/dev/tty2V1", "/dev/tty2V10", "/dev/tty10V1"};
}

void TestPortList::sortsNumbersAsNumbers()
{
    QFETCH(QStringList, sorted);
    // Any order in, the same order out.
    QStringList reversed(sorted.crbegin(), sorted.crend());
    SortPortNames(reversed);
    QCOMPARE(reversed, sorted);
    QStringList rotated = sorted.mid(2) + sorted.mid(0, 2);
    SortPortNames(rotated);
    QCOMPARE(rotated, sorted);
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        QVERIFY(PortNameLess(sorted[i], sorted[i + 1]));
        QVERIFY(!PortNameLess(sorted[i + 1], sorted[i]));
        QVERIFY(!PortNameLess(sorted[i], sorted[i]));
    }
}

void TestPortList::lockFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("lock");
    QTest::newRow("usb") << "/dev/ttyUSB0"
                         << "LCK..ttyUSB0";
    QTest::newRow("pty") << "/dev/pts/3"
                         << "LCK..pts_3";
    QTest::newRow("outside /dev") << "/tmp/x/dev/ttyV0"
                                  << "LCK.._tmp_x_dev_ttyV0";
}

void TestPortList::lockFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, lock);
    QCOMPARE(LockFileName(path), lock);
}

void TestPortList::virtualPorts()
{
    TPty free, heldByLink, heldByPts, console, other;
    QVERIFY(free.IsValid() && heldByLink.IsValid() && heldByPts.IsValid() && console.IsValid() && other.IsValid());
    TFakeDev fake;
    const QString freePath = fake.Link("ttyV0", free.SlaveName());
    const QString linkPath = fake.Link("ttyV1", heldByLink.SlaveName());
    fake.Link("ttyV2", heldByPts.SlaveName());
    fake.Link("ttyCON", console.SlaveName());
    fake.Link("cuaV3", other.SlaveName()); // not a "tty" name
    fake.Link("ttyNull", "/dev/null");     // not a pseudo-terminal
    QFile plain(fake.dev + "/ttyPlain");   // not a link
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    fake.SetConsole("tty0 ttyCON\n");

    // Another program holds one port under the link's name and one under its pts name.
    QSerialPort holdLink, holdPts;
    holdLink.setPortName(linkPath);
    QVERIFY2(holdLink.open(QIODevice::ReadWrite), qPrintable(holdLink.errorString()));
    holdPts.setPortName(heldByPts.SlaveName());
    QVERIFY2(holdPts.open(QIODevice::ReadWrite), qPrintable(holdPts.errorString()));
    // The lock files are where and how the list looks for them.
    QVERIFY(QFile::exists("/run/lock/" + LockFileName(linkPath)));
    QVERIFY(QFile::exists("/run/lock/" + LockFileName(heldByPts.SlaveName())));

    QCOMPARE(EnumerateComPorts(fake.Sources("/run/lock")), QStringList{freePath});
    // Held ports and the console were never opened, not even for the trial.
    QCOMPARE(fake.tried, QStringList{freePath});

    // Once released, they are listed again, in order; the console still is not.
    holdLink.close();
    holdPts.close();
    fake.tried.clear();
    QCOMPARE(EnumerateComPorts(fake.Sources("/run/lock")), (QStringList{freePath, linkPath, fake.dev + "/ttyV2"}));
    QVERIFY(!fake.tried.contains(fake.dev + "/ttyCON"));
}

void TestPortList::lockFiles_data()
{
    QTest::addColumn<QString>("name"); // "link" or "pts": which of the port's names the lock is for
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("listed");

    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QByteArray dead = QByteArray::number(DeadPid());
    QTest::newRow("live, lock file style") << "link" << self + "\ntst_portlist\nhost\n" << false;
    QTest::newRow("live, uucp style") << "link" << QByteArray("      ") + self + "\n" << false;
    QTest::newRow("live, under the pts name") << "pts" << self + "\n" << false;
    QTest::newRow("init holds it") << "link" << QByteArray("1\n") << false;
    QTest::newRow("stale") << "link" << dead + "\ntst_portlist\nhost\n" << true;
    QTest::newRow("stale, under the pts name") << "pts" << dead + "\n" << true;
    QTest::newRow("no pid") << "link" << QByteArray("garbage\n") << true;
    QTest::newRow("empty") << "link" << QByteArray() << true;
}

void TestPortList::lockFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, listed);

    TPty pty;
    TFakeDev fake;
    const QString path = fake.Link("ttyV0", pty.SlaveName());
    QFile lock(fake.lockDir + '/' + LockFileName(name == "pts" ? pty.SlaveName() : path));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(content);
    lock.close();

    QCOMPARE(EnumerateComPorts(fake.Sources(fake.lockDir)), listed ? QStringList{path} : QStringList());
    QCOMPARE(fake.tried, listed ? QStringList{path} : QStringList());
}

void TestPortList::consoleIsNeverTriedOnThisMachine()
{
    const QString consoleFile = QStringLiteral("/sys/class/tty/console/active");
    const QStringList consoles = ActiveConsoles(consoleFile);
    if (consoles.isEmpty())
        QSKIP("no active console here");

    // The machine's own /dev, with a trial that opens nothing: which devices would be tried?
    QStringList tried;
    TPortListSources s;
    s.consoleFile = consoleFile;
    s.tryOpen = [&](const QString &path) {
        tried << path;
        return false;
    };
    QCOMPARE(EnumerateComPorts(s), QStringList());

    QStringList expected;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (!consoles.contains(QFileInfo(info.systemLocation()).fileName()))
            expected << info.systemLocation();
    for (const QString &c : consoles)
        QVERIFY2(!tried.contains("/dev/" + c), qPrintable(c));
    for (const QString &e : expected)
        QVERIFY2(tried.contains(e), qPrintable(e));

    // Without the console file, the same console devices would have been tried: the filter
    // is what keeps them closed.
    QTemporaryDir tmp;
    s.consoleFile = tmp.filePath("none");
    tried.clear();
    QCOMPARE(EnumerateComPorts(s), QStringList());
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        QVERIFY2(tried.contains(info.systemLocation()), qPrintable(info.systemLocation()));
}

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
