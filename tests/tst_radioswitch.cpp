// Following the radio with the real switch output: which readings select, what the port
// gets while the radio transmits, learning, and what runs for which settings.
#include "FakeSelectionView.h"
#include "RecordingPortIO.h"

#include "platform/ComPort.h"
#include "radio/Radio.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <cmath>

namespace {

// Readings as the test says them.
class TFakeSource : public TRadioSource {
public:
    void Start() override { ++starts; }
    bool Online() const override { return online; }
    QString StatusText() const override { return QStringLiteral("fake"); }
    void Say(std::optional<qint64> hz, TTxState tx)
    {
        online = true;
        TRadioReading r;
        r.Hz = hz;
        r.Tx = tx;
        emit Reading(r);
    }
    void Drop()
    {
        online = false;
        emit Offline();
    }
    bool online = false;
    int starts = 0;
};

// A switch on a parallel port (binary code, one pin per antenna), the radio in front of it.
struct TStation {
    TStation()
    {
        for (int n = 1; n <= 8; ++n)
            view.names[n - 1] = QStringLiteral("ant%1").arg(n);
        lpt.Kind = pkLpt;
        lpt.LptBase = 0x378;
        lpt.Code = ocBinary;
        out.SetConfigSource([this] { return lpt; });
        out.SetShownCount(8);
        TBandAntennas bands{};
        bands[BandIndexOf(14'074'000)] = 1;
        bands[BandIndexOf(7'050'000)] = 2;
        bands[BandIndexOf(3'600'000)] = 3;
        radio.Load(TRadioConfig{}, bands, TControlConfig{});
        auto s = std::make_unique<TFakeSource>();
        source = s.get();
        radio.Follow(std::move(s));
    }

    // A click on an indicator, as the main window makes it.
    void Click(int n)
    {
        out.SelectAntenna(n);
        radio.OnOperatorChoice(n);
    }

    // "378:2" for each write: base address and antenna.
    QStringList Writes() const
    {
        QStringList w;
        for (const auto &[address, value] : io.writes)
            w << QStringLiteral("%1:%2").arg(address, 0, 16).arg(int(std::log2(value)) + 1);
        return w;
    }

    TFakeSelectionView view;
    TComPort com;
    TRecordingPortIO io;
    TPortConfig lpt;
    TSwitchOutput out{view, com, io};
    TRadio radio{out, view};
    TFakeSource *source = nullptr;
};

// Runs steps such as "r:14074000" (a reading: r receive, t transmit, u state unknown; "-"
// for a failed frequency), "off", "click:3", "ctl:3" (the control port), "hold:0", "port:278"
// (another LPT address chosen), "resend" (the same port chosen again).
void Run(TStation &s, const QString &steps)
{
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString what = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        if (what == u"r" || what == u"t" || what == u"u") {
            const TTxState tx = what == u"r" ? txReceive : what == u"t" ? txTransmit : txUnknown;
            s.source->Say(arg == u"-" ? std::nullopt : std::optional<qint64>(arg.toLongLong()), tx);
        } else if (what == u"off") {
            s.source->Drop();
        } else if (what == u"click") {
            s.Click(arg.toInt());
        } else if (what == u"ctl") {
            s.radio.SelectFromControl(arg.toInt());
        } else if (what == u"hold") {
            TRadioConfig c = s.radio.Config();
            c.HoldInTx = arg == u"1";
            s.radio.SetConfig(c);
        } else if (what == u"port") {
            s.lpt.LptBase = std::uint16_t(arg.toInt(nullptr, 16));
            s.out.ResendSelection();
        } else if (what == u"resend") {
            s.out.ResendSelection();
        } else {
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }
}

} // namespace

class TstRadioSwitch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<TRadioReading>(); }
    void readingsSelect_data();
    void readingsSelect();
    void learning_data();
    void learning();
    void nothingRunsUnlessConfigured();
    void changesApplyAtOnce();
    void controlStatus();
};

