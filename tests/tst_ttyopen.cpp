// Which terminal devices the program opens, seen by a stand-in loaded before the C library
// in a child process: building the port list opens none, and the configured port is the
// only one ever opened.
#include "platform/ComPort.h"
#include "platform/PortList.h"
#include "platform/PortListWatcher.h"

#include "FakePortTree.h"
#include "Pty.h"

#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// glibc's entry points for fortified builds, which take no mode argument. They are declared by
// hand so the child can call them by name whatever its own build flags are.
extern "C" int __open_2(const char *, int);
extern "C" int __open64_2(const char *, int);
extern "C" int __openat_2(int, const char *, int);
extern "C" int __openat64_2(int, const char *, int);

namespace {
// Written into the log of opens to split it in time: lines before it come from listing, lines
// after it from using the port.
const char kMarker[] = "== the configured port";

// Flattens an entry to one comparable line, such as "path | + | description" when enabled, or
// "path | - reason | description" when not.
QString Line(const TPortEntry &e)
{
    return e.path + (e.enabled ? QStringLiteral(" | +") : QStringLiteral(" | - ")) + e.reason + QStringLiteral(" | ") +
           e.description;
}

// A log that was never created reads as an empty list, the same as no opens. Callers that loop
// over the result must first check that it holds something.
QStringList ReadLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The child: every way the program lists ports, on this machine and on the fake tree at
// root (with the machine's lock directory), the fake list printed; then the configured
// port opened as the program opens it, and one byte sent.
int ListChild(const QString &root, const QString &configured)
{
    TPortListSources fake = TFakePortTree::SourcesUnder(root);
    // The parent test holds a port through QSerialPort, whose lock file is in the machine's
    // directory; in the fake tree the owner would not be found.
    fake.lockDir = QStringLiteral("/run/lock");

    // The results for the real machine are dropped, as they differ from one machine to the next;
    // only the opens they might cause matter.
    ListSerialPorts();
    EnumerateComPorts();
    const QList<TPortEntry> entries = ListSerialPorts(fake);
    EnumerateComPorts(fake);
    TPortListWatcher watcher(fake);
    for (const TPortEntry &e : entries) {
        DescribePort(e.path, fake);
        LockOwner(e.path, fake.lockDir);
        std::printf("%s\n", qPrintable(Line(e)));
    }
    DescribePort(configured, fake);
    DescribePort(QStringLiteral("/dev/ttyS0"));

    QFile log(qEnvironmentVariable("TOLVANE_TTY_LOG"));
    if (!log.open(QIODevice::Append))
        return 2;
    // Appended and closed before the port is touched, so the marker is in the file ahead of any
    // line the open adds.
    log.write(QByteArray(kMarker) + '\n');
    log.close();
    try {
        TComPort port;
        port.SetPort(configured);
        port.Open();
        port.Write("A");
        port.Close();
    } catch (const EComError &e) {
        // Goes to stderr, which the parent forwards; stdout is kept for the list that the parent
        // compares.
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 3;
    }
    return 0;
}

// The child of the stand-in's own check: the paths opened through one function; one
// written "!path" must be refused.
int OpenChild(const QByteArray &function, const QStringList &paths)
{
    for (QString p : paths) {
        const bool refuse = p.startsWith('!');
        // The mark is only a flag for the check below and must come off before the path is used.
        if (refuse)
            p = p.mid(1);
        const QByteArray path = QFile::encodeName(p);
        const QByteArray dir = QFile::encodeName(QFileInfo(p).path());
        const QByteArray name = QFile::encodeName(QFileInfo(p).fileName());
        int fd = -1;
        if (function == "open")
            fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
        else if (function == "open64")
            fd = ::open64(path.constData(), O_RDWR | O_NOCTTY);
        else if (function == "__open_2")
            fd = __open_2(path.constData(), O_RDWR | O_NOCTTY);
        else if (function == "__open64_2")
            fd = __open64_2(path.constData(), O_RDWR | O_NOCTTY);
        else if (function.startsWith("openat") || function.startsWith("__openat")) {
            // Relative to a directory descriptor, as a library walking a tree does.
            const int dirfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
            if (function == "openat")
                fd = ::openat(dirfd, name.constData(), O_RDWR | O_NOCTTY);
            else if (function == "openat64")
                fd = ::openat64(dirfd, name.constData(), O_RDWR | O_NOCTTY);
            else if (function == "__openat_2")
                fd = __openat_2(dirfd, name.constData(), O_RDWR | O_NOCTTY);
            else
                fd = __openat64_2(dirfd, name.constData(), O_RDWR | O_NOCTTY);
            ::close(dirfd);
        } else if (function == "fopen" || function == "fopen64") {
            FILE *f = function == "fopen" ? std::fopen(path.constData(), "r+") : ::fopen64(path.constData(), "r+");
            // The descriptor is duplicated because fclose closes the stream's own. When fopen
            // fails, fd stays -1 and errno still tells why.
            fd = f ? ::dup(fileno(f)) : -1;
            if (f)
                std::fclose(f);
        } else {
            return 2;
        }
        // Fails in both directions: when a marked path gets through, and when an unmarked one is
        // refused with EACCES. For a marked path that is refused, both sides are true and the loop
        // goes on.
        if (refuse != (fd < 0 && errno == EACCES))
            return 3;
        if (fd >= 0)
            ::close(fd);
    }
    return 0;
}

bool RunChild(const QStringList &args, const QString &log, const QString &pattern, QByteArray *out = nullptr)
{
    const QString shim = qEnvironmentVariable("TOLVANE_TTY_SHIM");
    if (shim.isEmpty()) {
        qWarning("run under ctest, which names the tty stand-in");
        return false;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in the child's environment, because the dynamic loader reads it at process start;
    // the test process itself is not affected.
    env.insert("LD_PRELOAD", shim);
    env.insert("TOLVANE_TTY_LOG", log);
    env.insert("TOLVANE_TTY_PATTERN", pattern);
    // Should the program go wrong, it still opens none of the machine's serial ports.
    env.insert("TOLVANE_TTY_REFUSE", "1");
    child.setProcessEnvironment(env);
    // Only stderr is passed through, so stdout can still be captured for the caller.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(20000)) {
        child.kill();
        // After the kill the process must still be waited for, or the QProcess would be destroyed
        // while its child is running.
        child.waitForFinished();
        return false;
    }
    // Filled in before the exit code is checked, so the output is there even when the child
    // failed.
    if (out)
        *out = child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        qWarning("child failed with exit code %d", child.exitCode());
        return false;
    }
    return true;
}
} // namespace

