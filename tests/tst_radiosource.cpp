// The radio's sources on real sockets: the rigctld client against a scripted daemon in the
// test and against the real rigctld, and the RadioInfo listener fed real datagrams.
#include "Rigctld.h"

#include "radio/RadioSource.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <functional>

namespace {

// A daemon in the test: answers each line it gets as told, records everything.
class TFakeRigctld : public QObject {
public:
    // Listening on port 0 lets the system pick a free port, which the tests read back through
    // Port(). The accept loop drains the queue of pending sockets, counts them, and leaves Client
    // pointing at the newest one.
    TFakeRigctld()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++Connections;
                Client = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { OnRead(s); });
            }
        });
    }

    quint16 Port() const { return m_server.serverPort(); }
    // Stops accepting but leaves the accepted sockets open. A test that wants the daemon gone also
    // has to close Client, as lostDaemonRetriesWithBackoff does.
    void Close() { m_server.close(); }

    // The dummy radio's state, for the default answers.
    qint64 Hz = 14'074'000;
    int Ptt = 0;
    QByteArray ChkVfo = "0\n";
    // What a line gets; by default rigctld's answers. Null: no answer.
    std::function<QByteArray(const QByteArray &)> Answer = [this](const QByteArray &line) { return Default(line); };
    // How the answers to one read go out: all at once, or in pieces of this many bytes.
    int Piece = 0;

    // Matches get commands by prefix, so "+t" and "+t currVFO" get the same reply. The replies put
    // one record on a line and end with RPRT 0; a line that fits none of the cases gets the bare
    // error RPRT -4.
    QByteArray Default(const QByteArray &line) const
    {
        if (line == "\\chk_vfo")
            return ChkVfo;
        if (line.startsWith("+t"))
            return "get_ptt:\nPTT: " + QByteArray::number(Ptt) + "\nRPRT 0\n";
        if (line.startsWith("+f"))
            return "get_freq:\nFrequency: " + QByteArray::number(Hz) + "\nRPRT 0\n";
        return "RPRT -4\n";
    }

    // Holds complete lines with their newline, in order of arrival, so a test can compare the
    // exact command sequence. A line still waiting for its newline is not in here yet.
    QByteArray Received;
    int Connections = 0;
    // The socket belongs to m_server and is not deleted when the peer hangs up, so a test may
    // still ask for its state after the client has dropped the connection.
    QTcpSocket *Client = nullptr;

private:
    // Collects bytes in m_line until a newline comes, so a command split over two reads is still
    // answered once. Answers to lines that arrive in one read are joined: "+t\n+f\n" read together
    // gives one block with the PTT reply followed by the frequency reply.
    void OnRead(QTcpSocket *s)
    {
        m_line += s->readAll();
        QByteArray out;
        qsizetype lf;
        while ((lf = m_line.indexOf('\n')) >= 0) {
            const QByteArray line = m_line.left(lf);
            Received += m_line.left(lf + 1);
            m_line.remove(0, lf + 1);
            out += Answer(line);
        }
        // A null answer adds nothing to out. If no line of this read got an answer, nothing is
        // written at all, which is how a test plays a daemon that is connected but silent.
        if (out.isEmpty())
            return;
        if (Piece <= 0) {
            s->write(out);
            return;
        }
        // Each piece in its own write, some milliseconds apart, so that the client reads them apart.
        for (qsizetype i = 0, k = 0; i < out.size(); i += Piece, ++k) {
            // mid() cuts the last piece short. With Piece 7, the 24-byte PTT reply and the 38-byte
            // frequency reply of the CRLF row, joined to 62 bytes, go out as eight pieces of 7 and
            // one of 6, at 0, 3, up to 24 ms.
            const QByteArray part = out.mid(i, Piece);
            // The socket is the timer's context, so a pending piece is dropped if the socket is
            // destroyed first. The piece is captured by value because out is gone when the timer
            // fires, and flush() hands it to the system before the next piece can join it.
            QTimer::singleShot(int(3 * k), s, [s, part] {
                s->write(part);
                s->flush();
            });
        }
    }

    QTcpServer m_server;
    QByteArray m_line;
};

TRadioReading Reading(std::optional<qint64> hz, TTxState tx)
{
    TRadioReading r;
    r.Hz = hz;
    r.Tx = tx;
    return r;
}