void TstRadioSwitch::readingsSelect_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<int>("lit");
    QTest::addColumn<QString>("reason"); // the lit indicator's, "" when steady

    const QString held = TRadio::kHoldReason;
    // Bands: 20m -> 1, 40m -> 2, 80m -> 3, 15m unmapped.
    QTest::newRow("the first reading in a band selects") << "r:14074000" << QStringList{"378:1"} << 1 << "";
    QTest::newRow("band edges are inclusive")
        << "r:14350000 r:7000000 r:13999999 r:3500000" << QStringList{"378:1", "378:2", "378:3"} << 3 << "";
    QTest::newRow("a gap between readings keeps the band")
        << "r:14074000 r:10000000 r:14200000" << QStringList{"378:1"} << 1 << "";
    QTest::newRow("an unmapped band selects nothing")
        << "r:14074000 r:21074000 click:5 r:21200000" << QStringList{"378:1", "378:5"} << 5 << "";
    QTest::newRow("back to the lit antenna's band sends nothing")
        << "r:14074000 r:21074000 r:14074000" << QStringList{"378:1"} << 1 << "";
    QTest::newRow("a choice by hand stands within the band")
        << "r:14074000 click:4 r:14100000 r:14200000" << QStringList{"378:1", "378:4"} << 4 << "";
    QTest::newRow("until the band changes")
        << "r:14074000 click:4 r:7050000" << QStringList{"378:1", "378:4", "378:2"} << 2 << "";
    QTest::newRow("offline, then the same band: nothing")
        << "r:14074000 click:4 off r:14074000" << QStringList{"378:1", "378:4"} << 4 << "";
    QTest::newRow("a failed reading, then the same band: nothing")
        << "r:14074000 click:4 r:- r:14074000" << QStringList{"378:1", "378:4"} << 4 << "";

    QTest::newRow("a band change while transmitting is held")
        << "r:14074000 t:14074000 t:7050000 t:7050000" << QStringList{"378:1"} << 2 << held;
    QTest::newRow("and goes out once on receive")
        << "r:14074000 t:14074000 t:7050000 t:7050000 r:7050000 r:7050000" << QStringList{"378:1", "378:2"} << 2 << "";
    QTest::newRow("a reading that says receive on a new band: only that band's antenna")
        << "r:14074000 t:7050000 r:3600000" << QStringList{"378:1", "378:3"} << 3 << "";
    QTest::newRow("a reading that starts transmitting holds its own band change")
        << "r:14074000 t:3600000" << QStringList{"378:1"} << 3 << held;
    QTest::newRow("held: the newest wins, control port included")
        << "r:14074000 t:14074000 t:7050000 click:5 ctl:6 r:7050000" << QStringList{"378:1", "378:6"} << 6 << "";
    QTest::newRow("held back to the delivered antenna: steady, nothing sent")
        << "r:14074000 t:14074000 click:3 click:1 r:14074000" << QStringList{"378:1"} << 1 << "";
    QTest::newRow("choosing the held indicator again while transmitting keeps it held")
        << "r:14074000 t:14074000 click:3 click:3 ctl:3" << QStringList{"378:1"} << 3 << held;
    QTest::newRow("state unknown holds nothing new")
        << "r:14074000 u:14074000 click:3 ctl:4" << QStringList{"378:1", "378:3", "378:4"} << 4 << "";
    QTest::newRow("a held one stays held offline and through a resend")
        << "r:14074000 t:14074000 click:3 off resend" << QStringList{"378:1"} << 3 << held;
    QTest::newRow("until the operator chooses it again")
        << "r:14074000 t:14074000 click:3 off click:3" << QStringList{"378:1", "378:3"} << 3 << "";
    QTest::newRow("or a reading says receive")
        << "r:14074000 t:14074000 click:3 u:14074000 r:14074000" << QStringList{"378:1", "378:3"} << 3 << "";
    QTest::newRow("another port chosen while transmitting: the resend is held")
        << "r:14074000 t:14074000 port:278" << QStringList{"378:1"} << 1 << held;
    QTest::newRow("and goes to that port on receive")
        << "r:14074000 t:14074000 port:278 r:14074000" << QStringList{"378:1", "278:1"} << 1 << "";
    QTest::newRow("hold off: sent at once")
        << "hold:0 r:14074000 t:7050000 click:3" << QStringList{"378:1", "378:2", "378:3"} << 3 << "";
    QTest::newRow("turning the hold off sends what it held")
        << "r:14074000 t:14074000 click:3 hold:0" << QStringList{"378:1", "378:3"} << 3 << "";
}

