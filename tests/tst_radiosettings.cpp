// The radio's settings through a whole program: what a file without them gets (nothing, and
// no socket), what the Radio dialog shows and changes, and which sections the exit writes.
#include "RecordingPortIO.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "controls/ALed.h"
#include "dialogs/Boxes.h"
#include "dialogs/RadioSetup.h"
#include "radio/Radio.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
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

// init() and cleanup() run around every test and every data row, so each starts with its own
// directory, port recorder and no program. A test writes the ini file, calls Start(), works on the
// live program and calls Exit() before reading the file back.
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
    void antennasPastTheCountKeptNotUsed();
    void nothingSelectedOnceClosing();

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
    // Destroying the first program ensures that its sockets and dialogs cannot enter the counts
    // taken for the second.
    m_program.reset();
    const QByteArray first = ReadIni();
    QVERIFY(first.contains("[Port Setup]"));

    const int before = NetworkSockets();
    Start();
    QCOMPARE(NetworkSockets(), before);
    // Being equal is not enough: the count has to be zero, or a socket left from the first run
    // could hide in both numbers.
    QCOMPARE(before, 0);
    QCOMPARE(m_program->Radio->Source(), nullptr);
    QCOMPARE(m_program->Radio->Server(), nullptr);
    // Searches the application's windows instead of asking the program, because RadioSetup() hands
    // out the dialog even when it was never opened and would spoil the check for zero.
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
    // Opening again must show the same dialog: the count stays at 1.
    m_program->Form1->Radio1->trigger();
    QCOMPARE(radioDialogs(), 1);
    QVERIFY(m_program->RadioSetup().isVisible());
    m_program->RadioSetup().hide();
    Exit();
    // Compared as lists of lines, so that a failure names the first line that differs.
    QCOMPARE(QString::fromLatin1(ReadIni()).split(QStringLiteral("\r\n")),
             QString::fromLatin1(first).split(QStringLiteral("\r\n")));
    QVERIFY(!first.contains("[Radio]") && !first.contains("[Band Antennas]") && !first.contains("[Control]"));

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
    // Names the branch that dialogChangesWriteTheirSection() takes; "control" is handled by its
    // final else. The other column is the one section that may then appear in the file.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("learn ticked") << "learn" << QByteArray("Radio");
    QTest::newRow("poll typed") << "poll" << QByteArray("Radio");
    QTest::newRow("a band's antenna") << "band" << QByteArray("Band Antennas");
    QTest::newRow("the control port") << "control" << QByteArray("Control");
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
        // Selecting the old number first makes the typed digits replace it rather than extend it.
        d.PollSpin->setFocus();
        d.PollSpin->selectAll();
        QTest::keyClicks(d.PollSpin, QStringLiteral("250"));
        QCOMPARE(m_program->Radio->Config().PollMs, 500); // not yet: the number may go on
        QTest::keyClick(d.PollSpin, Qt::Key_Return);
        QCOMPARE(m_program->Radio->Config().PollMs, 250);
    } else if (change == u"band") {
        // The first entry stands for no antenna, so two steps down choose antenna 2. BandIndexOf
        // gives the index that the boxes and the stored map share.
        QComboBox *box = d.BandAntennaBoxes[BandIndexOf(14'074'000)];
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(m_program->Radio->BandAntennas()[BandIndexOf(14'074'000)], 2);
    } else {
        const quint16 port = FreeTcpPort();
        d.ControlPortSpin->setValue(port);
        // Server() is null while no control port is set, hence the check before the call. A value
        // set from code takes effect at once, without the Return key that typed digits need.
        QVERIFY(m_program->Radio->Server() && m_program->Radio->Server()->Listening());
        QCOMPARE(d.ControlLabel->text(), QStringLiteral("control port 127.0.0.1:%1: 0 clients").arg(port));
    }
    d.OkButton->click();
    QVERIFY(!d.isVisible());
    Exit();
    const QByteArray after = ReadIni();
    // Exactly one of the three may appear: a change in one section must not make the exit write
    // the other two.
    for (const QByteArray name : {"Radio", "Band Antennas", "Control"})
        QCOMPARE(after.contains("[" + name + "]"), name == written);
    if (change == u"band")
        QVERIFY(Section(after, written).contains("\n20m=2\n"));
    if (change == u"poll")
        QVERIFY(Section(after, written).contains("\nPoll=250\n"));
    // In a trimmed section the line feeds equal the keys: "[Control]" and its Port have one
    // between them. So a single change writes the section in full, with 9 radio keys or 14 bands.
    QCOMPARE(Section(after, written).count('\n'), written == "Radio" ? 9 : written == "Control" ? 1 : 14);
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

void TstRadioSettings::antennasPastTheCountKeptNotUsed()
{
    // Six antennas are shown, but both the default and the 40m entry name the seventh. Such
    // entries must be kept in the file and selected by nothing.
    WriteIni("[Port Setup]\nPort=LPT1\n[Antenna Setup]\nAntenna number=6\nDefault Antenna=7\n"
             "[Band Antennas]\n40m=7\n20m=2\n");
    Start();
    // No indicator shows antenna 7: nothing lit, no data byte on the port.
    TForm1 &f = *m_program->Form1;
    // 0 means that no indicator is lit.
    QCOMPARE(f.Switch().LitAntenna(), 0);
    // Other port addresses may be written at the start; a write to the data address would mean
    // that an antenna was selected.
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
    // An antenna without a name of its own shows as the bare number, with no remark, as 2 lies
    // within the six.
    QCOMPARE(twenty->currentText(), QStringLiteral("2"));
    QVERIFY(twenty->toolTip().isEmpty());
    // More indicators shown: the entry is in use again.
    f.WindowWidthForCount(7);
    QVERIFY(!forty->currentText().contains(QStringLiteral("not shown")));
    QVERIFY(forty->toolTip().isEmpty());
    // Back to six, because the exit saves the current count and the check below expects the file's
    // original number.
    f.WindowWidthForCount(6);

    Exit();
    const QByteArray out = ReadIni();
    // The default of 7 is saved unchanged, neither cut down to 6 nor dropped.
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

// These tests open real windows, so they need a full application, unlike the tests of the readers.
QTEST_MAIN(TstRadioSettings)
#include "tst_radiosettings.moc"
