// The OTRSP device on a real pseudo-terminal, with the switch on another one: what a
// logger's lines select and what they are answered, in whatever pieces they come; the
// count, the transmit hold and learning as for the control port; the port going and coming
// back; and what runs for which settings.
#include "FakePortTree.h"
#include "Pty.h"
#include "RecordingModel.h"
#include "RecordingPortIO.h"

#include "platform/ComPort.h"
#include "radio/Radio.h"
#include "switch/PortChoices.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <memory>

namespace {

// Readings as the test says them.
class TFakeSource : public TRadioSource {
public:
    void Start() override {}
    bool Online() const override { return true; }
    QString StatusText() const override { return QStringLiteral("fake"); }
    void Say(qint64 hz, TTxState tx)
    {
        TRadioReading r;
        r.Hz = hz;
        r.Tx = tx;
        emit Reading(r);
    }
};

// The logger's end of the OTRSP port: the master side of the pair whose slave the program
// opens by name.
class TLogger {
public:
    explicit TLogger(std::unique_ptr<TPty> pty = std::make_unique<TPty>()) :
        m_pty(std::move(pty))
    {
    }
    TPty &Pty() { return *m_pty; }
    void Send(const QByteArray &bytes)
    {
        QCOMPARE(::write(m_pty->MasterFd(), bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    // Everything the device answered up to its answer to a ?NAME sent now, which comes only
    // once it has read all that came before: the answers end in it, and nothing follows.
    QByteArray Sync()
    {
        Send("?NAME\r");
        QByteArray got;
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            QTest::qWait(5); // the program reads and answers meanwhile
            const QByteArray more = m_pty->Read(got.endsWith("TOLVANE\r") ? 100 : 1);
            if (more.isEmpty() && got.endsWith("TOLVANE\r"))
                return got.chopped(8);
            got += more;
        }
        return "no answer to ?NAME: " + got;
    }

private:
    std::unique_ptr<TPty> m_pty;
};

// The switch on a pseudo-terminal, the radio in front of it and the logger's port, the
// radio started. Bands: 20m -> 1, 40m -> 2.
struct TStation {
    explicit TStation(int radioNr = 1, int count = 8)
    {
        view.model.SetAntennaCount(count);
        TPortConfig port;
        port.Kind = pkCom;
        port.ComName = sw.SlaveName();
        view.model.SetPort(port);
        com.SetPort(sw.SlaveName());
        com.Open();
        TBandAntennas bands{};
        bands[BandIndexOf(14'074'000)] = 1;
        bands[BandIndexOf(7'050'000)] = 2;
        TRadioConfig config;
        config.Learn = true;
        radio.Load(config, bands, TControlConfig{});
        radio.LoadOtrsp(TOtrspConfig{logger.Pty().SlaveName(), radioNr});
        radio.Start();
    }
    // What reached the switch since the last look.
    QByteArray AtSwitch() { return sw.Read(200); }

    TPty sw;
    TLogger logger;
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out{view, com, io};
    TRadio radio{out};
};

} // namespace

class TstRadioOtrspPort : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void likeTheControlPort_data();
    void likeTheControlPort();
    void portGoesAndComesBack();
    void missingAtTheStart();
    void runsOnlyWhenConfigured();
    void neverOnTheSwitchPort();
    void nothingTakenOnceClosing();
    void replacedBySelection_data();
    void replacedBySelection();
    void switchsAdapterUnderItsName();
    void reservedPortIsNotChosen();
};

void TstRadioOtrspPort::lines_data()
{
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArrayList>("reads"); // each its own write, read on its own
    QTest::addColumn<QByteArray>("atSwitch");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<int>("lit");

    QTest::newRow("AUX13 selects 3") << 1 << 8 << QByteArrayList{"AUX13\r"} << QByteArray("\x03") << QByteArray() << 3;
    QTest::newRow("two and three digits")
        << 1 << 8 << QByteArrayList{"AUX104\r", "AUX1008\r"} << QByteArray("\x04\x08") << QByteArray() << 8;
    QTest::newRow("a line in three reads")
        << 1 << 8 << QByteArrayList{"AU", "X1", "5\r"} << QByteArray("\x05") << QByteArray() << 5;
    QTest::newRow("the line end in a read of its own")
        << 1 << 8 << QByteArrayList{"AUX12", "\r", "AUX16\r\n", "?AUX1", "\n"} << QByteArray("\x02\x06")
        << QByteArray("AUX16\r") << 6;
    QTest::newRow("several lines in one read, answers in order")
        << 1 << 8 << QByteArrayList{"?AUX1\rAUX12\r?AUX1\rAUX27\rAUX16\n?AUX2\r?NAME\r"} << QByteArray("\x02\x06")
        << QByteArray("AUX10\rAUX12\rAUX27\rTOLVANE\r") << 6;
    QTest::newRow("the antenna lit sends nothing again")
        << 1 << 8 << QByteArrayList{"AUX13\r", "AUX103\r", "aux13\r"} << QByteArray("\x03") << QByteArray() << 3;
    QTest::newRow("the other radio's AUX is kept, selects nothing")
        << 1 << 8 << QByteArrayList{"AUX24\r", "?AUX2\r"} << QByteArray() << QByteArray("AUX24\r") << 0;
    QTest::newRow("radio 2 follows AUX2") << 2 << 8 << QByteArrayList{"AUX13\r", "AUX24\r", "?AUX1\r"}
                                          << QByteArray("\x04") << QByteArray("AUX13\r") << 4;
    QTest::newRow("nothing past the count")
        << 1 << 6 << QByteArrayList{"AUX17\r", "AUX16\r", "AUX18\r"} << QByteArray("\x06") << QByteArray() << 6;
    QTest::newRow("no value, 0 or over 255 selects nothing")
        << 1 << 8 << QByteArrayList{"AUX12\r", "AUX1\r", "AUX10\r", "AUX1256\r", "AUX19\r", "?AUX1\r"}
        << QByteArray("\x02") << QByteArray("AUX19\r") << 2;
    QTest::newRow("routing and unknown lines are read and ignored")
        << 1 << 8 << QByteArrayList{"TX1\rRX2S\rTX2\r", "AUX 13\r", "BAND14\r", "\r\r"} << QByteArray() << QByteArray()
        << 0;
    QTest::newRow("a line over 64 bytes is dropped, the next one read")
        << 1 << 8 << QByteArrayList{"AUX1" + QByteArray(60, '0'), "3\r", "AUX12\r"} << QByteArray("\x02")
        << QByteArray() << 2;
    QTest::newRow("64 bytes are a line") << 1 << 8 << QByteArrayList{"AUX1" + QByteArray(59, '0') + "3\r"}
                                         << QByteArray("\x03") << QByteArray() << 3;
}

void TstRadioOtrspPort::lines()
{
    QFETCH(int, radio);
    QFETCH(int, count);
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, atSwitch);
    QFETCH(QByteArray, answers);
    QFETCH(int, lit);
    TStation s(radio, count);
    QVERIFY(s.radio.OtrspDevice() && s.radio.OtrspDevice()->Connected());
    for (const QByteArray &read : reads) {
        s.logger.Send(read);
        QTest::qWait(30); // each its own read
    }
    QCOMPARE(s.logger.Sync(), answers);
    QCOMPARE(s.AtSwitch(), atSwitch);
    QCOMPARE(s.out.LitAntenna(), lit);
    QVERIFY(!s.out.Undelivered());
    QVERIFY(!s.radio.BandAntennasChanged());
}