// Gives a default reading while nothing has arrived, so a QTRY_COMPARE can start on it right after
// Start() and keep trying until the wanted reading is the newest.
TRadioReading LastReading(const QSignalSpy &spy)
{
    return spy.isEmpty() ? TRadioReading{} : spy.last().at(0).value<TRadioReading>();
}

// Builds one datagram with the same text in Freq and TXFreq. The frequency is passed as text so
// that a row can also send one that does not read, such as "14.074"; valid ones count in 10 Hz, so
// "352211" stands for 3,522,110 Hz.
QByteArray RadioInfo(int radioNr, const char *freq, const char *transmitting)
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RadioInfo>\n\t<app>Logger</app>\n"
                   "\t<StationName>SHACK</StationName>\n\t<RadioNr>" +
                   QByteArray::number(radioNr) + "</RadioNr>\n\t<Freq>" + freq + "</Freq>\n\t<TXFreq>" + freq +
                   "</TXFreq>\n\t<Mode>CW</Mode>\n";
    // A null pointer leaves the element out altogether, which the listener has to tell apart from
    // "False": the first reads as txUnknown, the second as txReceive.
    if (transmitting)
        x += QByteArray("\t<IsTransmitting>") + transmitting + "</IsTransmitting>\n";
    return x + "\t<Antenna>8</Antenna>\n\t<IsConnected>True</IsConnected>\n</RadioInfo>\n";
}

} // namespace

// QtTest runs initTestCase first, then the other slots in their declared order, with a slot that
// has a _data partner run once for each row. The clients here poll every 100 ms, so that several
// polls fit into a short test.
class TstRadioSource : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reconnectDelays_data();
    void reconnectDelays();
    void pollsRead_data();
    void pollsRead();
    void vfoModeAsksForTheCurrentVfo();
    void onePollInFlightThenLostAfterASecond();
    void lostDaemonRetriesWithBackoff();
    void realDaemon_data();
    void realDaemon();
    void realDaemonKilledAndRestarted();
    void realDaemonSharedWithAPlainClient();
    void datagrams_data();
    void datagrams();
    void silentForTheOfflineTime();
    void listenFailuresAreShown();
};

void TstRadioSource::initTestCase()
{
    // The spies keep signal arguments in QVariants, by metatype, so the type is registered before
    // the first spy on a Reading signal is made.
    qRegisterMetaType<TRadioReading>();
}

void TstRadioSource::reconnectDelays_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("ms");
    // The delay doubles from one second and stops at eight: 1000 after 0 failures, 2000 after 1,
    // 4000 after 2, 8000 after 3, and still 8000 after 4 and 5.
    const int expected[] = {1000, 2000, 4000, 8000, 8000, 8000};
    for (int i = 0; i < 6; ++i)
        QTest::addRow("after %d failures", i) << i << expected[i];
}

void TstRadioSource::reconnectDelays()
{
    QFETCH(int, failures);
    QFETCH(int, ms);
    QCOMPARE(TRigctldClient::ReconnectDelayMs(failures), ms);
}

