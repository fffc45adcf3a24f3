// The radio's settings through a whole program: what a file without them gets (nothing, and
// no socket), what the Radio dialog shows and changes, and which sections the exit writes.
#include "FakeFlrig.h"
#include "Pty.h"
#include "RecordingPortIO.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "controls/ALed.h"
#include "dialogs/Boxes.h"
#include "dialogs/PortSetup.h"
#include "dialogs/RadioSetup.h"
#include "radio/FlrigClient.h"
#include "radio/Radio.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <filesystem>

namespace {

// TCP and UDP sockets this process holds now (a signal's socket pair is none of them).
int NetworkSockets()
{
    // Counts by matching two lists: the inodes of this process's socket descriptors, and those in
    // the kernel's network tables. The tables alone would also include other programs' sockets.
    QSet<QString> inodes;
    std::error_code e;
    // With the error code passed, a directory that cannot be opened gives an empty listing instead
    // of an exception.
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", e)) {
        const QString target = QString::fromStdString(std::filesystem::read_symlink(fd.path(), e).string());
        // The link reads like "socket:[12345]": skipping 8 characters and chopping the last leaves
        // "12345".
        if (target.startsWith(QStringLiteral("socket:[")))
            inodes << target.mid(8).chopped(1);
    }
    int n = 0;
    for (const char *table : {"tcp", "tcp6", "udp", "udp6"}) {
        QFile f(QStringLiteral("/proc/self/net/") + QLatin1String(table));
        // A table can be absent, as tcp6 and udp6 are on a system without IPv6.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine(); // the header
        while (!f.atEnd()) {
            // The columns are padded with blanks, so these are collapsed before splitting. The
            // inode is the tenth field, index 9; the size check below passes over shorter lines.
            const QList<QByteArray> fields = f.readLine().simplified().split(' ');
            n += fields.size() > 9 && inodes.contains(QString::fromLatin1(fields[9]));
        }
    }
    return n;
}

// Binding to port 0 lets the system choose. The probe closes on return, which frees the port for
// the program under test.
quint16 FreeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// The TCP counterpart, with a listening server as the probe.
quint16 FreeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Gives the section from its header to the next line starting with "[", or to the end of the file,
// and nothing if the header is absent. In "[Radio]\nLearn=0\n[Control]" the next header is found
// at 15, so 16 bytes are taken and trimming leaves "[Radio]\nLearn=0". The last key thus has no
// line feed after it, which matters when searching for "\nkey=value\n".
QByteArray Section(const QByteArray &file, const QByteArray &name)
{
    const qsizetype at = file.indexOf("[" + name + "]");
    if (at < 0)
        return {};
    const qsizetype next = file.indexOf("\n[", at + 1);
    return file.mid(at, next < 0 ? -1 : next + 1 - at).trimmed();
}

} // namespace

class TstRadioSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void withoutTheSectionsNothingChanges();
    void heldSectionsWrittenInFull();
    void dialogChangesWriteTheirSection_data();
    void dialogChangesWriteTheirSection();
    void learningWritesTheBandMap();
    void dialogShowsTheFileAndApplies();
    void flrigFromTheFileToTheSwitch();
    void flrigPortWrittenOnlyOnceSet_data();
    void flrigPortWrittenOnlyOnceSet();
    void wsjtxFromTheFileToTheSwitch();
    void wsjtxKeysWrittenOnlyOnceSet_data();
    void wsjtxKeysWrittenOnlyOnceSet();
    void antennasPastTheCountKeptNotUsed();
    void nothingSelectedOnceClosing();
    void otrspFromTheFile();
    void otrspInTheDialogs();

private:
    void WriteIni(const QByteArray &text);
    QByteArray ReadIni() const;
    void Start() { m_program = std::make_unique<TProgram>(*m_io, IniPath(), TFPortSetup::Fixed({})); }
    // Takes the same way as the menu and leaves the program object alive, so tests can still look
    // at it after closing. A second Start() on the same file wants m_program reset first.
    void Exit() { m_program->Form1->Exit1->trigger(); }
    QString IniPath() const { return m_dir->filePath("tolvane.ini"); }

    // The order matters on destruction, which runs from the bottom up: the program goes first,
    // then the port recorder it refers to, then the directory with its file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TRecordingPortIO> m_io;
    std::unique_ptr<TProgram> m_program;
};

void TstRadioSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_io = std::make_unique<TRecordingPortIO>();
    // No test here expects a message box, so one appearing is a failure. QFAIL only leaves the
    // lambda; the test itself runs on.
    SetBoxHook([](const TBoxRequest &b) { QFAIL(qPrintable(QStringLiteral("a box: ") + b.text)); });
}

void TstRadioSettings::cleanup()
{
    // The program goes while the hook is still set, so a box raised during its destruction is
    // caught too.
    m_program.reset();
    SetBoxHook({});
}

