// Following the radio with the real switch output: which readings select, what the port
// gets while the radio transmits, learning, and what runs for which settings.
#include "Pty.h"
#include "RecordingModel.h"
#include "RecordingPortIO.h"

#include "platform/ComPort.h"
#include "radio/FlrigClient.h"
#include "radio/Radio.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Readings as the test says them.
class TFakeSource : public TRadioSource {
public:
    // Only counts calls. No reading comes from it, so a test decides when the first one arrives.
    void Start() override { ++starts; }
    bool Online() const override { return online; }
    QString StatusText() const override { return QStringLiteral("fake"); }
    // An empty hz stands for a frequency that could not be read; the transmit state is still
    // delivered with it.
    void Say(std::optional<qint64> hz, TTxState tx)
    {
        // Set before the signal goes out, so a slot that asks Online() while handling the reading
        // already gets true.
        online = true;
        TRadioReading r;
        r.Hz = hz;
        r.Tx = tx;
        emit Reading(r);
    }
    // The flag falls before Offline() is emitted, for the same reason as in Say(). No transmit
    // state goes with it, so whatever was reported last is all the receiver can go on.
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
    // The port, count and names are in the model before the radio is loaded, so the first step
    // already meets a complete switch. TRadio::Start() is not called: readings come from the fake
    // handed to Follow(), whatever source the config names.
    explicit TStation(const TRadioConfig &config = TRadioConfig{})
    {
        view.SetNames(QStringLiteral("ant%1"));
        lpt.Kind = pkLpt;
        lpt.LptBase = 0x378;
        lpt.Code = ocBinary;
        view.model.SetPort(lpt);
        view.model.SetAntennaCount(8);
        // Value-initialised to 0, which means no antenna for that band; the tests use 15m and 10m
        // as such bands.
        TBandAntennas bands{};
        bands[BandIndexOf(14'074'000)] = 1;
        bands[BandIndexOf(7'050'000)] = 2;
        bands[BandIndexOf(3'600'000)] = 3;
        radio.Load(config, bands, TControlConfig{});
        auto s = std::make_unique<TFakeSource>();
        // The raw pointer has to be taken before the move, since s is empty afterwards.
        source = s.get();
        radio.Follow(std::move(s));
    }

    // A click on an indicator, as the main window makes it.
    void Click(int n)
    {
        // The radio hears of the choice only if the output accepted it. A number past the shown
        // count therefore cannot be learned for a band, while a held selection counts as accepted
        // and can.
        if (out.SelectAntenna(n))
            radio.OnOperatorChoice(n);
    }

    // "378:2" for each write: base address and antenna.
    QStringList Writes() const
    {
        // Turns each recorded byte back into an antenna number, in the order written. This holds
        // for bytes with exactly one bit set: 0x01 gives 1, 0x04 gives 3, 0x20 gives 6. The reset
        // test, which writes zeros, compares io.writes directly instead.
        QStringList w;
        for (const auto &[address, value] : io.writes)
            w << QStringLiteral("%1:%2").arg(address, 0, 16).arg(int(std::log2(value)) + 1);
        return w;
    }

    // Declaration order matters from here on: out keeps to view, com and io, and radio to out, so
    // each must be constructed after what it is given. Destruction runs in reverse and takes the
    // radio away first.
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TPortConfig lpt;
    TSwitchOutput out{view, com, io};
    TRadio radio{out};
    // Not owned: the object belongs to radio once Follow() has it, so this is usable only while
    // radio still follows that source.
    TFakeSource *source = nullptr;
    QList<int> refused; // by the control port
};

