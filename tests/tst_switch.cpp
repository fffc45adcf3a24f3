#include "FakePortTree.h"
#include "Pty.h"
#include "RecordingModel.h"
#include "RecordingPortIO.h"

#include "platform/ComPort.h"
#include "switch/SwitchOutput.h"

#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

using Writes = std::vector<TRecordingPortIO::Write>;
// Qt Test carries column values as QVariant, so the types used in addColumn and QFETCH that Qt
// does not know must be declared as metatypes.
Q_DECLARE_METATYPE(Writes)
Q_DECLARE_METATYPE(TPortKind)
Q_DECLARE_METATYPE(TOutputCode)

class TstSwitch : public QObject {
    Q_OBJECT
private slots:
    void antennaCode_data();
    void antennaCode();
    void selectWrites_data();
    void selectWrites();
    void resendAndReset_data();
    void resendAndReset();
    void reselectingSendsNothing();
    void configIsReadAtEachOutput();
    void serialByteOnTheWire_data();
    void serialByteOnTheWire();
    void theSwitchHearsAChoiceBeforeTheWindowShowsIt_data();
    void theSwitchHearsAChoiceBeforeTheWindowShowsIt();
    void parallelFailureIsShownAndRetried_data();
    void parallelFailureIsShownAndRetried();
    void portThatComesBackGetsTheLitAntenna();
    void busyPortIsRetriedWhileUndelivered();
    void anotherAdapterUnderItsNameGetsNothing();
    void gateHoldsAndReleases();
    void queuedIsDeliveredOnceDrainedDroppedIsNot();
    void watchWaitsForTheStartAndNothingGoesOutAfterTheClose();
};

namespace {
// A gate whose verdict the test sets.
class TFakeGate : public TOutputGate {
public:
    // Sending is the default, so a test that wants a hold must set the verdict before it selects.
    TGateVerdict verdict = gvSend;
    QList<QPair<int, bool>> asked; // antenna, whether it was a retry
    TGateVerdict Admit(int n, TAdmitCause cause) override
    {
        // The cause is reduced to a bool: true for acRetry, false for any other cause.
        asked.append({n, cause == acRetry});
        return verdict;
    }
    QString HoldReason() const override { return QStringLiteral("held while the radio transmits"); }
};

// Reads the far side while the event loop runs, so that the port's timers can fire.
QByteArray ReadWhileRunning(TPty &pty, int timeoutMs)
{
    // Returns as soon as one read yields something, or empty once timeoutMs has passed. A caller
    // that expects nothing therefore waits out the whole time, and one that expects a byte should
    // pass an upper bound, not an exact delay.
    QElapsedTimer timer;
    timer.start();
    QByteArray got;
    while (got.isEmpty() && timer.elapsed() < timeoutMs) {
        QTest::qWait(20);
        got += pty.Read(1, 1);
    }
    return got;
}

// Leaves code, strobe and LPT base at their defaults, since the serial cases that use it compare
// only the bytes on the line.
TPortConfig ComConfig(const QString &name)
{
    TPortConfig c;
    c.Kind = pkCom;
    c.ComName = name;
    return c;
}
} // namespace

void TstSwitch::antennaCode_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("bcd");
    QTest::addColumn<int>("binary");
    // The BCD table keeps the lowest bit of n in bit 0 and moves the remaining bits up to start at
    // bit 5. For 5, binary 101, that gives 0x01 plus 2 << 5, which is 0x41; for 8 it is 4 << 5, or
    // 0x80.
    const int bcd[] = {0x01, 0x20, 0x21, 0x40, 0x41, 0x60, 0x61, 0x80};
    // The binary table sets one bit per antenna, bit n - 1, so antenna 5 gives 0x10.
    const int bin[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    for (int n = 1; n <= 8; ++n)
        QTest::addRow("antenna %d", n) << n << bcd[n - 1] << bin[n - 1];
}

void TstSwitch::antennaCode()
{
    QFETCH(int, n);
    QFETCH(int, bcd);
    QFETCH(int, binary);
    QCOMPARE(int(AntennaCode(n, ocBCD)), bcd);
    QCOMPARE(int(AntennaCode(n, ocBinary)), binary);
}

// The base is optional so that a case can tell "no port chosen" from a real address.
static TPortConfig Config(TPortKind kind, std::optional<std::uint16_t> base, TOutputCode code, bool strobe)
{
    TPortConfig c;
    c.Kind = kind;
    c.LptBase = base;
    c.Code = code;
    c.Strobe = strobe;
    return c;
}