class TestTtyOpen : public QObject {
    Q_OBJECT
private slots:
    void standInSeesEveryOpen_data();
    void standInSeesEveryOpen();
    void listingOpensNothing();
    void theProgramOpensOnlyItsPort();
};

void TestTtyOpen::standInSeesEveryOpen_data()
{
    QTest::addColumn<QString>("function");
    // Each name is used three ways: as the row's tag, as the function OpenChild selects, and as
    // the word expected in the log. An unknown name makes the child exit with 2.
    for (const char *f : {"open", "open64", "__open_2", "__open64_2", "openat", "openat64", "__openat_2",
                          "__openat64_2", "fopen", "fopen64"})
        QTest::newRow(f) << f;
}

void TestTtyOpen::standInSeesEveryOpen()
{
    QFETCH(QString, function);
    TPty pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir tmp;
    const QString dev = tmp.filePath("dev"), elsewhere = tmp.filePath("elsewhere");
    QVERIFY(QDir().mkpath(dev) && QDir().mkpath(elsewhere));
    // Caught by the pattern, by what it links to, and not at all; and a real terminal
    // device, which is refused.
    const QString byPattern = dev + "/notalink", byTarget = elsewhere + "/port", plain = elsewhere + "/plain",
                  terminal = elsewhere + "/terminal";
    // Only these two are ordinary files; the other two paths are made as links below.
    for (const QString &p : {byPattern, plain}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(pty.SlaveName(), byTarget));
    QVERIFY(QFile::link("/dev/tty", terminal));
    const QString log = tmp.filePath("opens.log");

    // The pattern covers the dev directory alone, so the paths under elsewhere can be logged only
    // for what they link to.
    QVERIFY(RunChild({"--open-child", function, byPattern, byTarget, plain, '!' + terminal}, log, dev + "/*"));
    // Four paths give three lines. The plain file is missing because neither its name nor a link
    // target matches, and the refused terminal is logged with a prefix.
    QCOMPARE(ReadLines(log),
             (QStringList{function + ' ' + byPattern, function + ' ' + byTarget + " -> " + pty.SlaveName(),
                          "refused " + function + ' ' + terminal + " -> /dev/tty"}));
}

