/*
 * Table-driven checks of two rules for antenna selection: which antenna a frequency reading
 * selects, and whether a selection made during transmit goes out at once or waits. The rows hold
 * steps as short strings; the test functions decode them and feed them to a TBandFollower or
 * TTransmitHold made fresh for that row. State carries over from step to step, so the order of
 * steps within a row is part of the case. The follow and hold tests check the answer to each step
 * as well as the state at the end, so a wrong answer on the way cannot hide behind a right final
 * state.
 */
#include "radio/BandFollower.h"
#include "radio/TransmitHold.h"

#include <QtTest>

namespace {

int BandIndex(const QString &key)
{
    // A key that BandKeys() does not hold gives -1, the index that the tests also take to mean no
    // band.
    return int(BandKeys().indexOf(key));
}

// "20m=3 40m=5": the band map.
void SetMap(TBandFollower &f, const QString &map)
{
    // Empty parts are skipped, so the map "" sets nothing and leaves the follower as constructed.
    // Numbers are passed on unchecked, so that a row can hand over 9 or -1 and test how the
    // follower treats them.
    for (const QString &entry : map.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList kv = entry.split(u'=');
        f.SetBandAntenna(BandIndex(kv[0]), kv[1].toInt());
    }
}

} // namespace

class TstRadioFollow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each test once for every row of the _data slot with the same name, so the two
    // names of a pair must stay matched.
    void follow_data();
    void follow();
    void learn_data();
    void learn();
    void hold_data();
    void hold();
};

void TstRadioFollow::follow_data()
{
    QTest::addColumn<QString>("map");
    // "14074000": a reading that changes no band; "14074000!3": a band change selecting 3
    // ("!0": selecting nothing); "none": no reading (a failed reply, the source offline).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("last");

    const QString map = "20m=3 40m=5 80m=0 2m=8";
    QTest::newRow("nothing yet") << map << QStringList{} << ""
                                 << "";
    QTest::newRow("first reading in a band") << map << QStringList{"14074000!3"} << "20m"
                                             << "20m";
    // An unmapped band still counts as a change, so "!0" expects {true, 0}, not the {false, 0} of
    // a reading that changes nothing.
    QTest::newRow("first reading on an unmapped band") << map << QStringList{"3522110!0"} << "80m"
                                                       << "80m";
    QTest::newRow("polls within a band") << map << QStringList{"14074000!3", "14074000", "14000000", "14350000"}
                                         << "20m"
                                         << "20m";
    QTest::newRow("band change") << map << QStringList{"14074000!3", "7050000!5"} << "40m"
                                 << "40m";
    QTest::newRow("back again") << map << QStringList{"14074000!3", "7050000!5", "14074000!3"} << "20m"
                                << "20m";
    QTest::newRow("to an unmapped band") << map << QStringList{"14074000!3", "3522110!0"} << "80m"
                                         << "80m";
    QTest::newRow("from an unmapped band") << map << QStringList{"3522110!0", "14074000!3"} << "20m"
                                           << "20m";
    // The change is judged against the last band, not the current one: 14400000 empties the
    // current band, but the last stays 20m, so 14074000 selects nothing again and a manual choice
    // made meanwhile would stand.
    QTest::newRow("a gap leaves the band") << map << QStringList{"14074000!3", "14400000", "14074000"} << "20m"
                                           << "20m";
    QTest::newRow("in a gap") << map << QStringList{"14074000!3", "14400000"} << ""
                              << "20m";
    QTest::newRow("a gap, then another band") << map << QStringList{"14074000!3", "15000000", "7000000!5"} << "40m"
                                              << "40m";
    QTest::newRow("out of every band at start") << map << QStringList{"0", "100", "14074000!3"} << "20m"
                                                << "20m";
    // A missing reading acts like a gap: it clears the current band and keeps the last one, so
    // coming back on 20m is no change.
    QTest::newRow("reconnect on the last band") << map << QStringList{"14074000!3", "none", "none", "14074000"} << "20m"
                                                << "20m";
    QTest::newRow("reconnect on another band") << map << QStringList{"14074000!3", "none", "145000000!8"} << "2m"
                                               << "2m";
    QTest::newRow("offline") << map << QStringList{"14074000!3", "none"} << ""
                             << "20m";
    QTest::newRow("no reading before the first") << map << QStringList{"none", "14074000!3"} << "20m"
                                                 << "20m";
    QTest::newRow("empty map") << "" << QStringList{"14074000!0", "7050000!0"} << "40m"
                               << "40m";
    // 9 and -1 lie outside 1 to 8, so entering 20m and 40m reports a change with antenna 0, while
    // 15m=8 shows that the upper limit itself is accepted.
    QTest::newRow("out of range counts as 0")
        << "20m=9 40m=-1 15m=8" << QStringList{"14074000!0", "7050000!0", "21000000!8"} << "15m"
        << "15m";
}