namespace {
// A switch on an open pseudo-terminal (and on LPT $378 for the parallel kind), every antenna
// shown.
struct TPtySwitch {
    TPtySwitch(TPortKind kind, TOutputCode code, bool strobe)
    {
        com.SetPort(pty.SlaveName());
        com.Open();
        view.model.SetAntennaCount(8);
        TPortConfig c = Config(kind, 0x378, code, strobe);
        c.ComName = pty.SlaveName();
        view.model.SetPort(c);
    }
    TPty pty;
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out{view, com, io};
};
} // namespace

void TstSwitch::selectWrites_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<TPortKind>("kind");
    QTest::addColumn<int>("base"); // -1: unset
    QTest::addColumn<TOutputCode>("code");
    QTest::addColumn<bool>("strobe");
    QTest::addColumn<Writes>("expected");
    QTest::addColumn<QString>("undelivered"); // what the lit indicator then says

    const QString none;
    QTest::newRow("5 lpt bcd strobe 378")
        << 5 << pkLpt << 0x378 << ocBCD << true << Writes{{0x378, 65}, {0x37A, 1}} << none;
    QTest::newRow("5 lpt binary strobe 378")
        << 5 << pkLpt << 0x378 << ocBinary << true << Writes{{0x378, 16}, {0x37A, 1}} << none;
    QTest::newRow("3 lpt bcd no strobe 278") << 3 << pkLpt << 0x278 << ocBCD << false << Writes{{0x278, 33}} << none;
    QTest::newRow("8 lpt binary strobe 3bc")
        << 8 << pkLpt << 0x3BC << ocBinary << true << Writes{{0x3BC, 128}, {0x3BE, 1}} << none;
    QTest::newRow("2 lpt base unset strobe")
        << 2 << pkLpt << -1 << ocBCD << true << Writes{} << QStringLiteral("not sent: no port chosen");
    QTest::newRow("4 none") << 4 << pkNone << 0x378 << ocBCD << true << Writes{} << none;
    // Nobody chose a port: the switch was not told, and the indicator says so.
    QTest::newRow("4 unset") << 4 << pkUnset << 0x378 << ocBCD << true << Writes{}
                             << QStringLiteral("not sent: no port chosen");
    QTest::newRow("6 com, no port") << 6 << pkCom << 0x378 << ocBCD << true << Writes{}
                                    << QStringLiteral("not sent: no port chosen");
}

void TstSwitch::selectWrites()
{
    QFETCH(int, n);
    QFETCH(TPortKind, kind);
    QFETCH(int, base);
    QFETCH(TOutputCode, code);
    QFETCH(bool, strobe);
    QFETCH(Writes, expected);
    QFETCH(QString, undelivered);

    TRecordingModel view;
    view.SetNames(QStringLiteral("ant%1"));
    view.Preset(1); // antenna 1 was selected before
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    std::optional<std::uint16_t> b;
    if (base >= 0)
        b = static_cast<std::uint16_t>(base);
    view.model.SetPort(Config(kind, b, code, strobe));
    view.log.clear();

    out.SelectAntenna(n);

    QCOMPARE(io.writes, expected);
    // Whatever the port, the indicators and the name follow: the one lit before goes out,
    // then n lights and its name shows. With "brak", the lit one's hint says nothing is sent.
    QStringList log{"-1", QStringLiteral("+%1").arg(n), QStringLiteral("name:ant%1").arg(n)};
    if (kind == pkNone) {
        log.prepend("note1:");
        log << QStringLiteral("note%1:").arg(n) + TSwitchOutput::kNothingSent;
    }
    if (!undelivered.isEmpty())
        log << QStringLiteral("undelivered%1:").arg(n) + undelivered;
    QCOMPARE(view.log, log);
    QCOMPARE(out.Undelivered().has_value(), !undelivered.isEmpty());
    QCOMPARE(view.LitCount(), 1);
    QVERIFY(view.IsLit(n));
}

