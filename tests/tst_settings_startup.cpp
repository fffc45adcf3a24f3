#include "FakePortTree.h"
#include "HolderProcess.h"
#include "Pty.h"
#include "RecordingPortIO.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "controls/ALed.h"
#include "dialogs/AntSetup.h"
#include "dialogs/Boxes.h"
#include "dialogs/PortSetup.h"
#include "layout/Layout.h"
#include "platform/ComPort.h"
#include "platform/PortList.h"
#include "radio/Radio.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "switch/SwitchModel.h"
#include "switch/SwitchOutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using Writes = std::vector<TRecordingPortIO::Write>;

namespace {
// A link a test makes in /dev, gone again however the test ends.
struct TRemovedAtEnd {
    QString path;
    // Removing a symbolic link leaves its target alone. A failed QVERIFY or QCOMPARE returns from
    // the test function, so a destructor is what still runs then.
    ~TRemovedAtEnd() { QFile::remove(path); }
};
// Closes a box still waiting after 5 s, so that a box that should have gone fails the test
// instead of hanging it. A timer of the test's own: it cannot fire into a later test.
class TBoxWatchdog {
public:
    TBoxWatchdog()
    {
        m_timer.setSingleShot(true);
        // The callback touches this object, and the timer is its member, so destroying the
        // watchdog also ends the chance of a late call. With no modal box open at that moment
        // nothing is closed and ClosedABox() stays false.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                m_closed = true;
                box->close();
            }
        });
        m_timer.start(5000);
    }
    // Tests check this after the blocking call returns: true means that the box went away because
    // of the watchdog and not because of the program.
    bool ClosedABox() const { return m_closed; }

private:
    QTimer m_timer;
    bool m_closed = false;
};

// Root reads every file whatever its mode. While this lives, the calling thread (the one the
// program reads and saves on) goes by the mode bits as any user does; a user's run needs nothing.
class TModeBitsHold {
public:
    TModeBitsHold()
    {
        if (::geteuid() != 0) {
            m_hold = true;
            return;
        }
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct fewer[2] = {m_saved[0], m_saved[1]};
        fewer[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, fewer) == 0;
        m_hold = m_dropped;
    }
    ~TModeBitsHold()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    TModeBitsHold(const TModeBitsHold &) = delete;
    TModeBitsHold &operator=(const TModeBitsHold &) = delete;
    bool Hold() const { return m_hold; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
    bool m_hold = false;
};

// The main window's size for a count of antennas.
QSize WindowFor(int count)
{
    return {Layout::Form1::WidthBase + Layout::Form1::Step * count, Layout::Form1::Window.height()};
}
} // namespace
Q_DECLARE_METATYPE(Writes)

// Start-up and exit of a whole set of windows against a settings file in a temp directory,
// with the recording parallel port and real pseudo-terminals as the serial ports present.
class TstSettingsStartup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noFileWritesEverythingInOrder();
    void lptStartSequence();
    void serialStartSendsDefault();
    void deviceNamesMatchOnlyExactly();
    void storedLinkToAListedPortIsKeptAsTyped();
    void values_data();
    void values();
    void brakLightsNothing();
    void missingSerialPortIsKept();
    void heldSerialPortReportedAndRetried();
    void valueNamingNoPortIsKept_data();
    void valueNamingNoPortIsKept();
    void choosingAnotherPortReplacesTheKeptOne();
    void valuesNotReadAreNotOverwritten();
    void namesRoundTrip();
    void lptResetAfterSave();
    void unwritableFileReportsAndSkipsReset();
    void unattendedCloseNeverShowsABox_data();
    void unattendedCloseNeverShowsABox();
    void signalWhileTheSaveBoxWaitsEndsTheRun();
    void signalDuringAStartUpBoxEndsTheStart_data();
    void signalDuringAStartUpBoxEndsTheStart();
    void commentsAndUnknownKeysSurvive();
    void storedPortThatAppearsIsTakenUp_data();
    void storedPortThatAppearsIsTakenUp();
    void unappliedPortGoesBackByteForByte();
    void storedPortHeldElsewhereIsAwaited();
    void storedPortOpenElsewhereGetsNothing_data();
    void storedPortOpenElsewhereGetsNothing();
    void storedNameLeadsToAnotherAdapter_data();
    void storedNameLeadsToAnotherAdapter();
    void choosingAPortAdoptsItsAdapter();
    void adapterBackUnderAnotherNameIsSaved();
    void overCapFileIsLeftAlone();
    void unreadableFileIsNeverReplaced_data();
    void unreadableFileIsNeverReplaced();
    void firstSaveMakesTheFolder();
    void creationStepFailureIsShown();
    void windowPaintsDuringTheStartsWaits();
    void dialogsAreMadeWhenFirstOpened();
    void savedDuringTheRun_data();
    void savedDuringTheRun();
    void failedSaveDuringTheRunShowsNoBox();
    void signalDuringTheStartsRestEndsTheStart();