// Runs steps such as "r:14074000" (a reading: r receive, t transmit, u state unknown; "-"
// for a failed frequency), "off", "click:3", "ctl:3" (the control port), "hold:0", "port:278"
// (another LPT address chosen), "resend" (the same port chosen again), "default:4" (the
// default antenna at start), "count:6" (indicators shown), "map:7050000=7" (that band's
// antenna), "wait" (until the start no longer waits for a reading), "fail" and "ok" (the
// parallel port refuses writes, then takes them again).
void Run(TStation &s, const QString &steps)
{
    // Empty parts are skipped, so an empty string is a valid script that does nothing, as in the
    // row with no reading yet.
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString what = step.section(QLatin1Char(':'), 0, 0);
        // Takes everything after the first colon: "map:7050000=7" leaves "7050000=7", and a step
        // without a colon, such as "off", leaves an empty argument.
        const QString arg = step.section(QLatin1Char(':'), 1);
        if (what == u"r" || what == u"t" || what == u"u") {
            const TTxState tx = what == u"r" ? txReceive : what == u"t" ? txTransmit : txUnknown;
            s.source->Say(arg == u"-" ? std::nullopt : std::optional<qint64>(arg.toLongLong()), tx);
        } else if (what == u"off") {
            s.source->Drop();
        } else if (what == u"click") {
            s.Click(arg.toInt());
        } else if (what == u"ctl") {
            // A refusal is noted, not failed, so that a row can expect it. Accepted numbers leave
            // no trace here.
            if (!s.radio.SelectFromControl(arg.toInt()))
                s.refused << arg.toInt();
        } else if (what == u"default") {
            s.out.SelectDefault(arg.toInt());
        } else if (what == u"count") {
            s.view.model.SetAntennaCount(arg.toInt());
        } else if (what == u"map") {
            // The band is named by a frequency inside it: "7050000=7" gives the 40m index and
            // antenna 7.
            s.radio.SetBandAntenna(BandIndexOf(arg.section(u'=', 0, 0).toLongLong()), arg.section(u'=', 1).toInt());
        } else if (what == u"wait") {
            // The macro keeps the event loop running, without which the timer that ends the wait
            // could not fire. Twice the wait leaves room for a slow machine, and a row with this
            // step takes the real waiting time.
            QTRY_VERIFY_WITH_TIMEOUT(!s.radio.AwaitingFirstReading(), 2 * TRadio::kStartWaitMs);
        } else if (what == u"fail") {
            // While this text is set, writes are refused and not recorded. It also comes back as
            // the tail of the reason shown on the indicator.
            s.io.failure = "no parallel port at $378";
        } else if (what == u"ok") {
            s.io.failure.clear();
        } else if (what == u"hold") {
            // Changes one field of the current settings. Everything that identifies the source
            // stays equal, so the fake one goes on being followed and s.source stays valid.
            TRadioConfig c = s.radio.Config();
            c.HoldInTx = arg == u"1";
            s.radio.SetConfig(c);
        } else if (what == u"port") {
            // The argument is read as hex, so "278" becomes 0x278. The model must have the new
            // port before the resend, or the antenna would go to the old address.
            s.lpt.LptBase = std::uint16_t(arg.toInt(nullptr, 16));
            s.view.model.SetPort(s.lpt);
            s.out.ResendSelection();
        } else if (what == u"resend") {
            s.out.ResendSelection();
        } else {
            // QFAIL returns from Run() only. The calling test is marked as failed but still goes
            // on to its own comparisons.
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }
}

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once per
// row. The table-driven tests build a new TStation for each row, so no selection, hold or band
// memory passes from one row to the next.
class TstRadioSwitch : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so that signals carrying a reading can be queued or recorded
    // through the meta type system.
    void initTestCase() { qRegisterMetaType<TRadioReading>(); }
    void readingsSelect_data();
    void readingsSelect();
    void learning_data();
    void learning();
    void startWaitsForTheRadio_data();
    void startWaitsForTheRadio();
    void onlyShownAntennas_data();
    void onlyShownAntennas();
    void lostPortIsSentTheHeldAntenna();
    void nothingRunsUnlessConfigured();
    void changesApplyAtOnce();
    void controlStatus();
    void marksBesideTheName_data();
    void marksBesideTheName();
    void exitResetWaitsForReceive_data();
    void exitResetWaitsForReceive();
};