void TstSwitch::resendAndReset_data()
{
    QTest::addColumn<TPortKind>("kind");
    QTest::addColumn<int>("lit"); // 0: nothing lit
    QTest::addColumn<int>("base");
    QTest::addColumn<bool>("strobe");
    QTest::addColumn<Writes>("resend");
    QTest::addColumn<Writes>("reset");

    // With nothing lit there is no antenna code to send, yet a resend still raises the strobe.
    // Reset writes 0 to the data address and then 0 to base + 2.
    QTest::newRow("lpt nothing lit strobe")
        << pkLpt << 0 << 0x378 << true << Writes{{0x37A, 1}} << Writes{{0x378, 0}, {0x37A, 0}};
    // Reset depends on strobe: without it, no reset writes go out, even when an antenna is lit as
    // in the row for antenna 7 below.
    QTest::newRow("lpt nothing lit no strobe") << pkLpt << 0 << 0x378 << false << Writes{} << Writes{};
    QTest::newRow("lpt 7 lit strobe") << pkLpt << 7 << 0x278 << true << Writes{{0x278, 97}, {0x27A, 1}}
                                      << Writes{{0x278, 0}, {0x27A, 0}};
    QTest::newRow("lpt 7 lit no strobe") << pkLpt << 7 << 0x278 << false << Writes{{0x278, 97}} << Writes{};
    QTest::newRow("lpt base unset") << pkLpt << 7 << -1 << true << Writes{} << Writes{};
    QTest::newRow("com strobe") << pkCom << 7 << 0x378 << true << Writes{} << Writes{};
    QTest::newRow("none strobe") << pkNone << 7 << 0x378 << true << Writes{} << Writes{};
    QTest::newRow("unset strobe") << pkUnset << 7 << 0x378 << true << Writes{} << Writes{};
}

void TstSwitch::resendAndReset()
{
    QFETCH(TPortKind, kind);
    QFETCH(int, lit);
    QFETCH(int, base);
    QFETCH(bool, strobe);
    QFETCH(Writes, resend);
    QFETCH(Writes, reset);

    TRecordingModel view;
    if (lit)
        view.Preset(lit);
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    std::optional<std::uint16_t> b;
    if (base >= 0)
        b = static_cast<std::uint16_t>(base);
    view.model.SetPort(Config(kind, b, ocBCD, strobe));

    out.ResendSelection();
    QCOMPARE(io.writes, resend);
    io.writes.clear();
    out.ResetLptOutputs();
    QCOMPARE(io.writes, reset);
    // Neither touches the selection; at most the lit one says it did not arrive.
    for (const QString &entry : std::as_const(view.log))
        QVERIFY2(entry.startsWith(QLatin1String("undelivered")) ||
                     (kind == pkNone && entry == QStringLiteral("note%1:").arg(lit) + TSwitchOutput::kNothingSent),
                 qPrintable(entry));
    QCOMPARE(lit && out.Undelivered().has_value(), (kind == pkLpt && base < 0) || kind == pkCom || kind == pkUnset);
}

void TstSwitch::reselectingSendsNothing()
{
    TRecordingModel view;
    view.model.SetAppliedName(3, QStringLiteral("Yagi"));
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    view.model.SetPort(Config(pkLpt, 0x378, ocBCD, true));

    out.SelectAntenna(3);
    QCOMPARE(io.writes.size(), size_t(2));
    view.model.SetAppliedName(3, QStringLiteral("Renamed"));
    view.log.clear();
    io.writes.clear();
    out.SelectAntenna(3);
    QVERIFY(io.writes.empty());
    QVERIFY(view.log.isEmpty());
    QCOMPARE(view.NameText(), QStringLiteral("Renamed")); // the rename showed at once
}

void TstSwitch::configIsReadAtEachOutput()
{
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    // No source yet: the kind is unset and nothing goes out.
    out.SelectAntenna(2);
    QVERIFY(io.writes.empty());
    QVERIFY(view.IsLit(2));

    TPortConfig cfg = Config(pkLpt, 0x378, ocBCD, false);
    view.model.SetPort(cfg);
    out.SelectAntenna(6);
    cfg.Code = ocBinary;
    cfg.LptBase = 0x3BC;
    view.model.SetPort(cfg);
    out.SelectAntenna(2);
    QCOMPARE(io.writes, (Writes{{0x378, 0x60}, {0x3BC, 0x02}}));
}

void TstSwitch::serialByteOnTheWire_data()
{
    QTest::addColumn<int>("n");
    for (int n = 1; n <= 8; ++n)
        QTest::addRow("antenna %d", n) << n;
}