void TstRadioOtrspPort::likeTheControlPort_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QByteArray>("atSwitch");
    QTest::addColumn<int>("lit");
    QTest::addColumn<QString>("reason"); // the lit indicator's, "" when sent

    QTest::newRow("held while transmitting, out on receive")
        << "r:14074000 t:14074000 aux:6 r:14074000" << QByteArray("\x01\x06") << 6 << "";
    QTest::newRow("held") << "r:14074000 t:14074000 aux:6" << QByteArray("\x01") << 6 << TRadio::kHoldReason;
    QTest::newRow("the newest held one goes out")
        << "r:14074000 t:14074000 aux:6 ctl:5 aux:4 r:14074000" << QByteArray("\x01\x04") << 4 << "";
    QTest::newRow("held back to the antenna the switch has: nothing sent")
        << "r:14074000 t:14074000 aux:6 aux:1 r:14074000" << QByteArray("\x01") << 1 << "";
    QTest::newRow("it stands within the band")
        << "r:14074000 aux:6 r:14100000 r:14200000" << QByteArray("\x01\x06") << 6 << "";
    QTest::newRow("until the band changes") << "r:14074000 aux:6 r:7050000" << QByteArray("\x01\x06\x02") << 2 << "";
    QTest::newRow("on an unmapped band, learning takes nothing from it")
        << "r:21074000 aux:7 r:14074000 r:21074000" << QByteArray("\x07\x01") << 1 << "";
}