// The writes column is the complete list since the station was built, so an extra write fails a
// row just as a missing one does. The lit column is the selection, which may be ahead of what the
// port has.
void TstRadioSwitch::readingsSelect_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<int>("lit");
    QTest::addColumn<QString>("reason"); // the lit indicator's, "" when steady

    const QString held = TRadio::kHoldReason;
    // Bands: 20m -> 1, 40m -> 2, 80m -> 3, 15m unmapped.
    QTest::newRow("the first reading in a band selects") << "r:14074000" << QStringList{"378:1"} << 1 << "";
    // 14350000 is the top of 20m and gives 1, 7000000 the bottom of 40m and gives 2. 13999999 lies
    // 1 Hz below 20m, in no band, and writes nothing. 3500000 is the bottom of 80m and gives 3.
    QTest::newRow("band edges are inclusive")
        << "r:14350000 r:7000000 r:13999999 r:3500000" << QStringList{"378:1", "378:2", "378:3"} << 3 << "";
    // 10000000 is in no band and does not clear the remembered one, so 14200000 is no band change.
    QTest::newRow("a gap between readings keeps the band")
        << "r:14074000 r:10000000 r:14200000" << QStringList{"378:1"} << 1 << "";
    // 15m has 0 in the map, so entering it leaves 1 lit, and the click on 5 is not undone by the
    // next reading on that band.
    QTest::newRow("an unmapped band selects nothing")
        << "r:14074000 r:21074000 click:5 r:21200000" << QStringList{"378:1", "378:5"} << 5 << "";
    // Coming back to 20m is a band change and asks for antenna 1, but the port already has it.
    QTest::newRow("back to the lit antenna's band sends nothing")
        << "r:14074000 r:21074000 r:14074000" << QStringList{"378:1"} << 1 << "";
    QTest::newRow("a choice by hand stands within the band")
        << "r:14074000 click:4 r:14100000 r:14200000" << QStringList{"378:1", "378:4"} << 4 << "";
    QTest::newRow("until the band changes")
        << "r:14074000 click:4 r:7050000" << QStringList{"378:1", "378:4", "378:2"} << 2 << "";
    // The remembered band has to survive going offline. If it were cleared, the return to 20m
    // would count as a change and replace the operator's 4 with 1.
    QTest::newRow("offline, then the same band: nothing")
        << "r:14074000 click:4 off r:14074000" << QStringList{"378:1", "378:4"} << 4 << "";
    QTest::newRow("a failed reading, then the same band: nothing")
        << "r:14074000 click:4 r:- r:14074000" << QStringList{"378:1", "378:4"} << 4 << "";

    // The light moves to 2 at once while the port keeps 1. The reason text is what tells the two
    // states apart.
    QTest::newRow("a band change while transmitting is held")
        << "r:14074000 t:14074000 t:7050000 t:7050000" << QStringList{"378:1"} << 2 << held;
    QTest::newRow("and goes out once on receive")
        << "r:14074000 t:14074000 t:7050000 t:7050000 r:7050000 r:7050000" << QStringList{"378:1", "378:2"} << 2 << "";
    // The reading both ends the transmission and changes the band. The band has to be dealt with
    // before the hold is released, or 2 would go out just ahead of 3.
    QTest::newRow("a reading that says receive on a new band: only that band's antenna")
        << "r:14074000 t:7050000 r:3600000" << QStringList{"378:1", "378:3"} << 3 << "";
    // The opposite order of need: the transmit state must count before the band selects, or 3
    // would be written under power.
    QTest::newRow("a reading that starts transmitting holds its own band change")
        << "r:14074000 t:3600000" << QStringList{"378:1"} << 3 << held;
    // Only one selection is pending at a time. 2, then 5, then 6 replace each other, and the last
    // reading is still on 40m, so it does not bring 2 back.
    QTest::newRow("held: the newest wins, control port included")
        << "r:14074000 t:14074000 t:7050000 click:5 ctl:6 r:7050000" << QStringList{"378:1", "378:6"} << 6 << "";
    // Antenna 1 is what the port already has, so choosing it again leaves nothing pending and the
    // receive reading has nothing to send.
    QTest::newRow("held back to the delivered antenna: steady, nothing sent")
        << "r:14074000 t:14074000 click:3 click:1 r:14074000" << QStringList{"378:1"} << 1 << "";
    // With the radio known to be transmitting, repeating the choice is no way round the hold. That
    // differs from the offline case further down.
    QTest::newRow("choosing the held indicator again while transmitting keeps it held")
        << "r:14074000 t:14074000 click:3 click:3 ctl:3" << QStringList{"378:1"} << 3 << held;
    QTest::newRow("state unknown holds nothing new")
        << "r:14074000 u:14074000 click:3 ctl:4" << QStringList{"378:1", "378:3", "378:4"} << 4 << "";
    // The last known state was transmitting, and going offline does not disprove it. Only the
    // reason changes, to say that the state is no longer known.
    QTest::newRow("a held one stays held offline and through a resend")
        << "r:14074000 t:14074000 click:3 off resend" << QStringList{"378:1"} << 3 << TRadio::kHeldUnknownReason;
    // With the transmit state unknown, a repeated click counts as the operator's decision and
    // sends the held 3.
    QTest::newRow("until the operator chooses it again")
        << "r:14074000 t:14074000 click:3 off click:3" << QStringList{"378:1", "378:3"} << 3 << "";
    QTest::newRow("or a reading says receive")
        << "r:14074000 t:14074000 click:3 u:14074000 r:14074000" << QStringList{"378:1", "378:3"} << 3 << "";
    // Antenna 1 was delivered to 378 but never to 278, so the same selection is undelivered again
    // as soon as the port changes.
    QTest::newRow("another port chosen while transmitting: the resend is held")
        << "r:14074000 t:14074000 port:278" << QStringList{"378:1"} << 1 << held;
    QTest::newRow("and goes to that port on receive")
        << "r:14074000 t:14074000 port:278 r:14074000" << QStringList{"378:1", "278:1"} << 1 << "";
    // The band change comes with a transmit reading and still goes out, as does the click after
    // it.
    QTest::newRow("hold off: sent at once")
        << "hold:0 r:14074000 t:7050000 click:3" << QStringList{"378:1", "378:2", "378:3"} << 3 << "";
    QTest::newRow("turning the hold off sends what it held")
        << "r:14074000 t:14074000 click:3 hold:0" << QStringList{"378:1", "378:3"} << 3 << "";
    // The port may have lost what it was sent: a hold no longer takes it for the one it has.
    QTest::newRow("after a refused write, the antenna once delivered is held and sent on receive")
        << "r:14074000 fail click:2 ok t:14074000 click:1 r:14074000" << QStringList{"378:1", "378:1"} << 1 << "";
}

// Checks one outcome in several places: the port's writes, the output's own state, and the
// indicators and name line of the view. They must agree in every row.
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
    // Moving the light must also put out the previous indicator.
    QCOMPARE(s.view.LitCount(), 1);
    // Antennas count from 1 and the view's lists from 0. Every row here ends with an antenna lit,
    // so the index is never -1.
    QCOMPARE(s.view.reasons[lit - 1], reason);
    QCOMPARE(s.view.nameText, s.view.names[lit - 1]);
    // An empty optional means delivered and is compared as an empty string, so steady rows use ""
    // in both checks.
    QCOMPARE(s.out.Undelivered().value_or(QString()), reason);
}

