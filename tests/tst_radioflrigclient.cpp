// The flrig client on a real socket, against a flrig in the test that answers with the bytes
// flrig 1.4.7 sent: readings, faults, what is not flrig, stalls, losses and the back-off, and
// the hold of the switch that its PTT answers drive.
#include "FakeFlrig.h"
#include "FakePeers.h"
#include "RecordingModel.h"
#include "RecordingPortIO.h"

#include "platform/ComPort.h"
#include "radio/FlrigClient.h"
#include "radio/Radio.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// Read in initTestCase.
QByteArray kVfo, kVfo3573, kPttOff, kFault, kEmpty;

// The client's status texts checked here begin with this prefix, so a test writes out just what
// follows it. The port comes from the fake at run time and can't stand as a literal.
QString Where(const TFakeFlrig &flrig)
{
    return QStringLiteral("flrig 127.0.0.1:%1: ").arg(flrig.Port());
}

} // namespace

// A slot named with _data fills the rows that Qt Test feeds, one at a time, to the slot of the
// same name without the suffix. The tests share nothing but the captured replies above: a test
// makes its own fake and client, with a poll interval of 100 ms, so the order of the slots doesn't
// matter to them.
class TstRadioFlrigClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pollsRead_data();
    void pollsRead();
    void stallsAreLostAfterASecond_data();
    void stallsAreLostAfterASecond();
    void notFlrigIsALoss_data();
    void notFlrigIsALoss();
    void droppedConnectionBacksOff();
    void closedAfterEachAnswerGoesOn();
    void noHostNameAsksNothing();
    void pttHoldsTheSwitch();
};

// Qt Test runs this before the rows of any test are built, so the _data slots can put the captured
// replies straight into their tables. If a check in here fails, the tests don't run.
void TstRadioFlrigClient::initTestCase()
{
    // The spies keep signal arguments as QVariant, so the reading type has to be known to the
    // meta-object system before a spy records one.
    qRegisterMetaType<TRadioReading>();
    const TFlrigCaptured &c = FlrigCaptured();
    kVfo = c.Vfo;
    kVfo3573 = c.Vfo3573;
    kPttOff = c.PttOff;
    kFault = c.Fault;
    kEmpty = c.Empty;
    // An array that stayed empty fails here as well, with its content as the message.
    for (const QByteArray *f : {&kVfo, &kVfo3573, &kPttOff, &kFault, &kEmpty})
        QVERIFY2(f->startsWith("HTTP/1.1 200 OK\r\n"), f->constData());
    QCOMPARE(FlrigVfoReply(14'070'000), kVfo); // the edit keeps flrig's bytes
    QCOMPARE(FlrigPttReply(0), kPttOff);
}

void TstRadioFlrigClient::pollsRead_data()
{
    QTest::addColumn<int>("piece"); // 0: each answer in one write
    QTest::addColumn<QByteArray>("vfoAnswer");
    QTest::addColumn<QByteArray>("pttAnswer");
    QTest::addColumn<TRadioReading>("expected");
    QTest::addColumn<QString>("status");

    QTest::newRow("flrig without a radio")
        << 0 << kVfo << kPttOff << Reading(14'070'000, txReceive) << "14.070 MHz, 20m, receiving";
    QTest::newRow("after set_vfoA, a byte at a time")
        << 1 << kVfo3573 << kPttOff << Reading(3'573'000, txReceive) << "3.573 MHz, 80m, receiving";
    // Seven bytes don't line up with the lines of the head: the 17 bytes of the status line with
    // its line end stop inside the third piece. The client has to gather an answer across reads.
    QTest::newRow("in pieces across the head and body")
        << 7 << FlrigVfoReply(7'074'000) << FlrigPttReply(1) << Reading(7'074'000, txTransmit)
        << "7.074 MHz, 40m, transmitting";
    QTest::newRow("PTT as a boolean") << 0 << kVfo << EditedFlrigReply(kPttOff, "<i4>0</i4>", "<boolean>1</boolean>")
                                      << Reading(14'070'000, txTransmit) << "14.070 MHz, 20m, transmitting";
    // A fault is a proper answer to the one question, so the frequency read just before it still
    // counts and the client stays online.
    QTest::newRow("a fault for PTT: transmit state unknown")
        << 0 << kVfo << kFault << Reading(14'070'000, txUnknown) << "14.070 MHz, 20m, transmit state unknown";
    QTest::newRow("a fault for the VFO: no frequency")
        << 0 << kFault << kPttOff << Reading(std::nullopt, txReceive) << "frequency unknown, receiving";
    QTest::newRow("an empty VFO value: no frequency")
        << 0 << kEmpty << kPttOff << Reading(std::nullopt, txReceive) << "frequency unknown, receiving";
    // The number is the same as in the first row; the type alone makes it no frequency.
    QTest::newRow("a VFO as a double: no frequency")
        << 0 << EditedFlrigReply(kVfo, "14070000", "<double>14070000.0</double>") << kPttOff
        << Reading(std::nullopt, txReceive) << "frequency unknown, receiving";
    // One hertz past the limit of 1'000'000'000'000.
    QTest::newRow("a VFO past 1 THz: no frequency")
        << 0 << FlrigVfoReply(1'000'000'000'001) << kPttOff << Reading(std::nullopt, txReceive)
        << "frequency unknown, receiving";
}