private:
    void WriteIni(const QByteArray &text);
    QByteArray ReadIni() const;
    void Start(QStringList ports = {});
    // Takes a callable instead of a fixed list, so that the ports present can change while the
    // program runs, as when an adapter is plugged in late or a holder lets go.
    void Start(TFPortSetup::ComPortEnumerator enumerate);
    // The system's list as a fake tree gives it, the serial port looking for its adapter there.
    void StartOn(const TPortListSources &sources);
    void Exit();
    // Valid from init() on, since it needs the temporary directory.
    QString IniPath() const { return m_dir->filePath("tolvane.ini"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TRecordingPortIO> m_io;
    // Built on *m_io, so it must be gone before init() puts a new recorder there; cleanup() sees
    // to that.
    std::unique_ptr<TProgram> m_program;
    QList<TBoxRequest> m_boxes;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// file, port writes or boxes of the one before.
void TstSettingsStartup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_io = std::make_unique<TRecordingPortIO>();
    m_boxes.clear();
    // With the hook set, a box is noted and the program goes on at once. Without it a box waits in
    // its own event loop for a click that never comes in a test run.
    SetBoxHook([this](const TBoxRequest &b) { m_boxes << b; });
}

void TstSettingsStartup::cleanup()
{
    // The program goes first, while the hook is still there, so that a box raised during its
    // destruction would be recorded and not wait on the screen.
    m_program.reset();
    SetBoxHook({});
}

// Replaces the whole file with exactly these bytes: there is no text mode, so a test decides
// itself between LF and CRLF line ends. A failed QVERIFY in here leaves only this helper, though
// Qt Test still counts the test as failed.
void TstSettingsStartup::WriteIni(const QByteArray &text)
{
    QFile f(IniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A file that cannot be opened reads as empty, so a following contains() check fails and its
// message prints nothing.
QByteArray TstSettingsStartup::ReadIni() const
{
    QFile f(IniPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void TstSettingsStartup::Start(QStringList ports)
{
    Start(TFPortSetup::Fixed(ports));
}

// make_unique builds the new program before the assignment destroys an old one. A test that starts
// twice therefore resets m_program in between, or two programs would be alive at once and could
// compete for the same port.
void TstSettingsStartup::Start(TFPortSetup::ComPortEnumerator enumerate)
{
    m_program = std::make_unique<TProgram>(*m_io, IniPath(), std::move(enumerate));
}

void TstSettingsStartup::StartOn(const TPortListSources &sources)
{
    // The sources go in twice: once captured by the lambda that lists the ports, once for the
    // search for the adapter. Both must be the same tree, or a port could be listed under one path
    // and looked for under another.
    m_program = std::make_unique<TProgram>(
        *m_io, IniPath(), [sources] { return ListSerialPorts(sources); }, sources);
}

// Goes through the menu action, the way an operator leaves, so a failed save shows a box here,
// unlike CloseUnattended(). The program object outlives the exit, which lets tests read its exit
// code and windows afterwards.
void TstSettingsStartup::Exit()
{
    m_program->Form1->Exit1->trigger();
}

// Brings both line end styles to LF, so that a comparison of a whole file does not depend on the
// style a new file gets.
static QByteArray Lf(QByteArray text)
{
    return text.replace("\r\n", "\n");
}

void TstSettingsStartup::noFileWritesEverythingInOrder()
{
    Start();
    TForm1 &f = *m_program->Form1;
    QCOMPARE(f.size(), Layout::Form1::Window);
    QCOMPARE(m_program->PortSetup().Kind(), pkUnset);
    QVERIFY(m_io->writes.empty());
    QVERIFY(m_boxes.isEmpty());
    f.move(100, 200);
    Exit();
    QCOMPARE(Lf(ReadIni()), QByteArray("[Antenna Setup]\n"
                                       "Antenna 1=\nAntenna 2=\nAntenna 3=\nAntenna 4=\n"
                                       "Antenna 5=\nAntenna 6=\nAntenna 7=\nAntenna 8=\n"
                                       "Antenna number=4\n"
                                       "Default Antenna=1\n"
                                       "\n[Program]\nAlwaysOnTop=0\nTop=200\nLeft=100\n"
                                       "\n[Port Setup]\nCode=1\nStrobe=0\n"));
    QVERIFY(m_io->writes.empty());
}

void TstSettingsStartup::lptStartSequence()
{
    WriteIni("[Port Setup]\nPort=LPT2\nCode=0\nStrobe=1\n[Antenna Setup]\nDefault Antenna=3\nAntenna 3=Beam\n");
    Start();
    TFPortSetup &ps = m_program->PortSetup();
    QCOMPARE(ps.Kind(), pkLpt);
    QCOMPARE(ps.SelectedLptEntry(), QStringLiteral("LPT2"));
    QCOMPARE(ps.PortConfig().LptBase, std::optional<std::uint16_t>(0x278));
    QCOMPARE(ps.OutputCode(), ocBinary);
    QVERIFY(ps.Strobe());
    QVERIFY(ps.Label2->isVisibleTo(&ps));
    QCOMPARE(ps.Label2->text(), QStringLiteral("Add: $278"));
    QVERIFY(m_program->Form1->Ant(3)->Value());
    QCOMPARE(m_program->Form1->Label9->text(), QStringLiteral("Beam"));
    QCOMPARE(m_io->writes, (Writes{{0x27A, 1}, {0x27A, 1}, {0x278, 4}, {0x27A, 1}}));
    QVERIFY(m_boxes.isEmpty());
}

void TstSettingsStartup::serialStartSendsDefault()
{
    TPty pty;
    WriteIni("[Port Setup]\nPort=" + pty.SlaveName().toLatin1() + "\n[Antenna Setup]\nDefault Antenna=3\n");
    Start({pty.SlaveName()});
    QCOMPARE(m_program->PortSetup().Kind(), pkCom);
    QVERIFY(m_program->Form1->ComPort1->Connected());
    QCOMPARE(pty.Read(500), QByteArray("\x03"));
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(m_io->writes.empty());
}

void TstSettingsStartup::storedLinkToAListedPortIsKeptAsTyped()
{
    // A /dev/serial/by-id/... name, typed once: the port behind it is used, the name stays.
    TPty pty;
    const QString byId = QStringLiteral("/dev/tolvane%1-usb-FTDI_FT232R_USB_UART_SW4711AB-if00-port0")
                             .arg(QCoreApplication::applicationPid());
    QFile::remove(byId);
    const TRemovedAtEnd unlink{byId};
    QVERIFY2(QFile::link(pty.SlaveName(), byId), "a link in /dev needs root, as the other /dev tests do");
    WriteIni("[Port Setup]\nPort=" + byId.toUtf8() + "\n[Antenna Setup]\nDefault Antenna=3\n");
    Start({pty.SlaveName()});
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(m_program->PortSetup().Kind(), pkCom);
    QCOMPARE(m_program->Form1->ComPort1->Port(), byId);
    QVERIFY(m_program->Form1->ComPort1->Connected());
    QCOMPARE(pty.Read(500), QByteArray("\x03"));
    Exit();
    QVERIFY2(ReadIni().contains("Port=" + byId.toUtf8() + "\n"), ReadIni().constData());
}

void TstSettingsStartup::deviceNamesMatchOnlyExactly()
{
    // Device paths are case-sensitive: a stored name in another case is another device,
    // missing here, and the one that is present is never opened in its place.
    TPty pty;
    const QString entry = pty.SlaveName(); // "/dev/pts/N"
    QVERIFY(entry.startsWith("/dev/pts/"));
    const QByteArray stored = "/dev/PTS/" + entry.section('/', -1).toLatin1();
    WriteIni("[Port Setup]\nPort=" + stored + "\n[Antenna Setup]\nDefault Antenna=2\n");
    Start({entry});
    QCOMPARE(m_program->PortSetup().Kind(), pkNone);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Port COM is not active !"));
    QVERIFY(!m_program->Form1->ComPort1->Connected());
    QCOMPARE(pty.Read(300), QByteArray());
    Exit();
    QVERIFY2(ReadIni().contains("Port=" + stored + "\n"), ReadIni().constData());
}

void TstSettingsStartup::values_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("onTop");
    QTest::newRow("count 12 is 8") << QByteArray("[Antenna Setup]\nAntenna number=12\n[Program]\nTop=10\nLeft=20\n")
                                   << 8 << WindowFor(8).width() << QPoint(20, 10) << false;
    QTest::newRow("count 5") << QByteArray("[antenna setup]\nANTENNA NUMBER=5\n[Program]\nTop=10\nLeft=20\n") << 5
                             << WindowFor(5).width() << QPoint(20, 10) << false;
    QTest::newRow("count 2 is 4") << QByteArray("[Antenna Setup]\nAntenna number=2\n[Program]\nTop=10\nLeft=20\n") << 4
                                  << WindowFor(4).width() << QPoint(20, 10) << false;
    QTest::newRow("always on top") << QByteArray("[Program]\nAlwaysOnTop=1\nTop=$10\nLeft=7\n") << 4
                                   << WindowFor(4).width() << QPoint(7, 16) << true;
    // Positions off every screen come up centred on the primary one; partly off, wholly on it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize four = WindowFor(4);
    const QPoint centred(screen.x() + (screen.width() - four.width()) / 2,
                         screen.y() + (screen.height() - four.height()) / 2);
    QTest::newRow("top hex, left negative")
        << QByteArray("[Program]\nTop=0x20\nLeft=-500\n") << 4 << WindowFor(4).width() << centred << false;
    QTest::newRow("partly off the right edge")
        << QByteArray("[Program]\nTop=40\nLeft=") + QByteArray::number(screen.right() - 20) + "\n"
        << 4 << WindowFor(4).width() << QPoint(screen.right() + 1 - four.width(), 40) << false;
    QTest::newRow("partly below, eight wide")
        << QByteArray("[Antenna Setup]\nAntenna number=8\n[Program]\nLeft=30\nTop=") +
               QByteArray::number(screen.bottom() - 10) + "\n"
        << 8 << WindowFor(8).width() << QPoint(30, screen.bottom() + 1 - WindowFor(8).height()) << false;
    QTest::newRow("32-bit extremes") << QByteArray("[Program]\nTop=2147483647\nLeft=-2147483648\n") << 4
                                     << WindowFor(4).width() << centred << false;
    QTest::newRow("both at the 32-bit maximum")
        << QByteArray("[Program]\nTop=2147483647\nLeft=2147483647\n") << 4 << WindowFor(4).width() << centred << false;
}

void TstSettingsStartup::values()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(QPoint, pos);
    QFETCH(bool, onTop);
    WriteIni(ini);
    Start();
    TForm1 &f = *m_program->Form1;
    QCOMPARE(m_program->AntSetup().AntennaCount(), count);
    QCOMPARE(f.width(), width);
    QCOMPARE(f.pos(), pos);
    QVERIFY(f.screen()->availableGeometry().contains(f.frameGeometry()));
    QCOMPARE(f.Alwaysontop1->isChecked(), onTop);
    QCOMPARE(bool(f.windowHandle()->flags() & Qt::WindowStaysOnTopHint), onTop);
}

void TstSettingsStartup::brakLightsNothing()
{
    WriteIni("[Port Setup]\nPort=brak\n");
    Start();
    QCOMPARE(m_program->PortSetup().Kind(), pkNone);
    for (int n = 1; n <= 8; ++n)
        QVERIFY(!m_program->Form1->Ant(n)->Value());
    QCOMPARE(m_program->AntSetup().DefaultAntenna(), 1);
    Exit();
    const QByteArray out = ReadIni();
    QVERIFY(out.contains("Port=\r\n") || out.contains("Port=\n"));
    QVERIFY(out.contains("Default Antenna=1"));
    QVERIFY(m_io->writes.empty());
}

void TstSettingsStartup::missingSerialPortIsKept()
{
    WriteIni("[Port Setup]\nPort=/dev/ttyUSB7\n[Antenna Setup]\nDefault Antenna=4\n");
    Start({QStringLiteral("/dev/ttyUSB0")});
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("Port COM is not active !"));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(m_program->PortSetup().Kind(), pkNone);
    QCOMPARE(m_program->PortSetup().SelectedComEntry(), QString());
    QVERIFY(!m_program->Form1->ComPort1->Connected());
    for (int n = 1; n <= 8; ++n)
        QVERIFY(!m_program->Form1->Ant(n)->Value());
    Exit();
    // The operator chose no port: the stored one is kept for when the adapter is back.
    const QByteArray out = ReadIni();
    QVERIFY2(out.contains("Port=/dev/ttyUSB7"), out.constData());
    QVERIFY(out.contains("Default Antenna=4"));
}

void TstSettingsStartup::heldSerialPortReportedAndRetried()
{
    TPty pty;
    WriteIni("[Port Setup]\nPort=" + pty.SlaveName().toLatin1() + "\n[Antenna Setup]\nDefault Antenna=3\n");
    // Listed, then taken by another program before the loading step opens it.
    QSerialPort other;
    Start({pty.SlaveName()}); // warm-up: prove it opens when free
    m_program.reset();
    pty.Read(300);
    m_boxes.clear();
    other.setPortName(pty.SlaveName());
    QVERIFY(other.open(QIODevice::ReadWrite));
    Start({pty.SlaveName()});
    QCOMPARE(m_boxes.size(), 1); // step 2 tries again without a message
    QCOMPARE(m_boxes[0].text, QStringLiteral("No  ") + pty.SlaveName() + QStringLiteral("\n port or it is in use !"));
    QCOMPARE(m_program->PortSetup().Kind(), pkCom);
    QVERIFY(!m_program->Form1->ComPort1->Connected());
    QVERIFY(m_program->Form1->Ant(3)->Value());
    QCOMPARE(pty.Read(200), QByteArray());
}

void TstSettingsStartup::valueNamingNoPortIsKept_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("BRAK is not brak") << QByteArray("BRAK");
    QTest::newRow("no such LPT entry") << QByteArray("LPT9");
    QTest::newRow("a word") << QByteArray("nowhere");
    // Names of this kind count letter by letter, whereas lpt1 is accepted as LPT1, as
    // lptResetAfterSave() shows.
    QTest::newRow("com1 is not COM1") << QByteArray("com1");
}

void TstSettingsStartup::valueNamingNoPortIsKept()
{
    QFETCH(QByteArray, value);
    WriteIni("[Port Setup]\nPort=" + value + "\nStrobe=1\n[Antenna Setup]\nDefault Antenna=2\n");
    Start();
    TFPortSetup &ps = m_program->PortSetup();
    // Said so, as for a missing port, and nothing is driven.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Port COM is not active !"));
    QCOMPARE(ps.Kind(), pkNone);
    QVERIFY(!ps.PortConfig().LptBase);
    QVERIFY(!m_program->Form1->Ant(2)->Value());
    QVERIFY(m_io->writes.empty());
    Exit();
    QVERIFY2(ReadIni().contains("Port=" + value + "\n"), ReadIni().constData());
    QVERIFY(m_io->writes.empty());
}

void TstSettingsStartup::choosingAnotherPortReplacesTheKeptOne()
{
    WriteIni("[Port Setup]\nPort=/dev/ttyUSB7\n");
    Start();
    QCOMPARE(m_program->PortSetup().Kind(), pkNone);
    // The operator chooses LPT and LPT3 with the real widgets.
    TFPortSetup &ps = m_program->PortSetup();
    ps.show();
    QTest::mouseClick(ps.RadioButton5, Qt::LeftButton);
    ps.ComboBox2->setCurrentIndex(2);
    emit ps.ComboBox2->activated(2);
    Exit();
    QVERIFY2(ReadIni().contains("Port=LPT3"), ReadIni().constData());
}

void TstSettingsStartup::valuesNotReadAreNotOverwritten()
{
    TPty pty;
    WriteIni("[Port Setup]\nPort=brak\nCode=0\nStrobe=1\n[Antenna Setup]\nDefault Antenna=5\n");
    Start();
    Exit();
    QByteArray out = ReadIni();
    QVERIFY(out.contains("Default Antenna=5"));
    QVERIFY(out.contains("Code=0"));
    QVERIFY(out.contains("Strobe=1"));
    m_program.reset();

    WriteIni("[Port Setup]\nPort=" + pty.SlaveName().toLatin1() + "\nCode=0\n");
    Start({pty.SlaveName()});
    QCOMPARE(m_program->PortSetup().Kind(), pkCom);
    Exit();
    QVERIFY(ReadIni().contains("Code=0"));
}

void TstSettingsStartup::namesRoundTrip()
{
    WriteIni("[Antenna Setup]\nAntenna 1=  Dipole 40m  \nAntenna 2=\"Beam NE\"\nAntenna 3=' Loop '\n"
             "[Port Setup]\nPort=LPT1\n");
    Start();
    TFAntSetup &as = m_program->AntSetup();
    QCOMPARE(as.EditedName(1), QStringLiteral("Dipole 40m"));
    QCOMPARE(as.EditedName(2), QStringLiteral("Beam NE"));
    QCOMPARE(as.EditedName(3), QStringLiteral(" Loop "));
    QCOMPARE(m_program->Form1->Ant(2)->Hint(), QStringLiteral("Beam NE"));
    QCOMPARE(m_program->Form1->Label9->text(), QStringLiteral("Dipole 40m")); // default antenna 1

    // Typed and cancelled: written at exit, applied at the next start.
    as.SetEditedName(4, QStringLiteral("Vertical 160"));
    as.Button2Click();
    QCOMPARE(m_program->Form1->Ant(4)->Hint(), QString());
    Exit();
    m_program.reset();
    Start();
    QCOMPARE(m_program->Form1->Ant(4)->Hint(), QStringLiteral("Vertical 160"));
    // Written as it is, read trimmed: the blanks inside the quotes are gone after a round trip.
    QCOMPARE(m_program->Form1->Ant(3)->Hint(), QStringLiteral("Loop"));
}

void TstSettingsStartup::lptResetAfterSave()
{
    WriteIni("[Port Setup]\nPort=lpt1\nStrobe=1\n");
    Start();
    QCOMPARE(m_program->PortSetup().SelectedLptEntry(), QStringLiteral("LPT1"));
    m_io->writes.clear();
    Exit();
    QCOMPARE(m_io->writes, (Writes{{0x378, 0}, {0x37A, 0}}));
    QVERIFY(ReadIni().contains("Port=LPT1"));
}

void TstSettingsStartup::unwritableFileReportsAndSkipsReset()
{
    WriteIni("[Port Setup]\nPort=LPT1\nStrobe=1\n");
    Start();
    QVERIFY(QFile::remove(IniPath()));
    // A directory in its place makes the write fail for root too, which file permissions would not
    // do, and some tests here need root.
    QVERIFY(QDir().mkdir(IniPath())); // a directory where the file should be
    m_io->writes.clear();
    int closed = 0;
    connect(m_program->Form1.get(), &TForm1::Closed, this, [&] { ++closed; });
    Exit();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Antenna Switch"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("Unable to write to ") + IniPath() + QStringLiteral("."));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
    QVERIFY(m_io->writes.empty()); // the LPT reset does not happen
    QCOMPARE(closed, 1);           // and the program still ends
    QVERIFY(QFileInfo(IniPath()).isDir());
}

void TstSettingsStartup::unattendedCloseNeverShowsABox_data()
{
    QTest::addColumn<bool>("writable");
    // The exit code is how an unattended end tells that the settings were lost, since no box may
    // say so.
    QTest::addColumn<int>("exitCode");
    QTest::newRow("saved") << true << 0;
    QTest::newRow("not saved") << false << 1;
}

void TstSettingsStartup::unattendedCloseNeverShowsABox()
{
    QFETCH(bool, writable);
    QFETCH(int, exitCode);
    WriteIni("[Port Setup]\nPort=LPT1\nStrobe=1\n");
    Start();
    if (!writable) {
        QVERIFY(QFile::remove(IniPath()));
        QVERIFY(QDir().mkdir(IniPath()));
        // Has to be set before the message comes. Qt Test also fails the test if the message never
        // arrives, so this checks the warning as well as hiding it. The path is escaped because
        // characters such as the dot have a meaning in a pattern.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings not saved: ") +
                                                              QRegularExpression::escape(IniPath())));
    }
    int closed = 0;
    connect(m_program->Form1.get(), &TForm1::Closed, this, [&] { ++closed; });
    m_program->Form1->CloseUnattended();
    QCOMPARE(closed, 1);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(m_program->ExitCode(), exitCode);
    if (writable)
        QVERIFY(ReadIni().contains("Port=LPT1"));
}