// An antenna of 0 means that the band is still unmapped afterwards.
void TstRadioSwitch::learning_data()
{
    QTest::addColumn<bool>("learn");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("band");
    QTest::addColumn<int>("antenna"); // that band's afterwards
    QTest::addColumn<bool>("changed");

    QTest::newRow("a click on a band becomes its antenna") << true << "r:21074000 click:6"
                                                           << "15m" << 6 << true;
    // The click is held, yet the map changes at once: learning follows the choice, not its
    // delivery.
    QTest::newRow("also over a mapped one, held or not") << true << "r:14074000 t:14074000 click:7"
                                                         << "20m" << 7 << true;
    QTest::newRow("the band's own antenna again changes nothing") << true << "r:14074000 click:1"
                                                                  << "20m" << 1 << false;
    // 20m is still the remembered band for detecting changes, but the latest reading is outside
    // it, so the click must not overwrite the 20m entry.
    QTest::newRow("not on a band") << true << "r:14074000 r:10000000 click:6"
                                   << "20m" << 1 << false;
    QTest::newRow("offline") << true << "r:21074000 off click:6"
                             << "15m" << 0 << false;
    // The selection itself is made; it just does not pass through OnOperatorChoice(), which only
    // Click() calls here.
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
    // Attached before the steps run, because a spy does not see signals emitted earlier.
    QSignalSpy mapChanged(&s.radio, &TRadio::BandMapChanged);
    Run(s, steps);
    // One index serves for BandKeys(), BandAntennas() and kBands, so the band column has to be one
    // of the keys.
    const int b = int(BandKeys().indexOf(band));
    QCOMPARE(s.radio.BandAntennas()[b], antenna);
    QCOMPARE(s.radio.BandAntennasChanged(), changed);
    QCOMPARE(mapChanged.size(), changed ? 1 : 0);
    if (changed) {
        QCOMPARE(mapChanged.first().at(0).toInt(), b);
        // Learned: the next change to that band selects it.
        const qint64 hz = kBands[b].FromHz;
        // The detour over 28 MHz leaves the learned band, so that the second reading is a real
        // band change. In the row that taught 7 for 20m, an unchanged map would put the light back
        // on 1 here.
        Run(s, QStringLiteral("r:28074000 r:%1").arg(hz));
        QCOMPARE(s.out.LitAntenna(), antenna);
    }
}

// Each script begins by asking for default antenna 4, which makes it easy to see in the writes
// whether the default reached the port before the band's antenna.
void TstRadioSwitch::startWaitsForTheRadio_data()
{
    QTest::addColumn<bool>("hold");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<int>("lit");
    QTest::addColumn<QString>("reason"); // the lit indicator's, "" when steady
    QTest::addColumn<QString>("note");

    const QString held = TRadio::kHoldReason;
    const QString waits = TRadio::kStartReason;
    const QString unknown = TRadio::kUnknownNote;
    // Bands: 20m -> 1, 40m -> 2, 80m -> 3, 15m unmapped; the default antenna is 4.
    QTest::newRow("until the first reading, nothing") << true << "default:4" << QStringList{} << 4 << waits << "";
    // The light goes from 4 to 1 and the reason from waiting to held. The first reading ends the
    // wait, but nothing has been written yet.
    QTest::newRow("transmitting at start: nothing")
        << true << "default:4 t:14074000 t:14074000" << QStringList{} << 1 << held << "";
    QTest::newRow("then receive: the band's antenna, once")
        << true << "default:4 t:14074000 r:14074000 r:14074000" << QStringList{"378:1"} << 1 << ""
        << "";
    // 15m selects nothing, so the default stays the pending selection and goes out when the radio
    // receives.
    QTest::newRow("transmitting on an unmapped band, then receive: the default, once")
        << true << "default:4 t:21074000 r:21074000" << QStringList{"378:4"} << 4 << ""
        << "";
    // The default never reaches the port, unlike in the last row, where 4 is written before 1.
    QTest::newRow("receiving at start: the band's antenna alone")
        << true << "default:4 r:14074000" << QStringList{"378:1"} << 1 << ""
        << "";
    QTest::newRow("receiving on an unmapped band: the default")
        << true << "default:4 r:21074000" << QStringList{"378:4"} << 4 << ""
        << "";
    QTest::newRow("receiving, no frequency: the default") << true << "default:4 r:-" << QStringList{"378:4"} << 4 << ""
                                                          << "";
    // A reading without a state cannot tell when it is good to switch, so the wait ends: 4 is
    // sent, then 20m selects 1. The note stays as long as no state has been reported.
    QTest::newRow("no transmit state: the default, then the band as without the wait")
        << true << "default:4 u:14074000" << QStringList{"378:4", "378:1"} << 1 << "" << unknown;
    QTest::newRow("and a later reading with a state drops the note")
        << true << "default:4 u:14074000 r:14074000" << QStringList{"378:4", "378:1"} << 1 << ""
        << "";
    // The way out for a radio that never answers: after the time limit the default is sent, with
    // the note beside it.
    QTest::newRow("no reading in time: the default")
        << true << "default:4 wait" << QStringList{"378:4"} << 4 << "" << unknown;
    // Offline is not a reading, so it does not end the wait.
    QTest::newRow("offline at start still waits") << true << "default:4 off" << QStringList{} << 4 << waits << "";
    // The click ends the wait and replaces the default, so 4 is never sent.
    QTest::newRow("a click during the wait is the operator's")
        << true << "default:4 click:6" << QStringList{"378:6"} << 6 << "" << unknown;
    // The click sets no band, so the first reading still counts as a band change. It lights 1 over
    // the operator's 6 and holds it, because the radio is transmitting.
    QTest::newRow("and the first reading then follows the band, held while transmitting")
        << true << "default:4 click:6 t:14074000" << QStringList{"378:6"} << 1 << held << "";
    QTest::newRow("the control port during the wait")
        << true << "default:4 ctl:2" << QStringList{"378:2"} << 2 << "" << unknown;
    // Without the hold there is nothing left to wait for, so the pending default is released at
    // once.
    QTest::newRow("the hold turned off during the wait: the default goes out")
        << true << "default:4 hold:0" << QStringList{"378:4"} << 4 << "" << unknown;
    // Neither 378 nor 278 gets anything: the wait covers the selection, whichever port is chosen
    // meanwhile.
    QTest::newRow("a resend during the wait waits too")
        << true << "default:4 resend port:278" << QStringList{} << 4 << waits << "";
    QTest::newRow("without the hold: the default, then the band's")
        << false << "default:4 r:14074000" << QStringList{"378:4", "378:1"} << 1 << ""
        << "";
}