void TstRadioSettings::WriteIni(const QByteArray &text)
{
    // The file closes when this goes out of scope, so the text is on disk before Start() reads it.
    QFile f(IniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A file that cannot be opened reads as empty, which then fails the checks for expected text.
QByteArray TstRadioSettings::ReadIni() const
{
    QFile f(IniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TstRadioSettings::withoutTheSectionsNothingChanges()
{
    // A first run writes the whole file; a second run on it, without radio sections, writes
    // the same bytes and opens no socket at all.
    WriteIni("[Port Setup]\nPort=brak\n");
    Start();
    Exit();
    m_program.reset();
    const QByteArray first = ReadIni();
    QVERIFY(first.contains("[Port Setup]"));

    const int before = NetworkSockets();
    Start();
    QCOMPARE(NetworkSockets(), before);
    QCOMPARE(before, 0);
    QCOMPARE(m_program->Radio->Source(), nullptr);
    QCOMPARE(m_program->Radio->Server(), nullptr);
    QCOMPARE(m_program->Radio->OtrspDevice(), nullptr);
    const auto radioDialogs = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<TFRadioSetup *>(w) != nullptr;
        return n;
    };
    QCOMPARE(radioDialogs(), 0);         // made when first opened, not at start
    m_program->Form1->Radio1->trigger(); // looking is no change
    QCOMPARE(radioDialogs(), 1);
    QVERIFY(m_program->RadioSetup().isVisible());
    m_program->RadioSetup().hide();
    m_program->Form1->Radio1->trigger();
    QCOMPARE(radioDialogs(), 1);
    QVERIFY(m_program->RadioSetup().isVisible());
    m_program->RadioSetup().hide();
    Exit();
    QCOMPARE(QString::fromLatin1(ReadIni()).split(QStringLiteral("\r\n")),
             QString::fromLatin1(first).split(QStringLiteral("\r\n")));
    QVERIFY(!first.contains("[Radio]") && !first.contains("[Band Antennas]") && !first.contains("[Control]"));
    QVERIFY(!first.contains("[OTRSP]"));

    // The count would have seen one.
    QUdpSocket one;
    QVERIFY(one.bind(QHostAddress::LocalHost, 0));
    QCOMPARE(NetworkSockets(), before + 1);
}

void TstRadioSettings::heldSectionsWrittenInFull()
{
    // Covers a key and a value in unusual case, a poll interval that is too short, a comment, and
    // keys left out.
    WriteIni("[Port Setup]\nPort=brak\n[Radio]\nsource=NONE\nPoll=50\n; mine\n[Control]\nPort=0\n");
    Start();
    Exit();
    const QByteArray after = ReadIni();
    // Key and value get their usual spelling, the poll interval of 50 is raised to 100, the keys
    // left out appear with their defaults, and the user's comment stays behind them.
    QCOMPARE(Section(after, "Radio"), QByteArray("[Radio]\nSource=none\nPoll=100\nHost=127.0.0.1\nRigctldPort=4532\n"
                                                 "Listen=127.0.0.1\nUdpPort=12060\nRadio=1\nHoldInTx=1\nLearn=0\n"
                                                 "; mine"));
    QCOMPARE(Section(after, "Control"), QByteArray("[Control]\nPort=0"));
    // Holding two of the sections does not bring in the third.
    QVERIFY(!after.contains("[Band Antennas]"));
}

void TstRadioSettings::dialogChangesWriteTheirSection_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("learn ticked") << "learn" << QByteArray("Radio");
    QTest::newRow("poll typed") << "poll" << QByteArray("Radio");
    QTest::newRow("a band's antenna") << "band" << QByteArray("Band Antennas");
    QTest::newRow("the control port") << "control" << QByteArray("Control");
    QTest::newRow("the OTRSP port") << "otrsp" << QByteArray("OTRSP");
}

void TstRadioSettings::dialogChangesWriteTheirSection()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, written);
    WriteIni("[Port Setup]\nPort=brak\n");
    Start();
    TFRadioSetup &d = m_program->RadioSetup();
    m_program->Form1->Radio1->trigger();
    QVERIFY(d.isVisible());
    if (change == u"learn") {
        d.LearnCheck->click();
        QVERIFY(m_program->Radio->Config().Learn);
    } else if (change == u"poll") {
        d.PollSpin->setFocus();
        d.PollSpin->selectAll();
        QTest::keyClicks(d.PollSpin, QStringLiteral("250"));
        QCOMPARE(m_program->Radio->Config().PollMs, 500); // not yet: the number may go on
        QTest::keyClick(d.PollSpin, Qt::Key_Return);
        QCOMPARE(m_program->Radio->Config().PollMs, 250);
    } else if (change == u"band") {
        QComboBox *box = d.BandAntennaBoxes[BandIndexOf(14'074'000)];
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(m_program->Radio->BandAntennas()[BandIndexOf(14'074'000)], 2);
    } else if (change == u"otrsp") {
        d.OtrspPortBox->setFocus();
        QTest::keyClicks(d.OtrspPortBox, QStringLiteral("/dev/ttyNone0"));
        QCOMPARE(m_program->Radio->Otrsp().Port, QString()); // not yet: the name may go on
        QTest::keyClick(d.OtrspPortBox, Qt::Key_Return);
        QCOMPARE(m_program->Radio->Otrsp().Port, QStringLiteral("/dev/ttyNone0"));
        QVERIFY(m_program->Radio->OtrspDevice() && !m_program->Radio->OtrspDevice()->Connected());
        QCOMPARE(d.OtrspLabel->text(), QStringLiteral("OTRSP /dev/ttyNone0, radio 1: /dev/ttyNone0 is missing"));
    } else {
        const quint16 port = FreeTcpPort();
        d.ControlPortSpin->setValue(port);
        QVERIFY(m_program->Radio->Server() && m_program->Radio->Server()->Listening());
        QCOMPARE(d.ControlLabel->text(), QStringLiteral("control port 127.0.0.1:%1: 0 clients").arg(port));
    }
    d.OkButton->click();
    QVERIFY(!d.isVisible());
    Exit();
    const QByteArray after = ReadIni();
    for (const QByteArray name : {"Radio", "Band Antennas", "Control", "OTRSP"})
        QCOMPARE(after.contains("[" + name + "]"), name == written);
    if (change == u"otrsp")
        QCOMPARE(Section(after, written), QByteArray("[OTRSP]\nPort=/dev/ttyNone0\nRadio=1"));
    if (change == u"band")
        QVERIFY(Section(after, written).contains("\n20m=2\n"));
    if (change == u"poll")
        QVERIFY(Section(after, written).contains("\nPoll=250\n"));
    QCOMPARE(Section(after, written).count('\n'), written == "Radio"     ? 9
                                                  : written == "Control" ? 1
                                                  : written == "OTRSP"   ? 2
                                                                         : 14);
}