void TstSettingsStartup::signalWhileTheSaveBoxWaitsEndsTheRun()
{
    WriteIni("[Port Setup]\nPort=brak\n");
    Start();
    QVERIFY(QFile::remove(IniPath()));
    QVERIFY(QDir().mkdir(IniPath()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings not saved: ")));
    // A real box this time: the signal comes while it waits for the operator.
    SetBoxHook({});
    bool boxWaited = false;
    // Set up before Exit(), because that call does not return until the box is gone. The timer
    // fires inside the box's own event loop and so closes the program from within its own exit.
    QTimer::singleShot(200, this, [&] {
        boxWaited = QApplication::activeModalWidget() != nullptr;
        m_program->Form1->CloseUnattended();
    });
    const TBoxWatchdog watchdog;
    int closed = 0;
    connect(m_program->Form1.get(), &TForm1::Closed, this, [&] { ++closed; });
    Exit();
    QVERIFY(boxWaited);
    QVERIFY(!watchdog.ClosedABox());
    // Two closes overlap here, the operator's and the unattended one, and listeners must still
    // hear of the end just once.
    QCOMPARE(closed, 1);
    QCOMPARE(m_program->ExitCode(), 1);
}

void TstSettingsStartup::storedPortThatAppearsIsTakenUp_data()
{
    QTest::addColumn<bool>("operatorChoosesLpt");
    QTest::newRow("taken up") << false;
    QTest::newRow("the operator's choice stands") << true;
}

void TstSettingsStartup::storedPortThatAppearsIsTakenUp()
{
    QFETCH(bool, operatorChoosesLpt);
    // An adapter plugged in after the start: its stored name, as a link to a pseudo-terminal.
    TPty pty;
    const QString link = QStringLiteral("/dev/ttyVtolvane%1late").arg(QCoreApplication::applicationPid());
    QFile::remove(link);
    const TRemovedAtEnd unlink{link};
    WriteIni("[Port Setup]\nPort=" + link.toUtf8() + "\n[Antenna Setup]\nDefault Antenna=3\nAntenna 3=Loop\n");
    Start([link] { return TFPortSetup::Fixed(QFileInfo::exists(link) ? QStringList{link} : QStringList{})(); });
    TFPortSetup &ps = m_program->PortSetup();
    TForm1 &f = *m_program->Form1;
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Port COM is not active !"));
    // Which port, and that it is taken up when it appears.
    QCOMPARE(m_boxes[0].informative, link + QStringLiteral(" is missing; it is taken up when it appears."));
    QCOMPARE(ps.Kind(), pkNone);

    // A key meanwhile lights, but says that it went nowhere.
    QTest::keyClick(&f, Qt::Key_2);
    QVERIFY(f.Ant(2)->Value());
    QCOMPARE(f.Ant(2)->Hint(), QStringLiteral("\nnot sent: ") + link + QStringLiteral(" is missing"));
    QVERIFY(f.Ant(2)->Blinking());
    if (operatorChoosesLpt) {
        ps.show();
        QTest::mouseClick(ps.RadioButton5, Qt::LeftButton);
        QCOMPARE(ps.Kind(), pkLpt);
    }

    QVERIFY(QFile::link(pty.SlaveName(), link));
    if (operatorChoosesLpt) {
        QTest::qWait(2 * TSwitchOutput::kLookForPortMs + 200);
        QCOMPARE(ps.Kind(), pkLpt);
        QCOMPARE(pty.Read(100), QByteArray());
        Exit();
        QVERIFY2(!ReadIni().contains(link.toUtf8()), ReadIni().constData());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ps.Kind(), pkCom, 2000);
    QCOMPARE(ps.SelectedComEntry(), link);
    QCOMPARE(pty.Read(1000, 1), QByteArray("\x02")); // the lit antenna, at once
    QVERIFY(!f.Ant(2)->Blinking());
    QCOMPARE(f.Ant(2)->Hint(), QString());
    QVERIFY(m_boxes.size() == 1);
    Exit();
    QVERIFY2(ReadIni().contains("Port=" + link.toUtf8()), ReadIni().constData());
}

void TstSettingsStartup::storedPortHeldElsewhereIsAwaited()
{
    // Another program holds the stored port: listed but not to be chosen, so it counts as
    // absent, and is taken up once free.
    TPty pty;
    auto holder = std::make_unique<QSerialPort>(pty.SlaveName());
    QVERIFY(holder->open(QIODevice::ReadWrite));
    const QString name = pty.SlaveName();
    WriteIni("[Port Setup]\nPort=" + name.toUtf8() + "\n[Antenna Setup]\nAntenna number=5\nDefault Antenna=4\n");
    QSerialPort *h = holder.get();
    Start([name, &holder, h] {
        const bool held = holder && h->isOpen();
        return QList<TPortEntry>{{name, !held, held ? QStringLiteral("in use by process 1") : QString(), QString()}};
    });
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Port COM is not active !"));
    TForm1 &f = *m_program->Form1;
    QTest::keyClick(&f, Qt::Key_5);
    const QString comm = QStringLiteral("tst_settings_startup").left(15); // as the system keeps it
    QCOMPARE(f.Ant(5)->Hint(), QStringLiteral("\nnot sent: %1 is in use by process %2 (%3)")
                                   .arg(name)
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(comm));
    QVERIFY(f.Ant(5)->Blinking());
    // Looked at again and again while it is held: still waiting, still saying why.
    const QString held = f.Ant(5)->Hint();
    QTest::qWait(3 * TSwitchOutput::kLookForPortMs);
    QCOMPARE(m_program->PortSetup().Kind(), pkNone);
    QCOMPARE(f.Ant(5)->Hint(), held);
    QCOMPARE(pty.Read(50), QByteArray());
    holder.reset();
    QTRY_COMPARE_WITH_TIMEOUT(m_program->PortSetup().Kind(), pkCom, 2000);
    QCOMPARE(pty.Read(1000, 1), QByteArray("\x05"));
    QCOMPARE(f.Ant(5)->Hint(), QString());
    QVERIFY(!f.Ant(5)->Blinking());
    QCOMPARE(m_boxes.size(), 1);
}

void TstSettingsStartup::storedPortOpenElsewhereGetsNothing_data()
{
    // How the port is listed: as the system finds it (held, not to be chosen), or as free,
    // so that only the open's own look at the holders keeps the byte from it.
    QTest::addColumn<bool>("systemList");
    QTest::newRow("listed as the system finds it") << true;
    QTest::newRow("listed as free") << false;
}

void TstSettingsStartup::storedPortOpenElsewhereGetsNothing()
{
    // A program that takes no lock (rigctld) has the stored port open at start.
    QFETCH(bool, systemList);
    TPty pty;
    const QString name = pty.SlaveName();
    THolderProcess holder({name});
    QVERIFY(holder.IsValid());
    WriteIni("[Port Setup]\nPort=" + name.toUtf8() + "\n[Antenna Setup]\nAntenna number=5\nDefault Antenna=4\n");
    if (systemList)
        Start([name] {
            const std::optional<TPortEntry> e = DescribePort(name);
            return e ? QList<TPortEntry>{*e} : QList<TPortEntry>{};
        });
    else
        Start({name});
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, systemList ? QStringLiteral("Port COM is not active !")
                                         : QStringLiteral("No  ") + name + QStringLiteral("\n port or it is in use !"));
    TForm1 &f = *m_program->Form1;
    QCOMPARE(m_program->PortSetup().Kind(), systemList ? pkNone : pkCom);
    // Chosen by the operator: still not sent, and the hint says who holds it.
    QTest::keyClick(&f, Qt::Key_4);
    QVERIFY(f.Ant(4)->Blinking());
    QVERIFY2(f.Ant(4)->Hint().contains(
                 QStringLiteral(" is in use by process %1 (%2)").arg(holder.Pid()).arg(THolderProcess::kName)),
             qPrintable(f.Ant(4)->Hint()));
    // Looked at again while it is held: nothing reaches the port.
    QTest::qWait(3 * TSwitchOutput::kLookForPortMs);
    QCOMPARE(pty.Read(50), QByteArray());
    holder.Kill();
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT(!(got += pty.Read(1)).isEmpty(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_program->PortSetup().Kind(), pkCom, 2000);
    QCOMPARE(got + pty.Read(100), QByteArray("\x04"));
    QCOMPARE(m_program->PortSetup().SelectedComEntry(), name);
    QVERIFY(!f.Ant(4)->Blinking());
    QCOMPARE(m_boxes.size(), 1);
}

void TstSettingsStartup::storedNameLeadsToAnotherAdapter_data()
{
    // The switch's FTDI adapter was ttyUSB0 in the run that saved the file; the radio's
    // CP2102 has that name now. Each adapter's node leads to a pseudo-terminal of its own.
    // Each row its own serial number: an adapter seen once in a run is named by its product.
    QTest::addColumn<QString>("plugged"); // the switch's adapter: at "start", "later" or "never"
    QTest::addColumn<QString>("serial");
    QTest::newRow("the switch's adapter renamed") << "start"
                                                  << "SW4711AA";
    QTest::newRow("the switch's adapter absent, plugged in later") << "later"
                                                                   << "SW4711AB";
    QTest::newRow("the switch's adapter absent all along: the file kept") << "never"
                                                                          << "SW4711AC";
}

void TstSettingsStartup::storedNameLeadsToAnotherAdapter()
{
    QFETCH(QString, plugged);
    QFETCH(QString, serial);
    const bool switchPresent = plugged == "start";
    TFakePortTree t;
    // A stored serial port is a path in /dev: the tree's /dev is reached through a link there.
    TPortListSources sources = t.Sources();
    sources.devDir = QStringLiteral("/dev/tolvane%1-adapters").arg(QCoreApplication::applicationPid());
    QFile::remove(sources.devDir);
    const TRemovedAtEnd unlink{sources.devDir};
    QVERIFY2(QFile::link(t.Dev(), sources.devDir), "a link in /dev needs root, as the other /dev tests do");
    TPty radio, sw;
    t.AddUsbAdapter("ttyUSB0", "1-1", "10c4:ea60", "RG0815CD", "CP2102", radio.SlaveName());
    const QString radioPath = sources.devDir + "/ttyUSB0";
    const QString switchPath = sources.devDir + "/ttyUSB1";
    const auto plugSwitch = [&] {
        t.AddUsbAdapter("ttyUSB1", "1-3", "0403:6001", serial, "FT232R USB UART", sw.SlaveName());
    };
    if (switchPresent)
        plugSwitch();
    WriteIni("[Port Setup]\nPort=" + radioPath.toUtf8() + "\nAdapter=usb:0403:6001:" + serial.toUtf8() +
             "\n[Antenna Setup]\nDefault Antenna=3\n");
    StartOn(sources);
    TForm1 &f = *m_program->Form1;
    TFPortSetup &ps = m_program->PortSetup();
    const QString moved = "the switch's adapter is now " + switchPath + " (was " + radioPath + ")";
    if (!switchPresent) {
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("Port COM is not active !"));
        QCOMPARE(m_boxes[0].informative, "The switch's adapter (0403:6001, serial " + serial + ") is not connected; " +
                                             radioPath +
                                             " is now a CP2102 (serial RG0815CD); it is taken up when it appears.");
        QCOMPARE(ps.Kind(), pkNone);
        QTest::keyClick(&f, Qt::Key_3);
        QCOMPARE(f.Ant(3)->Hint(), "\nnot sent: the switch's adapter (0403:6001, serial " + serial +
                                       ") is not connected; " + radioPath + " is now a CP2102 (serial RG0815CD)");
        QVERIFY(f.Ant(3)->Blinking());
        // Looked at again and again: the radio's adapter never gets the switch's byte.
        QTest::qWait(3 * TSwitchOutput::kLookForPortMs);
        QCOMPARE(ps.Kind(), pkNone);
        QCOMPARE(radio.Read(50), QByteArray());
        if (plugged == "never") {
            Exit();
            QVERIFY2(ReadIni().contains("[Port Setup]\nPort=" + radioPath.toUtf8() +
                                        "\nAdapter=usb:0403:6001:" + serial.toUtf8() + "\n"),
                     ReadIni().constData());
            QCOMPARE(radio.Read(50), QByteArray());
            return;
        }
        plugSwitch();
        QTRY_COMPARE_WITH_TIMEOUT(ps.Kind(), pkCom, 3000);
    } else {
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));
    }
    QCOMPARE(ps.Kind(), pkCom);
    QCOMPARE(ps.SelectedComEntry(), switchPath);
    QCOMPARE(f.ComPort1->Port(), switchPath);
    QVERIFY(f.ComPort1->Connected());
    QCOMPARE(sw.Read(1000, 1), QByteArray("\x03"));
    QVERIFY(f.Ant(3)->Value());
    QVERIFY(!f.Ant(3)->Blinking());
    QCOMPARE(f.Ant(3)->Hint(), "\n" + moved);
    QCOMPARE(radio.Read(100), QByteArray());
    Exit();
    const QByteArray ini = ReadIni();
    QVERIFY2(ini.contains("Port=" + switchPath.toUtf8() + "\nAdapter=usb:0403:6001:" + serial.toUtf8() + "\n"),
             ini.constData());
    QCOMPARE(radio.Read(50), QByteArray());
}