void TstRadioSwitch::startWaitsForTheRadio()
{
    QFETCH(bool, hold);
    QFETCH(QString, steps);
    QFETCH(QStringList, writes);
    QFETCH(int, lit);
    QFETCH(QString, reason);
    QFETCH(QString, note);
    // The settings must be complete before the station is built, since its constructor loads them,
    // and the default antenna is asked for straight after.
    TRadioConfig c;
    c.Source = rsRigctld;
    c.HoldInTx = hold;
    TStation s(c);
    Run(s, steps);
    QCOMPARE(s.Writes(), writes);
    QCOMPARE(s.out.LitAntenna(), lit);
    QCOMPARE(s.view.LitCount(), 1);
    QCOMPARE(s.view.reasons[lit - 1], reason);
    QCOMPARE(s.view.notes[lit - 1], note);
    // The note goes with the selection: no other indicator keeps one.
    for (int n = 1; n <= 8; ++n)
        if (n != lit)
            QCOMPARE(s.view.notes[n - 1], QString());
    // Once over, the wait never comes back: a resend goes out or is held as usual.
    if (!s.radio.AwaitingFirstReading()) {
        s.out.ResendSelection();
        // Only the start reason is ruled out, because in the rows that end in transmit the resend
        // is rightly held for the other reason.
        QVERIFY(s.out.Undelivered().value_or(QString()) != TRadio::kStartReason);
    }
}

// The count limits what can be selected or sent, not what is stored. These rows try each way in:
// click, control port, band map, default antenna, resend and release of a hold.
void TstRadioSwitch::onlyShownAntennas_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<int>("lit"); // 0 for none
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("nameText");
    QTest::addColumn<QList<int>>("refused"); // by the control port

    // The name line uses this text in place of the configured name when the lit antenna is past
    // the count, and the reason adds its prefix to the same text.
    const QString hidden7 = QStringLiteral("antenna 7 (not shown)");
    const QString notSent7 = QStringLiteral("not sent: ") + hidden7;
    // Bands: 20m -> 1, 40m -> 2, 80m -> 3.
    QTest::newRow("a click or key past the count") << "count:6 click:7 click:8" << QStringList{} << 0 << ""
                                                   << "" << QList<int>{};
    // The limit is inclusive: with a count of 6, antenna 6 is still selectable.
    QTest::newRow("the count's last one") << "count:6 click:6" << QStringList{"378:6"} << 6 << ""
                                          << "ant6" << QList<int>{};
    QTest::newRow("past the count, the lit one stays") << "count:6 click:2 click:7" << QStringList{"378:2"} << 2 << ""
                                                       << "ant2" << QList<int>{};
    QTest::newRow("the control port is refused") << "count:6 ctl:7 ctl:6" << QStringList{"378:6"} << 6 << ""
                                                 << "ant6" << QList<int>{7};
    // 40m now points to 7 with 6 shown. Entering 40m then acts like an unmapped band, and 1 stays
    // lit.
    QTest::newRow("a band's antenna past the count selects nothing")
        << "count:6 map:7050000=7 r:14074000 r:7050000" << QStringList{"378:1"} << 1 << ""
        << "ant1" << QList<int>{};
    QTest::newRow("the default antenna past the count, at start") << "count:6 default:7" << QStringList{} << 0 << ""
                                                                  << "" << QList<int>{};
    // 7 was delivered while it was shown, hence the one write. After the count drops it stays lit,
    // but the resend is not carried out.
    QTest::newRow("the count lowered under the lit one: unsent, the name line says so")
        << "count:8 click:7 count:6 resend" << QStringList{"378:7"} << 7 << notSent7 << hidden7 << QList<int>{};
    // The count is checked again when the hold is released, not only when the antenna is chosen. 7
    // was valid at the click and is not any more at receive.
    QTest::newRow("held, then hidden: nothing goes out on receive")
        << "count:8 r:14074000 t:14074000 click:7 count:6 r:14074000" << QStringList{"378:1"} << 7 << notSent7
        << hidden7 << QList<int>{};
    // Showing 7 again clears the reason and restores the name, without a second write.
    QTest::newRow("shown again: its name back") << "count:8 click:7 count:6 count:7" << QStringList{"378:7"} << 7 << ""
                                                << "ant7" << QList<int>{};
    QTest::newRow("the next selection after hiding, as usual")
        << "count:8 click:7 count:6 click:2" << QStringList{"378:7", "378:2"} << 2 << ""
        << "ant2" << QList<int>{};
}

void TstRadioSwitch::onlyShownAntennas()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, writes);
    QFETCH(int, lit);
    QFETCH(QString, reason);
    QFETCH(QString, nameText);
    QFETCH(QList<int>, refused);
    TStation s;
    Run(s, steps);
    QCOMPARE(s.Writes(), writes);
    QCOMPARE(s.out.LitAntenna(), lit);
    // With lit 0 no indicator may be on, so the lists are not indexed by lit in this test.
    QCOMPARE(s.view.LitCount(), lit ? 1 : 0);
    QCOMPARE(s.out.Undelivered().value_or(QString()), reason);
    QCOMPARE(s.view.nameText, nameText);
    // The hint appears only for the replacement text of a hidden antenna. The configured names,
    // such as "ant7", do not begin with "antenna " and so expect an empty hint.
    QCOMPARE(s.view.nameHint, nameText.startsWith(u"antenna ") ? nameText : QString());
    QCOMPARE(s.refused, refused);
    // What the file held is kept, only not used.
    if (steps.contains(u"map:"))
        QCOMPARE(s.radio.BandAntennas()[BandIndexOf(7050000)], 7);
}