void TstRadioFollow::follow()
{
    QFETCH(QString, map);
    QFETCH(QStringList, steps);
    QFETCH(QString, current);
    QFETCH(QString, last);

    TBandFollower f;
    SetMap(f, map);
    for (const QString &step : steps) {
        if (step == u"none") {
            f.OnNoReading();
            continue;
        }
        const QStringList parts = step.split(u'!');
        // "14074000!3" splits into two parts and expects {true, 3}; "14074000" stays one part and
        // expects {false, 0}.
        const TBandStep expected{parts.size() == 2, parts.size() == 2 ? parts[1].toInt() : 0};
        QCOMPARE(f.OnFrequency(parts[0].toLongLong()), expected);
    }
    QCOMPARE(BandKey(f.CurrentBand()), current);
    QCOMPARE(BandKey(f.LastBand()), last);
}

void TstRadioFollow::learn_data()
{
    QTest::addColumn<QStringList>("readings"); // frequencies, or "none"
    QTest::addColumn<int>("antenna");
    QTest::addColumn<QString>("band"); // learned, "" for none

    QTest::newRow("on a band") << QStringList{"14074000"} << 6 << "20m";
    QTest::newRow("on the band changed to") << QStringList{"14074000", "7050000"} << 2 << "40m";
    QTest::newRow("before any reading") << QStringList{} << 6 << "";
    // Learning needs a current band. The last band is still 20m here, but nothing may be learned
    // for it.
    QTest::newRow("in a gap") << QStringList{"14074000", "14400000"} << 6 << "";
    QTest::newRow("offline") << QStringList{"14074000", "none"} << 6 << "";
    QTest::newRow("antenna 0") << QStringList{"14074000"} << 0 << "";
    QTest::newRow("antenna 9") << QStringList{"14074000"} << 9 << "";
}

// Learning changes the map, and the map decides the next change back to that band.
void TstRadioFollow::learn()
{
    QFETCH(QStringList, readings);
    QFETCH(int, antenna);
    QFETCH(QString, band);

    TBandFollower f;
    SetMap(f, "20m=3 40m=5");
    for (const QString &r : readings) {
        if (r == u"none")
            f.OnNoReading();
        else
            f.OnFrequency(r.toLongLong());
    }
    const int learned = f.Learn(antenna);
    QCOMPARE(BandKey(learned), band);
    // Both bands are checked in every row, so a refused antenna must leave 3 and 5 alone, and a
    // learned one must change its own band only.
    QCOMPARE(f.BandAntenna(BandIndex("20m")), band == u"20m" ? antenna : 3);
    QCOMPARE(f.BandAntenna(BandIndex("40m")), band == u"40m" ? antenna : 5);
    if (learned < 0)
        return;
    // Moves to 2m first, because a reading in the band already current would be no change and
    // would select nothing. This works while no row learns 2m.
    f.OnFrequency(145000000);
    // The band's lowest frequency must count as inside it. The index from Learn is used directly
    // in kBands, so that table and BandKeys() must keep the same order.
    QCOMPARE(f.OnFrequency(kBands[learned].FromHz), (TBandStep{true, antenna}));
}