// Runs one pair of answers for several polls. The rows without a frequency or a transmit state
// must still give readings and no loss, which is why Online and the count of Offline are checked
// for all of them.
void TstRadioFlrigClient::pollsRead()
{
    QFETCH(int, piece);
    QFETCH(QByteArray, vfoAnswer);
    QFETCH(QByteArray, pttAnswer);
    QFETCH(TRadioReading, expected);
    QFETCH(QString, status);

    TFakeFlrig flrig;
    flrig.Piece = piece;
    // An empty answer leaves the request without a reply, which the stall test below uses on
    // purpose.
    flrig.Answer = [&](const QByteArray &method) {
        return method == "rig.get_vfo" ? vfoAnswer : method == "rig.get_ptt" ? pttAnswer : QByteArray();
    };
    TFlrigClient client(QStringLiteral("127.0.0.1"), flrig.Port(), 100);
    QSignalSpy readings(&client, &TFlrigClient::Reading);
    QSignalSpy offline(&client, &TFlrigClient::Offline);
    QCOMPARE(client.StatusText(), Where(flrig) + QStringLiteral("not started"));
    client.Start();
    QTRY_VERIFY(readings.size() >= 3);
    for (const QList<QVariant> &r : readings)
        QCOMPARE(r.at(0).value<TRadioReading>(), expected);
    QVERIFY(client.Online());
    QCOMPARE(offline.size(), 0);
    QCOMPARE(client.StatusText(), Where(flrig) + status);
    // One kept connection; the VFO, then PTT, each request as FlrigRequest makes it.
    QCOMPARE(flrig.Connections, 1);
    const QByteArray vfo = FlrigRequest("rig.get_vfo", QStringLiteral("127.0.0.1"), flrig.Port());
    const QByteArray ptt = FlrigRequest("rig.get_ptt", QStringLiteral("127.0.0.1"), flrig.Port());
    // Three readings at two requests each make at least six.
    QVERIFY(flrig.Requests.size() >= 6);
    for (qsizetype i = 0; i < flrig.Requests.size(); ++i)
        QCOMPARE(flrig.Requests[i], i % 2 ? ptt : vfo);
}