void TstRadioSettings::learningWritesTheBandMap()
{
    const quint16 port = FreeUdpPort();
    // The 40m entry is there for the end of the test, where a datagram from that band must no
    // longer select antenna 5.
    WriteIni("[Port Setup]\nPort=LPT1\nCode=0\n[Radio]\nSource=udp\nUdpPort=" + QByteArray::number(port) +
             "\nLearn=1\n[Band Antennas]\n40m=5\n");
    Start();
    QVERIFY(qobject_cast<TRadioInfoListener *>(m_program->Radio->Source()));
    QUdpSocket sender;
    // 2107400 tens of hertz are 21.074 MHz, in the 15m band, for which the file has no antenna
    // yet.
    sender.writeDatagram("<RadioInfo><RadioNr>1</RadioNr><Freq>2107400</Freq><IsTransmitting>False"
                         "</IsTransmitting></RadioInfo>",
                         QHostAddress::LocalHost, port);
    // The datagram arrives through the event loop, so this polls. The click must wait for it,
    // since an antenna is learned for the band that is current at that moment.
    QTRY_COMPARE(m_program->Radio->Follower().CurrentBand(), BandIndexOf(21'074'000));
    // Drops what the start wrote, so that front() below is the first write caused by the click.
    m_io->writes.clear();
    QTest::mouseClick(m_program->Form1->Ant(3), Qt::LeftButton);
    // Antenna 3 is the third bit of the data byte, 1 << 2 = 4.
    QCOMPARE(m_io->writes.front(), (TRecordingPortIO::Write{0x378, 4}));
    QCOMPARE(m_program->Radio->BandAntennas()[BandIndexOf(21'074'000)], 3);
    // The dialog shows what was learned.
    QCOMPARE(m_program->RadioSetup().BandAntennaBoxes[BandIndexOf(21'074'000)]->currentData().toInt(), 3);
    Exit();
    QVERIFY(Section(ReadIni(), "Band Antennas").contains("\n15m=3\n"));

    // Once closed, saved and the outputs reset, nothing selects any more.
    QCOMPARE(m_program->Radio->Source(), nullptr);
    const auto writes = m_io->writes;
    // 705000 is 7.05 MHz, in the 40m band. A listener still at work would switch to antenna 5 and
    // add a write.
    sender.writeDatagram("<RadioInfo><RadioNr>1</RadioNr><Freq>705000</Freq></RadioInfo>", QHostAddress::LocalHost,
                         port);
    // Nothing happening cannot be polled for, so the datagram gets a fixed time in which it could
    // have had an effect.
    QTest::qWait(200);
    QCOMPARE(m_io->writes, writes);
}