void TstRadioOtrspPort::likeTheControlPort()
{
    QFETCH(QString, steps);
    QFETCH(QByteArray, atSwitch);
    QFETCH(int, lit);
    QFETCH(QString, reason);
    TStation s; // learning on
    auto source = std::make_unique<TFakeSource>();
    TFakeSource *fake = source.get();
    s.radio.Follow(std::move(source));
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        const QString what = step.section(QLatin1Char(':'), 0, 0);
        const qint64 arg = step.section(QLatin1Char(':'), 1).toLongLong();
        if (what == u"r" || what == u"t") {
            fake->Say(arg, what == u"r" ? txReceive : txTransmit);
        } else if (what == u"aux") {
            s.logger.Send("AUX1" + QByteArray::number(arg) + "\r");
            QCOMPARE(s.logger.Sync(), QByteArray());
        } else if (what == u"ctl") {
            QVERIFY(s.radio.SelectFromControl(int(arg)));
        } else {
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }
    QCOMPARE(s.AtSwitch(), atSwitch);
    QCOMPARE(s.out.LitAntenna(), lit);
    QCOMPARE(s.out.Undelivered().value_or(QString()), reason);
    QVERIFY(!s.radio.BandAntennasChanged());
    QCOMPARE(s.radio.BandAntennas()[BandIndexOf(21'074'000)], 0);
    QCOMPARE(s.radio.BandAntennas()[BandIndexOf(14'074'000)], 1);
}

void TstRadioOtrspPort::portGoesAndComesBack()
{
    // The logger's port pair goes away (the logger or socat ended) and a new one appears
    // under the same name: the device opens it again, takes nothing of the line begun
    // before, and still knows the values set.
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyVotrsp");
    auto first = std::make_unique<TLogger>();
    QVERIFY(QFile::link(first->Pty().SlaveName(), link));
    TStation s;
    s.radio.SetOtrsp(TOtrspConfig{link, 1});
    TOtrspPort *device = s.radio.OtrspDevice();
    QVERIFY(device && device->Connected());
    QVERIFY(s.radio.OtrspChanged());
    first->Send("AUX12\r");
    QCOMPARE(first->Sync(), QByteArray());
    QCOMPARE(s.AtSwitch(), QByteArray("\x02"));
    QCOMPARE(s.radio.OtrspStatusText(), QStringLiteral("OTRSP %1, radio 1: open, AUX1 2").arg(link));

    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^OTRSP %1: %1 is gone - looked for").arg(QRegularExpression::escape(link))));
    QSignalSpy status(&s.radio, &TRadio::StatusChanged);
    first->Send("AUX1"); // half a line
    QTest::qWait(30);
    QVERIFY(QFile::remove(link));
    first.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!device->Connected(), 2000);
    QVERIFY(status.count() > 0);
    QCOMPARE(s.radio.OtrspStatusText(), QStringLiteral("OTRSP %1, radio 1: %1 is gone").arg(link));
    QTest::qWait(2 * TOtrspPort::kLookForPortMs); // looked for meanwhile, not there

    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("OTRSP %1 is back").arg(link)));
    TLogger second;
    QVERIFY(QFile::link(second.Pty().SlaveName(), link));
    QTRY_VERIFY_WITH_TIMEOUT(device->Connected(), 3 * TOtrspPort::kLookForPortMs);
    QCOMPARE(s.radio.OtrspDevice(), device);
    second.Send("5\r?AUX1\r");
    QCOMPARE(second.Sync(), QByteArray("AUX12\r")); // "5" alone is no AUX
    second.Send("AUX15\r");
    QCOMPARE(second.Sync(), QByteArray());
    QCOMPARE(s.AtSwitch(), QByteArray("\x05"));
    QCOMPARE(s.radio.OtrspStatusText(), QStringLiteral("OTRSP %1, radio 1: open, AUX1 5").arg(link));
}