void TstRadioSource::pollsRead_data()
{
    QTest::addColumn<int>("piece"); // 0: each answer in one write
    QTest::addColumn<QByteArray>("freqAnswer");
    QTest::addColumn<QByteArray>("pttAnswer");
    QTest::addColumn<TRadioReading>("expected");

    const TRadioReading ok = Reading(14'074'000, txReceive);
    QTest::newRow("both replies in one write")
        << 0 << QByteArray("get_freq:;Frequency: 14074000;RPRT 0\n") << QByteArray("get_ptt:;PTT: 0;RPRT 0\n") << ok;
    // Joined, the two replies are 23 and 37 bytes, so the last of the 60 single bytes leaves 177
    // ms after the first. That is longer than the poll interval, so the client must neither parse
    // early nor poll again meanwhile.
    QTest::newRow("split into single bytes")
        << 1 << QByteArray("get_freq:;Frequency: 14074000;RPRT 0\n") << QByteArray("get_ptt:;PTT: 0;RPRT 0\n") << ok;
    QTest::newRow("split mid-record, CRLF") << 7 << QByteArray("get_freq:;Frequency: 14074000;RPRT 0\r\n")
                                            << QByteArray("get_ptt:;PTT: 0;RPRT 0\r\n") << ok;
    QTest::newRow("records one a line") << 5 << QByteArray("get_freq:\nFrequency: 14074000\nRPRT 0\n")
                                        << QByteArray("get_ptt:\nPTT: 0\nRPRT 0\n") << ok;
    QTest::newRow("transmit state 2 transmits")
        << 0 << QByteArray("get_freq:;Frequency: 7050000;RPRT 0\n") << QByteArray("get_ptt:;PTT: 2;RPRT 0\n")
        << Reading(7'050'000, txTransmit);
    // An error in place of the PTT value costs only the transmit state. The reading is still
    // emitted with its frequency, and the connection stays up.
    QTest::newRow("no PTT: state unknown, the frequency still reads")
        << 0 << QByteArray("get_freq:;Frequency: 3522110;RPRT 0\n") << QByteArray("get_ptt:;RPRT -11\n")
        << Reading(3'522'110, txUnknown);
    // No reading here means no frequency: the Reading signal still comes, with an empty Hz and the
    // transmit state that did read.
    QTest::newRow("failing get_freq is no reading")
        << 0 << QByteArray("get_freq:;RPRT -6\n") << QByteArray("get_ptt:;PTT: 1;RPRT 0\n")
        << Reading(std::nullopt, txTransmit);
    // The value must read as a whole number. Taking the leading digits of "14.07 MHz" would give a
    // frequency of 14 Hz.
    QTest::newRow("a frequency that does not read is no reading")
        << 0 << QByteArray("get_freq:;Frequency: 14.07 MHz;RPRT 0\n") << QByteArray("get_ptt:;PTT: 0;RPRT 0\n")
        << Reading(std::nullopt, txReceive);
}

void TstRadioSource::pollsRead()
{
    QFETCH(int, piece);
    QFETCH(QByteArray, freqAnswer);
    QFETCH(QByteArray, pttAnswer);
    QFETCH(TRadioReading, expected);

    TFakeRigctld daemon;
    daemon.Piece = piece;
    // Only the plain forms get the row's answers; the \chk_vfo line falls through to Default(),
    // which reports no VFO mode. The row's variables are captured by reference, which holds
    // because the daemon lives no longer than they do.
    daemon.Answer = [&](const QByteArray &line) {
        if (line == "+f")
            return freqAnswer;
        if (line == "+t")
            return pttAnswer;
        return daemon.Default(line);
    };
    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy readings(&client, &TRigctldClient::Reading);
    QSignalSpy offline(&client, &TRigctldClient::Offline);
    client.Start();
    // Three readings rather than one show that a reply leaves nothing behind in the client's
    // buffer that would spoil the next one, which matters most for the split rows.
    QTRY_VERIFY(readings.size() >= 3);
    for (const QList<QVariant> &r : readings)
        QCOMPARE(r.at(0).value<TRadioReading>(), expected);
    QVERIFY(client.Online());
    // Errors inside a reply are not connection failures: even the rows with RPRT -11 and RPRT -6
    // must end with no Offline signal and the one first connection.
    QCOMPARE(offline.size(), 0);
    QCOMPARE(daemon.Connections, 1);
    // \chk_vfo once, then polls: the transmit state first, the frequency in the same write.
    QVERIFY(daemon.Received.startsWith("\\chk_vfo\n+t\n+f\n+t\n+f\n"));
    // The VFO question belongs to the connection, not to the poll, so three or more polls on one
    // connection still show it once.
    QCOMPARE(daemon.Received.count("\\chk_vfo"), 1);
    QVERIFY(client.StatusText().startsWith(QStringLiteral("rigctld 127.0.0.1:%1: ").arg(daemon.Port())));
}

void TstRadioSource::vfoModeAsksForTheCurrentVfo()
{
    TFakeRigctld daemon;
    daemon.ChkVfo = "1\n";
    daemon.Answer = [&](const QByteArray &line) {
        // In VFO mode a get without its VFO would wait for one: answer only the right form.
        if (line == "+f" || line == "+t")
            return QByteArray();
        // Only \chk_vfo and the forms with currVFO get here. Had the client sent a plain get, the
        // null answer above would leave the poll without a reply and no reading would ever arrive.
        return daemon.Default(line);
    };
    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy readings(&client, &TRigctldClient::Reading);
    client.Start();
    QTRY_VERIFY(readings.size() >= 2);
    QVERIFY(client.VfoMode());
    QCOMPARE(LastReading(readings), Reading(14'074'000, txReceive));
    QVERIFY(daemon.Received.startsWith("\\chk_vfo\n+t currVFO\n+f currVFO\n"));
    QCOMPARE(client.StatusText(),
             QStringLiteral("rigctld 127.0.0.1:%1: 14.074 MHz, 20m, receiving").arg(daemon.Port()));
}