void TstRadioSettings::dialogShowsTheFileAndApplies()
{
    const quint16 port = FreeUdpPort();
    // The values differ from the defaults where it counts, so a dialog that ignored the file would
    // be noticed: radio 2 instead of 1, hold off instead of on, another host.
    WriteIni("[Antenna Setup]\nAntenna 4=Vertical\n[Radio]\nSource=udp\nUdpPort=" + QByteArray::number(port) +
             "\nRadio=2\nHoldInTx=0\nHost=shack\n[Band Antennas]\n40m=4\n");
    Start();
    TFRadioSetup &d = m_program->RadioSetup();
    m_program->Form1->Radio1->trigger();
    QCOMPARE(d.windowTitle(), QStringLiteral("Radio"));
    QCOMPARE(d.SourceBox->currentText(), QStringLiteral("RadioInfo datagrams (UDP)"));
    QCOMPARE(d.HostEdit->text(), QStringLiteral("shack"));
    QCOMPARE(d.UdpPortSpin->value(), int(port));
    QCOMPARE(d.RadioNrSpin->value(), 2);
    QVERIFY(!d.HoldCheck->isChecked());
    QVERIFY(!d.LearnCheck->isChecked());
    // An antenna named in the file shows its name behind the number.
    QCOMPARE(d.BandAntennaBoxes[BandIndexOf(7'050'000)]->currentText(), QStringLiteral("4  Vertical"));
    QVERIFY(d.HoldNote->text().contains(QStringLiteral("footswitch")));
    QCOMPARE(d.StatusLabel->text(),
             QStringLiteral("RadioInfo on 127.0.0.1:%1, radio 2: waiting for the first datagram").arg(port));

    // The status line follows what arrives.
    QUdpSocket sender;
    // The number matches the configured radio 2. 705000 tens of hertz become the "7.050 MHz" in
    // the status text.
    sender.writeDatagram("<RadioInfo><RadioNr>2</RadioNr><Freq>705000</Freq><IsTransmitting>True"
                         "</IsTransmitting></RadioInfo>",
                         QHostAddress::LocalHost, port);
    QTRY_COMPARE(d.StatusLabel->text(),
                 QStringLiteral("RadioInfo on 127.0.0.1:%1, radio 2: 7.050 MHz, 40m, transmitting").arg(port));

    // Source none: the listener goes at once.
    d.SourceBox->setFocus();
    // Home jumps to the first entry, which is the one for no source. The change applies as it is
    // made, with no click on OK.
    QTest::keyClick(d.SourceBox, Qt::Key_Home);
    QCOMPARE(m_program->Radio->Source(), nullptr);
    QCOMPARE(d.StatusLabel->text(), QStringLiteral("Not following a radio"));
    Exit();
    // The dialog was never confirmed, yet the choice is saved: what has been applied is what the
    // exit writes.
    QVERIFY(Section(ReadIni(), "Radio").contains("\nSource=none\n"));
}

void TstRadioSettings::flrigFromTheFileToTheSwitch()
{
    TFakeFlrig flrig;
    flrig.Hz = 3'573'000;
    const QByteArray port = QByteArray::number(flrig.Port());
    WriteIni("[Port Setup]\nPort=LPT1\nCode=0\n[Radio]\nSource=FLRIG\nFlrigPort=" + port +
             "\nPoll=100\n"
             "[Band Antennas]\n80m=3\n");
    Start();
    QPointer<TFlrigClient> client = qobject_cast<TFlrigClient *>(m_program->Radio->Source());
    QVERIFY(client);
    TFRadioSetup &d = m_program->RadioSetup();
    m_program->Form1->Radio1->trigger();
    QCOMPARE(d.SourceBox->currentText(), QStringLiteral("flrig (XML-RPC)"));
    QCOMPARE(d.FlrigHostEdit->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(d.FlrigPortSpin->value(), int(flrig.Port()));
    QCOMPARE(d.FlrigPollSpin->value(), 100);
    QCOMPARE(d.PollSpin->value(), 100);
    const QString where = QStringLiteral("flrig 127.0.0.1:%1: ").arg(flrig.Port());
    QTRY_COMPARE(d.StatusLabel->text(), where + QStringLiteral("3.573 MHz, 80m, receiving"));
    // The start's selection waited for this reading: the band's antenna alone goes out.
    QCOMPARE(m_io->writes.front(), (TRecordingPortIO::Write{0x378, 4}));
    QCOMPARE(m_program->Form1->Switch().LitAntenna(), 3);

    // flrig's poll and host are rigctld's keys: typed in either field, shown in both.
    const auto type = [](QWidget *w, const QString &text) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
        QTest::keyClick(w, Qt::Key_Return);
    };
    type(d.FlrigPollSpin, QStringLiteral("250"));
    QCOMPARE(m_program->Radio->Config().PollMs, 250);
    QCOMPARE(d.PollSpin->value(), 250);
    QCOMPARE(m_program->Radio->Source(), client.data()); // the same connection
    QCOMPARE(client->PollMs(), 250);
    type(d.PollSpin, QStringLiteral("300"));
    QCOMPARE(d.FlrigPollSpin->value(), 300);
    QCOMPARE(client->PollMs(), 300);
    type(d.FlrigHostEdit, QStringLiteral("localhost"));
    QCOMPARE(d.HostEdit->text(), QStringLiteral("localhost"));
    QCOMPARE(m_program->Radio->Config().Host, QStringLiteral("localhost"));
    QVERIFY(!client); // another place: another client
    QTRY_COMPARE(d.StatusLabel->text(),
                 QStringLiteral("flrig localhost:%1: 3.573 MHz, 80m, receiving").arg(flrig.Port()));
    type(d.HostEdit, QStringLiteral("127.0.0.1"));
    QCOMPARE(d.FlrigHostEdit->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_program->Radio->Config().Host, QStringLiteral("127.0.0.1"));
    Exit();
    QCOMPARE(Section(ReadIni(), "Radio"), "[Radio]\nSource=flrig\nFlrigPort=" + port +
                                              "\nPoll=300\nHost=127.0.0.1\nRigctldPort=4532\nListen=127.0.0.1\n"
                                              "UdpPort=12060\nRadio=1\nHoldInTx=1\nLearn=0");
}