void TstRadioOtrspPort::missingAtTheStart()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyVlater");
    TStation s;
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^OTRSP %1: %1 is missing").arg(QRegularExpression::escape(link))));
    s.radio.SetOtrsp(TOtrspConfig{link, 2});
    TOtrspPort *device = s.radio.OtrspDevice();
    QVERIFY(device && !device->Connected());
    QCOMPARE(s.radio.OtrspStatusText(), QStringLiteral("OTRSP %1, radio 2: %1 is missing").arg(link));

    TLogger logger;
    QVERIFY(QFile::link(logger.Pty().SlaveName(), link));
    QTRY_VERIFY_WITH_TIMEOUT(device->Connected(), 3 * TOtrspPort::kLookForPortMs);
    QCOMPARE(s.radio.OtrspStatusText(), QStringLiteral("OTRSP %1, radio 2: open").arg(link));
    logger.Send("AUX23\r");
    QCOMPARE(logger.Sync(), QByteArray());
    QCOMPARE(s.AtSwitch(), QByteArray("\x03"));
}

void TstRadioOtrspPort::runsOnlyWhenConfigured()
{
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8);
    TPortConfig lpt;
    lpt.Kind = pkLpt;
    lpt.LptBase = 0x378;
    lpt.Code = ocBinary;
    view.model.SetPort(lpt);
    TRadio radio(out);
    radio.Load(TRadioConfig{}, TBandAntennas{}, TControlConfig{});
    radio.LoadOtrsp(TOtrspConfig{});
    radio.Start();
    QCOMPARE(radio.OtrspDevice(), nullptr);
    QCOMPARE(radio.OtrspStatusText(), QStringLiteral("OTRSP off"));
    QCOMPARE(radio.findChildren<QObject *>().size(), 0);
    QVERIFY(!radio.OtrspChanged());

    // Set in the dialog: opened at once.
    TLogger logger;
    QSignalSpy changed(&radio, &TRadio::SettingsChanged);
    radio.SetOtrsp(TOtrspConfig{logger.Pty().SlaveName(), 1});
    QVERIFY(radio.OtrspChanged());
    QCOMPARE(changed.count(), 1);
    QPointer<TOtrspPort> device = radio.OtrspDevice();
    QVERIFY(device && device->Connected());
    logger.Send("AUX13\r");
    QCOMPARE(logger.Sync(), QByteArray());
    QCOMPARE(io.writes.back(), (TRecordingPortIO::Write{0x378, 4}));

    // The same again changes nothing; the other radio opens it anew.
    radio.SetOtrsp(TOtrspConfig{logger.Pty().SlaveName(), 1});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(radio.OtrspDevice(), device.data());
    radio.SetOtrsp(TOtrspConfig{logger.Pty().SlaveName(), 2});
    QTRY_VERIFY(!device); // freed from the event loop
    QVERIFY(radio.OtrspDevice() && radio.OtrspDevice()->Connected());
    logger.Send("AUX15\rAUX26\r");
    QCOMPARE(logger.Sync(), QByteArray());
    QCOMPARE(io.writes.back(), (TRecordingPortIO::Write{0x378, 32}));

    // No port: closed, nothing read.
    radio.SetOtrsp(TOtrspConfig{QString(), 2});
    QCOMPARE(radio.OtrspDevice(), nullptr);
    QCOMPARE(radio.OtrspStatusText(), QStringLiteral("OTRSP off"));
    const auto writes = io.writes;
    logger.Send("AUX22\r?NAME\r");
    QCOMPARE(logger.Pty().Read(300), QByteArray());
    QCOMPARE(io.writes, writes);
}