// The limit of 1 s is for a whole answer to one request. Bytes that keep arriving don't extend it,
// and neither does a complete head.
void TstRadioFlrigClient::stallsAreLostAfterASecond_data()
{
    QTest::addColumn<QString>("stall");
    QTest::addColumn<QByteArrayList>("asked"); // all that is asked before the loss
    QTest::addColumn<QString>("reason");
    QTest::newRow("no answer at all") << "vfo" << QByteArrayList{"rig.get_vfo"} << "no reply to rig.get_vfo within 1 s";
    QTest::newRow("PTT never answered") << "ptt" << QByteArrayList{"rig.get_vfo", "rig.get_ptt"}
                                        << "no reply to rig.get_ptt within 1 s";
    // 118 bytes, 10 every 100 ms: 1.2 s for the whole.
    QTest::newRow("an answer that trickles in")
        << "slow" << QByteArrayList{"rig.get_vfo"} << "no reply to rig.get_vfo within 1 s";
    QTest::newRow("the head without its body")
        << "head" << QByteArrayList{"rig.get_vfo"} << "no reply to rig.get_vfo within 1 s";
}

// The time line of a row: the request arrives, nothing more is asked for 800 ms, the loss comes at
// about 1 s, and the next try follows 1 s after that.
void TstRadioFlrigClient::stallsAreLostAfterASecond()
{
    QFETCH(QString, stall);
    QFETCH(QByteArrayList, asked);
    QFETCH(QString, reason);

    TFakeFlrig flrig;
    if (stall == u"slow") {
        flrig.Piece = 10;
        flrig.PieceMs = 100;
    }
    // The lambda holds the fake by reference, so it can fall back on the default answers for a
    // method that isn't stalled. In the PTT row the VFO is answered this way and the stall begins
    // at the second request.
    flrig.Answer = [&](const QByteArray &method) {
        // The 4 takes in the blank line that ends the head, so the client has a complete head
        // announcing a body that never follows.
        if (stall == u"head")
            return kVfo.first(kVfo.indexOf("\r\n\r\n") + 4);
        if ((stall == u"vfo" && method == "rig.get_vfo") || (stall == u"ptt" && method == "rig.get_ptt"))
            return QByteArray();
        return flrig.Default(method);
    };
    TFlrigClient client(QStringLiteral("127.0.0.1"), flrig.Port(), 100);
    QSignalSpy readings(&client, &TFlrigClient::Reading);
    QSignalSpy offline(&client, &TFlrigClient::Offline);
    // Has to be set before the warning is logged, and the test fails if the warning doesn't come.
    // The reason is escaped because its dots would otherwise match any character.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^flrig 127\\.0\\.0\\.1:%1: %2 - trying "
                                                                         "again in 1 s$")
                                                              .arg(flrig.Port())
                                                              .arg(QRegularExpression::escape(reason))));
    client.Start();
    QTRY_COMPARE(flrig.Methods, asked);
    QCOMPARE(client.StatusText(), Where(flrig) + QStringLiteral("connected"));
    // Eight poll intervals later, still the one request: it waits for its answer.
    QTest::qWait(800);
    QCOMPARE(flrig.Methods, asked);
    // The wait above ends about 200 ms before the limit, so the loss is still to come here. The
    // 1000 ms leave room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(offline.size(), 1, 1000);
    QCOMPARE(readings.size(), 0);
    QVERIFY(!client.Online());
    QCOMPARE(client.RetryDelayMs(), 1000);
    QTRY_COMPARE(flrig.Client->state(), QAbstractSocket::UnconnectedState); // the client dropped it
    QCOMPARE(client.StatusText(), Where(flrig) + QStringLiteral("offline (%1), next try in 1 s").arg(reason));
    QTRY_COMPARE_WITH_TIMEOUT(flrig.Connections, 2, 3000);
    // A new connection starts over at the VFO instead of repeating the question that stalled. In
    // the PTT row asked holds two methods, so the third one received must be rig.get_vfo.
    QCOMPARE(flrig.Methods.mid(asked.size(), 1), QByteArrayList{"rig.get_vfo"}); // a new poll
}