void TstSwitch::serialByteOnTheWire()
{
    QFETCH(int, n);
    TPtySwitch sw(pkCom, ocBCD, true);
    QVERIFY(sw.pty.IsValid());

    sw.out.SelectAntenna(n);
    // Exactly one raw byte, the antenna number itself, no terminator; no LPT write.
    QCOMPARE(sw.pty.Read(300), QByteArray(1, char(n)));
    QVERIFY(sw.io.writes.empty());
    sw.out.SelectAntenna(n);
    QCOMPARE(sw.pty.Read(100), QByteArray());
}

void TstSwitch::theSwitchHearsAChoiceBeforeTheWindowShowsIt_data()
{
    QTest::addColumn<TPortKind>("kind");
    QTest::newRow("serial") << pkCom;
    QTest::newRow("parallel") << pkLpt;
}

void TstSwitch::theSwitchHearsAChoiceBeforeTheWindowShowsIt()
{
    QFETCH(TPortKind, kind);
    TPtySwitch sw(kind, ocBinary, false);
    QVERIFY(sw.pty.IsValid());
    sw.view.SetNames(QStringLiteral("ant%1"));

    // What the switch had heard at the moment each view of the model was told.
    QStringList seen;
    const auto heard = [&] {
        return kind == pkCom ? sw.pty.Read(200, 1).toHex() : QByteArray::number(qulonglong(sw.io.writes.size()));
    };
    connect(&sw.view.model, &TSwitchModel::LitChanged, this, [&](int n, bool lit) {
        if (lit)
            seen << QStringLiteral("lit %1: %2").arg(n).arg(QString::fromLatin1(heard()));
    });
    connect(&sw.view.model, &TSwitchModel::NameTextChanged, this,
            [&] { seen << QStringLiteral("name %1: %2").arg(sw.view.model.NameText(), QString::fromLatin1(heard())); });
    sw.out.SelectAntenna(5);

    // The code went out before the indicator lit or the name showed, and once only.
    const QString once = kind == pkCom ? QStringLiteral("05") : QStringLiteral("1");
    const QString after = kind == pkCom ? QString() : once;
    QCOMPARE(seen, (QStringList{QStringLiteral("lit 5: ") + once, QStringLiteral("name ant5: ") + after}));
    QCOMPARE(sw.io.writes, kind == pkLpt ? (Writes{{0x378, 0x10}}) : Writes{});
    QVERIFY(sw.view.IsLit(5));
    QCOMPARE(sw.out.Undelivered(), std::nullopt);
    QCOMPARE(sw.out.LastDelivered(), 5);
}

void TstSwitch::parallelFailureIsShownAndRetried_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("no device") << QStringLiteral("no parallel port at $378");
    QTest::newRow("no permission") << QStringLiteral("no permission for /dev/parport0, join group lp");
    QTest::newRow("claim refused") << QStringLiteral(
        "/dev/parport0 is in use (claim refused: Device or resource busy)");
}

void TstSwitch::parallelFailureIsShownAndRetried()
{
    QFETCH(QString, failure);
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    io.failure = failure.toStdString();
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    view.model.SetPort(Config(pkLpt, 0x378, ocBCD, false));

    out.SelectAntenna(2);
    QVERIFY(io.writes.empty());
    QVERIFY(view.IsLit(2));
    QCOMPARE(view.reasons[1], QStringLiteral("not sent: ") + failure);
    QCOMPARE(out.Undelivered(), std::optional<QString>(QStringLiteral("not sent: ") + failure));

    // Chosen again while undelivered: tried again, and shown steady once it arrives.
    io.failure.clear();
    out.SelectAntenna(2);
    QCOMPARE(io.writes, (Writes{{0x378, 0x20}}));
    QCOMPARE(view.reasons[1], QString());
    QVERIFY(!out.Undelivered());
    QCOMPARE(out.LastDelivered(), 2);
    // Delivered: choosing it again sends nothing, as ever.
    out.SelectAntenna(2);
    QCOMPARE(io.writes.size(), size_t(1));
}