void TstRadioOtrspPort::neverOnTheSwitchPort()
{
    // The port typed in is the switch's: not opened while the switch is on it.
    TStation s;
    const QString switchPort = s.sw.SlaveName();
    QTemporaryDir dir;
    const QString alias = dir.filePath("ttyVswitch");
    QVERIFY(QFile::link(switchPort, alias));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("OTRSP %1 not opened: the switch is on it").arg(alias)));
    s.radio.SetOtrsp(TOtrspConfig{alias, 1});
    QCOMPARE(s.radio.OtrspDevice(), nullptr);
    QCOMPARE(s.radio.OtrspStatusText(), QStringLiteral("OTRSP %1: not opened, the switch is on it").arg(alias));
    s.out.SelectAntenna(2);
    QCOMPARE(s.AtSwitch(), QByteArray("\x02"));

    // The switch put on "brak": the port is free for it now.
    s.com.Close();
    s.view.model.SetPortKind(pkNone);
    QVERIFY(s.radio.OtrspDevice() && s.radio.OtrspDevice()->Connected());
    // And back on it: closed again.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("OTRSP %1 not opened: the switch is on it").arg(alias)));
    s.view.model.SetPortKind(pkCom);
    QCOMPARE(s.radio.OtrspDevice(), nullptr);
}

void TstRadioOtrspPort::nothingTakenOnceClosing()
{
    TStation s;
    s.logger.Send("AUX13\r");
    QCOMPARE(s.logger.Sync(), QByteArray());
    QCOMPARE(s.AtSwitch(), QByteArray("\x03"));
    s.radio.StopInput();
    s.logger.Send("AUX14\r?NAME\r");
    QCOMPARE(s.logger.Pty().Read(300), QByteArray());
    QCOMPARE(s.AtSwitch(), QByteArray());
    QCOMPARE(s.out.LitAntenna(), 3);
    s.radio.Stop();
    QCOMPARE(s.radio.OtrspDevice(), nullptr);
}

void TstRadioOtrspPort::replacedBySelection_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("reopened"); // a new device reads the port afterwards

    QTest::newRow("the switch put on the OTRSP port") << "switch" << false;
    QTest::newRow("the other radio chosen") << "radio" << true;
    QTest::newRow("the run ends") << "stop" << false;
}

void TstRadioOtrspPort::replacedBySelection()
{
    // What an AUX selection sets off may replace the device or end the run while the device
    // still handles that read: it is closed at once, the rest of the read is not taken, and
    // it is freed once its handling is over.
    QFETCH(QString, change);
    QFETCH(bool, reopened);
    TStation s;
    const QString port = s.logger.Pty().SlaveName();
    QPointer<TOtrspPort> old = s.radio.OtrspDevice();
    QVERIFY(old && old->Connected());
    bool closedAtOnce = false;
    connect(&s.view.model, &TSwitchModel::LitChanged, this, [&](int n, bool lit) {
        if (!lit || n != 3)
            return;
        if (change == u"switch")
            s.view.model.SetComName(port);
        else if (change == u"radio")
            s.radio.SetOtrsp(TOtrspConfig{port, 2});
        else
            s.radio.Stop();
        closedAtOnce = old && !old->Connected() && s.radio.OtrspDevice() != old;
    });
    if (change == u"switch")
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("OTRSP %1 not opened: the switch is on it").arg(port)));
    s.logger.Send("AUX13\rAUX14\r");
    QTRY_VERIFY_WITH_TIMEOUT(!old, 2000);
    QVERIFY(closedAtOnce);
    QCOMPARE(s.AtSwitch(), QByteArray("\x03"));
    QCOMPARE(s.out.LitAntenna(), 3);
    if (reopened) {
        QVERIFY(s.radio.OtrspDevice() && s.radio.OtrspDevice()->Connected());
        s.logger.Send("AUX25\r");
        QCOMPARE(s.logger.Sync(), QByteArray());
        QCOMPARE(s.AtSwitch(), QByteArray("\x05"));
    } else {
        QCOMPARE(s.radio.OtrspDevice(), nullptr);
        s.logger.Send("AUX15\r?NAME\r");
        QCOMPARE(s.logger.Pty().Read(300), QByteArray());
        QCOMPARE(s.out.LitAntenna(), 3);
    }
}