// Unlike a stall, these answers are refused for what they contain: the reason names the fault
// found, not the time limit.
void TstRadioFlrigClient::notFlrigIsALoss_data()
{
    QTest::addColumn<QByteArray>("vfoAnswer");
    QTest::addColumn<QString>("reason");

    QTest::newRow("an HTTP error") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                                   << "rig.get_vfo: HTTP 404 Not Found";
    QTest::newRow("rigctld's port") << QByteArray("RPRT -1\n") << "rig.get_vfo: no HTTP response";
    QTest::newRow("a web page") << EditedFlrigReply(kVfo,
                                                    "<methodResponse><params><param>\r\n\t<value>14070000</value>\r\n"
                                                    "</param></params></methodResponse>",
                                                    "<html><body>flrig</body></html>")
                                << "rig.get_vfo: no XML-RPC reply: no <methodResponse>";
    // The edit puts the number in place of itself and so gives a reply to cut the header from,
    // while kVfo stays whole for the rows below.
    QTest::newRow("no length") << EditedFlrigReply(kVfo, "14070000", "14070000").replace("Content-length: 118\r\n", "")
                               << "rig.get_vfo: a response without a Content-Length";
    QTest::newRow("an answer nobody asked for") << kVfo + kVfo << "an answer to no request";
    // The 20 bytes are the status line and three more. Surplus bytes are a loss at once, without
    // waiting for them to form an answer; otherwise they could be taken for the reply to the next
    // request.
    QTest::newRow("an answer and part of another") << kVfo + kVfo.first(20) << "an answer to no request";
}

void TstRadioFlrigClient::notFlrigIsALoss()
{
    QFETCH(QByteArray, vfoAnswer);
    QFETCH(QString, reason);

    TFakeFlrig flrig;
    // PTT would be answered properly, so a client that went on after the bad VFO answer would show
    // up as a reading or as a second method below.
    flrig.Answer = [&](const QByteArray &method) { return method == "rig.get_vfo" ? vfoAnswer : kPttOff; };
    TFlrigClient client(QStringLiteral("127.0.0.1"), flrig.Port(), 100);
    QSignalSpy readings(&client, &TFlrigClient::Reading);
    QSignalSpy offline(&client, &TFlrigClient::Offline);
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral(": %1 - trying again in 1 s$").arg(QRegularExpression::escape(reason))));
    client.Start();
    QTRY_COMPARE(offline.size(), 1);
    QCOMPARE(readings.size(), 0);
    QVERIFY(!client.Online());
    QCOMPARE(client.StatusText(), Where(flrig) + QStringLiteral("offline (%1), next try in 1 s").arg(reason));
    QTRY_COMPARE(flrig.Client->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(flrig.Methods, QByteArrayList{"rig.get_vfo"});
}

void TstRadioFlrigClient::droppedConnectionBacksOff()
{
    TFakeFlrig flrig;
    TFlrigClient client(QStringLiteral("127.0.0.1"), flrig.Port(), 100);
    QSignalSpy readings(&client, &TFlrigClient::Reading);
    QSignalSpy offline(&client, &TFlrigClient::Offline);
    client.Start();
    // The loss has to hit a client that is already reading, not one still connecting.
    QTRY_VERIFY(readings.size() >= 1);

    // flrig ends: the connection closes, then every connect is refused.
    // One warning for the outage: the refusals after it are debug lines.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("flrig 127.0.0.1:%1: flrig closed the connection - "
                                                                 "trying again in 1 s")
                                                      .arg(flrig.Port())));
    // Stays in force until this test function ends, so it also covers the refused tries further
    // down.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("refused")));
    // The listener closes before the connection is dropped, so no new try can get in between the
    // two.
    flrig.Close();
    flrig.DropClients();
    QTRY_COMPARE(offline.size(), 1);
    QCOMPARE(client.RetryDelayMs(), 1000);
    QCOMPARE(client.StatusText(),
             Where(flrig) + QStringLiteral("offline (flrig closed the connection), next try in 1 s"));
    // The first try, 1 s after the loss, is refused. That counts as a second loss and doubles the
    // delay from 1000 to 2000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(offline.size(), 2, 3000);
    QCOMPARE(client.RetryDelayMs(), 2000);
    QVERIFY2(client.StatusText().contains(QStringLiteral("offline (Connection refused), next try in ")),
             qPrintable(client.StatusText()));

    // flrig is back on its port: the next try finds it, and the back-off starts again.
    QVERIFY(flrig.Reopen());
    // A new frequency tells a reading made after the return from those made before the loss. The 4
    // s allow for the 2 s of back-off.
    flrig.Hz = 7'074'000;
    QTRY_COMPARE_WITH_TIMEOUT(LastReading(readings), Reading(7'074'000, txReceive), 4000);
    QVERIFY(client.Online());
    QCOMPARE(offline.size(), 2);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("flrig closed the connection")));
    flrig.DropClients();
    QTRY_COMPARE(offline.size(), 3);
    // Without the reset by the good connection in between, the delay would have gone on growing
    // from 2000 ms.
    QCOMPARE(client.RetryDelayMs(), 1000);
}