void TstSettingsStartup::choosingAPortAdoptsItsAdapter()
{
    TFakePortTree t;
    TPortListSources sources = t.Sources();
    sources.devDir = QStringLiteral("/dev/tolvane%1-choose").arg(QCoreApplication::applicationPid());
    QFile::remove(sources.devDir);
    const TRemovedAtEnd unlink{sources.devDir};
    QVERIFY2(QFile::link(t.Dev(), sources.devDir), "a link in /dev needs root, as the other /dev tests do");
    TPty usb, virt;
    t.AddUsbAdapter("ttyUSB0", "1-2", "1a86:7523", "", "USB Serial", usb.SlaveName());
    t.AddNode("ttyV0", virt.SlaveName());
    const QString usbPath = sources.devDir + "/ttyUSB0";
    const QString virtPath = sources.devDir + "/ttyV0";
    // A stored adapter that is not there: the operator chooses another port instead.
    const QByteArray before =
        "[Port Setup]\r\nPort=" + virtPath.toUtf8() + "\r\nAdapter=usb:0403:6001:GONE0001\r\nCode=1\r\nStrobe=0\r\n";
    WriteIni(before);
    StartOn(sources);
    TFPortSetup &ps = m_program->PortSetup();
    QCOMPARE(ps.Kind(), pkNone);
    ps.show();
    const auto choose = [&](const QString &path) {
        QTest::mouseClick(ps.RadioButton4, Qt::LeftButton);
        const int i = ps.ComboBox1->findText(path);
        QVERIFY(i >= 0);
        ps.ComboBox1->setCurrentIndex(i);
        emit ps.ComboBox1->activated(i);
    };
    choose(usbPath);
    QCOMPARE(m_program->Form1->ComPort1->Adapter(), QStringLiteral("usb:1a86:7523@1-2"));
    QVERIFY(m_program->Form1->ComPort1->Connected());
    QVERIFY(m_program->Settings->SaveSettings());
    QVERIFY2(ReadIni().contains("Port=" + usbPath.toUtf8() + "\r\nAdapter=usb:1a86:7523@1-2\r\nCode=1\r\n"),
             ReadIni().constData());
    // A port without an adapter: the key goes, the rest as it was.
    choose(virtPath);
    QCOMPARE(m_program->Form1->ComPort1->Adapter(), QString());
    Exit();
    const QByteArray after = ReadIni();
    QVERIFY2(after.contains("[Port Setup]\r\nPort=" + virtPath.toUtf8() + "\r\nCode=1\r\nStrobe=0\r\n"),
             after.constData());
    QVERIFY2(!after.contains("Adapter"), after.constData());
}

