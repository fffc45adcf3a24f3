#include "platform/PortIO.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

// The ppdev layer finds the device for a base address from the parport tree in /proc.
class TstPpdev : public QObject {
    Q_OBJECT
private slots:
    void deviceForBase_data();
    void deviceForBase();
    void unansweredAddressesAreSilent();
    void realDevicePathThroughShim();
    void failuresAreReported_data();
    void failuresAreReported();
};

// Creates the parent directories first, so callers can name deep paths directly. The file is
// closed when f goes out of scope, so its content is in place before the caller goes on. A failing
// QVERIFY leaves only this helper, not the calling test.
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
    // The table uses hex, the files decimal: 0x378 is 888, 0x278 is 632 and 0x3BC is 956.
    QTest::newRow("LPT1 on parport0") << 0x378 << "parport0";
    QTest::newRow("LPT2 on parport2") << 0x278 << "parport2";
    QTest::newRow("LPT3 on parport7") << 0x3BC << "parport7";
    // 0x778 is 1912, the second number in parport0's file, so only the first number may be
    // compared.
    QTest::newRow("hi address is not a base") << 0x778 << "";
    QTest::newRow("control register is not a base") << 0x37A << "";
    // 0x2BC is 700, the base written for parport9. It would be found only if the search went past
    // parport7.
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
    // An unreadable entry must be skipped, not end the search, because the matches in parport2 and
    // parport7 come after it. The missing numbers 3 to 6 check the same for gaps.
    WriteFile(proc + "/parport1/base-addr", "garbage\n");
    // The base must still be read when the second number is -1, or, as for parport7, absent.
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
    // Covers the data and control registers of the listed port, then a base that is not in the
    // tree, then address 0. None of these writes may crash, and their results are not looked at
    // here.
    io.Out32(0x378, 0x21);
    io.Out32(0x37A, 1);
    io.Out32(0x278, 4);
    io.Out32(0, 1);
    // A size of 0 shows that no byte went into the file as an ordinary write.
    QCOMPARE(QFileInfo(dev + "/parport0").size(), 0);
}

// Run in a child under the ppdev stand-in, with the layer's default /dev and /proc paths.
static int ChildWrites()
{
    auto io = CreateSystemPortIO();
    // 0x104 cut to eight bits is 4, which the parent expects as "data 4".
    io->Out32(0x278, 0x104); // the low byte only
    io->Out32(0x27A, 1);
    io->Out32(0x278, 0);
    io->Out32(0x27A, 0);
    io->Out32(0x279, 7); // the status register is not written
    // The parent's tree holds only 956 (0x3BC) and 632 (0x278), so 0x378 must leave no line in the
    // log.
    io->Out32(0x378, 1); // no device with this base
    return 0;
}

void TstPpdev::realDevicePathThroughShim()
{
    const QString shim = qEnvironmentVariable("TOLVANE_PPDEV_SHIM");
    // Started by hand without the variable, the test fails instead of being skipped.
    QVERIFY2(!shim.isEmpty(), "run under ctest, which names the ppdev stand-in");
    QTemporaryDir tmp;
    // parport0 gets a base the child never writes to. The port asked for is the second one, so a
    // layer that just took the first device would show up in the log.
    WriteFile(tmp.filePath("proc/sys/dev/parport/parport0/base-addr"), "956\t1980\n");
    WriteFile(tmp.filePath("proc/sys/dev/parport/parport1/base-addr"), "632\t1656\n");
    WriteFile(tmp.filePath("dev/parport0"), "");
    WriteFile(tmp.filePath("dev/parport1"), "");
    const QString log = tmp.filePath("writes.log");

    QProcess child;
    // The child gets exactly this environment, so it starts from a copy of the parent's and adds
    // to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", shim);
    env.insert("TOLVANE_PPDEV_ROOT", tmp.path());
    env.insert("TOLVANE_PPDEV_LOG", log);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--ppdev-child"});
    // False after ten seconds or when the child could not start, so a hanging child cannot block
    // the run.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Claimed once, kept; data at base, control at base + 2, in order; released at the end.
    QCOMPARE(QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"parport1 claim", "parport1 data 4", "parport1 control 1", "parport1 data 0",
                          "parport1 control 0", "parport1 release"}));
}