void TestTtyOpen::listingOpensNothing()
{
    TPty virt, adapter, placeholder, console, configured;
    QVERIFY(virt.IsValid() && adapter.IsValid() && placeholder.IsValid() && console.IsValid() && configured.IsValid());
    TFakePortTree t;
    // Every fake device node is a link to a pseudo-terminal: an open of one would be seen.
    const QString held = t.AddNode("ttyV0", virt.SlaveName());
    const QString chosen = t.AddNode("ttyV9", configured.SlaveName());
    t.AddDevice("pci0000:00/usb1/1-2", {{"idVendor", "0403"}, {"product", "FT232R USB UART"}});
    t.AddTty("ttyUSB0", "pci0000:00/usb1/1-2", {{"dev", "188:0"}});
    const QString usb = t.AddNode("ttyUSB0", adapter.SlaveName());
    t.AddDevice("platform/serial8250");
    // Type 0 marks a serial port with no hardware behind it. This one must be missing from the
    // list, and so must ttyS0, which has a type but is the console.
    t.AddTty("ttyS1", "platform/serial8250", {{"type", "0"}});
    t.AddNode("ttyS1", placeholder.SlaveName());
    t.AddTty("ttyS0", "platform/serial8250", {{"type", "4"}});
    t.AddNode("ttyS0", console.SlaveName());
    t.SetConsole("ttyS0\n");
    // Another program holds one of them.
    QSerialPort holder;
    holder.setPortName(held);
    // Opened before the child starts, so the child finds the lock and reports this process as its
    // owner.
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));

    const QString log = t.Root() + "/opens.log";
    QByteArray out;
    QVERIFY(RunChild({"--list-child", t.Root(), chosen}, log, t.Dev() + "/*", &out));

    // The list was built, and saw the ports.
    QCOMPARE(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts),
             (QStringList{usb + " | + | FT232R USB UART",
                          held +
                              QStringLiteral(" | - in use by process %1 (tst_ttyopen) | pseudo-terminal ")
                                  .arg(QCoreApplication::applicationPid()) +
                              virt.SlaveName(),
                          chosen + " | + | pseudo-terminal " + configured.SlaveName()}));
    // Nothing was opened until the configured port was, and then only that one.
    const QStringList opens = ReadLines(log);
    const qsizetype marker = opens.indexOf(kMarker);
    // Index 0 means nothing was logged before the marker. A missing marker gives -1 and fails too,
    // so a log that was never written cannot pass.
    QVERIFY2(marker == 0, qPrintable(opens.join('\n')));
    // Without at least one line after the marker, the loop below would pass without checking
    // anything.
    QVERIFY(opens.size() > 1);
    for (const QString &line : opens.mid(1))
        QVERIFY2(line.endsWith(' ' + chosen + " -> " + configured.SlaveName()), qPrintable(line));
    // The byte arrives at the far end, so the logged open was a working one.
    QCOMPARE(configured.Read(2000, 1), QByteArray("A"));
}

void TestTtyOpen::theProgramOpensOnlyItsPort()
{
    const QString shim = qEnvironmentVariable("TOLVANE_TTY_SHIM");
    const QString program = qEnvironmentVariable("TOLVANE_BINARY");
    if (shim.isEmpty() || program.isEmpty())
        QSKIP("run under ctest, which names the tty stand-in and the program");
    // Other pseudo-terminals around it: an open of any of them would be seen.
    TPty configured, other1, other2;
    QVERIFY(configured.IsValid() && other1.IsValid() && other2.IsValid());
    // Listed as a virtual port is, through a link in /dev.
    const QString link = QStringLiteral("/dev/ttyVtolvane-ttyopen-%1").arg(QCoreApplication::applicationPid());
    if (!QFile::link(configured.SlaveName(), link))
        QSKIP("cannot make a link in /dev (run as root)");
    // QVERIFY returns from the function when it fails, so the link is removed by a guard and not
    // by a last line that might not be reached.
    const auto removeLink = qScopeGuard([&link] { QFile::remove(link); });
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("tolvane.ini");
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The default antenna is what makes the program send without a user: 3 must arrive as the
        // single byte 0x03.
        f.write("[Port Setup]\r\nPort=" + QFile::encodeName(link) + "\r\n[Antenna Setup]\r\nDefault Antenna=3\r\n");
    }
    const QString log = tmp.filePath("opens.log");

    // The whole program, its start and its exit, under the stand-in.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", shim);
    env.insert("TOLVANE_TTY_LOG", log);
    env.insert("TOLVANE_TTY_REFUSE", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Runtime and home directories are moved into the temporary one, keeping the run apart from
    // the user's own files.
    env.insert("XDG_RUNTIME_DIR", tmp.path());
    env.insert("HOME", tmp.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {"--settings", ini});
    QVERIFY(child.waitForStarted());
    // Reading before terminating makes sure the program has opened its port and sent; stopped
    // sooner, it might have logged nothing.
    const QByteArray sent = configured.Read(10000, 1);
    child.terminate();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(sent, QByteArray("\x03"));
    // terminate sends SIGTERM on Unix, which would count as a crash if the program did not handle
    // it. A normal exit with code 0 shows that it shut down in order.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QStringList opens = ReadLines(log);
    QVERIFY(!opens.isEmpty());
    for (const QString &line : opens)
        QVERIFY2(line.endsWith(' ' + link + " -> " + configured.SlaveName()), qPrintable(opens.join('\n')));
}

int main(int argc, char *argv[])
{
    // The child roles are checked before Qt Test sees the arguments, since it would reject these
    // options as unknown.
    if (argc > 3 && qstrcmp(argv[1], "--list-child") == 0) {
        QCoreApplication app(argc, argv);
        return ListChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc > 2 && qstrcmp(argv[1], "--open-child") == 0) {
        QStringList paths;
        for (int i = 3; i < argc; ++i)
            paths << QString::fromLocal8Bit(argv[i]);
        return OpenChild(argv[2], paths);
    }
    // Must exist before the tests run: RunChild takes the path of this executable from the
    // application object.
    QCoreApplication app(argc, argv);
    TestTtyOpen t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_ttyopen.moc"