void TstRadioSwitch::readingsSelect()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, writes);
    QFETCH(int, lit);
    QFETCH(QString, reason);
    TStation s;
    Run(s, steps);
    QCOMPARE(s.Writes(), writes);
    QCOMPARE(s.out.LitAntenna(), lit);
    QCOMPARE(s.view.LitCount(), 1);
    QCOMPARE(s.view.reasons[lit - 1], reason);
    QCOMPARE(s.view.nameText, s.view.names[lit - 1]);
    QCOMPARE(s.out.Undelivered().value_or(QString()), reason);
}

void TstRadioSwitch::learning_data()
{
    QTest::addColumn<bool>("learn");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("band");
    QTest::addColumn<int>("antenna"); // that band's afterwards
    QTest::addColumn<bool>("changed");

    QTest::newRow("a click on a band becomes its antenna") << true << "r:21074000 click:6"
                                                           << "15m" << 6 << true;
    QTest::newRow("also over a mapped one, held or not") << true << "r:14074000 t:14074000 click:7"
                                                         << "20m" << 7 << true;
    QTest::newRow("the band's own antenna again changes nothing") << true << "r:14074000 click:1"
                                                                  << "20m" << 1 << false;
    QTest::newRow("not on a band") << true << "r:14074000 r:10000000 click:6"
                                   << "20m" << 1 << false;
    QTest::newRow("offline") << true << "r:21074000 off click:6"
                             << "15m" << 0 << false;
    QTest::newRow("the control port does not teach") << true << "r:21074000 ctl:6"
                                                     << "15m" << 0 << false;
    QTest::newRow("learning off") << false << "r:21074000 click:6"
                                  << "15m" << 0 << false;
}

void TstRadioSwitch::learning()
{
    QFETCH(bool, learn);
    QFETCH(QString, steps);
    QFETCH(QString, band);
    QFETCH(int, antenna);
    QFETCH(bool, changed);
    TStation s;
    TRadioConfig c = s.radio.Config();
    c.Learn = learn;
    s.radio.SetConfig(c);
    QSignalSpy mapChanged(&s.radio, &TRadio::BandMapChanged);
    Run(s, steps);
    const int b = int(BandKeys().indexOf(band));
    QCOMPARE(s.radio.BandAntennas()[b], antenna);
    QCOMPARE(s.radio.BandAntennasChanged(), changed);
    QCOMPARE(mapChanged.size(), changed ? 1 : 0);
    if (changed) {
        QCOMPARE(mapChanged.first().at(0).toInt(), b);
        // Learned: the next change to that band selects it.
        const qint64 hz = kBands[b].FromHz;
        Run(s, QStringLiteral("r:28074000 r:%1").arg(hz));
        QCOMPARE(s.out.LitAntenna(), antenna);
    }
}

void TstRadioSwitch::nothingRunsUnlessConfigured()
{
    TFakeSelectionView view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    out.SetShownCount(8); // every antenna shown
    TRadio radio(out, view);
    radio.Load(TRadioConfig{}, TBandAntennas{}, TControlConfig{});
    radio.Start();
    QCOMPARE(radio.Source(), nullptr);
    QCOMPARE(radio.Server(), nullptr);
    // No timer and no socket hangs anywhere under the radio.
    QCOMPARE(radio.findChildren<QObject *>().size(), 0);
    QVERIFY(!radio.RadioChanged());
    QVERIFY(!radio.BandAntennasChanged());
    QVERIFY(!radio.ControlChanged());
    QCOMPARE(radio.StatusText(), QStringLiteral("Not following a radio"));
    QCOMPARE(radio.ControlStatusText(), QStringLiteral("Control port off"));
    // The gate lets everything through.
    TPortConfig lpt;
    lpt.Kind = pkLpt;
    lpt.LptBase = 0x378;
    out.SetConfigSource([lpt] { return lpt; });
    out.SelectAntenna(2);
    QCOMPARE(io.writes.size(), size_t(1));
}