void TstRadioFollow::hold_data()
{
    QTest::addColumn<bool>("enabled");
    // Each step an input and what it gives:
    //   "sel3=send|held|cancel"  a selection of antenna 3 and its verdict;
    //   "rx", "tx", "unk"        a transmit state; "=5" when that sends held antenna 5 now;
    //   "ptt0".."ptt3", "ptt-"   a rigctld transmit state (- not known), likewise;
    //   "flagT", "flagF", "flag-" a RadioInfo IsTransmitting, likewise;
    //   "dlv3"                   antenna 3 reached the port ("dlv0": a port change, not known);
    //   "off=5", "on"            the hold switched off (sending held antenna 5) or on.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("held"); // at the end

    QTest::newRow("no source: nothing held") << true << QStringList{"sel3=send", "sel5=send"} << 0;
    QTest::newRow("receiving") << true << QStringList{"rx", "sel3=send"} << 0;
    // The second "tx" must not release antenna 3. The first "rx" sends it and the second gives 0,
    // since a held antenna is sent once.
    QTest::newRow("held until receive") << true << QStringList{"dlv1", "tx", "sel3=held", "tx", "rx=3", "rx"} << 0;
    QTest::newRow("newest wins") << true << QStringList{"dlv1", "tx", "sel3=held", "sel5=held", "rx=5"} << 0;
    QTest::newRow("still held") << true << QStringList{"dlv1", "tx", "sel3=held"} << 3;
    QTest::newRow("back to the delivered one cancels")
        << true << QStringList{"dlv1", "tx", "sel3=held", "sel1=cancel", "rx"} << 0;
    QTest::newRow("the delivered one while transmitting")
        << true << QStringList{"dlv4", "tx", "sel4=cancel", "rx"} << 0;
    // "dlv0" forgets that antenna 4 was delivered, so selecting 4 is held for sending instead of
    // being cancelled as already there.
    QTest::newRow("after a port change the same one is held")
        << true << QStringList{"dlv4", "tx", "dlv0", "sel4=held", "rx=4"} << 0;
    QTest::newRow("transmit state lost: held stays")
        << true << QStringList{"dlv1", "tx", "sel3=held", "unk", "unk"} << 3;
    QTest::newRow("state lost, then receive") << true << QStringList{"dlv1", "tx", "sel3=held", "unk", "rx=3"} << 0;
    QTest::newRow("state lost, the held one clicked")
        << true << QStringList{"dlv1", "tx", "sel3=held", "unk", "sel3=send", "rx"} << 0;
    // With the state unknown a selection goes out at once and also drops the held 3; otherwise the
    // later "rx" would send 3 over the newer 6.
    QTest::newRow("state lost holds nothing new")
        << true << QStringList{"dlv1", "tx", "sel3=held", "unk", "sel6=send", "rx"} << 0;
    QTest::newRow("held clicked while transmitting")
        << true << QStringList{"dlv1", "tx", "sel3=held", "sel3=held"} << 3;
    QTest::newRow("hold off") << false << QStringList{"dlv1", "tx", "sel3=send", "rx"} << 0;
    QTest::newRow("switched off while held")
        << true << QStringList{"dlv1", "tx", "sel3=held", "off=3", "sel5=send"} << 0;
    QTest::newRow("switched off, nothing held") << true << QStringList{"tx", "off", "rx"} << 0;
    QTest::newRow("switched on while transmitting") << false << QStringList{"dlv1", "tx", "on", "sel2=held"} << 2;
    // States 1, 2 and 3 all count as transmitting and 0 as receiving. The closing "ptt-" neither
    // sends nor drops the held 4.
    QTest::newRow("rigctld transmit states")
        << true << QStringList{"dlv1", "ptt1", "sel3=held", "ptt2", "ptt3", "ptt0=3", "ptt2", "sel4=held", "ptt-"} << 4;
    QTest::newRow("rigctld state unknown") << true << QStringList{"ptt-", "sel3=send"} << 0;
    QTest::newRow("RadioInfo transmit states")
        << true << QStringList{"dlv1", "flagT", "sel3=held", "flag-", "flagF=3", "sel4=send"} << 0;
}

void TstRadioFollow::hold()
{
    QFETCH(bool, enabled);
    QFETCH(QStringList, steps);
    QFETCH(int, held);

    // Indexed by the verdict that Select returns, so the order must match the values of its
    // enumerators. A value outside the list gives an empty string, which fails the comparison.
    static const QStringList kVerdicts{"send", "held", "cancel"};
    TTransmitHold h(enabled);
    for (const QString &step : steps) {
        const QString input = step.section(u'=', 0, 0);
        const QString expect = step.section(u'=', 1);
        // The last character is the argument: "3" in "sel3", "-" in "ptt-", "T" in "flagT".
        // Antenna numbers in steps can therefore have one digit only.
        const QString n = input.right(1);
        int sent = -1;
        if (input.startsWith(u"sel")) {
            QCOMPARE(kVerdicts.value(h.Select(n.toInt())), expect);
            continue;
        } else if (input.startsWith(u"dlv")) {
            h.SetDelivered(n.toInt());
            continue;
        } else if (input == u"rx" || input == u"tx" || input == u"unk") {
            sent = h.OnState(input == u"rx" ? txReceive : input == u"tx" ? txTransmit : txUnknown);
        } else if (input.startsWith(u"ptt")) {
            sent = h.OnState(TxStateOfPtt(n == u"-" ? std::nullopt : std::optional<int>(n.toInt())));
        } else if (input.startsWith(u"flag")) {
            sent = h.OnState(TxStateOfFlag(n == u"-" ? std::nullopt : std::optional<bool>(n == u"T")));
        } else if (input == u"off" || input == u"on") {
            sent = h.SetEnabled(input == u"on");
        } else {
            QFAIL(qPrintable("bad step " + step));
        }
        // A step without "=" leaves expect empty, which toInt() turns into 0. So a plain "rx" or
        // "off" also checks that nothing was sent.
        QVERIFY2(sent == expect.toInt(), qPrintable(QStringLiteral("%1 sent %2").arg(step).arg(sent)));
    }
    QCOMPARE(h.Held(), held);
}

QTEST_GUILESS_MAIN(TstRadioFollow)
#include "tst_radiofollow.moc"