void TstRadioSource::onePollInFlightThenLostAfterASecond()
{
    TFakeRigctld daemon;
    // Only the VFO question is answered, so the connection is established and the first poll goes
    // out, but its two gets stay without a reply.
    daemon.Answer = [&](const QByteArray &line) { return line == "\\chk_vfo" ? QByteArray("0\n") : QByteArray(); };
    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy offline(&client, &TRigctldClient::Offline);
    client.Start();
    QTRY_COMPARE(daemon.Received, QByteArray("\\chk_vfo\n+t\n+f\n"));
    // Nine poll intervals later, still the one poll: it waits for its reply.
    QTest::qWait(900);
    // The 900 ms stay below the one second after which the client gives up, so the poll must still
    // be pending. A client that polled on its timer alone would have added more "+t" and "+f"
    // lines by now.
    QCOMPARE(daemon.Received, QByteArray("\\chk_vfo\n+t\n+f\n"));
    QTRY_COMPARE_WITH_TIMEOUT(offline.size(), 1, 1000);
    QVERIFY(!client.Online());
    // This loss came with no failed attempts before it, so the delay is the one ReconnectDelayMs
    // gives for 0.
    QCOMPARE(client.RetryDelayMs(), 1000);
    QTRY_COMPARE(daemon.Client->state(), QAbstractSocket::UnconnectedState); // the client dropped it
    QVERIFY(client.StatusText().contains(QStringLiteral("offline (no reply within 1 s), next try in 1 s")));
    // The client reconnects by itself after the delay; the second connection reaches the same
    // daemon, which never stopped listening.
    QTRY_COMPARE_WITH_TIMEOUT(daemon.Connections, 2, 3000);
}

void TstRadioSource::lostDaemonRetriesWithBackoff()
{
    TFakeRigctld daemon;
    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy readings(&client, &TRigctldClient::Reading);
    QSignalSpy offline(&client, &TRigctldClient::Offline);
    client.Start();
    QTRY_VERIFY(readings.size() >= 1);

    // The daemon goes away: the connection closes, then every connect is refused.
    daemon.Close();
    // Close() has only stopped the listening, so the live connection has to be closed too before
    // the client notices a loss.
    daemon.Client->close();
    QTRY_COMPARE(offline.size(), 1);
    QCOMPARE(client.RetryDelayMs(), 1000);
    QVERIFY(client.StatusText().contains(QStringLiteral("next try in 1 s")));
    // Offline is emitted for each failed attempt, not just for the step from online to offline.
    // The first retry comes after 1 s and is refused, which gives the second signal and doubles
    // the delay to 2 s; the next refusal gives the third and 4 s.
    QTRY_COMPARE_WITH_TIMEOUT(offline.size(), 2, 3000);
    QCOMPARE(client.RetryDelayMs(), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(offline.size(), 3, 4000);
    QCOMPARE(client.RetryDelayMs(), 4000);
    QVERIFY(client.StatusText().contains(QStringLiteral("Connection refused")));
}

void TstRadioSource::realDaemon_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("vfoMode");
    QTest::addColumn<bool>("ptt");
    // The "-P RIG" arguments give the dummy radio a transmit state. The row without them gets RPRT
    // -11 to its PTT question, so the client must report txUnknown and still read the frequency.
    QTest::newRow("dummy with PTT") << QStringList{"-P", "RIG"} << false << true;
    QTest::newRow("dummy without PTT: RPRT -11") << QStringList{} << false << false;
    QTest::newRow("VFO mode") << QStringList{"-o", "-P", "RIG"} << true << true;
}