void TstRadioSettings::flrigPortWrittenOnlyOnceSet_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("keys"); // flrig's key as the exit writes it

    QTest::newRow("looking at the dialog") << "look" << QByteArray();
    QTest::newRow("flrig chosen: the source, not its port") << "choose" << QByteArray();
    QTest::newRow("its host, a key of before") << "host" << QByteArray();
    QTest::newRow("its port typed: the port") << "port" << QByteArray("FlrigPort=12346\n");
    QTest::newRow("its port typed and back: the port, as it was") << "port and back" << QByteArray("FlrigPort=12345\n");
}

void TstRadioSettings::flrigPortWrittenOnlyOnceSet()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, keys);
    // No host name: a flrig source chosen asks nothing, and says why.
    const QByteArray before = "[Port Setup]\nPort=brak\n[Radio]\nSource=none\nHost=shack pc\nRigctldPort=4532\n"
                              "Poll=500\nListen=127.0.0.1\nUdpPort=12060\nRadio=1\nHoldInTx=1\nLearn=0\n";
    WriteIni(before);
    Start();
    TFRadioSetup &d = m_program->RadioSetup();
    m_program->Form1->Radio1->trigger();
    QCOMPARE(d.FlrigPortSpin->value(), 12345);
    QCOMPARE(d.FlrigHostEdit->text(), QStringLiteral("shack pc"));
    const auto type = [](QWidget *w, const QString &text) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
        QTest::keyClick(w, Qt::Key_Return);
    };
    if (change == u"choose") {
        QTest::ignoreMessage(QtWarningMsg, "flrig shack pc:12345: cannot ask: \"shack pc\" is no host name");
        d.SourceBox->setFocus();
        QTest::keyClick(d.SourceBox, Qt::Key_Home);
        while (m_program->Radio->Config().Source != rsFlrig && d.SourceBox->currentIndex() < d.SourceBox->count() - 1)
            QTest::keyClick(d.SourceBox, Qt::Key_Down);
        QCOMPARE(m_program->Radio->Config().Source, rsFlrig);
        QCOMPARE(d.StatusLabel->text(),
                 QStringLiteral("flrig shack pc:12345: cannot ask: \"shack pc\" is no host name"));
    } else if (change == u"host") {
        type(d.FlrigHostEdit, QStringLiteral("shack"));
        QCOMPARE(d.HostEdit->text(), QStringLiteral("shack"));
    } else if (change.startsWith(u"port")) {
        type(d.FlrigPortSpin, QStringLiteral("12346"));
        QCOMPARE(m_program->Radio->Config().FlrigPort, std::optional<int>(12346));
        if (change == u"port and back")
            type(d.FlrigPortSpin, QStringLiteral("12345"));
    }
    d.OkButton->click();
    Exit();
    const QByteArray after = ReadIni();
    if (change == u"look") {
        QCOMPARE(Section(after, "Radio"), Section(before, "Radio")); // held, and in full already
        return;
    }
    const QByteArray radio = Section(after, "Radio") + '\n';
    QVERIFY2(radio.endsWith("Learn=0\n" + keys), radio.constData());
    QCOMPARE(radio.count("Flrig"), keys.count("Flrig"));
    QCOMPARE(radio.contains("Source=flrig"), change == u"choose");
    QCOMPARE(radio.contains("Host=shack\n"), change == u"host");
}

namespace {

// A Status of WSJT-X at 7.074 MHz, as 2.6.1 sends it, from the instance given.
QByteArray WsjtxStatus(const QByteArray &id)
{
    QByteArray d;
    QDataStream s(&d, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_0);
    s << quint32(0xadbccbda) << quint32(2) << quint32(1) << id << quint64(7'074'000) << QByteArray("FT8")
      << QByteArray() << QByteArray("-15") << QByteArray("FT8") << false << false << false;
    return d;
}

} // namespace