void TstRadioSwitch::lostPortIsSentTheHeldAntenna()
{
    // The switch's adapter goes and comes back under its name while the radio transmits:
    // the returned one may have lost its state, so at receive it gets the lit antenna.
    QTemporaryDir dir;
    // The port is opened by this symlink, whose name stays the same while the pseudo terminal
    // behind it is exchanged.
    const QString link = dir.filePath("ttyVswitch");
    // Held by pointer so that it can be destroyed in the middle of the test, which is how the
    // adapter disappears.
    auto first = std::make_unique<TPty>();
    QVERIFY(QFile::link(first->SlaveName(), link));
    TStation s;
    s.com.SetPort(link);
    s.com.Open();
    // The station was built for the parallel port; from here the same selection logic writes to
    // the serial one.
    s.lpt.Kind = pkCom;
    s.lpt.ComName = link;
    s.view.model.SetPort(s.lpt);
    Run(s, QStringLiteral("r:14074000"));
    // Antenna 1 is bit 0, hence the byte 0x01. Reading it here also empties the first terminal
    // before the exchange.
    QCOMPARE(first->Read(500, 1), QByteArray("\x01"));
    // Same band, no new selection: nothing is pending now, so a hold seen later can only come from
    // the returned port.
    Run(s, QStringLiteral("t:14074000"));

    QSignalSpy lost(&s.com, &TComPort::Lost);
    // The name goes before the device, so that a reconnect cannot find anything until the second
    // terminal is linked.
    QVERIFY(QFile::remove(link));
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 1000);
    TPty second;
    QVERIFY(QFile::link(second.SlaveName(), link));
    // Open() is not called again; the port has to come back by itself once the name exists.
    QTRY_VERIFY_WITH_TIMEOUT(s.com.Connected(), 3000);
    QCOMPARE(second.Read(300), QByteArray()); // still transmitting
    // The lit antenna never changed, but what was delivered to the first device does not count for
    // the second.
    QCOMPARE(s.out.Undelivered().value_or(QString()), TRadio::kHoldReason);
    Run(s, QStringLiteral("r:14074000"));
    QCOMPARE(second.Read(1000, 1), QByteArray("\x01"));
    QVERIFY(!s.out.Undelivered());
    QCOMPARE(second.Read(300), QByteArray()); // once
}

// Built from its parts instead of TStation, because that one hands the radio a source, and here
// there must be none.
void TstRadioSwitch::nothingRunsUnlessConfigured()
{
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    TRadio radio(out);
    radio.Load(TRadioConfig{}, TBandAntennas{}, TControlConfig{});
    radio.Start();
    // Start() has been called, so a null source and server show that the default settings create
    // nothing, not merely that nothing was started.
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
    view.model.SetPort(lpt);
    // Goes straight to the output: with no source there is no transmit state and no start wait, so
    // the write happens within the call.
    out.SelectAntenna(2);
    QCOMPARE(io.writes.size(), size_t(1));
}

