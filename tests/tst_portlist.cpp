/*
 * Checks how serial ports are found, sorted, described, matched to a stored USB identity, marked
 * as taken and watched for changes. Most tests build an imitation of the device, sysfs, udev and
 * lock directories in a TFakePortTree, pass its Sources() to the functions under test and compare
 * the entries as lines of text. Where a port has to be opened it is a real pseudo-terminal, and
 * the owners of ports are real processes, because owners are told by pid and by the name the
 * kernel has for it. Tests with a _data method run once for each row of its table. A few tests
 * also use the machine itself: virtualPorts() uses /run/lock, and consoleStaysOutOnThisMachine()
 * lists the real ports.
 */
#include "platform/PortList.h"
#include "platform/PortListWatcher.h"

#include "FakePortTree.h"
#include "FileBytes.h"
#include "HolderProcess.h"
#include "Pty.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// One entry as a line, so a failing comparison shows all of it:
// "<path> | + | <description>" when it can be chosen, "<path> | - <reason> | ..." otherwise.
QString Line(const TPortEntry &e)
{
    // The mark for an enabled entry has no blank after it, so an empty reason gives "p | + | d",
    // just what Enabled() builds. An enabled entry that still carried a reason would give "p |
    // +reason | d" and fail the comparison.
    return e.path + (e.enabled ? QStringLiteral(" | +") : QStringLiteral(" | - ")) + e.reason + QStringLiteral(" | ") +
           e.description;
}

// Keeps the order of the entries, so comparing the lines checks the sorting along with the
// contents.
QStringList Lines(const QList<TPortEntry> &entries)
{
    QStringList lines;
    for (const TPortEntry &e : entries)
        lines << Line(e);
    return lines;
}

// The line expected from Line() for a port that can be chosen. Without a description it still ends
// in " | ", as Line() does for an empty one.
QString Enabled(const QString &path, const QString &description = {})
{
    return path + QStringLiteral(" | + | ") + description;
}

// The line expected from Line() for a port that is taken or barred. The separators here and in
// Line() have to be changed together.
QString Disabled(const QString &path, const QString &reason, const QString &description = {})
{
    return path + QStringLiteral(" | - ") + reason + QStringLiteral(" | ") + description;
}

// The expected wording of a reason: InUseBy(42, "sleep") gives "in use by process 42 (sleep)".
// Tests compare it literally, so a new wording in the port list has to be repeated here.
QString InUseBy(qint64 pid, const QString &comm)
{
    return QStringLiteral("in use by process %1 (%2)").arg(pid).arg(comm);
}

// The process name as the kernel gives it, without the final newline. The result is empty when the
// process is gone or the file can't be read, which is why lockFiles() checks it before use.
QString Comm(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// Gives a pid that belonged to a process which has already ended. Waiting for the child matters:
// until it is reaped it stays a zombie, which still has its pid and its /proc entry and could pass
// for a live owner.
qint64 DeadPid()
{
    const pid_t child = ::fork();
    // _exit() and not exit(): the child is a copy of the test program and must not run its exit
    // handlers or flush its copied output buffers a second time.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// "key=value" pairs as the files of a device.
TFakePortTree::TFiles Files(const QStringList &pairs)
{
    TFakePortTree::TFiles files;
    // Splits at the first "=" and keeps later ones in the value: "product=A=B" gives the file
    // "product" with the content "A=B".
    for (const QString &p : pairs)
        files.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1).toUtf8());
    return files;
}
} // namespace

// Qt Test runs the private slots as tests. A slot named like a test plus "_data" fills that test's
// table, so the two names have to be changed together.
class TestPortList : public QObject {
    Q_OBJECT
private slots:
    void sortsNumbersAsNumbers_data();
    void sortsNumbersAsNumbers();
    void lockFileName_data();
    void lockFileName();
    void hardwarePorts();
    void descriptions_data();
    void descriptions();
    void virtualPorts();
    void adapterIdentity_data();
    void adapterIdentity();
    void findAdapter_data();
    void findAdapter();
    void identityForms_data();
    void identityForms();
    void adapterAppearsLater();
    void lockFiles_data();
    void lockFiles();
    void holders_data();
    void holders();
    void noPermission();
    void activeConsoles_data();
    void activeConsoles();
    void consoleStaysOutOnThisMachine();
    void watcherFollowsDev();
    void watcherFollowsLocksAndUdev();
    void watcherSeesAHolderEnd_data();
    void watcherSeesAHolderEnd();
    void relistSeesANewHolder();
};

// The rows are written in the order the names must end up in; the test makes its own disorder from
// them, so a new row needs no more than the sorted list.
void TestPortList::sortsNumbersAsNumbers_data()
{
    QTest::addColumn<QStringList>("sorted");
    // From COM10 on the names carry the "\\.\" prefix, here with its backslashes escaped. The
    // order runs on by number across the two spellings.
    QTest::newRow("windows names") << QStringList{"COM1",         "COM2",          "COM9",         "\\\\.\\COM10",
                                                  "\\\\.\\COM12", "\\\\.\\COM100", "\\\\.\\COM256"};
    QTest::newRow("usb adapters") << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyUSB11"};
    QTest::newRow("kinds by name, then number")
        << QStringList{"/dev/ttyACM1", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyV0"};
    // "010" counts as ten and so stands between 9 and 11; compared as text it would come first.
    QTest::newRow("leading zeros") << QStringList{"/dev/ttyV9", "/dev/ttyV010", "/dev/ttyV11"};
    // A number counts wherever it stands, the leftmost first: tty2V10 comes before tty10V1 because
    // 2 is less than 10, and the later numbers are looked at when the earlier ones are equal.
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
    // A second starting order that is not the mirror image: with seven names it begins at the
    // third and ends with the first two.
    QStringList rotated = sorted.mid(2) + sorted.mid(0, 2);
    SortPortNames(rotated);
    QCOMPARE(rotated, sorted);
    // The comparison has to be a strict order, as sorting algorithms demand: less in one
    // direction, not in the other, and no name less than itself.
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        QVERIFY(PortNameLess(sorted[i], sorted[i + 1]));
        QVERIFY(!PortNameLess(sorted[i + 1], sorted[i]));
        QVERIFY(!PortNameLess(sorted[i], sorted[i]));
    }
}

// A leading "/dev/" is dropped and the remaining slashes become underscores: "/dev/pts/3" leaves
// "pts/3" and gives "pts_3". Outside /dev the whole path is kept, so its first slash becomes an
// underscore too, and the "/dev/" in the middle of the third row is no place to cut.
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