void TstRadioSettings::wsjtxFromTheFileToTheSwitch()
{
    const quint16 port = FreeUdpPort();
    WriteIni("[Port Setup]\nPort=LPT1\nCode=0\n[Radio]\nSource=WSJTX\nWsjtxPort=" + QByteArray::number(port) +
             "\nWsjtxId=WSJT-X - rig\n[Band Antennas]\n40m=3\n");
    Start();
    QVERIFY(qobject_cast<TWsjtxListener *>(m_program->Radio->Source()));
    TFRadioSetup &d = m_program->RadioSetup();
    m_program->Form1->Radio1->trigger();
    QCOMPARE(d.SourceBox->currentText(), QStringLiteral("WSJT-X (its UDP server)"));
    QCOMPARE(d.WsjtxListenEdit->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(d.WsjtxPortSpin->value(), int(port));
    QCOMPARE(d.WsjtxIdEdit->text(), QStringLiteral("WSJT-X - rig"));
    const QString where = QStringLiteral("WSJT-X 127.0.0.1:%1, id \"WSJT-X - rig\": ").arg(port);
    QCOMPARE(d.StatusLabel->text(), where + QStringLiteral("waiting for the first datagram"));

    // Another instance's Status selects nothing; the one followed selects the band's antenna.
    QUdpSocket sender;
    m_io->writes.clear();
    sender.writeDatagram(WsjtxStatus("WSJT-X"), QHostAddress::LocalHost, port);
    sender.writeDatagram(WsjtxStatus("WSJT-X - rig"), QHostAddress::LocalHost, port);
    QTRY_COMPARE(d.StatusLabel->text(), where + QStringLiteral("7.074 MHz, 40m, receiving"));
    // The start's selection waited for this reading: the band's antenna alone goes out.
    QCOMPARE(m_io->writes.front(), (TRecordingPortIO::Write{0x378, 4}));
    QCOMPARE(m_program->Form1->Switch().LitAntenna(), 3);

    // Another id typed: followed at once, and written.
    d.WsjtxIdEdit->setFocus();
    d.WsjtxIdEdit->selectAll();
    QTest::keyClicks(d.WsjtxIdEdit, QStringLiteral("WSJT-X"));
    QTest::keyClick(d.WsjtxIdEdit, Qt::Key_Return);
    QCOMPARE(m_program->Radio->Config().WsjtxId, std::optional<QString>(QStringLiteral("WSJT-X")));
    QCOMPARE(d.StatusLabel->text(),
             QStringLiteral("WSJT-X 127.0.0.1:%1, id \"WSJT-X\": waiting for the first datagram").arg(port));
    Exit();
    QCOMPARE(Section(ReadIni(), "Radio"),
             QByteArray("[Radio]\nSource=wsjtx\nWsjtxPort=") + QByteArray::number(port) +
                 "\nWsjtxId=WSJT-X\nHost=127.0.0.1\nRigctldPort=4532\nPoll=500\nListen=127.0.0.1\nUdpPort=12060\n"
                 "Radio=1\nHoldInTx=1\nLearn=0");
}

void TstRadioSettings::wsjtxKeysWrittenOnlyOnceSet_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("keys"); // the WSJT-X keys the exit writes

    QTest::newRow("looking at the dialog") << "look" << QByteArray();
    QTest::newRow("WSJT-X chosen: the source, not its keys") << "choose" << QByteArray();
    QTest::newRow("another key of the section") << "learn" << QByteArray();
    QTest::newRow("its listen address, a key of before") << "listen" << QByteArray();
    QTest::newRow("its port typed: the port alone") << "port" << QByteArray("WsjtxPort=2240\n");
    QTest::newRow("its port typed and back: the port, as it was") << "port and back" << QByteArray("WsjtxPort=2237\n");
    QTest::newRow("an id typed: the id alone") << "id" << QByteArray("WsjtxId=WSJT-X - rig\n");
}

void TstRadioSettings::wsjtxKeysWrittenOnlyOnceSet()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, keys);
    // An address of no interface here: a WSJT-X source chosen binds nothing, port 2237 included.
    const QByteArray before = "[Port Setup]\nPort=brak\n[Radio]\nSource=udp\nHost=127.0.0.1\nRigctldPort=4532\n"
                              "Poll=500\nListen=192.0.2.99\nUdpPort=12060\nRadio=1\nHoldInTx=1\nLearn=0\n";
    WriteIni(before);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
    Start();
    TFRadioSetup &d = m_program->RadioSetup();
    m_program->Form1->Radio1->trigger();
    QCOMPARE(d.WsjtxPortSpin->value(), 2237);
    QCOMPARE(d.WsjtxIdEdit->text(), QString());
    QCOMPARE(d.WsjtxListenEdit->text(), QStringLiteral("192.0.2.99"));
    const auto type = [](QWidget *w, const QString &text) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
        QTest::keyClick(w, Qt::Key_Return);
    };
    if (change == u"choose") {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
        d.SourceBox->setFocus();
        QTest::keyClick(d.SourceBox, Qt::Key_End);
        QCOMPARE(m_program->Radio->Config().Source, rsWsjtx);
        QVERIFY2(d.StatusLabel->text().startsWith(QStringLiteral("WSJT-X 192.0.2.99:2237: cannot listen: ")),
                 qPrintable(d.StatusLabel->text()));
    } else if (change == u"learn") {
        d.LearnCheck->click();
    } else if (change == u"listen") {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
        type(d.WsjtxListenEdit, QStringLiteral("192.0.2.98"));
        QCOMPARE(d.ListenEdit->text(), QStringLiteral("192.0.2.98")); // one key, shown in both
        QCOMPARE(m_program->Radio->Config().Listen, QStringLiteral("192.0.2.98"));
    } else if (change.startsWith(u"port")) {
        type(d.WsjtxPortSpin, QStringLiteral("2240"));
        QCOMPARE(m_program->Radio->Config().WsjtxPort, std::optional<int>(2240));
        if (change == u"port and back")
            type(d.WsjtxPortSpin, QStringLiteral("2237"));
    } else if (change == u"id") {
        type(d.WsjtxIdEdit, QStringLiteral(" WSJT-X - rig "));
    }
    d.OkButton->click();
    Exit();
    const QByteArray after = ReadIni();
    if (change == u"look") {
        QCOMPARE(Section(after, "Radio"), Section(before, "Radio")); // held, and in full already
        return;
    }
    const QByteArray radio = Section(after, "Radio") + '\n';
    QVERIFY2(radio.endsWith("Learn=" + QByteArray(change == u"learn" ? "1" : "0") + "\n" + keys), radio.constData());
    QCOMPARE(radio.count("Wsjtx"), keys.count("Wsjtx"));
}