void TstSettingsStartup::adapterBackUnderAnotherNameIsSaved()
{
    // Pulled out during the run and plugged in again after another adapter took its name.
    TFakePortTree t;
    TPortListSources sources = t.Sources();
    sources.devDir = QStringLiteral("/dev/tolvane%1-replug").arg(QCoreApplication::applicationPid());
    QFile::remove(sources.devDir);
    const TRemovedAtEnd unlink{sources.devDir};
    QVERIFY2(QFile::link(t.Dev(), sources.devDir), "a link in /dev needs root, as the other /dev tests do");
    auto first = std::make_unique<TPty>();
    t.AddUsbAdapter("ttyUSB0", "1-2", "0403:6001", "REPLUG01", "FT232R USB UART", first->SlaveName());
    const QString name = sources.devDir + "/ttyUSB0";
    WriteIni("[Port Setup]\nPort=" + name.toUtf8() +
             "\nAdapter=usb:0403:6001:REPLUG01\n[Antenna Setup]\nDefault "
             "Antenna=2\n");
    StartOn(sources);
    TFPortSetup &ps = m_program->PortSetup();
    QCOMPARE(first->Read(1000, 1), QByteArray("\x02"));
    QVERIFY(QFile::remove(t.Dev() + "/ttyUSB0"));
    QVERIFY(QFile::remove(t.Sources().sysClassTtyDir + "/ttyUSB0"));
    first.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!m_program->Form1->ComPort1->Connected(), 2000);
    TPty radio, back;
    t.AddUsbAdapter("ttyUSB0", "1-1", "10c4:ea60", "RG0815CD", "CP2102", radio.SlaveName());
    t.AddUsbAdapter("ttyUSB1", "1-2", "0403:6001", "REPLUG01", "FT232R USB UART", back.SlaveName());
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT(!(got += back.Read(1)).isEmpty(), 3000);
    QCOMPARE(got, QByteArray("\x02"));
    QCOMPARE(ps.SelectedComEntry(), sources.devDir + "/ttyUSB1");
    Exit();
    QVERIFY2(ReadIni().contains("Port=" + sources.devDir.toUtf8() + "/ttyUSB1\nAdapter=usb:0403:6001:REPLUG01\n"),
             ReadIni().constData());
    QCOMPARE(radio.Read(50), QByteArray());
    QCOMPARE(m_boxes.size(), 0);
}