void TstRadioOtrspPort::switchsAdapterUnderItsName()
{
    // The switch's adapter, unplugged at the start, comes back under the name the OTRSP port
    // was given (ttyUSB1, the switch's ttyUSB0 before): the device looking for its port does
    // not open it, and the switch does.
    TFakePortTree t;
    TPty adapter;
    TStation s;
    s.com.Close();
    s.com.SetPortSources(t.Sources());
    s.com.SetAdapter("usb:0403:6001:SW4711AB");
    s.out.SetSerialPort(t.Dev() + "/ttyUSB0");
    const QString name = t.Dev() + "/ttyUSB1";
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("OTRSP %1: %1 is missing - looked for until it opens").arg(name)));
    s.radio.SetOtrsp(TOtrspConfig{name, 1});
    QPointer<TOtrspPort> device = s.radio.OtrspDevice();
    QVERIFY(device && !device->Connected());

    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("OTRSP %1: the switch's adapter is on it - not opened").arg(name)));
    QCOMPARE(t.AddUsbAdapter("ttyUSB1", "1-2", "0403:6001", "SW4711AB", "FT232R USB UART", adapter.SlaveName()), name);
    QTest::qWait(3 * TOtrspPort::kLookForPortMs);
    QVERIFY(!device->Connected());
    QCOMPARE(s.radio.OtrspStatusText(), QStringLiteral("OTRSP %1, radio 1: the switch's adapter is on it").arg(name));
    QCOMPARE(::write(adapter.MasterFd(), "?NAME\r", 6), ssize_t(6));
    QCOMPARE(adapter.Read(300), QByteArray());

    // The switch finds it there: the device gives the name up.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("OTRSP %1 not opened: the switch is on it").arg(name)));
    QVERIFY(s.com.TryOpen());
    QCOMPARE(s.view.model.Port().ComName, name);
    QCOMPARE(s.radio.OtrspDevice(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!device, 1000);
    QVERIFY(s.out.SelectAntenna(5));
    QCOMPARE(adapter.Read(500, 1), QByteArray("\x05"));
}

void TstRadioOtrspPort::reservedPortIsNotChosen()
{
    // The OTRSP port is listed, under any of its names, but cannot be chosen for the switch.
    TPty a, b;
    QTemporaryDir dir;
    const QString alias = dir.filePath("ttyVb");
    QVERIFY(QFile::link(b.SlaveName(), alias));
    TPortChoices choices(TPortChoices::Fixed({a.SlaveName(), alias}));
    choices.SetReserved(b.SlaveName(), QStringLiteral("in use by this program (OTRSP)")); // before the first look
    QCOMPARE(choices.Entries().size(), 0);
    QSignalSpy changed(&choices, &TPortChoices::Changed);
    choices.Refresh();
    const auto entry = [&choices](const QString &path) {
        for (const TPortEntry &e : choices.Entries())
            if (e.path == path)
                return e;
        return TPortEntry{};
    };
    QVERIFY(entry(a.SlaveName()).enabled);
    QVERIFY(!entry(alias).enabled);
    QCOMPARE(entry(alias).reason, QStringLiteral("in use by this program (OTRSP)"));
    QCOMPARE(choices.Pick(alias), QString());
    QCOMPARE(choices.Pick(b.SlaveName()), QString());
    QCOMPARE(choices.Pick(a.SlaveName()), a.SlaveName());

    // Another port for it: the list follows at once.
    changed.clear();
    choices.SetReserved(a.SlaveName(), QStringLiteral("in use by this program (OTRSP)"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!entry(a.SlaveName()).enabled);
    QVERIFY(entry(alias).enabled);
    QCOMPARE(choices.Pick(alias), alias);
    choices.SetReserved(QString(), QString());
    QVERIFY(entry(a.SlaveName()).enabled);
    QCOMPARE(changed.count(), 2);
}

QTEST_GUILESS_MAIN(TstRadioOtrspPort)
#include "tst_radiootrspport.moc"