void TstRadioSwitch::changesApplyAtOnce()
{
    TFakeSelectionView view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    out.SetShownCount(8); // every antenna shown
    TRadio radio(out, view);
    TRadioConfig c;
    c.Source = rsRigctld;
    c.RigctldPort = 1; // nothing listens there
    radio.Load(c, TBandAntennas{}, TControlConfig{});
    radio.Start();
    QPointer<TRigctldClient> client = qobject_cast<TRigctldClient *>(radio.Source());
    QVERIFY(client);
    QVERIFY(!radio.RadioChanged());

    // The poll interval alone: the same connection.
    c.PollMs = 200;
    radio.SetConfig(c);
    QVERIFY(client);
    QCOMPARE(radio.Source(), client.data());
    QCOMPARE(client->PollMs(), 200);
    QVERIFY(radio.RadioChanged());

    // Another source: the old one goes, the new one listens now.
    c.Source = rsUdp;
    c.UdpPort = 0;
    radio.SetConfig(c);
    QPointer<TRadioInfoListener> listener = qobject_cast<TRadioInfoListener *>(radio.Source());
    QVERIFY(listener);
    QVERIFY(listener->BoundPort() != 0);
    c.RadioNr = 2;
    radio.SetConfig(c);
    QVERIFY(!listener); // replaced
    QVERIFY(qobject_cast<TRadioInfoListener *>(radio.Source()));
    c.Source = rsNone;
    radio.SetConfig(c);
    QCOMPARE(radio.Source(), nullptr);

    // The control port, on and off.
    QVERIFY(!radio.ControlChanged());
    radio.SetControl(TControlConfig{0}); // as it was
    QVERIFY(!radio.ControlChanged());
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    radio.SetControl(TControlConfig{port});
    QVERIFY(radio.ControlChanged());
    QVERIFY(radio.Server() && radio.Server()->Listening());
    QCOMPARE(radio.Server()->Port(), quint16(port));
    radio.SetControl(TControlConfig{0});
    QCOMPARE(radio.Server(), nullptr);

    QVERIFY(!radio.BandAntennasChanged());
    radio.SetBandAntenna(3, 0); // as it was
    QVERIFY(!radio.BandAntennasChanged());
    radio.SetBandAntenna(3, 5);
    QVERIFY(radio.BandAntennasChanged());
    QCOMPARE(radio.BandAntennas()[3], 5);
}

void TstRadioSwitch::controlStatus()
{
    TStation s;
    TControlStatus st = s.radio.ControlStatus();
    QCOMPARE(st.Antenna, 0);
    QVERIFY(st.Delivered);
    QCOMPARE(st.Band, QString());
    QCOMPARE(st.Transmitting, std::nullopt);
    QCOMPARE(st.Radio, rlOffline);

    Run(s, QStringLiteral("r:14074000 t:7050000"));
    st = s.radio.ControlStatus();
    QCOMPARE(st.Antenna, 2);
    QCOMPARE(st.Name, QStringLiteral("ant2"));
    QVERIFY(!st.Delivered); // held
    QCOMPARE(st.Band, QStringLiteral("40m"));
    QCOMPARE(st.Transmitting, std::optional<bool>(true));
    QCOMPARE(st.Radio, rlOnline);

    Run(s, QStringLiteral("off"));
    st = s.radio.ControlStatus();
    QCOMPARE(st.Band, QString());
    QCOMPARE(st.Transmitting, std::nullopt);
    QCOMPARE(st.Radio, rlOffline);
    QVERIFY(!st.Delivered); // still held
}

QTEST_GUILESS_MAIN(TstRadioSwitch)
#include "tst_radioswitch.moc"