void TstRadioSource::realDaemon()
{
    QFETCH(QStringList, args);
    QFETCH(bool, vfoMode);
    QFETCH(bool, ptt);
    // A missing rigctld fails the test instead of skipping it, so a machine without it cannot pass
    // by running nothing.
    if (const QString missing = TRigctld::Missing(); !missing.isEmpty())
        QFAIL(qPrintable(missing));
    TRigctld daemon(args);
    QString why;
    QVERIFY2(daemon.Start(0, &why), qPrintable(why));

    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy readings(&client, &TRigctldClient::Reading);
    client.Start();
    // A dummy starts at 145 MHz.
    QTRY_COMPARE(LastReading(readings), Reading(145'000'000, ptt ? txReceive : txUnknown));
    QCOMPARE(client.VfoMode(), vfoMode);
    if (!ptt)
        QVERIFY(client.StatusText().endsWith(QStringLiteral(": 145.000 MHz, 2m, transmit state unknown")));

    // Another client's sets; a daemon in VFO mode wants the VFO named.
    const QStringList current = vfoMode ? QStringList{"currVFO"} : QStringList{};
    // In VFO mode this becomes "F currVFO 14074000", otherwise "F 14074000". The set goes through
    // a separate client, so the new frequency can reach ours only by polling.
    QVERIFY(daemon.Rig(QStringList{"F"} + current + QStringList{"14074000"}));
    // Compares the frequency alone, because the transmit state at this point is txReceive or
    // txUnknown depending on the row.
    QTRY_COMPARE(LastReading(readings).Hz, std::optional<qint64>(14'074'000));
    if (ptt) {
        QVERIFY(daemon.Rig(QStringList{"T"} + current + QStringList{"1"}));
        QTRY_COMPARE(LastReading(readings), Reading(14'074'000, txTransmit));
        QVERIFY(daemon.Rig(QStringList{"T"} + current + QStringList{"0"}));
        QTRY_COMPARE(LastReading(readings), Reading(14'074'000, txReceive));
    } else {
        QVERIFY(!daemon.Rig({"T", "1"})); // refused: this dummy has no transmit state
    }
    QVERIFY(client.Online());
}