void TstRadioSwitch::changesApplyAtOnce()
{
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    TRadio radio(out);
    TRadioConfig c;
    c.Source = rsRigctld;
    c.RigctldPort = 1; // nothing listens there
    radio.Load(c, TBandAntennas{}, TControlConfig{});
    radio.Start();
    // A QPointer turns null when its object is deleted. That makes it possible to tell a kept
    // client from a new one, even if the new one were to get the same address.
    QPointer<TRigctldClient> client = qobject_cast<TRigctldClient *>(radio.Source());
    QVERIFY(client);
    QVERIFY(!radio.RadioChanged());

    // The poll interval alone: the same connection.
    c.PollMs = 200;
    radio.SetConfig(c);
    QVERIFY(client);
    QCOMPARE(radio.Source(), client.data());
    QCOMPARE(client->PollMs(), 200);
    // The client is the same, but the settings differ from the loaded ones, and that is what this
    // flag compares.
    QVERIFY(radio.RadioChanged());

    // Another source: the old one goes, the new one listens now.
    c.Source = rsUdp;
    // Port 0 lets the system pick a free one, so BoundPort() must be something else than 0.
    c.UdpPort = 0;
    radio.SetConfig(c);
    QPointer<TRadioInfoListener> listener = qobject_cast<TRadioInfoListener *>(radio.Source());
    QVERIFY(listener);
    QVERIFY(listener->BoundPort() != 0);
    // The radio number is part of what identifies this source, so changing it replaces the
    // listener. The check right after SetConfig() needs the old one deleted before that call
    // returns, not at a later turn of the event loop.
    c.RadioNr = 2;
    radio.SetConfig(c);
    QVERIFY(!listener); // replaced
    QVERIFY(qobject_cast<TRadioInfoListener *>(radio.Source()));

    // flrig: the poll interval alone, or its port set to the value it had unset, is the same
    // client; another port or host is another one.
    c.Source = rsFlrig;
    c.Host = QStringLiteral("127.0.0.1");
    radio.SetConfig(c);
    QPointer<TFlrigClient> flrig = qobject_cast<TFlrigClient *>(radio.Source());
    QVERIFY(flrig);
    // FlrigPort is unset here, so the 12345 in the text is the default being filled in.
    QVERIFY2(flrig->StatusText().startsWith(QStringLiteral("flrig 127.0.0.1:12345: ")), qPrintable(radio.StatusText()));
    c.PollMs = 300;
    c.FlrigPort = TRadioConfig::kDefaultFlrigPort;
    radio.SetConfig(c);
    QCOMPARE(radio.Source(), flrig.data());
    QCOMPARE(flrig->PollMs(), 300);
    QCOMPARE(radio.Config().FlrigPort, std::optional<int>(12345)); // written, all the same
    c.FlrigPort = 1;
    radio.SetConfig(c);
    QVERIFY(!flrig);
    flrig = qobject_cast<TFlrigClient *>(radio.Source());
    QVERIFY2(flrig && flrig->StatusText().startsWith(QStringLiteral("flrig 127.0.0.1:1: ")),
             qPrintable(radio.StatusText()));
    c.Host = QStringLiteral("localhost");
    radio.SetConfig(c);
    QVERIFY(!flrig);
    QVERIFY(qobject_cast<TFlrigClient *>(radio.Source()));

    // WSJT-X: a key set to the value it had unset is the same listener; another port, id or
    // address is another one.
    c.Source = rsWsjtx;
    c.WsjtxPort = 0;
    radio.SetConfig(c);
    QPointer<TWsjtxListener> wsjtx = qobject_cast<TWsjtxListener *>(radio.Source());
    QVERIFY(wsjtx);
    QVERIFY(wsjtx->BoundPort() != 0);
    // An empty id counts the same as an unset one, and neither the poll interval nor the hold
    // belongs to the listener's identity, so all three changes keep it.
    c.WsjtxId = QString();
    c.PollMs = 300;
    c.HoldInTx = false;
    radio.SetConfig(c);
    QCOMPARE(radio.Source(), wsjtx.data());
    c.WsjtxId = QStringLiteral("WSJT-X");
    radio.SetConfig(c);
    QVERIFY(!wsjtx);
    wsjtx = qobject_cast<TWsjtxListener *>(radio.Source());
    // The text shows the configured port, 0, and not the one the system picked. The id appears in
    // it once it is set.
    QVERIFY2(wsjtx && wsjtx->StatusText().startsWith(QStringLiteral("WSJT-X 127.0.0.1:0, id \"WSJT-X\": ")),
             qPrintable(radio.StatusText()));
    c.Listen = QStringLiteral("localhost");
    radio.SetConfig(c);
    QVERIFY(!wsjtx);
    wsjtx = qobject_cast<TWsjtxListener *>(radio.Source());
    QVERIFY(wsjtx);
    // The keys of the other sources change nothing of it.
    c.UdpPort = 1;
    c.RadioNr = 3;
    c.RigctldPort = 2;
    c.Host = QStringLiteral("shack");
    radio.SetConfig(c);
    QCOMPARE(radio.Source(), wsjtx.data());
    TRadioConfig unset;
    unset.Source = rsWsjtx;
    TRadioConfig set = unset;
    set.WsjtxPort = TRadioConfig::kDefaultWsjtxPort;
    set.WsjtxId = QString();
    // Checked both ways round, since the unset side may be on either end of the comparison.
    QVERIFY(unset.SameSource(set) && set.SameSource(unset));
    QVERIFY(unset != set); // written, all the same
    set.WsjtxPort = TRadioConfig::kDefaultWsjtxPort + 1;
    QVERIFY(!unset.SameSource(set));
    // The WSJT-X ports still differ, but with UDP as the source on both sides they no longer
    // matter.
    set.Source = unset.Source = rsUdp;
    QVERIFY(unset.SameSource(set));

    c.Source = rsNone;
    radio.SetConfig(c);
    QCOMPARE(radio.Source(), nullptr);

    // The control port, on and off.
    QVERIFY(!radio.ControlChanged());
    radio.SetControl(TControlConfig{0}); // as it was
    QVERIFY(!radio.ControlChanged());
    // Borrows a free port number from the system: it must be read while the probe listens, and the
    // probe closed before the control server can bind to it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    radio.SetControl(TControlConfig{port});
    QVERIFY(radio.ControlChanged());
    // No event loop runs in between, so the server has to be listening by the time SetControl()
    // returns.
    QVERIFY(radio.Server() && radio.Server()->Listening());
    QCOMPARE(radio.Server()->Port(), quint16(port));
    radio.SetControl(TControlConfig{0});
    QCOMPARE(radio.Server(), nullptr);

    QVERIFY(!radio.BandAntennasChanged());
    // Band 3 is 0 in the loaded map, and writing the same value must not mark the map as changed.
    // The 5 that follows does.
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
    // With nothing selected there is nothing outstanding, so this is true from the start.
    QVERIFY(st.Delivered);
    QCOMPARE(st.Band, QString());
    QCOMPARE(st.Transmitting, std::nullopt);
    QCOMPARE(st.Radio, rlOffline);

    // The second reading moves to 40m while transmitting: antenna 2 is lit and reported, but the
    // port still has 1.
    Run(s, QStringLiteral("r:14074000 t:7050000"));
    st = s.radio.ControlStatus();
    QCOMPARE(st.Antenna, 2);
    QCOMPARE(st.Name, QStringLiteral("ant2"));
    QVERIFY(!st.Delivered); // held
    QCOMPARE(st.Band, QStringLiteral("40m"));
    QCOMPARE(st.Transmitting, std::optional<bool>(true));
    QCOMPARE(st.Radio, rlOnline);

    // Band and transmit state become unknown together, while the held selection outlives the loss
    // of the radio.
    Run(s, QStringLiteral("off"));
    st = s.radio.ControlStatus();
    QCOMPARE(st.Band, QString());
    QCOMPARE(st.Transmitting, std::nullopt);
    QCOMPARE(st.Radio, rlOffline);
    QVERIFY(!st.Delivered); // still held
}