void TstRadioFlrigClient::closedAfterEachAnswerGoesOn()
{
    // A server that says it closes after every answer (as flrig does for HTTP/1.0): each
    // request finds a new connection, and the readings go on without a loss.
    TFakeFlrig flrig;
    flrig.Hz = 3'573'000;
    flrig.Answer = [&](const QByteArray &method) {
        QByteArray answer = flrig.Default(method);
        answer.replace("Server: XMLRPC++ 0.8\r\n", "Server: XMLRPC++ 0.8\r\nConnection: close\r\n");
        // The timer fires after this function has returned, so the answer is handed over before
        // the socket closes, and disconnectFromHost still sends what is waiting to be written.
        // With the socket as context, the call is dropped if the socket is gone by then.
        QTimer::singleShot(0, flrig.Client, &QTcpSocket::disconnectFromHost);
        return answer;
    };
    TFlrigClient client(QStringLiteral("127.0.0.1"), flrig.Port(), 100);
    QSignalSpy readings(&client, &TFlrigClient::Reading);
    QSignalSpy offline(&client, &TFlrigClient::Offline);
    QElapsedTimer running;
    running.start();
    client.Start();
    QTRY_VERIFY(readings.size() >= 3);
    // Still one poll each 100 ms, not one each time the new connection is up.
    QTest::qWait(500);
    const qsizetype polls = flrig.Methods.count("rig.get_vfo");
    // At 750 ms, for example, the limit is 7 + 2 = 9 polls. The 2 allows for the poll at the start
    // and one at the edge.
    QVERIFY2(polls <= running.elapsed() / 100 + 2, qPrintable(QString::number(polls)));
    QCOMPARE(offline.size(), 0);
    QCOMPARE(LastReading(readings), Reading(3'573'000, txReceive));
    // A reading takes two requests and so two connections: three readings need at least 5 here,
    // with one of slack.
    QVERIFY2(flrig.Connections >= 2 * readings.size() - 1, qPrintable(QString::number(flrig.Connections)));
    // VFO and PTT must keep taking turns although a reconnect lies between them.
    for (qsizetype i = 0; i < flrig.Methods.size(); ++i)
        QCOMPARE(flrig.Methods[i], QByteArray(i % 2 ? "rig.get_ptt" : "rig.get_vfo"));
}

// The space makes the name unusable. That is reported once and not treated as a loss: the retry
// delay stays 0, so no back-off is running.
void TstRadioFlrigClient::noHostNameAsksNothing()
{
    TFlrigClient client(QStringLiteral("shack pc"), 12345, 100);
    QSignalSpy status(&client, &TFlrigClient::StatusChanged);
    QTest::ignoreMessage(QtWarningMsg, "flrig shack pc:12345: cannot ask: \"shack pc\" is no host name");
    client.Start();
    client.Start(); // said once
    QCOMPARE(client.StatusText(), QStringLiteral("flrig shack pc:12345: cannot ask: \"shack pc\" is no host name"));
    QCOMPARE(status.size(), 1);
    // Three poll intervals, in which a client that polled anyway would have changed its state.
    QTest::qWait(300);
    QCOMPARE(client.RetryDelayMs(), 0);
    QVERIFY(!client.Online());
}