// All kinds of port stand in one tree, so a single comparison covers which are listed, in what
// order and with which description. None of the listed ones is taken, so EnumerateComPorts() has
// to give the same paths.
void TestPortList::hardwarePorts()
{
    TFakePortTree t;
    QVERIFY(t.IsValid());
    // A USB adapter, a USB modem (ACM) and an on-board port: listed.
    t.AddDevice("pci0000:00/usb1/1-2", Files({"idVendor=0403", "product=FT232R USB UART", "manufacturer=FTDI"}));
    // The product and manufacturer belong to the USB device two directories above this one, so the
    // description expected for ttyUSB0 has to be gathered from a parent of the tty's own device.
    t.AddDevice("pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0", {}, "usb-serial", "ftdi_sio");
    t.AddTty("ttyUSB0", "pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0", Files({"dev=188:0"}));
    t.AddDevice("pci0000:00/usb1/1-3", Files({"idVendor=2341", "product=Arduino Uno"}));
    t.AddDevice("pci0000:00/usb1/1-3/1-3:1.0", {}, "usb", "cdc_acm");
    t.AddTty("ttyACM0", "pci0000:00/usb1/1-3/1-3:1.0", Files({"dev=166:0"}));
    t.AddDevice("pnp0/00:00", {}, "pnp", "serial");
    // The tty hangs two levels below the hardware, on a device of the "serial-base" bus whose
    // driver is "port". The expected description is "driver serial", so that inner layer has to be
    // passed over.
    t.AddDevice("pnp0/00:00/00:00:0/00:00:0.0", {}, "serial-base", "port");
    t.AddTty("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", Files({"type=4", "dev=4:64"}));
    t.AddDevice("pci0000:00/0000:00:1e.0", {}, "pci", "serial");
    t.AddTty("ttyS5", "pci0000:00/0000:00:1e.0", Files({"type=4"}));
    // Shares its device with ttyS5: two ttys of one card are two ports, and 10 must sort after 5
    // and 7.
    t.AddTty("ttyS10", "pci0000:00/0000:00:1e.0", Files({"type=4"}));
    // Left out: 8250 placeholders without a UART, a port without a device node, ttys
    // without a device (virtual consoles), the console.
    t.AddDevice("platform/serial8250", {}, "platform", "serial8250");
    t.AddTty("ttyS1", "platform/serial8250", Files({"type=0"}));
    // The same value as for ttyS1 but with a final newline, so the content has to be trimmed
    // before it is compared.
    t.AddTty("ttyS2", "platform/serial8250", Files({"type=0\n"}));
    t.AddTty("ttyS3", "platform/serial8250", Files({"type=4"}));
    t.AddDevice("pnp0/00:01", {}, "pnp", "serial");
    t.AddTty("ttyS4", "pnp0/00:01", Files({"type=4"}));
    t.AddTty("tty1", "");
    t.AddTty("ptmx", "");
    // ttyS4 has a driver, a type other than 0 and a node, so being named here is the one thing
    // that keeps it off the list.
    t.SetConsole("tty0 ttyS4\n");
    // The devices with a node; ttyS3 has none. A name with "/" is spelled with "!" in sysfs.
    for (const char *node :
         {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS4", "ttyS5", "ttyS10", "tty1", "ptmx"})
        t.AddNode(node);
    // A virtual port sorts among them.
    TPty pty;
    // With a second argument AddNode() makes a link to that target; the target's name then appears
    // in the description.
    t.AddNode("ttyS7", pty.SlaveName());
    t.AddDevice("pci0000:00/0000:00:1f.0", {}, "pci", "exar_serial");
    t.AddTty("serial!ttyX0", "pci0000:00/0000:00:1f.0");
    t.AddNode("serial/ttyX0");

    const QString d = t.Dev() + '/';
    // Text decides first, then the number: "serial/" comes before "tty", "ttyACM" before "ttyS",
    // and within ttyS the order is 0, 5, 7, 10, with the virtual port in its place among the
    // hardware.
    const QStringList expected{Enabled(d + "serial/ttyX0", "driver exar_serial"),
                               Enabled(d + "ttyACM0", "Arduino Uno"),
                               Enabled(d + "ttyS0", "driver serial"),
                               Enabled(d + "ttyS5", "driver serial"),
                               Enabled(d + "ttyS7", "pseudo-terminal " + pty.SlaveName()),
                               Enabled(d + "ttyS10", "driver serial"),
                               Enabled(d + "ttyUSB0", "FT232R USB UART — FTDI")};
    QCOMPARE(Lines(ListSerialPorts(t.Sources())), expected);
    QCOMPARE(EnumerateComPorts(t.Sources()), (QStringList{d + "serial/ttyX0", d + "ttyACM0", d + "ttyS0", d + "ttyS5",
                                                          d + "ttyS7", d + "ttyS10", d + "ttyUSB0"}));
}

void TestPortList::descriptions_data()
{
    QTest::addColumn<QStringList>("usb"); // files of the USB device, "" for no USB device
    QTest::addColumn<QByteArray>("udev"); // udev's record
    QTest::addColumn<bool>("acm");        // the tty's device is the interface, not a port below it
    QTest::addColumn<QString>("description");

    // Enough to make a USB device, but with no product, manufacturer or serial number, so the rows
    // using it show what the description falls back on.
    const QStringList noStrings{"idVendor=1a86"};
    QTest::newRow("the device's strings")
        << QStringList{"idVendor=0403", "product=FT232R USB UART", "manufacturer=FTDI", "serial=A10K1234"}
        << QByteArray() << false << "FT232R USB UART — FTDI — serial A10K1234";
    // All three parts differ between the device and udev, so one piece taken from the wrong source
    // would show in the result.
    QTest::newRow("the device's strings over udev's")
        << QStringList{"idVendor=0403", "product=FT232R USB UART", "manufacturer=FTDI", "serial=A10K1234"}
        << QByteArray("E:ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC\nE:ID_VENDOR_FROM_DATABASE=Future "
                      "Technology Devices International, Ltd\nE:ID_SERIAL_SHORT=OTHER\n")
        << false << "FT232R USB UART — FTDI — serial A10K1234";
    // The names from udev's database win over the plain ID_MODEL and ID_VENDOR in the same record,
    // and the lines that don't begin with "E:" add nothing.
    QTest::newRow("udev's database") << noStrings
                                     << QByteArray("S:serial/by-id/usb-1a86_USB_Serial-if00-port0\n"
                                                   "E:ID_MODEL=USB_Serial\nE:ID_MODEL_FROM_DATABASE=CH340 serial "
                                                   "converter\nE:ID_VENDOR=1a86\nE:ID_VENDOR_FROM_DATABASE=QinHeng "
                                                   "Electronics\nG:systemd\n")
                                     << false << "CH340 serial converter — QinHeng Electronics";
    // Without database names the plain ones are used, with their underscores turned into blanks:
    // "USB2.0_Serial" becomes "USB2.0 Serial".
    QTest::newRow("udev's names, blanks for _")
        << noStrings << QByteArray("E:ID_MODEL=USB2.0_Serial\nE:ID_VENDOR=Some_Maker\nE:ID_SERIAL_SHORT=0001\n") << true
        << "USB2.0 Serial — Some Maker — serial 0001";
    QTest::newRow("an ACM device's strings")
        << QStringList{"idVendor=2341", "product=Arduino Uno", "serial=85734323430351F0D1E1"} << QByteArray() << true
        << "Arduino Uno — serial 85734323430351F0D1E1";
    // The last resort is the driver, here the one descriptions() puts on the port's own device.
    QTest::newRow("a USB device without strings: its driver") << noStrings << QByteArray() << false << "driver ch341";
    // No strings, no usable udev value and no driver: the description is empty, but the port is
    // still listed.
    QTest::newRow("nothing known") << QStringList() << QByteArray("E:ID_PATH=pci-0000:00:1f.0\n") << false << "";
}

void TestPortList::descriptions()
{
    QFETCH(QStringList, usb);
    QFETCH(QByteArray, udev);
    QFETCH(bool, acm);
    QFETCH(QString, description);

    TFakePortTree t;
    // The path grows by a directory at each step. For an ACM device it ends at
    // "/usb1/1-2/1-2:1.0", otherwise one level deeper at ".../ttyUSB0", so the strings are one or
    // two levels above the tty's device.
    QString device = "pci0000:00/0000:00:14.0";
    if (!usb.isEmpty()) {
        device += "/usb1/1-2";
        t.AddDevice(device, Files(usb));
        device += "/1-2:1.0";
        t.AddDevice(device, {}, "usb", acm ? "cdc_acm" : "");
        if (!acm) {
            device += "/ttyUSB0";
            t.AddDevice(device, {}, "usb-serial", "ch341");
        }
    } else {
        t.AddDevice(device);
    }
    t.AddTty("ttyUSB0", device, Files({"dev=188:0"}));
    // The udev record is found through the number in the tty's "dev" file. The record for 188:1
    // below is a decoy that must not be taken for this port.
    t.AddUdevData("188:0", udev);
    t.AddUdevData("188:1", "E:ID_MODEL=Not_this_one\n");
    const QString path = t.AddNode("ttyUSB0");

    const QList<TPortEntry> list = ListSerialPorts(t.Sources());
    QCOMPARE(Lines(list), QStringList{Enabled(path, description)});
    // A port named by one of udev's links, or typed in, is described as well.
    const QString byId = t.AddNode("serial/by-id/usb-port0", path);
    for (const QString &p : {path, byId}) {
        const std::optional<TPortEntry> e = DescribePort(p, t.Sources());
        QVERIFY(e);
        // The entry keeps the name that was asked for and doesn't swap the link for its target,
        // while the description is the same under both.
        QCOMPARE(Line(*e), Enabled(p, description));
    }
    // A path that doesn't exist gives no entry at all, not a disabled one.
    QVERIFY(!DescribePort(t.Dev() + "/ttyUSB9", t.Sources()));
}

void TestPortList::adapterIdentity_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("identity");
    // With a serial number the identity leaves out the USB socket, so it stays the same when the
    // adapter is plugged in elsewhere.
    QTest::newRow("serial number") << "ftdi"
                                   << "usb:0403:6001:SW4711AB";
    // Without a serial number the socket follows after "@". The test writes the ids with capitals,
    // "1A86", and expects "1a86", so identities are in lower case.
    QTest::newRow("no serial number: its USB socket") << "ch340"
                                                      << "usb:1a86:7523@1-1.4";
    QTest::newRow("ids and serial number from udev") << "udev"
                                                     << "usb:10c4:ea60:RG0815CD";
    QTest::newRow("built-in UART") << "uart"
                                   << "";
    // An id has to be four hexadecimal digits. Otherwise there is no identity, even though a
    // serial number is present.
    QTest::newRow("ids that are no hex digits") << "nothex"
                                                << "";
    QTest::newRow("ids of three digits") << "short"
                                         << "";
    QTest::newRow("pseudo-terminal") << "pty"
                                     << "";
}

void TestPortList::adapterIdentity()
{
    QFETCH(QString, kind);
    QFETCH(QString, identity);
    TFakePortTree t;
    TPty pty;
    QString path;
    if (kind == "ftdi") {
        path = t.AddUsbAdapter("ttyUSB0", "1-2", "0403:6001", "SW4711AB", "FT232R USB UART");
    } else if (kind == "ch340") {
        path = t.AddUsbAdapter("ttyUSB0", "1-1.4", "1A86:7523", "", "USB Serial");
    } else if (kind == "udev") {
        // The device itself has no USB files, so the ids and the serial number can come from
        // nowhere but the udev record for 188:0.
        t.AddDevice("pci0000:00/0000:00:14.0");
        t.AddTty("ttyUSB0", "pci0000:00/0000:00:14.0", Files({"dev=188:0"}));
        t.AddUdevData("188:0", "E:ID_BUS=usb\nE:ID_VENDOR_ID=10c4\nE:ID_MODEL_ID=ea60\nE:ID_SERIAL_SHORT=RG0815CD\n");
        path = t.AddNode("ttyUSB0");
    } else if (kind == "nothex") {
        path = t.AddUsbAdapter("ttyUSB0", "1-2", "04g3:6001", "SW4711AB", "FT232R USB UART");
    } else if (kind == "short") {
        path = t.AddUsbAdapter("ttyUSB0", "1-2", "403:6001", "SW4711AB", "FT232R USB UART");
    } else if (kind == "uart") {
        t.AddDevice("pnp0/00:00", {}, "pnp", "serial");
        t.AddTty("ttyS0", "pnp0/00:00", Files({"type=4", "dev=4:64"}));
        path = t.AddNode("ttyS0");
    } else {
        path = t.AddNode("ttyV0", pty.SlaveName());
    }
    // For ports that are no USB adapter the expected identity is the empty string. QString
    // compares null and empty as equal, so either result passes.
    QCOMPARE(AdapterIdentity(path, t.Sources()), identity);
    // Under one of udev's links the same.
    QCOMPARE(AdapterIdentity(t.AddNode("serial/by-id/port0", path), t.Sources()), identity);
    // A port that isn't there has no identity, the same answer as for a port that is no adapter.
    QCOMPARE(AdapterIdentity(t.Dev() + "/ttyUSB9", t.Sources()), QString());
}

// The table sets out the lookup's rules: the identity decides and not the stored name, a doubtful
// match gives no path, and the reason then says why and what is now found under the stored name.
void TestPortList::findAdapter_data()
{
    // Adapters as "tty socket vid:pid serial product" ("-" for no serial number).
    QTest::addColumn<QStringList>("adapters");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("stored"); // under dev
    QTest::addColumn<QString>("found");  // under dev; "" for none
    QTest::addColumn<QString>("reason"); // "@" for the dev directory

    const QString ftdi = "usb:0403:6001:SW4711AB";
    const QString ch340 = "usb:1a86:7523@1-2";
    QTest::newRow("same adapter, same name")
        << QStringList{"ttyUSB0 1-2 0403:6001 SW4711AB FT232R", "ttyUSB1 1-1 10c4:ea60 RG0815CD CP2102"} << ftdi
        << "ttyUSB0"
        << "ttyUSB0"
        << "";
    // Another adapter now has the stored name; the identity leads to the right one under its new
    // name.
    QTest::newRow("same adapter, renamed")
        << QStringList{"ttyUSB0 1-1 10c4:ea60 RG0815CD CP2102", "ttyUSB1 1-2 0403:6001 SW4711AB FT232R"} << ftdi
        << "ttyUSB0"
        << "ttyUSB1"
        << "";
    QTest::newRow("same adapter, its old name gone")
        << QStringList{"ttyUSB3 1-2 0403:6001 SW4711AB FT232R"} << ftdi << "ttyUSB0"
        << "ttyUSB3"
        << "";
    // The serial number has to be one that no test in this program attaches. Once FindAdapter()
    // has seen an adapter it names it by its product, as adapterAppearsLater() shows, and the
    // reason would no longer begin with the bare ids. The next two rows and the sockets 1-9 and
    // 1-8 further down depend on the same rule.
    QTest::newRow("another adapter under the name")
        << QStringList{"ttyUSB0 1-1 10c4:ea60 RG0815CD CP2102"} << "usb:0403:6001:SW4711AC"
        << "ttyUSB0"
        << ""
        << "the switch's adapter (0403:6001, serial SW4711AC) is not connected; @/ttyUSB0 is now a CP2102 "
           "(serial RG0815CD)";
    QTest::newRow("same model, other serial number under the name")
        << QStringList{"ttyUSB0 1-2 0403:6001 SW9999ZZ FT232R"} << "usb:0403:6001:SW4711AD"
        << "ttyUSB0"
        << ""
        << "the switch's adapter (0403:6001, serial SW4711AD) is not connected; @/ttyUSB0 is now a FT232R "
           "(serial SW9999ZZ)";
    QTest::newRow("absent, name gone") << QStringList{} << "usb:0403:6001:SW4711AE"
                                       << "ttyUSB0"
                                       << ""
                                       << "the switch's adapter (0403:6001, serial SW4711AE) is not connected";
    // Two adapters claim one serial number, so neither is picked and the choice is left to the
    // user.
    QTest::newRow("two with its serial number")
        << QStringList{"ttyUSB0 1-1 0403:6001 SAME0001 FT232R", "ttyUSB1 1-2 0403:6001 SAME0001 FT232R"}
        << "usb:0403:6001:SAME0001"
        << "ttyUSB5"
        << ""
        << "the switch's adapter (FT232R, serial SAME0001) is not told apart: @/ttyUSB0, @/ttyUSB1 have its serial "
           "number; choose one in Port setup";
    QTest::newRow("no serial number, same socket, renamed")
        << QStringList{"ttyUSB0 1-2 1a86:7523 - CH340", "ttyUSB1 1-1 10c4:ea60 RG0815CD CP2102"} << ch340 << "ttyUSB1"
        << "ttyUSB0"
        << "";
    // The adapter moved from socket 1-2 to 1-3. It is still accepted because it is the only one
    // with these ids and no serial number.
    QTest::newRow("no serial number, other socket, the only one")
        << QStringList{"ttyUSB0 1-3 1a86:7523 - CH340", "ttyUSB1 1-1 10c4:ea60 RG0815CD CP2102"} << ch340 << "ttyUSB1"
        << "ttyUSB0"
        << "";
    // With two candidates and neither on the remembered socket, the exception for a sole adapter
    // no longer holds and the lookup refuses to guess, although one of them has the stored name.
    QTest::newRow("no serial number, two alike on other sockets")
        << QStringList{"ttyUSB0 1-3 1a86:7523 - CH340", "ttyUSB1 1-4 1a86:7523 - CH340"} << "usb:1a86:7523@1-9"
        << "ttyUSB0"
        << ""
        << "the switch's adapter (1a86:7523, USB socket 1-9) is not told apart: @/ttyUSB0, @/ttyUSB1 are adapters "
           "like it without a serial number on other USB sockets; choose one in Port setup";
    // A match on the socket settles it between two alike, even against the stored name.
    QTest::newRow("no serial number, two alike, one on its socket")
        << QStringList{"ttyUSB0 1-3 1a86:7523 - CH340", "ttyUSB1 1-2 1a86:7523 - CH340"} << ch340 << "ttyUSB0"
        << "ttyUSB1"
        << "";
    // The identity says the adapter has no serial number, so one with the same ids and a serial
    // number is no match, not even as the only one.
    QTest::newRow("no serial number: one with a serial number is another adapter")
        << QStringList{"ttyUSB0 1-3 1a86:7523 X1 CH340"} << "usb:1a86:7523@1-8"
        << "ttyUSB0"
        << ""
        << "the switch's adapter (1a86:7523, USB socket 1-8) is not connected; @/ttyUSB0 is now a CH340 (serial X1)";
}

void TestPortList::findAdapter()
{
    QFETCH(QStringList, adapters);
    QFETCH(QString, identity);
    QFETCH(QString, stored);
    QFETCH(QString, found);
    QFETCH(QString, reason);
    TFakePortTree t;
    for (const QString &a : adapters) {
        // The fields are separated by single blanks, so a product name in these rows has to be one
        // word.
        const QStringList f = a.split(' ');
        t.AddUsbAdapter(f[0], f[1], f[2], f[3] == "-" ? QString() : f[3], f[4]);
    }
    // Ports that are no adapter are never taken for one.
    TPty pty;
    t.AddNode("ttyV0", pty.SlaveName());
    t.AddDevice("pnp0/00:00", {}, "pnp", "serial");
    t.AddTty("ttyS0", "pnp0/00:00", Files({"type=4", "dev=4:64"}));
    t.AddNode("ttyS0");

    const QString d = t.Dev() + '/';
    const TAdapterLookup r = FindAdapter(identity, d + stored, t.Sources());
    QCOMPARE(r.path, found.isEmpty() ? QString() : d + found);
    // The dev directory differs from tree to tree, so the rows write "@" for it. A reason in the
    // table can therefore not contain a real "@".
    QCOMPARE(r.reason, QString(reason).replace("@", t.Dev()));
    // For an adapter found on another socket the identity read now ends in "@1-3" and the stored
    // one in "@1-2"; cutting at "@" compares the ids alone. Identities with a serial number
    // contain no "@" in these rows and are compared whole.
    if (!found.isEmpty())
        QCOMPARE(AdapterIdentity(r.path, t.Sources()).section('@', 0, 0), identity.section('@', 0, 0));
}

void TestPortList::identityForms_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("read"); // the adapter as the reason names it; "" for no identity
    QTest::newRow("serial number") << "usb:0403:6001:FORM0001"
                                   << "0403:6001, serial FORM0001";
    QTest::newRow("USB socket") << "usb:1a86:7523@3-1.2"
                                << "1a86:7523, USB socket 3-1.2";
    QTest::newRow("ids in capitals") << "usb:1A86:EA6F@3-4"
                                     << "1a86:ea6f, USB socket 3-4";
    // The character right after the ids decides the form: ":" begins a serial number and "@" a
    // socket. Whatever follows belongs to the value, further ":" and "@" included.
    QTest::newRow("serial number with : and @") << "usb:0403:6001:SW:47@11"
                                                << "0403:6001, serial SW:47@11";
    QTest::newRow("serial number beginning with @") << "usb:0403:6001:@x"
                                                    << "0403:6001, serial @x";
    QTest::newRow("socket beginning with :") << "usb:0403:6001@:x"
                                             << "0403:6001, USB socket :x";
    // One newline at the very end is dropped. The rows below mark the limits: a carriage return
    // stays part of the serial number, a newline alone leaves no serial number, and one in the
    // middle spoils the whole identity.
    QTest::newRow("one final newline") << "usb:0403:6001:FORM0002\n"
                                       << "0403:6001, serial FORM0002";
    QTest::newRow("carriage return kept") << "usb:0403:6001:FORM0003\r"
                                          << "0403:6001, serial FORM0003\r";
    QTest::newRow("no serial number") << "usb:0403:6001:"
                                      << "";
    QTest::newRow("only a newline") << "usb:0403:6001:\n"
                                    << "";
    QTest::newRow("two lines") << "usb:0403:6001:FORM\n0004"
                               << "";
    QTest::newRow("nothing after the ids") << "usb:0403:6001"
                                           << "";
    QTest::newRow("three digits") << "usb:403:6001:FORM0005"
                                  << "";
    QTest::newRow("five digits") << "usb:04030:6001:FORM0006"
                                 << "";
    QTest::newRow("no hex digit") << "usb:04g3:6001:FORM0007"
                                  << "";
    QTest::newRow("other separator") << "usb:0403-6001:FORM0008"
                                     << "";
    QTest::newRow("other mark") << "usb:0403:6001#FORM0009"
                                << "";
    QTest::newRow("prefix in capitals") << "USB:0403:6001:FORM0010"
                                        << "";
    // Nothing is trimmed at the front, and the "usb:" prefix must be in small letters, unlike the
    // ids.
    QTest::newRow("space before") << " usb:0403:6001:FORM0011"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

// What a stored identity is read as: an adapter that is not there names its ids and its serial
// number or socket; what is no identity leaves the stored port as it is, and says so.
void TestPortList::identityForms()
{
    QFETCH(QString, identity);
    QFETCH(QString, read);
    TFakePortTree t;
    const QString stored = t.Dev() + "/ttyUSB0";
    // Has to be set up before the call. It also makes the warning a requirement, as Qt Test fails
    // a test whose expected message doesn't come.
    if (read.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is no USB identity; the port is taken as it is$"));
    const TAdapterLookup r = FindAdapter(identity, stored, t.Sources());
    if (read.isEmpty()) {
        // The stored path comes back although the tree has no such node: without a usable identity
        // there is nothing to check it against.
        QCOMPARE(r.path, stored);
        QCOMPARE(r.reason, QString());
    } else {
        QCOMPARE(r.path, QString());
        // Nothing exists under the stored name, so the sentence ends here and doesn't go on to say
        // what the name is now.
        QCOMPARE(r.reason, "the switch's adapter (" + read + ") is not connected");
    }
}

void TestPortList::adapterAppearsLater()
{
    TFakePortTree t;
    const QString identity = "usb:0403:6001:LATER001";
    const QString d = t.Dev() + '/';
    // Seen once under its name, then pulled out: named by its product while it is away.
    const QString first = t.AddUsbAdapter("ttyUSB0", "1-2", "0403:6001", "LATER001", "FT232R USB UART");
    // This lookup is a step of the test, not just a check: it is where the product name is learned
    // that the next reason uses.
    QCOMPARE(FindAdapter(identity, first, t.Sources()).path, first);
    // Takes away the node in the dev directory and leaves the sysfs side as it was, so the missing
    // node alone must make the adapter count as not connected.
    QVERIFY(QFile::remove(first));
    QCOMPARE(FindAdapter(identity, first, t.Sources()).reason,
             QString("the switch's adapter (FT232R USB UART, serial LATER001) is not connected"));
    // A node of the name without its tty is no adapter either; a link in /dev/serial/by-id
    // is kept as it is while it leads to the adapter.
    t.AddUsbAdapter("ttyUSB7", "1-5", "0403:6001", "LATER001", "FT232R USB UART");
    QCOMPARE(FindAdapter(identity, first, t.Sources()).path, d + "ttyUSB7");
    const QString byId = t.AddNode("serial/by-id/usb-FTDI_FT232R_USB_UART_LATER001-if00-port0", d + "ttyUSB7");
    // The path comes back as the link it was given, not as the ttyUSB7 it leads to, so a stored
    // by-id name survives the lookup.
    QCOMPARE(FindAdapter(identity, byId, t.Sources()).path, byId);
}

void TestPortList::virtualPorts()
{
    TPty free, heldByLink, heldByPts, console, other, capitals;
    QVERIFY(free.IsValid() && heldByLink.IsValid() && heldByPts.IsValid() && console.IsValid() && other.IsValid() &&
            capitals.IsValid());
    TFakePortTree t;
    const QString freePath = t.AddNode("ttyV0", free.SlaveName());
    const QString capitalsPath = t.AddNode("TTYV4", capitals.SlaveName()); // "tty" in any case
    const QString linkPath = t.AddNode("ttyV1", heldByLink.SlaveName());
    const QString ptsPath = t.AddNode("ttyV2", heldByPts.SlaveName());
    t.AddNode("ttyCON", console.SlaveName());
    t.AddNode("cuaV3", other.SlaveName()); // not a "tty" name
    t.AddNode("ttyNull", "/dev/null");     // not a pseudo-terminal
    t.AddNode("ttyPlain");                 // not a link
    // A link whose target is expected not to exist; it must not be listed although it points into
    // /dev/pts.
    t.AddNode("ttyGone", "/dev/pts/999999");
    t.SetConsole("tty0 ttyCON\n");
    TPortListSources s = t.Sources();
    // QSerialPort puts its lock files in the system's lock directory and knows nothing of the fake
    // tree, so the list has to look there as well.
    s.lockDir = "/run/lock";

    // Another program holds one port under the link's name and one under its pts name.
    QSerialPort holdLink, holdPts;
    // Both ports are opened by this test process. Its own open descriptors don't count as a
    // holder, as the "self" row of holders_data() shows, so the lock files are what marks these
    // ports as taken.
    holdLink.setPortName(linkPath);
    QVERIFY2(holdLink.open(QIODevice::ReadWrite), qPrintable(holdLink.errorString()));
    holdPts.setPortName(heldByPts.SlaveName());
    QVERIFY2(holdPts.open(QIODevice::ReadWrite), qPrintable(holdPts.errorString()));
    // The lock files are where and how the list looks for them.
    QVERIFY(QFile::exists("/run/lock/" + LockFileName(linkPath)));
    QVERIFY(QFile::exists("/run/lock/" + LockFileName(heldByPts.SlaveName())));

    const QString self = InUseBy(::getpid(), Comm(::getpid()));
    // The name in capitals sorts before the others. The ports in use stay on the list with their
    // reason, while EnumerateComPorts() below leaves them out.
    QCOMPARE(Lines(ListSerialPorts(s)),
             (QStringList{Enabled(capitalsPath, "pseudo-terminal " + capitals.SlaveName()),
                          Enabled(freePath, "pseudo-terminal " + free.SlaveName()),
                          Disabled(linkPath, self, "pseudo-terminal " + heldByLink.SlaveName()),
                          Disabled(ptsPath, self, "pseudo-terminal " + heldByPts.SlaveName())}));
    QCOMPARE(EnumerateComPorts(s), (QStringList{capitalsPath, freePath}));

    // Once released, they can be chosen again; the console still is not listed.
    holdLink.close();
    holdPts.close();
    QCOMPARE(EnumerateComPorts(s), (QStringList{capitalsPath, freePath, linkPath, ptsPath}));
}

void TestPortList::lockFiles_data()
{
    QTest::addColumn<QString>("name");       // "link" or "pts": which of the port's names the lock is for
    QTest::addColumn<QByteArray>("content"); // "PID" stands for the owner's pid
    QTest::addColumn<QString>("owner");      // "self", "init", "other" (a process of the test's), or "" when free

    // The second line has to be the name under which the test program runs. A lock naming another
    // program than its pid runs counts as left over, so renaming the test binary would break this
    // row.
    QTest::newRow("live, lock file style") << "link" << QByteArray("PID\ntst_portlist\nhost\n") << "self";
    // The form with a pid padded by blanks on the left; they must not keep the number from being
    // read.
    QTest::newRow("live, uucp style") << "link" << QByteArray("      PID\n") << "self";
    // The port is listed under its link, but a program may have locked the name the link leads to,
    // so a lock for either name counts.
    QTest::newRow("live, under the pts name") << "pts" << QByteArray("PID\n") << "self";
    // The process with pid 1 normally belongs to root. Where the tests run as another user, an
    // owner they may not signal still has to count as alive.
    QTest::newRow("init holds it") << "link" << QByteArray("1\n") << "init";
    QTest::newRow("another program") << "link" << QByteArray("PID\nsleep\nhost\n") << "other";
    QTest::newRow("another program, under the pts name") << "pts" << QByteArray("PID\n") << "other";
    // One dead pid serves both stale rows. The lock file exists there, yet the port has to be
    // free.
    const QByteArray dead = QByteArray::number(DeadPid());
    QTest::newRow("stale") << "link" << dead + "\ntst_portlist\nhost\n"
                           << "";
    QTest::newRow("stale, under the pts name") << "pts" << dead + "\n"
                                               << "";
    // A lock without a readable pid names nobody and so doesn't block the port; the same goes for
    // an empty file.
    QTest::newRow("no pid") << "link" << QByteArray("garbage\n") << "";
    QTest::newRow("empty") << "link" << QByteArray() << "";
}

void TestPortList::lockFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, owner);

    QProcess other;
    qint64 pid = 0;
    if (owner == "self") {
        pid = ::getpid();
    } else if (owner == "init") {
        pid = 1;
    } else if (owner == "other") {
        other.start("sleep", {"30"});
        QVERIFY(other.waitForStarted());
        pid = other.processId();
    }
    // Fills in the real pid, which isn't known when the table is built. Rows without the "PID"
    // mark are left unchanged.
    content.replace("PID", QByteArray::number(pid));

    TPty pty;
    TFakePortTree t;
    const QString path = t.AddNode("ttyV0", pty.SlaveName());
    t.WriteLock(name == "pts" ? pty.SlaveName() : path, content);

    // The question is put for the link's name even when the lock was written for the pts name.
    const std::optional<TPortOwner> found = LockOwner(path, t.Sources().lockDir);
    const QString description = "pseudo-terminal " + pty.SlaveName();
    if (owner.isEmpty()) {
        QVERIFY(!found);
        QCOMPARE(Lines(ListSerialPorts(t.Sources())), QStringList{Enabled(path, description)});
    } else {
        const QString comm = owner == "other" ? QStringLiteral("sleep") : Comm(pid);
        QVERIFY(!comm.isEmpty());
        QCOMPARE(found, (TPortOwner{pid, comm}));
        QCOMPARE(Lines(ListSerialPorts(t.Sources())), QStringList{Disabled(path, InUseBy(pid, comm), description)});
    }
    // Ends the sleep once the checks have passed. When one of them fails the function returns
    // early, and the destructor of QProcess kills it.
    if (other.state() != QProcess::NotRunning) {
        other.kill();
        other.waitForFinished();
    }
}