void TstSettingsStartup::unappliedPortGoesBackByteForByte()
{
    const QByteArray stored = "/dev/ttyV\xe9-tolvane-absent"; // Latin-1, not UTF-8
    WriteIni("[Port Setup]\r\nPort=" + stored + "\r\n");
    Start();
    QCOMPARE(m_program->PortSetup().Kind(), pkNone);
    Exit();
    QVERIFY2(ReadIni().contains("Port=" + stored + "\r\n"), ReadIni().toPercentEncoding().constData());
}

void TstSettingsStartup::overCapFileIsLeftAlone()
{
    // Just over the cap, mostly a hole: not read, defaults used, not replaced at exit.
    QByteArray head = "[Antenna Setup]\nAntenna 1=Big\n";
    WriteIni(head);
    {
        QFile f(IniPath());
        QVERIFY(f.resize(TIniFile::kMaxFileBytes + 1));
    }
    const QByteArray before = ReadIni();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings not read, defaults used: ")));
    Start();
    QCOMPARE(m_program->AntSetup().EditedName(1), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings not saved: .*1048577 bytes")));
    Exit();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Unable to write to ") + IniPath() + QStringLiteral("."));
    QCOMPARE(ReadIni(), before);
}

void TstSettingsStartup::unreadableFileIsNeverReplaced_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("atStart"); // or only from after the start on
    QTest::addColumn<bool>("unattended");
    QTest::newRow("write-only at start") << "write-only" << true << false;
    QTest::newRow("write-only at start, closed by a signal") << "write-only" << true << true;
    // As a read that fails once (an I/O error) and works later: the save finds a file.
    QTest::newRow("a folder at start, the file back by the exit") << "folder" << true << false;
    QTest::newRow("write-only from after the start on") << "write-only" << false << false;
}