// Follows the path from flrig's answers through TRadio to the bytes written to the port. Two
// things are kept apart: the antenna lit in the view follows the band at once, while the port
// write waits until flrig reports receiving.
void TstRadioFlrigClient::pttHoldsTheSwitch()
{
    // The switch on a parallel port (one pin per antenna), following flrig with the hold on.
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    TPortConfig lpt;
    lpt.Kind = pkLpt;
    lpt.LptBase = 0x378;
    lpt.Code = ocBinary;
    view.model.SetPort(lpt);
    view.model.SetAntennaCount(8);
    // Turns all port writes so far into antenna numbers, taking each value as a single set bit: 1
    // gives antenna 1, 4 gives log2(4) + 1 = 3. Comparing the whole list also catches writes that
    // are repeated or shouldn't have happened.
    const auto antennas = [&io] {
        QList<int> a;
        for (const auto &w : io.writes)
            a << int(std::log2(w.second)) + 1;
        return a;
    };

    TFakeFlrig flrig;
    TRadioConfig c;
    c.Source = rsFlrig;
    c.FlrigPort = flrig.Port();
    c.PollMs = 100;
    // Each of the three bands has an antenna of its own, so a number in the list of writes tells
    // which band caused it.
    TBandAntennas bands{};
    bands[BandIndexOf(14'070'000)] = 1;
    bands[BandIndexOf(7'074'000)] = 2;
    bands[BandIndexOf(3'573'000)] = 3;
    TRadio radio(out);
    radio.Load(c, bands, TControlConfig{});
    radio.Start();
    QVERIFY(qobject_cast<TFlrigClient *>(radio.Source()));
    QTRY_COMPARE(antennas(), QList<int>{1});
    QCOMPARE(radio.StatusText(), Where(flrig) + QStringLiteral("14.070 MHz, 20m, receiving"));

    // Transmitting: the band changes wait, the newest is lit and held.
    flrig.PttState = 1;
    // The hold must be seen before the frequency changes. A poll asks for the VFO first and PTT
    // second, and a band change that arrived while still receiving could go out to the port.
    QTRY_COMPARE(radio.Hold().State(), txTransmit);
    flrig.Hz = 7'074'000;
    // Waiting for antenna 2 makes sure this band change was really read; otherwise the next one
    // could replace it between two polls.
    QTRY_VERIFY(view.IsLit(2));
    flrig.Hz = 3'573'000;
    QTRY_VERIFY(view.IsLit(3));
    QTest::qWait(300);
    QCOMPARE(antennas(), QList<int>{1});
    QVERIFY(out.Undelivered());
    QCOMPARE(view.model.RadioMark(), QStringLiteral("80m \u00b7 TX"));

    // flrig goes while the radio transmits: nothing says it stopped, so the hold stays.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("flrig closed the connection")));
    flrig.Close();
    flrig.DropClients();
    QTRY_VERIFY(!radio.Source()->Online());
    // The state falls back to unknown, not to receiving, and unknown holds the switch just as
    // transmitting does.
    QCOMPARE(radio.Hold().State(), txUnknown);
    QCOMPARE(view.model.RadioMark(), QStringLiteral("offline"));
    QTest::qWait(300);
    QCOMPARE(antennas(), QList<int>{1});

    // Back, receiving: the held antenna goes out, once.
    flrig.PttState = 0;
    QVERIFY(flrig.Reopen());
    // Antenna 2 was lit during the hold but is missing here: what goes out on release is the
    // newest choice, not the queue of changes. The extra parentheses keep the macro from splitting
    // the list at its comma.
    QTRY_COMPARE_WITH_TIMEOUT(antennas(), (QList<int>{1, 3}), 4000);
    // Three more polls with the same answers must not write antenna 3 again.
    QTest::qWait(300);
    QCOMPARE(antennas(), (QList<int>{1, 3}));
    QVERIFY(!out.Undelivered());
    QCOMPARE(view.model.RadioMark(), QStringLiteral("80m"));
}

// Supplies a main with an event loop for sockets and timers but no GUI, so the test runs without a
// display.
QTEST_GUILESS_MAIN(TstRadioFlrigClient)
#include "tst_radioflrigclient.moc"