void TestPortList::holders_data()
{
    // Who has the port open: "" nobody, "child" another process, "child by id" the same
    // under a by-id link, "self" this process, "pair" the process that holds the port's
    // own master (socat), "other pair" a process with a pair of its own and this port.
    QTest::addColumn<QString>("opener");
    // The lock file for the listed name; "SLEEP" stands for the pid of a `sleep`, "CHILD"
    // for the child's. Empty: no lock.
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<QString>("holder"); // "child", "sleep", or "" when the port is free

    QTest::newRow("another process has it open") << "child" << QByteArray() << "child";
    QTest::newRow("opened under a by-id name") << "child by id" << QByteArray() << "child";
    // The process has the port open but also holds its master, so it is the one that provides the
    // port and not a user of it. Without this rule such a port could not be chosen.
    QTest::newRow("socat-like pair: the slave of its own master") << "pair" << QByteArray() << "";
    // The rule for pairs applies to the master of this very port. A process that holds some other
    // master and has this port open is an ordinary holder.
    QTest::newRow("a pair of its own frees no other port") << "other pair" << QByteArray() << "child";
    QTest::newRow("only this process has it open") << "self" << QByteArray() << "";
    QTest::newRow("lock naming the program its pid runs") << "" << QByteArray("SLEEP\nsleep\nhost\n") << "sleep";
    QTest::newRow("lock with a bare pid") << "" << QByteArray("SLEEP\n") << "sleep";
    // The pid is alive but runs "sleep" and not "socat", so the number has been given to a new
    // process since the lock was written, and the lock is out of date.
    QTest::newRow("reused pid: the lock names another program") << "" << QByteArray("SLEEP\nsocat\nhost\n") << "";
    // The same mismatch makes the lock worthless here too, but the open descriptor is proof enough
    // that the port is taken.
    QTest::newRow("reused pid, but open in it") << "child" << QByteArray("CHILD\nsocat\nhost\n") << "child";
}