void TstRadioSource::realDaemonKilledAndRestarted()
{
    if (const QString missing = TRigctld::Missing(); !missing.isEmpty())
        QFAIL(qPrintable(missing));
    TRigctld daemon;
    QString why;
    QVERIFY2(daemon.Start(0, &why), qPrintable(why));
    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy readings(&client, &TRigctldClient::Reading);
    QSignalSpy offline(&client, &TRigctldClient::Offline);
    client.Start();
    QVERIFY(daemon.Rig({"F", "7050000"}));
    QTRY_COMPARE(LastReading(readings).Hz, std::optional<qint64>(7'050'000));

    daemon.Kill();
    // The kill closes the connection and gives one Offline. The next can come only after the 1 s
    // delay, which leaves time to see the count at exactly 1.
    QTRY_COMPARE(offline.size(), 1);
    QVERIFY(!client.Online());
    QTRY_VERIFY_WITH_TIMEOUT(offline.size() >= 2, 3000); // refused while it is gone
    // Counted while the daemon is down, so a reading beyond this number has to come from the
    // restarted one.
    const qsizetype before = readings.size();

    // The client keeps trying the port it was made with, so the daemon must come back on that same
    // port. The wait for a reading is long because the retry delay has already grown to 2 s or
    // more.
    QVERIFY2(daemon.Start(daemon.Port(), &why), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(readings.size() > before, 10000);
    // The restarted dummy keeps no state.
    QCOMPARE(LastReading(readings), Reading(145'000'000, txReceive));
    QVERIFY(client.Online());
}

void TstRadioSource::realDaemonSharedWithAPlainClient()
{
    // A logger on the same daemon asks plain questions all the time. This rigctld mixes one
    // connection's record separator into the replies of the others: our polls must leave the
    // logger's answers as they are, and every reading must still come, and right.
    if (const QString missing = TRigctld::Missing(); !missing.isEmpty())
        QFAIL(qPrintable(missing));
    TRigctld daemon;
    QString why;
    QVERIFY2(daemon.Start(0, &why), qPrintable(why));

    QTcpSocket logger;
    int answers = 0;
    QByteArrayList broken;
    QByteArray pending;
    // A plain "f" is answered by digits alone. "145000000" passes, while "145000000;" or an empty
    // line counts as broken.
    static const QRegularExpression bareNumber(QStringLiteral("^[0-9]+$"));
    // The logger sends its next question only once an answer is in, so it keeps the daemon busy
    // without ever queueing questions.
    connect(&logger, &QTcpSocket::connected, &logger, [&] { logger.write("f\n"); });
    connect(&logger, &QTcpSocket::readyRead, &logger, [&] {
        pending += logger.readAll();
        for (qsizetype lf; (lf = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.first(lf);
            pending.remove(0, lf + 1);
            if (!bareNumber.match(QString::fromLatin1(line)).hasMatch())
                broken.append(line);
            // An empty line has already gone into broken, but it must not trigger another
            // question: two questions would then be under way for good.
            if (line.isEmpty())
                continue; // no answer of its own
            ++answers;
            logger.write("f\n");
        }
    });
    logger.connectToHost(QHostAddress::LocalHost, daemon.Port());

    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy readings(&client, &TRigctldClient::Reading);
    QSignalSpy offline(&client, &TRigctldClient::Offline);
    client.Start();
    QTRY_COMPARE(LastReading(readings), Reading(145'000'000, txReceive));
    for (const qint64 hz : {14'074'000, 7'050'000, 3'600'000}) {
        QVERIFY(daemon.Rig({"F", QString::number(hz)}));
        QTRY_COMPARE(LastReading(readings), Reading(hz, txReceive));
    }
    QVERIFY(daemon.Rig({"T", "1"}));
    QTRY_COMPARE(LastReading(readings), Reading(3'600'000, txTransmit));
    QVERIFY(daemon.Rig({"T", "0"}));
    QTRY_COMPARE(LastReading(readings), Reading(3'600'000, txReceive));
    // Two more seconds of polls beside the logger: a lost reply would go offline after one.
    QTest::qWait(2000);
    QCOMPARE(offline.size(), 0);
    QVERIFY(client.Online());
    const QList<qint64> set{145'000'000, 14'074'000, 7'050'000, 3'600'000};
    for (const QList<QVariant> &signal : readings) {
        const auto r = signal.at(0).value<TRadioReading>();
        // Hz is tested before it is read, since a reading without a frequency is a failure here
        // too. Going through the whole spy catches a single bad reading that the comparisons on
        // the last one would miss.
        QVERIFY2(r.Hz && set.contains(*r.Hz), "a reading of a frequency that was never set");
        QVERIFY(r.Tx != txUnknown);
    }
    // Without a lower bound, a logger that stalled after its first question would have no broken
    // answers and pass.
    QVERIFY2(answers > 100, qPrintable(QStringLiteral("the logger had only %1 answers").arg(answers)));
    if (!broken.isEmpty())
        QFAIL(qPrintable(QStringLiteral("%1 of the logger's %2 answers broken, e.g. \"%3\"")
                             .arg(broken.size())
                             .arg(answers)
                             .arg(QString::fromLatin1(broken.first()))));
}

void TstRadioSource::datagrams_data()
{
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<TRadioReading>>("expected");

    const QByteArray sample = RadioInfo(1, "352211", "False");
    QTest::newRow("the sample: Freq counts in 10 Hz")
        << QList<QByteArray>{sample} << QList<TRadioReading>{Reading(3'522'110, txReceive)};
    QTest::newRow("transmitting") << QList<QByteArray>{RadioInfo(1, "1407400", "True")}
                                  << QList<TRadioReading>{Reading(14'074'000, txTransmit)};
    QTest::newRow("without IsTransmitting: state unknown")
        << QList<QByteArray>{RadioInfo(1, "705000", nullptr)} << QList<TRadioReading>{Reading(7'050'000, txUnknown)};
    // The listener is made for radio 1, so the datagram of radio 2 must leave no reading and the
    // sample after it gives the only one.
    QTest::newRow("another radio is ignored") << QList<QByteArray>{RadioInfo(2, "1407400", "True"), sample}
                                              << QList<TRadioReading>{Reading(3'522'110, txReceive)};
    // Four datagrams go in: XML that is cut off, plain text, a frequency with a decimal point, and
    // a good one. Only the last may give a reading, and the first three must not stop the
    // listener.
    QTest::newRow("what does not read is ignored")
        << QList<QByteArray>{"<RadioInfo><RadioNr>1</RadioNr>", "hello", RadioInfo(1, "14.074", "False"),
                             RadioInfo(1, "705000", "False")}
        << QList<TRadioReading>{Reading(7'050'000, txReceive)};
}

void TstRadioSource::datagrams()
{
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<TRadioReading>, expected);

    TRadioInfoListener listener(QStringLiteral("127.0.0.1"), 0, 1);
    QSignalSpy readings(&listener, &TRadioInfoListener::Reading);
    listener.Start();
    QVERIFY(listener.BoundPort() != 0);
    // Being bound is not being online: that takes a first datagram from the right radio.
    QVERIFY(!listener.Online());
    QVERIFY(listener.StatusText().endsWith(QStringLiteral("waiting for the first datagram")));
    QUdpSocket sender;
    for (const QByteArray &d : sent)
        QCOMPARE(sender.writeDatagram(d, QHostAddress::LocalHost, listener.BoundPort()), d.size());
    // One more, so that everything before it has surely been taken.
    const QByteArray mark = RadioInfo(1, "5000000", "False");
    // The mark reads as 50 MHz, which no row uses, so it cannot be taken for a reading under test.
    // It also gives rows with ignored datagrams something definite to wait for, and removeLast()
    // below takes it out again.
    sender.writeDatagram(mark, QHostAddress::LocalHost, listener.BoundPort());
    QTRY_VERIFY(!readings.isEmpty() && LastReading(readings) == Reading(50'000'000, txReceive));
    QList<TRadioReading> got;
    for (const QList<QVariant> &r : readings)
        got << r.at(0).value<TRadioReading>();
    got.removeLast();
    QCOMPARE(got, expected);
    QVERIFY(listener.Online());
    QVERIFY(listener.StatusText().endsWith(QStringLiteral("50.000 MHz, 6m, receiving")));
}

void TstRadioSource::silentForTheOfflineTime()
{
    TRadioInfoListener listener(QStringLiteral("localhost"), 0, 2);
    listener.SetOfflineAfterMs(300);
    QSignalSpy readings(&listener, &TRadioInfoListener::Reading);
    QSignalSpy offline(&listener, &TRadioInfoListener::Offline);
    listener.Start();
    QUdpSocket sender;
    // Datagrams of another radio do not keep it online.
    for (int i = 0; i < 3; ++i) {
        // Radio 2 is sent at 0 ms, radio 1 at about 150 and 300 ms. Only the first counts, so
        // there is one reading, and the 300 ms of silence run from it although datagrams kept
        // arriving.
        sender.writeDatagram(RadioInfo(i == 0 ? 2 : 1, "1407400", "False"), QHostAddress::LocalHost,
                             listener.BoundPort());
        QTest::qWait(150);
    }
    QCOMPARE(readings.size(), 1);
    QTRY_COMPARE(offline.size(), 1);
    QVERIFY(!listener.Online());
    QVERIFY(listener.StatusText().contains(QStringLiteral(": offline, no datagram for ")));
    // One datagram of the right radio brings the listener back, without another Start(): its
    // socket stays bound while it is offline.
    sender.writeDatagram(RadioInfo(2, "1407400", "False"), QHostAddress::LocalHost, listener.BoundPort());
    QTRY_VERIFY(listener.Online());
}

void TstRadioSource::listenFailuresAreShown()
{
    TRadioInfoListener first(QStringLiteral("127.0.0.1"), 0, 1);
    first.Start();
    QVERIFY(first.BoundPort() != 0);
    // The port is not shared: a second listener would take datagrams from the first.
    TRadioInfoListener second(QStringLiteral("127.0.0.1"), first.BoundPort(), 1);
    // Has to be set before Start(), which logs the warning. QtTest also fails the test if the
    // expected message never comes, so this checks the log as well.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
    second.Start();
    // A bound port of 0 is how a caller sees that listening failed; the reason is in the status
    // text.
    QCOMPARE(second.BoundPort(), quint16(0));
    QVERIFY2(second.StatusText().contains(QStringLiteral(": cannot listen: ")), qPrintable(second.StatusText()));

    // "localhost" is accepted as an address to listen on, as silentForTheOfflineTime shows, but
    // another host name is not, and the status says so instead of falling back to some other
    // address.
    TRadioInfoListener nowhere(QStringLiteral("shack"), 0, 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
    nowhere.Start();
    QCOMPARE(nowhere.StatusText(),
             QStringLiteral("RadioInfo on shack:0, radio 1: cannot listen: \"shack\" is no address to listen on"));
}

// The sockets and timers need an event loop but no window, so this main makes a QCoreApplication
// only.
QTEST_GUILESS_MAIN(TstRadioSource)
#include "tst_radiosource.moc"