void TstRadioSettings::antennasPastTheCountKeptNotUsed()
{
    WriteIni("[Port Setup]\nPort=LPT1\n[Antenna Setup]\nAntenna number=6\nDefault Antenna=7\n"
             "[Band Antennas]\n40m=7\n20m=2\n");
    Start();
    // No indicator shows antenna 7: nothing lit, no data byte on the port.
    TForm1 &f = *m_program->Form1;
    QCOMPARE(f.Switch().LitAntenna(), 0);
    for (const auto &[address, value] : m_io->writes)
        QVERIFY2(address != 0x378, qPrintable(QStringLiteral("data %1 written").arg(value)));

    TFRadioSetup &d = m_program->RadioSetup();
    f.Radio1->trigger();
    QComboBox *forty = d.BandAntennaBoxes[BandIndexOf(7'050'000)];
    QComboBox *twenty = d.BandAntennaBoxes[BandIndexOf(14'074'000)];
    QCOMPARE(forty->currentData().toInt(), 7);
    QVERIFY(forty->currentText().endsWith(QStringLiteral("(not shown)")));
    QVERIFY(!forty->toolTip().isEmpty());
    QCOMPARE(forty->count(), 9); // still every antenna to choose from
    QCOMPARE(twenty->currentText(), QStringLiteral("2"));
    QVERIFY(twenty->toolTip().isEmpty());
    // More indicators shown: the entry is in use again.
    f.Model().SetAntennaCount(7);
    QVERIFY(!forty->currentText().contains(QStringLiteral("not shown")));
    QVERIFY(forty->toolTip().isEmpty());
    f.Model().SetAntennaCount(6);

    Exit();
    const QByteArray out = ReadIni();
    QVERIFY2(out.contains("Default Antenna=7\n") && out.contains("Antenna number=6\n"), out.constData());
    QVERIFY2(Section(out, "Band Antennas").contains("\n40m=7\n"), out.constData());
}

void TstRadioSettings::nothingSelectedOnceClosing()
{
    const quint16 port = FreeTcpPort();
    WriteIni("[Port Setup]\nPort=LPT1\n[Control]\nPort=" + QByteArray::number(port) + "\n");
    Start();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(3000));
    // Sends one command and collects the reply up to its line feed. The waits keep the event loop
    // running, without which neither the program's server nor this socket would get on. After a
    // second it gives up and returns what has come, so silence yields an empty array.
    const auto answer = [&client](const QByteArray &line) {
        client.write(line);
        QByteArray got;
        QDeadlineTimer deadline(1000);
        while (!got.endsWith("\n") && !deadline.hasExpired()) {
            QTest::qWait(10);
            got += client.readAll();
        }
        return got;
    };
    // Shows that the connection works and commands are obeyed, or the silence expected later would
    // prove nothing.
    QCOMPARE(answer("A 2\n"), QByteArray("RPRT 0\n"));
    QCOMPARE(m_program->Form1->Switch().LitAntenna(), 2);
    m_io->writes.clear();
    // A command that comes while the window closes, before the save (a signal amid a flood
    // of commands): not taken, nothing selected, nothing sent.
    QByteArray late;
    // The lambda runs inside Exit(), while Closing is being emitted, and answer() turns the event
    // loop there. The command thus reaches the program in the midst of closing.
    connect(m_program->Form1.get(), &TForm1::Closing, this, [&] { late = answer("A 3\n"); });
    Exit();
    // No reply at all within the second, not even a refusal.
    QCOMPARE(late, QByteArray());
    QCOMPARE(m_program->Form1->Switch().LitAntenna(), 2);
    // Clearing the outputs on exit writes 0 to the data address, which is allowed. Any other value
    // there would be an antenna selected late.
    for (const auto &[address, value] : m_io->writes)
        QVERIFY2(address != 0x378 || value == 0, qPrintable(QStringLiteral("data %1 written").arg(value)));
}

void TstRadioSettings::otrspFromTheFile()
{
    // The file's [OTRSP] opens the logger's port at the start; its AUX selects on the switch,
    // and the exit writes the section back in full, its other lines kept.
    TPty logger;
    WriteIni("[Port Setup]\nPort=LPT1\nCode=0\n[OTRSP]\n; the logger\nradio=2\nPort=" + logger.SlaveName().toUtf8() +
             "\n");
    Start();
    TOtrspPort *device = m_program->Radio->OtrspDevice();
    QVERIFY(device && device->Connected());
    QCOMPARE(device->Config().Radio, 2);
    m_io->writes.clear();
    QCOMPARE(::write(logger.MasterFd(), "AUX13\rAUX22\r?AUX1\r", 18), ssize_t(18));
    QTRY_COMPARE(m_program->Form1->Switch().LitAntenna(), 2);
    QByteArray answer;
    QDeadlineTimer deadline(2000);
    while (!answer.endsWith('\r') && !deadline.hasExpired()) {
        QTest::qWait(5);
        answer += logger.Read(1);
    }
    QCOMPARE(answer, QByteArray("AUX13\r"));
    QCOMPARE(m_io->writes.front(), (TRecordingPortIO::Write{0x378, 2}));
    Exit();
    QCOMPARE(m_program->Radio->OtrspDevice(), nullptr);
    QCOMPARE(Section(ReadIni(), "OTRSP"), "[OTRSP]\n; the logger\nRadio=2\nPort=" + logger.SlaveName().toUtf8());
    // The switch on "brak" since: its port is the only other section written.
    QVERIFY(!ReadIni().contains("[Radio]") && !ReadIni().contains("[Control]"));
}