// One write in a child under the stand-in; prints whether it arrived, or why not.
static int ChildOneWrite(const char *address)
{
    auto io = CreateSystemPortIO();
    // Base 0 lets strtoul read the 0x prefix, so "0x278" becomes 632.
    const bool ok = io->Out32(static_cast<std::uint16_t>(std::strtoul(address, nullptr, 0)), 1);
    std::printf("%s\n", ok ? "delivered" : io->LastFailure().c_str());
    return 0;
}

void TstPpdev::failuresAreReported_data()
{
    // Kept as text because it is passed on unchanged as a command-line argument.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("openErrno");
    QTest::addColumn<QString>("claimErrno");
    QTest::addColumn<QString>("expected");
    QTest::newRow("delivered") << "0x278"
                               << ""
                               << ""
                               << "delivered";
    QTest::newRow("no device at that base") << "0x378"
                                            << ""
                                            << ""
                                            << "no parallel port at $378";
    QTest::newRow("no permission") << "0x278" << QString::number(EACCES) << ""
                                   << "no permission for /dev/parport1, join group lp";
    // The words in brackets are glibc's text for EBUSY in the C locale, so this row depends on the
    // child's language setting.
    QTest::newRow("claimed elsewhere") << "0x278"
                                       << "" << QString::number(EBUSY)
                                       << "/dev/parport1 is in use (claim refused: Device or resource busy)";
}

void TstPpdev::failuresAreReported()
{
    QFETCH(QString, address);
    QFETCH(QString, openErrno);
    QFETCH(QString, claimErrno);
    QFETCH(QString, expected);
    const QString shim = qEnvironmentVariable("TOLVANE_PPDEV_SHIM");
    QVERIFY2(!shim.isEmpty(), "run under ctest, which names the ppdev stand-in");
    // The expected message names group lp, so the fake device node must belong to that group.
    // Without such a group the rows cannot hold and are skipped.
    const group *lp = ::getgrnam("lp");
    if (!lp)
        QSKIP("no group lp on this machine");
    QTemporaryDir tmp;
    // Only parport1 exists here, which is why a write to 0x378 has no device to go to.
    WriteFile(tmp.filePath("proc/sys/dev/parport/parport1/base-addr"), "632\t1656\n");
    WriteFile(tmp.filePath("dev/parport1"), "");
    // uid_t(-1) leaves the owner as it is and changes the group only. Without privileges, Linux
    // allows this only for a group the process is in.
    QVERIFY(::chown(QFile::encodeName(tmp.filePath("dev/parport1")).constData(), uid_t(-1), lp->gr_gid) == 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", shim);
    env.insert("TOLVANE_PPDEV_ROOT", tmp.path());
    env.insert("TOLVANE_PPDEV_OPEN_ERRNO", openErrno);
    env.insert("TOLVANE_PPDEV_CLAIM_ERRNO", claimErrno);
    env.insert("QT_LOGGING_RULES", "tolvane.*=false");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--ppdev-one", address});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(), expected);
}

// The child modes are checked before Qt Test sees the arguments, because it would reject them as
// unknown options. The argc checks come first so that argv is not read past its end. In normal
// mode the result of qExec, 0 when all tests pass, becomes the exit code.
int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--ppdev-child") == 0)
        return ChildWrites();
    if (argc > 2 && qstrcmp(argv[1], "--ppdev-one") == 0)
        return ChildOneWrite(argv[2]);
    QCoreApplication app(argc, argv);
    TstPpdev t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_ppdev.moc"