void TestPortList::holders()
{
    QFETCH(QString, opener);
    QFETCH(QByteArray, lock);
    QFETCH(QString, holder);

    TPty pty;
    QVERIFY(pty.IsValid());
    TFakePortTree t;
    std::unique_ptr<THolderProcess> child;
    QString slave = pty.SlaveName();
    // For this row the child has to come first, since it makes the port the links below will lead
    // to. The other children are started after the links because one of them opens the port
    // through the by-id link.
    if (opener == "pair") {
        child = std::make_unique<THolderProcess>(QStringList{}, true);
        slave = child->PairSlave();
    }
    const QString link = t.AddNode("ttyV0", slave);
    const QString byId = t.AddNode("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", slave);
    // Stays -1 except in the "self" row, and the cleanup goes by that. O_NOCTTY keeps the port
    // from becoming the controlling terminal, O_CLOEXEC keeps a program started later from
    // inheriting it.
    int own = -1;
    if (opener == "child")
        child = std::make_unique<THolderProcess>(QStringList{slave});
    else if (opener == "child by id")
        child = std::make_unique<THolderProcess>(QStringList{byId});
    else if (opener == "other pair")
        child = std::make_unique<THolderProcess>(QStringList{slave}, true);
    else if (opener == "self")
        own = ::open(qPrintable(slave), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The holder has to be up before the lock is written and the ports are listed, as a port not
    // yet open would look free.
    if (child)
        QVERIFY(child->IsValid());
    QVERIFY(opener != "self" || own >= 0);

    QProcess sleeper;
    if (lock.contains("SLEEP")) {
        sleeper.start("sleep", {"30"});
        QVERIFY(sleeper.waitForStarted());
        lock.replace("SLEEP", QByteArray::number(sleeper.processId()));
    }
    if (child)
        lock.replace("CHILD", QByteArray::number(child->Pid()));
    if (!lock.isEmpty())
        t.WriteLock(link, lock);

    std::optional<TPortOwner> expected;
    if (holder == "child")
        expected = TPortOwner{child->Pid(), THolderProcess::kName};
    else if (holder == "sleep")
        expected = TPortOwner{sleeper.processId(), "sleep"};
    const QString description = "pseudo-terminal " + slave;
    QCOMPARE(Lines(ListSerialPorts(t.Sources())),
             QStringList{expected ? Disabled(link, InUseBy(expected->pid, expected->comm), description)
                                  : Enabled(link, description)});
    // PortHolder() weighs the lock file and the open descriptors together; OpenHolder() below
    // knows the descriptors alone.
    QCOMPARE(PortHolder(link, t.Sources()), expected);
    // An open descriptor is the device's, whichever name leads there.
    const std::optional<TPortOwner> open =
        opener.startsWith("child") || opener == "other pair" ? expected : std::nullopt;
    for (const QString &name : {link, byId, slave}) {
        QCOMPARE(OpenHolder(name), open);
        const std::optional<TPortEntry> e = DescribePort(name, t.Sources());
        QVERIFY(e);
        // The lock was written for the link's name, so without an open descriptor it blocks that
        // name alone. In the row with a bare pid the link is disabled, while the by-id name and
        // the pts name can still be chosen.
        QCOMPARE(e->enabled, !(open || (expected && name == link)));
    }

    if (own >= 0)
        ::close(own);
    if (sleeper.state() != QProcess::NotRunning) {
        sleeper.kill();
        sleeper.waitForFinished();
    }
}

void TestPortList::noPermission()
{
    // Root may open anything: the list is taken by a child that is somebody else.
    const bool root = ::geteuid() == 0;
    const group *dialout = ::getgrnam("dialout");
    if (root && !dialout)
        QSKIP("no group dialout here");
    // getgrnam() and getgrgid() may return the same static storage, so the group id is taken
    // before the second call, and the name is copied into a QString.
    const gid_t deviceGroup = root ? dialout->gr_gid : ::getegid();
    const group *g = ::getgrgid(deviceGroup);
    QVERIFY(g);
    const QString groupName = QString::fromLocal8Bit(g->gr_name);

    // The tree's top directory is opened to others (0755), since the child below may run as
    // another user and still has to read the tree.
    TFakePortTree t;
    ::chmod(qPrintable(t.Root()), 0755);
    t.AddDevice("pnp0/00:00", {}, "pnp", "serial");
    const QString byGroup = t.AddNode("ttyV0"), byRoot = t.AddNode("ttyV1"), open = t.AddNode("ttyV2");
    for (const QString &p : {byGroup, byRoot, open}) {
        t.AddTty(QFileInfo(p).fileName(), "pnp0/00:00");
        // The nodes belong to the user running the test. Without root the first one gets mode
        // 0060: the kernel judges an owner by the owner bits alone, so the group bits don't help
        // and access is refused.
        QVERIFY(::chown(qPrintable(p), ::geteuid(), deviceGroup) == 0);
    }
    // Read and write for the group only; for root and its group, which is no advice; for everybody.
    QVERIFY(::chmod(qPrintable(byGroup), root ? 0660 : 0060) == 0);
    QVERIFY(::chmod(qPrintable(byRoot), 0660) == 0);
    // Giving the node to root succeeds for root alone; any other user may fail here and gets the
    // same effect from mode 0 below.
    QVERIFY(::chown(qPrintable(byRoot), 0, 0) == 0 || !root);
    QVERIFY(::chmod(qPrintable(open), 0666) == 0);
    // With no bits set at all, joining a group would not help, so the reason has to be the bare
    // "no permission".
    if (!root)
        QVERIFY(::chmod(qPrintable(byRoot), 0) == 0);

    int out[2];
    QVERIFY(::pipe(out) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        // The order counts: after setuid() the process is no longer root and could not change its
        // groups. Dropping the supplementary groups keeps one that root happens to be in from
        // granting access.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        // The list is taken in the child and sent back as text, because a failing check in the
        // child would not reach the parent's test report.
        const QByteArray text = Lines(ListSerialPorts(t.Sources())).join('\n').toUtf8();
        const bool written = ::write(out[1], text.constData(), text.size()) == text.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(out[1]);
    // Reading to the end works because the parent has closed its own writing end; otherwise the
    // end would never come. Reading before waitpid() keeps the child from getting stuck on a full
    // pipe.
    const QByteArray text = ReadPipeToEnd(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFEXITED(status));
    // 2 means that the child could not give up root, 3 that it could not write the whole list.
    QCOMPARE(WEXITSTATUS(status), 0);

    QCOMPARE(QString::fromUtf8(text).split('\n'),
             (QStringList{Disabled(byGroup, "no permission: join group " + groupName, "driver serial"),
                          Disabled(byRoot, "no permission", "driver serial"), Enabled(open, "driver serial")}));
}

void TestPortList::activeConsoles_data()
{
    QTest::addColumn<QByteArray>("text"); // "-" for no file
    QTest::addColumn<QStringList>("names");
    QTest::newRow("kernel's form") << QByteArray("tty0 ttyS0\n") << QStringList{"tty0", "ttyS0"};
    QTest::newRow("one") << QByteArray("ttyS1") << QStringList{"ttyS1"};
    QTest::newRow("ASCII white space of every kind")
        << QByteArray(" \ttty1\r\n\v\fttyS2  ttyAMA0\n\n") << QStringList{"tty1", "ttyS2", "ttyAMA0"};
    // The no-break space is the two bytes C2 A0 in UTF-8. It stays in the text, so the result is
    // one name and not two.
    QTest::newRow("no-break space is no space") << QByteArray("tty0\xc2\xa0ttyS0") << QStringList{"tty0\u00a0ttyS0"};
    QTest::newRow("only white space") << QByteArray(" \n\t ") << QStringList{};
    QTest::newRow("empty") << QByteArray("") << QStringList{};
    QTest::newRow("no file") << QByteArray("-") << QStringList{};
}

void TestPortList::activeConsoles()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    const QString file = dir.filePath("active");
    // For "-" the file is not created, so the call meets a missing file and has to answer with an
    // empty list.
    if (text != "-") {
        // The file object lives in this block alone, so it is closed and its buffer written out
        // before ActiveConsoles() reads the file.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QCOMPARE(ActiveConsoles(file), names);
}

void TestPortList::consoleStaysOutOnThisMachine()
{
    // Left at its defaults, so it describes the real machine and not a fake tree.
    TPortListSources s;
    const QStringList consoles = ActiveConsoles(s.consoleFile);
    if (consoles.isEmpty())
        QSKIP("no active console here");

    // The machine's own ports: nothing is opened to list them.
    QStringList paths;
    for (const TPortEntry &e : ListSerialPorts(s))
        paths << e.path;
    for (const QString &c : consoles)
        QVERIFY2(!paths.contains("/dev/" + c), qPrintable(c));

    // Without the console file, the console ports with hardware behind them would be listed:
    // the filter is what keeps them out.
    QTemporaryDir tmp;
    // A file that doesn't exist names no console, which turns the filter off and leaves everything
    // else as it was.
    s.consoleFile = tmp.filePath("none");
    QStringList unfiltered;
    for (const TPortEntry &e : ListSerialPorts(s))
        unfiltered << e.path;
    QStringList serialConsoles;
    for (const QString &c : consoles) {
        const QString sys = "/sys/class/tty/" + c;
        QFile type(sys + "/type");
        // Repeats the list's own conditions for a hardware port: a device behind the tty, a type
        // other than 0, and a node. A tty without a "type" file is no placeholder.
        const bool placeholder = type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0";
        if (QFileInfo::exists(sys + "/device") && !placeholder && QFileInfo::exists("/dev/" + c))
            serialConsoles << "/dev/" + c;
    }
    if (serialConsoles.isEmpty())
        QSKIP("the console here is no serial port");
    for (const QString &c : serialConsoles)
        QVERIFY2(unfiltered.contains(c), qPrintable(c));
    // The two lists may differ by the serial consoles and nothing more, so the filter drops no
    // other port.
    QCOMPARE(unfiltered.size() - paths.size(), serialConsoles.size());
}

void TestPortList::watcherFollowsDev()
{
    TPty a, b;
    TFakePortTree t;
    const QString early = t.AddNode("ttyV0", a.SlaveName());
    TPortListWatcher w(t.Sources());
    QSignalSpy changed(&w, &TPortListWatcher::Changed);
    // The constructor has already made a first list; no signal and no event loop is needed for it.
    QCOMPARE(Lines(w.Entries()), QStringList{Enabled(early, "pseudo-terminal " + a.SlaveName())});

    // A burst of new ports is one change, after the wait.
    QElapsedTimer since;
    // Started before the first node is made, so the time measured includes the whole wait for the
    // burst to settle.
    since.start();
    QStringList added;
    for (int i = 1; i <= 5; ++i)
        added << t.AddNode(QStringLiteral("ttyV%1").arg(i), b.SlaveName());
    QVERIFY(changed.wait(2000));
    // A tenth is allowed for because Qt's coarse timers may fire a little early.
    QVERIFY2(since.elapsed() >= TPortListWatcher::kSettleMs * 9 / 10, qPrintable(QString::number(since.elapsed())));
    // No second signal may follow within twice the settling time; a burst reported in parts would
    // show here.
    QVERIFY(!changed.wait(TPortListWatcher::kSettleMs * 2));
    QCOMPARE(changed.size(), 1);
    QStringList paths;
    for (const TPortEntry &e : w.Entries())
        paths << e.path;
    QCOMPARE(paths, QStringList{early} + added);

    // What is no port changes nothing.
    t.AddNode("sda1");
    // The tree does change, so the watcher may well look again, but the new list equals the old
    // one and no signal may come.
    t.AddNode("ttyNull", "/dev/null");
    QVERIFY(!changed.wait(TPortListWatcher::kSettleMs * 3));

    // A port that goes away.
    QVERIFY(QFile::remove(early));
    QVERIFY(changed.wait(2000));
    QCOMPARE(w.Entries().size(), added.size());
    QVERIFY(w.Entries().first().path != early);
}

void TestPortList::watcherFollowsLocksAndUdev()
{
    TPty a;
    TFakePortTree t;
    const QString virt = t.AddNode("ttyV0", a.SlaveName());
    t.AddDevice("pci0000:00/usb1/1-2", Files({"idVendor=1a86"}));
    t.AddTty("ttyUSB0", "pci0000:00/usb1/1-2", Files({"dev=188:0"}));
    const QString usb = t.AddNode("ttyUSB0");
    TPortListWatcher w(t.Sources());
    QSignalSpy changed(&w, &TPortListWatcher::Changed);
    // ttyUSB0 sorts before ttyV0, so below first() is the adapter and last() the virtual port. The
    // adapter has no strings, udev record or driver yet, hence its empty description.
    QCOMPARE(Lines(w.Entries()), (QStringList{Enabled(usb), Enabled(virt, "pseudo-terminal " + a.SlaveName())}));

    // Taken by a process, and released.
    t.WriteLock(virt, QByteArray::number(qint64(::getpid())) + "\n");
    QVERIFY(changed.wait(2000));
    QCOMPARE(Lines(w.Entries()).last(),
             Disabled(virt, InUseBy(::getpid(), Comm(::getpid())), "pseudo-terminal " + a.SlaveName()));
    QVERIFY(QFile::remove(t.Sources().lockDir + '/' + LockFileName(virt)));
    QVERIFY(changed.wait(2000));
    // Compares the entry itself and not its line, so the reason is checked to be empty again.
    QCOMPARE(w.Entries().last(), (TPortEntry{virt, true, {}, "pseudo-terminal " + a.SlaveName()}));

    // udev names the adapter after its node appeared.
    t.AddUdevData("188:0", "E:ID_MODEL_FROM_DATABASE=CH340 serial converter\n");
    QVERIFY(changed.wait(2000));
    QCOMPARE(Lines(w.Entries()).first(), Enabled(usb, "CH340 serial converter"));
    // One signal each for the lock written, the lock removed and the udev record: no step was
    // reported twice.
    QCOMPARE(changed.size(), 3);
}

void TestPortList::watcherSeesAHolderEnd_data()
{
    QTest::addColumn<bool>("open"); // the holder has the port open, besides its lock
    QTest::newRow("open, its lock left behind") << true;
    QTest::newRow("its lock only, left behind") << false;
}

void TestPortList::watcherSeesAHolderEnd()
{
    QFETCH(bool, open);
    TPty pty;
    TFakePortTree t;
    const QString link = t.AddNode("ttyV0", pty.SlaveName());
    THolderProcess child(open ? QStringList{pty.SlaveName()} : QStringList{});
    QVERIFY(child.IsValid());
    // A lock with a bare pid names no program, so it counts for as long as a process with that pid
    // lives.
    t.WriteLock(link, QByteArray::number(child.Pid()) + "\n");
    const QString lockFile = t.Sources().lockDir + '/' + LockFileName(link);
    const QByteArray lockBefore = ReadAll(lockFile);
    const QString description = "pseudo-terminal " + pty.SlaveName();

    TPortListWatcher w(t.Sources());
    QSignalSpy changed(&w, &TPortListWatcher::Changed);
    QCOMPARE(Lines(w.Entries()), QStringList{Disabled(link, InUseBy(child.Pid(), THolderProcess::kName), description)});

    // Killed: nothing in /dev or the lock directory changes, yet the port is free.
    child.Kill();
    // No directory event can announce this, so the watcher has to notice the end of the holder
    // itself.
    QVERIFY(changed.wait(3000));
    QCOMPARE(Lines(w.Entries()), QStringList{Enabled(link, description)});
    // The lock file is still there with the same content: the port became free because its pid is
    // dead, not because the file was cleared away.
    QCOMPARE(ReadAll(lockFile), lockBefore);
    QCOMPARE(changed.size(), 1);
}

void TestPortList::relistSeesANewHolder()
{
    TPty pty;
    TFakePortTree t;
    const QString link = t.AddNode("ttyV0", pty.SlaveName());
    const QString description = "pseudo-terminal " + pty.SlaveName();
    TPortListWatcher w(t.Sources());
    QSignalSpy changed(&w, &TPortListWatcher::Changed);
    QCOMPARE(Lines(w.Entries()), QStringList{Enabled(link, description)});
    // Opened without a lock: nothing watched changes; the look when the list drops down sees it.
    THolderProcess child({pty.SlaveName()});
    QVERIFY(child.IsValid());
    // The signal is checked straight after the call without running the event loop, so Relist()
    // has to compare and report before it returns.
    w.Relist();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(Lines(w.Entries()), QStringList{Disabled(link, InUseBy(child.Pid(), THolderProcess::kName), description)});
}

// Runs the tests with a QCoreApplication: no display is needed, but there is an event loop for the
// watcher and the signal spies. The moc file is included below because a class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