void TstSettingsStartup::unreadableFileIsNeverReplaced()
{
    // The file could not be read: neither the saves during the run nor the exit's may put
    // defaults, or a document without the file's own lines, in its place.
    QFETCH(QString, obstacle);
    QFETCH(bool, atStart);
    QFETCH(bool, unattended);
    const TModeBitsHold modeBits;
    if (!modeBits.Hold())
        QSKIP("root here cannot be made to go by a file's mode bits");
    const QByteArray file = "; station notes\r\n[Antenna Setup]\r\nAntenna 1=Beam\r\nAntenna number=6\r\n"
                            "Default Antenna=3\r\n[Logger]\r\nCall=SP9XYZ\r\n[Port Setup]\r\nPort=brak\r\n";
    WriteIni(file);
    const auto writeOnly = [this] { QVERIFY(QFile::setPermissions(IniPath(), QFileDevice::WriteOwner)); };
    const QString notSaved = QStringLiteral("^Settings not saved: .*") + QRegularExpression::escape(IniPath());
    if (atStart) {
        if (obstacle == u"folder") {
            QVERIFY(QFile::remove(IniPath()));
            QVERIFY(QDir().mkdir(IniPath()));
        } else {
            writeOnly();
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Settings not read, defaults used: ")));
    }
    Start();
    TForm1 &f = *m_program->Form1;
    const QList<TBoxRequest> startBoxes = m_boxes;
    QCOMPARE(f.Model().EditedName(1), atStart ? QString() : QStringLiteral("Beam"));
    if (obstacle == u"folder") {
        QVERIFY(QDir().rmdir(IniPath()));
        WriteIni(file);
    } else if (!atStart) {
        writeOnly();
    }

    // A change saved at once, then the exit.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(notSaved));
    f.PortSetup1->trigger();
    TFPortSetup &ps = m_program->PortSetup();
    ps.RadioButton5->click();
    ps.ComboBox2->setCurrentIndex(1);
    emit ps.ComboBox2->activated(1);
    ps.Button4->click();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(notSaved));
    if (unattended)
        f.CloseUnattended();
    else
        Exit();
    QVERIFY(f.HasClosed());
    QVERIFY(QFile::setPermissions(IniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(ReadIni(), file);

    // Told as of any save that failed: by the exit's box, or the exit code when nobody is there.
    QVERIFY(startBoxes.isEmpty());
    QCOMPARE(m_boxes.size(), unattended ? 0 : 1);
    if (!unattended) {
        QCOMPARE(m_boxes[0].caption, QStringLiteral("Antenna Switch"));
        QCOMPARE(m_boxes[0].text, QStringLiteral("Unable to write to ") + IniPath() + QLatin1Char('.'));
        QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
    }
    QCOMPARE(m_program->ExitCode(), unattended ? 1 : 0);
}

void TstSettingsStartup::signalDuringAStartUpBoxEndsTheStart_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("the stored adapter unplugged") << false;
    // Let go while the box waits: the rest of the start would open it and send.
    QTest::newRow("the stored port held by another program") << true;
}

void TstSettingsStartup::signalDuringAStartUpBoxEndsTheStart()
{
    QFETCH(bool, held);
    TPty pty;
    const QString port = held ? pty.SlaveName() : QStringLiteral("/dev/ttyVtolvane-unplugged");
    // Each setting differs from its default, so that a save of a half-finished start would change
    // the file and fail the last comparison.
    const QByteArray file = "[Port Setup]\r\nPort=" + port.toLatin1() +
                            "\r\n[Antenna Setup]\r\nAntenna 1=Beam\r\nAntenna number=6\r\nDefault Antenna=3\r\n"
                            "[Program]\r\nLeft=300\r\nTop=200\r\nAlwaysOnTop=1\r\n";
    WriteIni(file);
    QSerialPort other(port);
    if (held)
        QVERIFY(other.open(QIODevice::ReadWrite));
    SetBoxHook({});
    // The session ends while the start waits on its box.
    QString waited;
    QTimer signal;
    signal.setSingleShot(true);
    // Runs in the event loop of the box that Start() is waiting on, which is why the timer is
    // started before it. The program has to handle SIGTERM already at this point: by default the
    // signal would end the test process.
    connect(&signal, &QTimer::timeout, this, [&waited, &other] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            waited = box->text();
        // Frees the port before the signal, so that a start that carried on would succeed in
        // opening it and the byte would show up below.
        other.close();
        ::raise(SIGTERM);
    });
    signal.start(200);
    const TBoxWatchdog watchdog;
    Start({pty.SlaveName()});
    QCOMPARE(waited, held ? QStringLiteral("No  ") + port + QStringLiteral("\n port or it is in use !")
                          : QStringLiteral("Port COM is not active !"));
    QVERIFY(!watchdog.ClosedABox());
    QVERIFY(m_program->Form1->HasClosed());
    // Leaving the settings unsaved is intended here and is not a failed save, hence 0 and not 1.
    QCOMPARE(m_program->ExitCode(), 0);
    // Nothing driven after the signal, nothing saved: the file holds all it held.
    QCOMPARE(pty.Read(300), QByteArray());
    QCOMPARE(ReadIni(), file);
}

void TstSettingsStartup::commentsAndUnknownKeysSurvive()
{
    const QByteArray before = "; station notes\r\n[Antenna Setup]\r\nAntenna 1=Dipole\r\nColour=red\r\n\r\n"
                              "[Logger]\r\nCall=SP9XYZ\r\n[Program]\r\nTop=5\r\nLeft=6\r\n";
    WriteIni(before);
    Start();
    Exit();
    const QByteArray after = ReadIni();
    // A missing key is added at the end of its section, after the unknown Colour line and before
    // the blank line, with the file's CRLF ends. AlwaysOnTop joins [Program] in the same way.
    QVERIFY(after.startsWith("; station notes\r\n[Antenna Setup]\r\nAntenna 1=Dipole\r\nColour=red\r\nAntenna 2=\r\n"));
    QVERIFY(after.contains("\r\n[Logger]\r\nCall=SP9XYZ\r\n[Program]\r\nTop=5\r\nLeft=6\r\nAlwaysOnTop=0\r\n"));
    QVERIFY(after.contains("[Port Setup]"));
}

void TstSettingsStartup::firstSaveMakesTheFolder()
{
    // The user's own file on the first run: neither it nor its folder exists yet.
    const QString path = m_dir->filePath("home/.config/tolvane/tolvane.ini");
    m_program = std::make_unique<TProgram>(*m_io, path, TFPortSetup::Fixed({}));
    Exit();
    QVERIFY(m_boxes.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("[Program]"));
}

void TstSettingsStartup::creationStepFailureIsShown()
{
    // The exception has to stop inside RunCreationStep(), or it would end this test. Its text gets
    // a final full stop, and the carriage return becomes a line feed so that the box shows two
    // lines.
    RunCreationStep([] { throw EComError(QStringLiteral("TCOMPORT : cannot open COM3\rAccess denied")); });
    // An exception of the standard library is shown in the same way as the port's own type.
    RunCreationStep([] { throw std::runtime_error("out of resources"); });
    bool ran = false;
    RunCreationStep([&] { ran = true; });
    QVERIFY(ran);
    QCOMPARE(m_boxes.size(), 2);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Antenna Switch"));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(m_boxes[0].text, QStringLiteral("TCOMPORT : cannot open COM3\nAccess denied."));
    QCOMPARE(m_boxes[1].text, QStringLiteral("out of resources."));
}