void TstRadioSettings::otrspInTheDialogs()
{
    // The switch on one pseudo-terminal, the logger's port on another: port setup lists the
    // logger's as the program's own, not to be chosen; the Radio dialog offers it and not
    // the switch's, and a change there applies at once.
    TPty sw, logger, spare;
    const QStringList ports{sw.SlaveName(), logger.SlaveName(), spare.SlaveName()};
    WriteIni("[Port Setup]\nPort=" + sw.SlaveName().toUtf8() + "\n[OTRSP]\nPort=" + logger.SlaveName().toUtf8() + "\n");
    m_program = std::make_unique<TProgram>(*m_io, IniPath(), TFPortSetup::Fixed(ports));
    QVERIFY(m_program->ComPort->Connected());
    QVERIFY(m_program->Radio->OtrspDevice() && m_program->Radio->OtrspDevice()->Connected());

    TFPortSetup &p = m_program->PortSetup();
    const auto comEntry = [&p](const QString &path) {
        const int i = p.ComboBox1->findText(path);
        auto *model = qobject_cast<QStandardItemModel *>(p.ComboBox1->model());
        return i < 0 || !model ? std::pair<bool, QString>{false, QStringLiteral("not listed")}
                               : std::pair<bool, QString>{model->item(i)->isEnabled(),
                                                          p.ComboBox1->itemData(i, Qt::ToolTipRole).toString()};
    };
    QCOMPARE(comEntry(logger.SlaveName()), (std::pair<bool, QString>{false, TProgram::kOtrspPortInUse}));
    QCOMPARE(comEntry(spare.SlaveName()).first, true);
    QCOMPARE(comEntry(sw.SlaveName()).first, true);

    TFRadioSetup &d = m_program->RadioSetup();
    m_program->Form1->Radio1->trigger();
    QStringList offered;
    for (int i = 0; i < d.OtrspPortBox->count(); ++i)
        offered << d.OtrspPortBox->itemText(i);
    QCOMPARE(offered, (QStringList{QString(), logger.SlaveName(), spare.SlaveName()}));
    // Held by the program for this very field: to be chosen here.
    QVERIFY(qobject_cast<QStandardItemModel *>(d.OtrspPortBox->model())->item(1)->isEnabled());
    QCOMPARE(d.OtrspPortBox->currentText(), logger.SlaveName());
    QCOMPARE(d.OtrspRadioBox->currentData().toInt(), 1);
    QCOMPARE(d.OtrspLabel->text(), QStringLiteral("OTRSP %1, radio 1: open").arg(logger.SlaveName()));

    // Radio 2: opened anew for it, said at once.
    d.OtrspRadioBox->setFocus();
    QTest::keyClick(d.OtrspRadioBox, Qt::Key_Down);
    QCOMPARE(m_program->Radio->Otrsp().Radio, 2);
    QCOMPARE(d.OtrspLabel->text(), QStringLiteral("OTRSP %1, radio 2: open").arg(logger.SlaveName()));
    QCOMPARE(::write(logger.MasterFd(), "AUX24\r", 6), ssize_t(6));
    QTRY_COMPARE(m_program->Form1->Switch().LitAntenna(), 4);
    QTRY_COMPARE(d.OtrspLabel->text(), QStringLiteral("OTRSP %1, radio 2: open, AUX2 4").arg(logger.SlaveName()));

    // Another port chosen: port setup's list follows.
    d.OtrspPortBox->setFocus();
    QTest::keyClick(d.OtrspPortBox, Qt::Key_Down);
    QCOMPARE(m_program->Radio->Otrsp().Port, spare.SlaveName());
    QCOMPARE(comEntry(logger.SlaveName()).first, true);
    QCOMPARE(comEntry(spare.SlaveName()), (std::pair<bool, QString>{false, TProgram::kOtrspPortInUse}));
    // None: nothing opened, nothing held.
    d.OtrspPortBox->clearEditText();
    QTest::keyClick(d.OtrspPortBox, Qt::Key_Return);
    QCOMPARE(m_program->Radio->OtrspDevice(), nullptr);
    QCOMPARE(d.OtrspLabel->text(), QStringLiteral("OTRSP off"));
    QCOMPARE(comEntry(spare.SlaveName()).first, true);
    d.OkButton->click();
    Exit();
    QCOMPARE(Section(ReadIni(), "OTRSP"), QByteArray("[OTRSP]\nPort=\nRadio=2"));
}

// These tests open real windows, so they need a full application, unlike the tests of the readers.
QTEST_MAIN(TstRadioSettings)
#include "tst_radiosettings.moc"