void TstSwitch::portThatComesBackGetsTheLitAntenna()
{
    // A virtual port's name, as socat's link= makes it, whose far side ends and comes back.
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyVback");
    auto first = std::make_unique<TPty>();
    QVERIFY(QFile::link(first->SlaveName(), link));
    TRecordingModel view;
    TComPort com;
    com.SetPort(link);
    com.Open();
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    view.model.SetPort(ComConfig(link));
    out.SelectAntenna(3);
    QCOMPARE(first->Read(500, 1), QByteArray("\x03"));

    QSignalSpy lost(&com, &TComPort::Lost);
    QVERIFY(QFile::remove(link));
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 1000); // noticed within a second, idle as it is
    QVERIFY(!com.Connected());
    QCOMPARE(view.reasons[2], QString()); // what the switch got, it still has

    out.SelectAntenna(5);
    QCOMPARE(view.reasons[4], QStringLiteral("not sent: ") + link + QStringLiteral(" is gone"));

    TPty second;
    QVERIFY(QFile::link(second.SlaveName(), link));
    QCOMPARE(ReadWhileRunning(second, 2000), QByteArray("\x05"));
    QVERIFY(com.Connected());
    QTRY_COMPARE(view.reasons[4], QString());
    QVERIFY(!out.Undelivered());
}

void TstSwitch::anotherAdapterUnderItsNameGetsNothing()
{
    // The switch's adapter is pulled out; the radio's, plugged in, gets its name; the
    // switch's comes back under another.
    TFakePortTree t;
    auto first = std::make_unique<TPty>();
    const QString name =
        t.AddUsbAdapter("ttyUSB0", "1-2", "0403:6001", "SWITCH01", "FT232R USB UART", first->SlaveName());
    TRecordingModel view;
    TComPort com;
    com.SetPortSources(t.Sources());
    com.SetPort(name);
    com.AdoptAdapter();
    QVERIFY(com.TryOpen());
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8);
    view.model.SetPort(ComConfig(com.Port()));
    out.SelectAntenna(3);
    QCOMPARE(first->Read(500, 1), QByteArray("\x03"));

    QSignalSpy lost(&com, &TComPort::Lost);
    QVERIFY(QFile::remove(name));
    QVERIFY(QFile::remove(t.Sources().sysClassTtyDir + "/ttyUSB0"));
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 1000);
    TPty radio;
    t.AddUsbAdapter("ttyUSB0", "1-1", "10c4:ea60", "RG0815CD", "CP2102", radio.SlaveName());
    out.SelectAntenna(5);
    const QString refused = "not sent: the switch's adapter (FT232R USB UART, serial SWITCH01) is not connected; " +
                            name + " is now a CP2102 (serial RG0815CD)";
    QTRY_COMPARE_WITH_TIMEOUT(view.reasons[4], refused, 2000);
    // Looked at again and again: never opened.
    QCOMPARE(ReadWhileRunning(radio, 3 * TSwitchOutput::kLookForPortMs), QByteArray());
    QCOMPARE(view.reasons[4], refused);

    TPty back;
    const QString moved =
        t.AddUsbAdapter("ttyUSB1", "1-2", "0403:6001", "SWITCH01", "FT232R USB UART", back.SlaveName());
    QCOMPARE(ReadWhileRunning(back, 2000), QByteArray("\x05"));
    QCOMPARE(com.Port(), moved);
    QTRY_COMPARE(view.reasons[4], QString());
    QCOMPARE(view.notes[4], "the switch's adapter is now " + moved + " (was " + name + ")");
    QCOMPARE(radio.Read(100), QByteArray());
}

void TstSwitch::busyPortIsRetriedWhileUndelivered()
{
    TPty pty;
    QSerialPort holder(pty.SlaveName());
    QVERIFY(holder.open(QIODevice::ReadWrite)); // holds the port's lock, as another program would
    TRecordingModel view;
    TComPort com;
    com.SetPort(pty.SlaveName());
    QVERIFY(!com.TryOpen());
    QCOMPARE(com.Failure(), cfBusy);
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    view.model.SetPort(ComConfig(pty.SlaveName()));

    out.SelectAntenna(4);
    QCOMPARE(view.reasons[3], QStringLiteral("not sent: %1 is in use by process %2 (tst_switch)")
                                  .arg(pty.SlaveName())
                                  .arg(QCoreApplication::applicationPid()));
    holder.close();
    QCOMPARE(ReadWhileRunning(pty, TSwitchOutput::kRetryBusyMs + 1500), QByteArray("\x04"));
    QTRY_VERIFY(!out.Undelivered());
}