void TstSettingsStartup::windowPaintsDuringTheStartsWaits()
{
    // The start's rests (the port list's, the reopening's) run the event loop: the window
    // paints before the first byte, not only once the start is over. What the port layer
    // had been told when the window first painted shows which.
    WriteIni("[Port Setup]\nPort=LPT1\nStrobe=0\n[Antenna Setup]\nDefault Antenna=3\n");
    struct TFirstPaint : QObject {
        std::optional<size_t> writesThen;
        const TRecordingPortIO *io = nullptr;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && !writesThen && o->objectName() == QLatin1String("Form1"))
                writesThen = io->writes.size();
            return false;
        }
    } firstPaint;
    firstPaint.io = m_io.get();
    qApp->installEventFilter(&firstPaint);
    QElapsedTimer started;
    started.start();
    Start();
    qApp->removeEventFilter(&firstPaint);
    // The port list's rest, at least as long as ever (a parallel port has no reopening).
    QVERIFY(started.elapsed() >= TPortChoices::kRestAfterListMs);
    QVERIFY(firstPaint.writesThen.has_value());
    QCOMPARE(*firstPaint.writesThen, size_t(0));
    QCOMPARE(m_io->writes, (Writes{{0x378, 33}}));
    Exit();
}

void TstSettingsStartup::dialogsAreMadeWhenFirstOpened()
{
    // None exists after the start; each, made later, shows the model as the start left it
    // and as the operator changed it since.
    WriteIni("[Port Setup]\nPort=LPT2\nCode=0\nStrobe=1\n[Antenna Setup]\nAntenna number=6\n"
             "Default Antenna=5\nAntenna 5=Beverage\n");
    Start();
    TForm1 &f = *m_program->Form1;
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<TFPortSetup *>(w) && !qobject_cast<TFAntSetup *>(w), qPrintable(w->objectName()));
    f.Model().SetAppliedName(2, QStringLiteral("Yagi")); // applied, not edited: the grid keeps ""
    f.AntClick(2);
    f.Antennasetup1->trigger();
    TFAntSetup &as = m_program->AntSetup();
    QVERIFY(as.isVisible());
    QCOMPARE(as.EditedName(5), QStringLiteral("Beverage"));
    QCOMPARE(as.EditedName(2), QString());
    QCOMPARE(as.AntennaCount(), 6);
    QCOMPARE(as.DefaultAntenna(), 5);
    f.PortSetup1->trigger();
    TFPortSetup &ps = m_program->PortSetup();
    QVERIFY(ps.isVisible());
    QVERIFY(ps.RadioButton5->isChecked());
    QCOMPARE(ps.SelectedLptEntry(), QStringLiteral("LPT2"));
    QCOMPARE(ps.Label2->text(), QStringLiteral("Add: $278"));
    QVERIFY(ps.Label2->isVisibleTo(&ps));
    QVERIFY(ps.RadioButton2->isChecked()); // Code=0: binary
    QVERIFY(ps.CheckBox2->isChecked());
    QVERIFY(ps.ComboBox2->isEnabled() && !ps.ComboBox1->isEnabled());
    // Opened again: the same dialog.
    ps.Button4->click();
    f.PortSetup1->trigger();
    QCOMPARE(&m_program->PortSetup(), &ps);
    Exit();
    QVERIFY(ReadIni().contains("Antenna number=6"));
}

void TstSettingsStartup::savedDuringTheRun_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("atOnce"); // or within the short while after the change
    QTest::addColumn<QByteArray>("holds");
    QTest::newRow("port setup closed") << "port" << true << QByteArray("Port=LPT2\n");
    QTest::newRow("antenna setup's OK") << "names" << true << QByteArray("Antenna 3=Beam\n");
    QTest::newRow("always on top") << "ontop" << false << QByteArray("AlwaysOnTop=1\n");
    QTest::newRow("the radio dialog") << "radio" << false << QByteArray("Source=rigctld\n");
}

void TstSettingsStartup::savedDuringTheRun()
{
    // A power cut (nothing runs at exit) after a change loses nothing: the file already holds
    // what an exit would have written then.
    QFETCH(QString, change);
    QFETCH(bool, atOnce);
    QFETCH(QByteArray, holds);
    Start();
    TForm1 &f = *m_program->Form1;
    QVERIFY(!QFile::exists(IniPath())); // nothing saved for the start itself
    if (change == u"port") {
        f.PortSetup1->trigger();
        TFPortSetup &ps = m_program->PortSetup();
        ps.RadioButton5->click();
        ps.ComboBox2->setCurrentIndex(1);
        emit ps.ComboBox2->activated(1);
        QVERIFY(!QFile::exists(IniPath())); // chosen, not yet closed
        ps.Button4->click();
    } else if (change == u"names") {
        f.Antennasetup1->trigger();
        TFAntSetup &as = m_program->AntSetup();
        as.SetEditedName(3, QStringLiteral("Beam"));
        as.Button1->click();
    } else if (change == u"ontop") {
        f.Alwaysontop1->trigger();
    } else if (change == u"radio") {
        TRadioConfig c = m_program->Radio->Config();
        c.Source = rsRigctld;
        c.RigctldPort = 1; // nobody there
        m_program->Radio->SetConfig(c);
    }
    if (atOnce)
        QVERIFY(QFile::exists(IniPath()));
    else
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(IniPath()), TProgram::kSaveAfterChangeMs + 1000);
    const QByteArray during = ReadIni();
    QVERIFY2(Lf(during).contains(holds), during.constData());
    // Nothing changed since: the exit writes the same bytes.
    Exit();
    QCOMPARE(ReadIni(), during);
    QVERIFY(m_boxes.isEmpty());
}

void TstSettingsStartup::failedSaveDuringTheRunShowsNoBox()
{
    // The settings file cannot be written (a folder took its name): the run goes on without a
    // box; the exit's save says so as it always has.
    const QString path = IniPath();
    Start();
    QVERIFY(QDir().mkpath(path));
    TForm1 &f = *m_program->Form1;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not saved during the run"));
    f.Alwaysontop1->trigger();
    QTest::qWait(TProgram::kSaveAfterChangeMs + 300);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(f.isVisible());
    f.Exit1->trigger();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Unable to write to ") + path + QLatin1Char('.'));
}

void TstSettingsStartup::signalDuringTheStartsRestEndsTheStart()
{
    // The start's first rest runs the event loop: a signal then is taken as during a start-up
    // box, the window closes, the rest of the start sends nothing, and nothing is saved.
    TPty pty;
    const QByteArray file =
        "[Port Setup]\r\nPort=" + pty.SlaveName().toLatin1() + "\r\n[Antenna Setup]\r\nDefault Antenna=3\r\n";
    WriteIni(file);
    QTimer signal;
    signal.setSingleShot(true);
    connect(&signal, &QTimer::timeout, this, [] { ::raise(SIGTERM); });
    signal.start(TPortChoices::kRestAfterListMs / 3);
    Start({pty.SlaveName()});
    QVERIFY(m_program->Form1->HasClosed());
    QCOMPARE(m_program->ExitCode(), 0);
    QCOMPARE(pty.Read(300), QByteArray());
    QCOMPARE(ReadIni(), file);
    QVERIFY(m_boxes.isEmpty());
}

// Supplies the main function with the QApplication that widgets need before they can be built. The
// moc output is included after it because the class with Q_OBJECT is declared in a source file,
// not in a header.
QTEST_MAIN(TstSettingsStartup)
#include "tst_settings_startup.moc"