void TstRadioSwitch::marksBesideTheName_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("mark");   // what the model says beside the name
    QTest::addColumn<QString>("reason"); // the lit indicator's
    QTest::addColumn<bool>("held");
    // The separator between band and TX, written as an escape so that it does not depend on the
    // source encoding.
    const QString dot = QStringLiteral(" \u00b7 ");
    QTest::newRow("a band") << "r:14074000"
                            << "20m"
                            << "" << false;
    // The click is there because the test needs a lit antenna; 10000 Hz is in no band and would
    // select none.
    QTest::newRow("no band") << "click:1 r:10000"
                             << ""
                             << "" << false;
    // The band change came while receiving, so 2 is already delivered and transmitting alone marks
    // nothing as held.
    QTest::newRow("transmitting") << "r:7050000 t:7050000"
                                  << "40m" + dot + "TX"
                                  << "" << false;
    QTest::newRow("a held selection is held, not failed") << "r:14074000 t:14074000 click:3"
                                                          << "20m" + dot + "TX" << TRadio::kHoldReason << true;
    // Offline: nothing is known of the band or the transmitter, and the held one says so.
    QTest::newRow("offline") << "r:14074000 off"
                             << "offline"
                             << "" << false;
    QTest::newRow("held, then offline") << "r:14074000 t:14074000 click:3 off"
                                        << "offline" << TRadio::kHeldUnknownReason << true;
    // 80m maps to 3, the very antenna that was held, and the receive reading lets it go out.
    QTest::newRow("back in receive") << "r:14074000 t:14074000 click:3 off r:3600000"
                                     << "80m"
                                     << "" << false;
    // Both cases leave a reason on the indicator; only the held flag tells a delay from a failure,
    // which does not pass by itself at receive.
    QTest::newRow("a port failure is not held") << "r:14074000 fail click:2"
                                                << "20m"
                                                << "not sent: no parallel port at $378" << false;
}

void TstRadioSwitch::marksBesideTheName()
{
    QFETCH(QString, steps);
    QFETCH(QString, mark);
    QFETCH(QString, reason);
    QFETCH(bool, held);
    TRadioConfig c;
    c.Source = rsUdp; // replaced by the test's own source
    TStation s(c);
    Run(s, steps);
    QCOMPARE(s.view.model.RadioMark(), mark);
    const int lit = s.out.LitAntenna();
    // Undelivered() and Held() are asked by antenna number, so a row that lights nothing would not
    // test them.
    QVERIFY(lit != 0);
    QCOMPARE(s.view.model.Undelivered(lit), reason);
    QCOMPARE(s.view.model.Held(lit), held);
}

// Runs the tests under a QCoreApplication: timers and sockets get their event loop, and no display
// is needed.
QTEST_GUILESS_MAIN(TstRadioSwitch)
void TstRadioSwitch::exitResetWaitsForReceive_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("reset");
    QTest::newRow("receiving") << "r:14074000" << true;
    QTest::newRow("no reading yet") << "" << true;
    // Data 0 under power would take the antenna away.
    QTest::newRow("transmitting") << "r:14074000 t:14074000" << false;
    // The last known state still counts after the source is gone, just as a held selection stays
    // held offline.
    QTest::newRow("transmitting, then the source went offline") << "r:14074000 t:14074000 off" << false;
    // Here a reading did arrive and gave no state, which replaces the earlier one and holds
    // nothing.
    QTest::newRow("state unknown, as for a selection") << "r:14074000 u:14074000" << true;
    QTest::newRow("hold off") << "hold:0 r:14074000 t:14074000" << true;
    QTest::newRow("transmitting, then receiving") << "r:14074000 t:14074000 r:14074000" << true;
}

void TstRadioSwitch::exitResetWaitsForReceive()
{
    QFETCH(QString, steps);
    QFETCH(bool, reset);
    TStation s;
    // With the strobe on, the reset has a second register to clear, the control one at base + 2:
    // 0x378 + 2 = 0x37A.
    s.lpt.Strobe = true;
    s.view.model.SetPort(s.lpt);
    Run(s, steps);
    // Stopping the input must not forget that the radio is transmitting, or the rows expecting no
    // reset would get one.
    s.radio.StopInput(); // the close, before its save
    // Drops the writes made by the steps, so that only those of the reset are compared.
    s.io.writes.clear();
    s.out.ResetLptOutputs();
    // The order is part of the check: the data register goes to 0 first, then the control
    // register.
    const std::vector<TRecordingPortIO::Write> none, zeros{{0x378, 0}, {0x37A, 0}};
    QCOMPARE(s.io.writes, reset ? zeros : none);
}

#include "tst_radioswitch.moc"