void TstSwitch::gateHoldsAndReleases()
{
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    view.model.SetPort(Config(pkLpt, 0x278, ocBinary, false));
    TFakeGate gate;
    out.SetGate(&gate);

    gate.verdict = gvHold;
    out.SelectAntenna(3);
    out.SelectAntenna(6); // the newest wins
    QVERIFY(io.writes.empty());
    QVERIFY(view.IsLit(6) && !view.IsLit(3));
    QCOMPARE(view.reasons[5], QStringLiteral("held while the radio transmits"));
    out.SelectAntenna(6); // the operator insists: the gate is asked again, as a retry
    QCOMPARE(gate.asked.last(), (QPair<int, bool>(6, true)));
    QVERIFY(io.writes.empty());

    gate.verdict = gvSend;
    out.ResendSelection();
    QCOMPARE(io.writes, (Writes{{0x278, 0x20}}));
    QCOMPARE(view.reasons[5], QString());
    QCOMPARE(out.LastDelivered(), 6);

    // The switch has it already: shown delivered, nothing sent.
    gate.verdict = gvAlready;
    out.SelectAntenna(1);
    QCOMPARE(io.writes.size(), size_t(1));
    QVERIFY(!out.Undelivered());

    // Nothing to deliver: the gate is not asked.
    gate.asked.clear();
    view.model.SetPort(Config(pkNone, 0x278, ocBinary, false));
    out.SelectAntenna(2);
    QVERIFY(gate.asked.isEmpty());
}

void TstSwitch::queuedIsDeliveredOnceDrainedDroppedIsNot()
{
    TPty pty;
    TRecordingModel view;
    TComPort com;
    com.SetPort(pty.SlaveName());
    com.Open();
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8); // every antenna shown
    view.model.SetPort(ComConfig(pty.SlaveName()));

    // Nobody reads: fill the system's buffer until bytes wait in our own queue.
    while (com.Write("\xAA") == cwSent) {
    }
    out.SelectAntenna(2); // waits in the queue
    QCOMPARE(view.reasons[1], QStringLiteral("not sent: ") + pty.SlaveName() + QStringLiteral(" is not taking data"));
    while (com.Write("\xAA") != cwDropped) {
    }
    out.SelectAntenna(3); // the queue is full: dropped
    QVERIFY(out.Undelivered());

    // The line drains: what was queued went out, but 3 never did, so it stays undelivered.
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += pty.Read(20), com.QueuedBytes() == 0), 5000);
    got += pty.Read(100);
    QVERIFY(got.contains('\x02'));
    QVERIFY(!got.contains('\x03'));
    QVERIFY(out.Undelivered());
    QCOMPARE(view.reasons[2], QStringLiteral("not sent: ") + pty.SlaveName() + QStringLiteral(" is not taking data"));

    // Chosen again, it goes out and shows steady.
    out.SelectAntenna(3);
    QCOMPARE(pty.Read(500, 1), QByteArray("\x03"));
    QVERIFY(!out.Undelivered());
}

void TstSwitch::watchWaitsForTheStartAndNothingGoesOutAfterTheClose()
{
    // A port that appears while the start's steps run is not taken up behind their back:
    // the watch looks again once they are over.
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyVlate");
    TRecordingModel view;
    TComPort com;
    com.SetPort(link);
    QVERIFY(!com.TryOpen()); // missing: looked for
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    view.model.SetAntennaCount(8);
    view.model.SetPort(ComConfig(link));
    out.SelectAntenna(4);
    QVERIFY(out.Undelivered());
    out.SetStarting(true);
    TPty pty;
    QVERIFY(QFile::link(pty.SlaveName(), link));
    QCOMPARE(ReadWhileRunning(pty, 3 * TSwitchOutput::kLookForPortMs), QByteArray());
    QVERIFY(!com.Connected());
    out.SetStarting(false);
    QCOMPARE(ReadWhileRunning(pty, 3 * TSwitchOutput::kLookForPortMs), QByteArray("\x04"));

    // Closing: nothing more goes out, whatever asks; what the switch has, it keeps.
    out.StopSelecting();
    out.SelectAntenna(6);
    out.ResendSelection();
    QCOMPARE(ReadWhileRunning(pty, 300), QByteArray());
    QVERIFY(view.IsLit(6));
}

// Gives the tests a QCoreApplication without a GUI, which the timers and QTRY macros need for
// their event loop.
QTEST_GUILESS_MAIN(TstSwitch)
#include "tst_switch.moc"
