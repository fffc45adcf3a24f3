// The radio's sources on real sockets: the rigctld client against a scripted daemon in the
// test and against the real rigctld, the RadioInfo listener fed real datagrams, and the WSJT-X
// listener fed the datagrams WSJT-X sent, on loopback and on a multicast group.
#include "FakePeers.h"
#include "Rigctld.h"

#include "radio/SocketSources.h"

#include <QDataStream>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

// A daemon in the test: answers each line it gets as told, records everything.
class TFakeRigctld : public QObject {
public:
    // Port 0 leaves the choice of a free port to the system, so several runs can go on side by
    // side; Port() tells the client where to connect. The socket is open from construction on,
    // before a client is started.
    TFakeRigctld()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // Connections counts the accepted connections, so a test can tell one lasting
                // connection from a reconnect. Client keeps the latest socket alone: after a
                // reconnect it no longer points to the first one.
                ++Connections;
                Client = s;
                // The socket goes along by value, so the answer leaves on the connection that
                // asked, even after Client has moved on to a newer one.
                connect(s, &QTcpSocket::readyRead, this, [this, s] { OnRead(s); });
            }
        });
    }

    quint16 Port() const { return m_server.serverPort(); }
    // Stops the listening and nothing else: a connection already accepted stays open. A test that
    // plays a daemon going away must close Client too, and must read Port() before, as a closed
    // server has the port 0.
    void Close() { m_server.close(); }

    // The dummy radio's state, for the default answers.
    qint64 Hz = 14'074'000;
    // The number goes into the PTT line as it is. With 0 the client is expected to read receiving.
    int Ptt = 0;
    // The answer to the client's first question: "0" lets it ask plainly, "1" makes it name the
    // VFO in each get.
    QByteArray ChkVfo = "0\n";
    // What a line gets; by default rigctld's answers. Null: no answer.
    std::function<QByteArray(const QByteArray &)> Answer = [this](const QByteArray &line) { return Default(line); };
    // How the answers to one read go out: all at once, or in pieces of this many bytes.
    int Piece = 0;

    // Answers in the form with one record a line, closed by the RPRT line that carries the result.
    // A line it does not know gets a bare error code, so an unexpected request shows as a failure
    // instead of silence.
    QByteArray Default(const QByteArray &line) const
    {
        if (line == "\\chk_vfo")
            return ChkVfo;
        // Compares the start alone, so that "+t" and "+t currVFO" get the same answer, as do the
        // two forms of the frequency question below.
        if (line.startsWith("+t"))
            return "get_ptt:\nPTT: " + QByteArray::number(Ptt) + "\nRPRT 0\n";
        if (line.startsWith("+f"))
            return "get_freq:\nFrequency: " + QByteArray::number(Hz) + "\nRPRT 0\n";
        return "RPRT -4\n";
    }

    // The requests byte for byte, line feeds included and in the order they came, over all
    // connections. Tests compare it whole or by its start to prove what was asked and in which
    // order.
    QByteArray Received;
    int Connections = 0;
    // The server is the parent of the sockets it hands out, so this pointer is borrowed: nothing
    // here deletes it, and it is null until the first connection.
    QTcpSocket *Client = nullptr;

private:
    // Cuts the received bytes into lines and answers the complete ones. A read may hold several
    // requests or part of one: "+t\n+f" answers the first line and leaves "+f" in m_line until its
    // line feed arrives.
    void OnRead(QTcpSocket *s)
    {
        m_line += s->readAll();
        QByteArray out;
        qsizetype lf;
        while ((lf = m_line.indexOf('\n')) >= 0) {
            const QByteArray line = m_line.left(lf);
            Received += m_line.left(lf + 1);
            m_line.remove(0, lf + 1);
            // The answers to one read are gathered before they are sent, so two requests that came
            // together get their replies in one write. With Piece set, the cuts then fall anywhere
            // in the joined bytes, across the border between the two replies too. A null answer
            // adds nothing, and if nothing was added, nothing is written.
            out += Answer(line);
        }
        if (!out.isEmpty())
            WriteInPieces(s, out, Piece, 3);
    }

    QTcpServer m_server;
    // The unfinished tail of what was read. There is one for the whole daemon and not one a
    // connection, which fits tests where a single client talks at a time.
    QByteArray m_line;
};

// Builds the datagram of a logger. The frequency is text and not a number, so that a test can also
// send one that does not read, such as "14.074"; it counts in 10 Hz, so "352211" stands for
// 3522110 Hz.
QByteArray RadioInfo(int radioNr, const char *freq, const char *transmitting)
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RadioInfo>\n\t<app>Logger</app>\n"
                   "\t<StationName>SHACK</StationName>\n\t<RadioNr>" +
                   QByteArray::number(radioNr) + "</RadioNr>\n\t<Freq>" + freq + "</Freq>\n\t<TXFreq>" + freq +
                   "</TXFreq>\n\t<Mode>CW</Mode>\n";
    // A null pointer leaves the element out altogether, which is a different case from "False":
    // the listener must then report the transmit state as unknown, not as receiving.
    if (transmitting)
        x += QByteArray("\t<IsTransmitting>") + transmitting + "</IsTransmitting>\n";
    return x + "\t<Antenna>8</Antenna>\n\t<IsConnected>True</IsConnected>\n</RadioInfo>\n";
}

// Datagrams WSJT-X 2.6.1 sent on this machine.
QByteArray Captured(const char *name)
{
    // The directory is a macro joined to the rest at compile time, so the build must define it as
    // a string literal.
    QFile f(QStringLiteral(TOLVANE_WSJTX_FIXTURES "/wsjtx-2.6.1-%1.bin").arg(QLatin1StringView(name)));
    // Without its fixture a test would go on with empty bytes and fail somewhere misleading, so a
    // missing one ends the whole run here, with its file name.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(f.fileName()));
    return f.readAll();
}

// In the captured Status, whose id is "WSJT-X": where its body starts (the dial), and the
// Transmitting flag.
constexpr int kDialAt = 22;
// Both offsets count from the start of the datagram. The header is 4 bytes each for magic, schema,
// type and the id's length, then the 6 bytes of "WSJT-X": 4 * 4 + 6 = 22. Another id would shift
// them, and so would texts of other lengths between the dial and the flag, so they serve for this
// capture and not for Status datagrams in general.
constexpr int kTransmittingAt = 56;

// A datagram as WSJT-X writes it: magic, schema, type and id by Qt's data stream, then body.
QByteArray WsjtxDatagram(quint32 type, const QByteArray &id, const QByteArray &body = {}, quint32 schema = 2)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Pins the encoding, so that the bytes stay the same whatever Qt the test is built with. The
    // stream writes numbers big-endian and puts a 4-byte length before the id.
    s.setVersion(QDataStream::Qt_5_0);
    s << quint32(0xadbccbda) << schema << type << id;
    // The body is appended as raw bytes. Sent through the stream it would get a length of its own
    // in front, and the fields in it would no longer be where a reader looks for them.
    return bytes + body;
}

// The captured 20 m Status with another dial, transmit flag and id.
QByteArray WsjtxStatus(const QByteArray &id, quint64 hz, bool transmitting = false)
{
    // Drops the captured header, as the new one may have an id of another length. The body keeps
    // its layout, so offsets into it are the captured ones less 22: the dial is at 0 and the flag
    // at 56 - 22 = 34.
    QByteArray body = Captured("status-14074000").sliced(kDialAt);
    // Overwrites the first 8 bytes, the size of a quint64, in the byte order of the stream. The
    // parameter must stay a quint64: a narrower type would write fewer bytes and leave part of the
    // old dial behind.
    qToBigEndian(hz, body.data());
    body[kTransmittingAt - kDialAt] = transmitting ? 1 : 0;
    return WsjtxDatagram(1, id, body);
}

// The first interface with the loopback flag, found by flag and not by name. If there is none, the
// result is an interface that is not valid.
QNetworkInterface Loopback()
{
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        if (i.flags().testFlag(QNetworkInterface::IsLoopBack))
            return i;
    return {};
}

// A sender that puts its multicast datagrams on the loopback interface only, so that they
// never leave the machine.
class TLoopbackSender : public QUdpSocket {
public:
    TLoopbackSender()
    {
        // The bind comes first: the multicast interface and the time to live are options of an
        // open socket, and before the bind there is none to set them on. The IPv4 address makes it
        // an IPv4 socket, as the groups used here need.
        bind(QHostAddress::AnyIPv4, 0);
        setMulticastInterface(Loopback());
        // A time to live of 0 keeps a datagram on this host, a second guard beside the choice of
        // interface.
        setSocketOption(QAbstractSocket::MulticastTtlOption, 0);
    }
};

// How many members the group has on the interface by the kernel's count, each socket that
// joined it one; -1 when it is not listed.
int IgmpMembers(const QString &interface, const QHostAddress &group)
{
    QFile f(QStringLiteral("/proc/net/igmp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The group in the kernel's byte order: 224.0.0.1 is 010000E0.
    const quint32 a = group.toIPv4Address();
    const QByteArray hex = QByteArray::number(qbswap(a), 16).rightJustified(8, '0').toUpper();
    // The interface whose block is being read. A group's line does not name its interface, so it
    // belongs to the last heading seen before it.
    QByteArray device;
    // Read whole: the file's size shows as 0.
    for (const QByteArray &line : f.readAll().split('\n')) {
        // "1 lo : 1 V3" opens an interface, "010000E0 1 0:00000000 0" is one of its groups.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The lone colon in third place tells a heading from a group's line, whose third field has
        // digits around its colon. The test for a heading must come first, so that device is up to
        // date when the groups under it are compared.
        if (fields.size() >= 3 && fields[2] == ":")
            device = fields[1];
        else if (device == interface.toLatin1() && fields.size() >= 2 && fields[0] == hex)
            return fields[1].toInt();
    }
    // Also the result when the interface itself is not in the file. A caller that expects a count
    // must therefore check for at least 1 before it does sums with it.
    return -1;
}

// Whether a datagram sent to group on the loopback interface reaches a socket that joined the
// group there.
bool LoopbackMulticast(const QHostAddress &group)
{
    // Tries the real path with a datagram instead of looking at interface flags, since what counts
    // for the test is whether one arrives.
    QUdpSocket receiver;
    // The receiver must be bound before it can join, and must have joined before the probe is
    // sent: a datagram sent to the group earlier would be lost to it. The port is the system's
    // choice, so the probe disturbs no other listener.
    if (!receiver.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ShareAddress) ||
        !receiver.joinMulticastGroup(group, Loopback()))
        return false;
    TLoopbackSender sender;
    sender.writeDatagram("probe", group, receiver.localPort());
    // Waits on the socket itself, without an event loop, for at most one second. Where multicast
    // does not work, a call therefore costs that second before it says no.
    return receiver.waitForReadyRead(1000);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase before the
// others. A slot whose name ends in _data fills the table for the slot of the same name, which
// then runs once a row. The tests share no members: each one sets up its own peers on ports of the
// system's choice, so one can be run alone.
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
    void radioInfoWarnsOnceUntilOneReads();
    void floodOfDatagramsDoesNotHoldTheProgram();
    void wsjtxDatagrams_data();
    void wsjtxDatagrams();
    void wsjtxOnlineUntilSilentOrClosed();
    void wsjtxWarnsOnceUntilOneReads();
    void wsjtxListenFailuresAreShown();
    void wsjtxMulticastSharedWithAnotherListener();
};

void TstRadioSource::initTestCase()
{
    // The signal spies keep the arguments of a signal as variants, and the tests take the readings
    // out of them again by this type. It is registered here, before a spy is made.
    qRegisterMetaType<TRadioReading>();
}

void TstRadioSource::reconnectDelays_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("ms");
    // The wait doubles from one second and stops at eight: 0 failures give 1000 ms, 3 give 8000,
    // and 4 and 5 still give 8000. The last two rows are there to show that it does not grow
    // further.
    const int expected[] = {1000, 2000, 4000, 8000, 8000, 8000};
    for (int i = 0; i < 6; ++i)
        QTest::addRow("after %d failures", i) << i << expected[i];
}

void TstRadioSource::reconnectDelays()
{
    QFETCH(int, failures);
    QFETCH(int, ms);
    // A static function, so the rule is tested without a socket or a wait. The tests of lost
    // daemons check that the client really goes by it.
    QCOMPARE(TRigctldClient::ReconnectDelayMs(failures), ms);
}

void TstRadioSource::pollsRead_data()
{
    // The rows vary the form of the replies and the cuts between them, while the requests stay the
    // same. The records are separated by semicolons in some rows and by line feeds in others, and
    // the client must read both.
    QTest::addColumn<int>("piece"); // 0: each answer in one write
    QTest::addColumn<QByteArray>("freqAnswer");
    QTest::addColumn<QByteArray>("pttAnswer");
    QTest::addColumn<TRadioReading>("expected");

    const TRadioReading ok = Reading(14'074'000, txReceive);
    QTest::newRow("both replies in one write")
        << 0 << QByteArray("get_freq:;Frequency: 14074000;RPRT 0\n") << QByteArray("get_ptt:;PTT: 0;RPRT 0\n") << ok;
    QTest::newRow("split into single bytes")
        << 1 << QByteArray("get_freq:;Frequency: 14074000;RPRT 0\n") << QByteArray("get_ptt:;PTT: 0;RPRT 0\n") << ok;
    QTest::newRow("split mid-record, CRLF") << 7 << QByteArray("get_freq:;Frequency: 14074000;RPRT 0\r\n")
                                            << QByteArray("get_ptt:;PTT: 0;RPRT 0\r\n") << ok;
    QTest::newRow("records one a line") << 5 << QByteArray("get_freq:\nFrequency: 14074000\nRPRT 0\n")
                                        << QByteArray("get_ptt:\nPTT: 0\nRPRT 0\n") << ok;
    // The state is not a plain yes or no: 2 counts as transmitting too, so a comparison with 1
    // alone would fail this row.
    QTest::newRow("transmit state 2 transmits")
        << 0 << QByteArray("get_freq:;Frequency: 7050000;RPRT 0\n") << QByteArray("get_ptt:;PTT: 2;RPRT 0\n")
        << Reading(7'050'000, txTransmit);
    // An error for one of the two questions must not spoil the other: the frequency is kept and
    // the state alone is unknown. The next row has it the other way round.
    QTest::newRow("no PTT: state unknown, the frequency still reads")
        << 0 << QByteArray("get_freq:;Frequency: 3522110;RPRT 0\n") << QByteArray("get_ptt:;RPRT -11\n")
        << Reading(3'522'110, txUnknown);
    // A Reading signal still comes, with the transmit state in it and the frequency empty. The
    // connection counts as online, for the daemon did reply.
    QTest::newRow("failing get_freq is no reading")
        << 0 << QByteArray("get_freq:;RPRT -6\n") << QByteArray("get_ptt:;PTT: 1;RPRT 0\n")
        << Reading(std::nullopt, txTransmit);
    // A number with something after it must be refused whole. Read as far as it goes it would give
    // 14, a frequency that looks real.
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
    // The lambda refers to the row's answers and to the daemon itself, so these must outlive the
    // connection; as locals of this function they do. What is neither of the two plain gets falls
    // through to the default, which answers the client's first question.
    daemon.Answer = [&](const QByteArray &line) {
        if (line == "+f")
            return freqAnswer;
        if (line == "+t")
            return pttAnswer;
        return daemon.Default(line);
    };
    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    // The spies are set up before Start(), so that not even the first signal is missed.
    QSignalSpy readings(&client, &TRigctldClient::Reading);
    QSignalSpy offline(&client, &TRigctldClient::Offline);
    client.Start();
    // Three readings and not one: bytes left over from a reply, or a reply taken for the wrong
    // question, would show in the poll that follows.
    QTRY_VERIFY(readings.size() >= 3);
    for (const QList<QVariant> &r : readings)
        QCOMPARE(r.at(0).value<TRadioReading>(), expected);
    QVERIFY(client.Online());
    QCOMPARE(offline.size(), 0);
    // One connection for all the polls: a client that reconnected between them would still give
    // right readings, and only this count would show it.
    QCOMPARE(daemon.Connections, 1);
    // \chk_vfo once, then polls: the transmit state first, the frequency in the same write.
    QVERIFY(daemon.Received.startsWith("\\chk_vfo\n+t\n+f\n+t\n+f\n"));
    // The mode of the daemon is asked once for the connection, not again before the polls.
    QCOMPARE(daemon.Received.count("\\chk_vfo"), 1);
    QVERIFY(client.StatusText().startsWith(QStringLiteral("rigctld 127.0.0.1:%1: ").arg(daemon.Port())));
}

void TstRadioSource::vfoModeAsksForTheCurrentVfo()
{
    TFakeRigctld daemon;
    // With this answer the client has to name the VFO in its gets from then on.
    daemon.ChkVfo = "1\n";
    daemon.Answer = [&](const QByteArray &line) {
        // In VFO mode a get without its VFO would wait for one: answer only the right form.
        if (line == "+f" || line == "+t")
            return QByteArray();
        return daemon.Default(line);
    };
    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy readings(&client, &TRigctldClient::Reading);
    client.Start();
    QTRY_VERIFY(readings.size() >= 2);
    QVERIFY(client.VfoMode());
    QCOMPARE(LastReading(readings), Reading(14'074'000, txReceive));
    // The bare forms get no answer in this test, so the readings alone prove that the right form
    // was sent at some time; the bytes prove that no bare form was tried first.
    QVERIFY(daemon.Received.startsWith("\\chk_vfo\n+t currVFO\n+f currVFO\n"));
    QCOMPARE(client.StatusText(),
             QStringLiteral("rigctld 127.0.0.1:%1: 14.074 MHz, 20m, receiving").arg(daemon.Port()));
}

void TstRadioSource::onePollInFlightThenLostAfterASecond()
{
    TFakeRigctld daemon;
    // The first question is answered, so the client gets as far as polling, and then silence. That
    // is another failure than a closed connection: the socket stays open, and the client's own
    // time limit must notice.
    daemon.Answer = [&](const QByteArray &line) { return line == "\\chk_vfo" ? QByteArray("0\n") : QByteArray(); };
    TRigctldClient client(QStringLiteral("127.0.0.1"), daemon.Port(), 100);
    QSignalSpy offline(&client, &TRigctldClient::Offline);
    client.Start();
    QTRY_COMPARE(daemon.Received, QByteArray("\\chk_vfo\n+t\n+f\n"));
    // Nine poll intervals later, still the one poll: it waits for its reply.
    QTest::qWait(900);
    QCOMPARE(daemon.Received, QByteArray("\\chk_vfo\n+t\n+f\n"));
    // The limit of one second runs from the poll. 900 ms of it have gone by in the wait above, so
    // the loss is due shortly, well inside this second.
    QTRY_COMPARE_WITH_TIMEOUT(offline.size(), 1, 1000);
    QVERIFY(!client.Online());
    // The first loss after a connection that worked: the wait starts at its shortest.
    QCOMPARE(client.RetryDelayMs(), 1000);
    QTRY_COMPARE(daemon.Client->state(), QAbstractSocket::UnconnectedState); // the client dropped it
    QVERIFY(client.StatusText().contains(QStringLiteral("offline (no reply within 1 s), next try in 1 s")));
    // The count goes to 2 after the second of waiting. The daemon still listens, so this connect
    // succeeds, unlike those of a daemon that is gone.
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

    // The daemon goes away: the connection closes, then every connect is refused. One
    // warning for the outage, in Qt's words for the close; the refusals are debug lines.
    const QString where = QStringLiteral("rigctld 127.0.0.1:%1: ").arg(daemon.Port());
    // This must be set before the loss. It also makes the message compulsory: Qt Test fails the
    // test if the warning does not come, so both the wording and the delay in it are checked.
    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(where + QStringLiteral("The remote host closed the connection - trying again in 1 s")));
    // The outage has been reported by then, so a refused connect that warned again would fail the
    // test here.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("refused")));
    // Both steps are needed. Closing the server makes later connects fail, but leaves the present
    // connection open; closing the client's socket is what the client notices now. The text with
    // the port was put together before, while the server still had one.
    daemon.Close();
    daemon.Client->close();
    QTRY_COMPARE(offline.size(), 1);
    QCOMPARE(client.RetryDelayMs(), 1000);
    QCOMPARE(client.StatusText(),
             where + QStringLiteral("offline (The remote host closed the connection), next try in 1 s"));
    // Offline is emitted again for each try that fails. The waits follow the doubling: the second
    // loss comes after 1 s and sets 2 s, the third comes after those and sets 4 s. The time limits
    // leave room above each wait.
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
    // The rows differ in what the daemon is started with. "-P RIG" gives the dummy a transmit
    // state; without it get_ptt fails with -11 and the client must report the state as unknown.
    // "-o" is the VFO mode, which the client has to find out by itself.
    QTest::newRow("dummy with PTT") << QStringList{"-P", "RIG"} << false << true;
    QTest::newRow("dummy without PTT: RPRT -11") << QStringList{} << false << false;
    QTest::newRow("VFO mode") << QStringList{"-o", "-P", "RIG"} << true << true;
}

void TstRadioSource::realDaemon()
{
    QFETCH(QStringList, args);
    QFETCH(bool, vfoMode);
    QFETCH(bool, ptt);
    // A missing rigctld fails the test instead of skipping it, so that a machine without it does
    // not pass for one where the client was tried.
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
    // Sets the frequency from outside, so the client can learn of it by polling alone. In VFO mode
    // the words are F, currVFO, 14074000; otherwise the middle one is left out.
    QVERIFY(daemon.Rig(QStringList{"F"} + current + QStringList{"14074000"}));
    // Compares the frequency alone, since the state differs between the rows: unknown for the
    // dummy without PTT, receiving for the others.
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
    // Another frequency than the dummy starts with, so that the reading after the restart can be
    // told from one of before.
    QVERIFY(daemon.Rig({"F", "7050000"}));
    QTRY_COMPARE(LastReading(readings).Hz, std::optional<qint64>(7'050'000));

    daemon.Kill();
    // The first signal is for the broken connection, the second for a try that was refused.
    // Waiting for both proves that the client goes on trying while nothing listens.
    QTRY_COMPARE(offline.size(), 1);
    QVERIFY(!client.Online());
    QTRY_VERIFY_WITH_TIMEOUT(offline.size() >= 2, 3000); // refused while it is gone
    // Taken while the daemon is gone, so whatever comes on top of this count is from the new one.
    const qsizetype before = readings.size();

    // The same port again, because the client goes on trying the address it was made with.
    QVERIFY2(daemon.Start(daemon.Port(), &why), qPrintable(why));
    // The limit is above 8 s, the longest wait between two tries, so the client gets at least one
    // more try whatever wait it has reached.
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
    // The answer to a plain "f" is a line of digits and nothing else. A separator or a record's
    // name that strayed into it from the polls would not match.
    static const QRegularExpression bareNumber(QStringLiteral("^[0-9]+$"));
    // Starts a chain: one question now, and the next when an answer is in. The logger so asks as
    // fast as the daemon replies, with one question under way at a time.
    connect(&logger, &QTcpSocket::connected, &logger, [&] { logger.write("f\n"); });
    connect(&logger, &QTcpSocket::readyRead, &logger, [&] {
        pending += logger.readAll();
        for (qsizetype lf; (lf = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.first(lf);
            pending.remove(0, lf + 1);
            // An empty line counts as broken as well, as the pattern wants at least one digit. It
            // is noted here, before it is passed over below.
            if (!bareNumber.match(QString::fromLatin1(line)).hasMatch())
                broken.append(line);
            // Asking again after such a line would put a second question on the way beside the
            // first, and the chain would no longer be one question, one answer.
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
    // Waiting for each value before setting the next makes sure that the client saw all three, and
    // that a later match is not a reading left from an earlier set.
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
    // Looks back over the whole run, not just the last readings. A reply mixed up with the
    // logger's could give a wrong value for a single poll, which the waits above would pass over.
    const QList<qint64> set{145'000'000, 14'074'000, 7'050'000, 3'600'000};
    for (const QList<QVariant> &signal : readings) {
        const auto r = signal.at(0).value<TRadioReading>();
        QVERIFY2(r.Hz && set.contains(*r.Hz), "a reading of a frequency that was never set");
        QVERIFY(r.Tx != txUnknown);
    }
    // Proves that the daemon was kept busy. With a logger that got stuck after a few answers, the
    // checks on the replies would mean little.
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
    // The other radio's datagram is sent first and must leave no reading, while the sample after
    // it must still be read.
    QTest::newRow("another radio is ignored") << QList<QByteArray>{RadioInfo(2, "1407400", "True"), sample}
                                              << QList<TRadioReading>{Reading(3'522'110, txReceive)};
    // Three ways of not reading: XML that breaks off, no XML at all, and a frequency with a
    // decimal point. The good datagram at the end shows that the listener still works after them.
    QTest::newRow("what does not read is ignored")
        << QList<QByteArray>{"<RadioInfo><RadioNr>1</RadioNr>", "hello", RadioInfo(1, "14.074", "False"),
                             RadioInfo(1, "705000", "False")}
        << QList<TRadioReading>{Reading(7'050'000, txReceive)};
}

void TstRadioSource::datagrams()
{
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<TRadioReading>, expected);

    // Port 0 asks for a free one. BoundPort() gives the port in use, while the status text goes on
    // naming the 0 that was asked for.
    TRadioInfoListener listener(QStringLiteral("127.0.0.1"), 0, 1);
    QSignalSpy readings(&listener, &TRadioInfoListener::Reading);
    listener.Start();
    QVERIFY(listener.BoundPort() != 0);
    // Listening is not being online: that takes a datagram of the radio followed.
    QVERIFY(!listener.Online());
    QVERIFY(listener.StatusText().endsWith(QStringLiteral("waiting for the first datagram")));
    QUdpSocket sender;
    for (const QByteArray &d : sent)
        QCOMPARE(sender.writeDatagram(d, QHostAddress::LocalHost, listener.BoundPort()), d.size());
    // One more, so that everything before it has surely been taken.
    const QByteArray mark = RadioInfo(1, "5000000", "False");
    sender.writeDatagram(mark, QHostAddress::LocalHost, listener.BoundPort());
    // The mark is 5000000 * 10 Hz = 50 MHz, which none of the rows use, so it cannot be taken for
    // one of theirs. It was sent last by the same socket, so what a row sent has been handled when
    // it shows up.
    QTRY_VERIFY(!readings.isEmpty() && LastReading(readings) == Reading(50'000'000, txReceive));
    QList<TRadioReading> got;
    for (const QList<QVariant> &r : readings)
        got << r.at(0).value<TRadioReading>();
    // Takes the mark off again. What is left must match in number and order, so a datagram that
    // should have been ignored shows as a reading too many.
    got.removeLast();
    QCOMPARE(got, expected);
    QVERIFY(listener.Online());
    QVERIFY(listener.StatusText().endsWith(QStringLiteral("50.000 MHz, 6m, receiving")));
}

void TstRadioSource::silentForTheOfflineTime()
{
    TRadioInfoListener listener(QStringLiteral("localhost"), 0, 2);
    // Shortens the wait for the test, and is set before Start() so that it holds from the first
    // datagram.
    listener.SetOfflineAfterMs(300);
    QSignalSpy readings(&listener, &TRadioInfoListener::Reading);
    QSignalSpy offline(&listener, &TRadioInfoListener::Offline);
    listener.Start();
    QUdpSocket sender;
    // Datagrams of another radio do not keep it online.
    for (int i = 0; i < 3; ++i) {
        // The first round sends for radio 2, the one followed, the other two for radio 1. With 150
        // ms a round, 450 ms have passed since the last datagram that counts, more than the 300
        // allowed, though datagrams kept coming in.
        sender.writeDatagram(RadioInfo(i == 0 ? 2 : 1, "1407400", "False"), QHostAddress::LocalHost,
                             listener.BoundPort());
        QTest::qWait(150);
    }
    QCOMPARE(readings.size(), 1);
    QTRY_COMPARE(offline.size(), 1);
    QVERIFY(!listener.Online());
    QVERIFY(listener.StatusText().contains(QStringLiteral(": offline, no datagram for ")));
    // One datagram of its own radio is enough to bring it back, without a new Start().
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
    // Set before Start(), since the failure is reported from there. The test fails if the warning
    // does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
    second.Start();
    // A port of 0 is how a listener that is not bound can be told from one that is.
    QCOMPARE(second.BoundPort(), quint16(0));
    QVERIFY2(second.StatusText().contains(QStringLiteral(": cannot listen: ")), qPrintable(second.StatusText()));

    // A name that is no address is a failure of its own, with a text that quotes it. "localhost",
    // used in other tests, is accepted.
    TRadioInfoListener nowhere(QStringLiteral("shack"), 0, 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
    nowhere.Start();
    QCOMPARE(nowhere.StatusText(),
             QStringLiteral("RadioInfo on shack:0, radio 1: cannot listen: \"shack\" is no address to listen on"));
}

void TstRadioSource::floodOfDatagramsDoesNotHoldTheProgram()
{
    // A sender faster than the listener takes datagrams: the program's other events (a key,
    // a paint, a timer) still get their turns, and the datagrams go on being taken.
    TRadioInfoListener listener(QStringLiteral("127.0.0.1"), 0, 1);
    QSignalSpy readings(&listener, &TRadioInfoListener::Reading);
    listener.Start();
    QVERIFY(listener.BoundPort() != 0);
    // Written by the sending thread and read by the timer's function in this one, hence atomic.
    // The thread holds a reference to it, so it must be joined before this function ends.
    std::atomic<bool> flooding = true;
    // A plain socket in a thread of its own, for two seconds whatever the listener does.
    std::thread flood([port = listener.BoundPort(), &flooding] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray d = RadioInfo(1, "1407400", "False");
        QElapsedTimer t;
        t.start();
        // Sends without a pause and without looking at the result. Datagrams that find the
        // receiver's buffer full are dropped, which is why the test cannot compare the number read
        // with the number sent.
        while (t.elapsed() < 2000)
            ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        ::close(fd);
        flooding = false;
    });
    // Counts the turns of a timer that stands for the rest of the program. At 10 ms there could be
    // about 200 in the two seconds; 5 are enough to pass, so a slow machine does not fail, but a
    // listener that reads until its socket is empty would.
    int ticksWhileFlooded = 0;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this, [&] {
        // Turns before the first reading do not count: they would prove nothing, as the listener
        // was not yet busy with the flood.
        if (flooding && !readings.isEmpty())
            ++ticksWhileFlooded;
    });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(!flooding, 10000);
    flood.join();
    const qsizetype taken = readings.size();
    const QString seen = QStringLiteral("%1 turns of a 10 ms timer in 2 s of flood, %2 datagrams read");
    QVERIFY2(ticksWhileFlooded >= 5, qPrintable(seen.arg(ticksWhileFlooded).arg(taken)));
    // The other half of the bargain: a listener that gave way to the timer but hardly read would
    // pass the check above and fail this one.
    QVERIFY(taken > 100);
}

void TstRadioSource::radioInfoWarnsOnceUntilOneReads()
{
    TRadioInfoListener listener(QStringLiteral("127.0.0.1"), 0, 1);
    QSignalSpy readings(&listener, &TRadioInfoListener::Reading);
    listener.Start();
    // One warning for the first that does not read after the start, after a datagram of
    // another radio (it reads) and after a reading; the others are debug lines.
    const QRegularExpression warning(
        QStringLiteral("^RadioInfo on 127\\.0\\.0\\.1:0, radio 1: ignored a datagram from 127\\.0\\.0\\.1:[0-9]+: "));
    // Each call allows one matching warning and demands that it comes, so the three calls stand
    // for exactly three. A fourth is no longer covered and runs into the line below.
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, warning);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("ignored a datagram")));
    QUdpSocket sender;
    const QByteArray reading = RadioInfo(1, "1407400", "False");
    // In order: "hello" warns, "<RadioInfo>" is silent, radio 2 reads and arms the warning again,
    // "hello" warns, the next "hello" is silent, a reading arms it, "hello" warns. The reading at
    // the end shows that the last of them has been taken.
    for (const QByteArray &d : {QByteArray("hello"), QByteArray("<RadioInfo>"), RadioInfo(2, "705000", "False"),
                                QByteArray("hello"), QByteArray("hello"), reading, QByteArray("hello"), reading})
        QCOMPARE(sender.writeDatagram(d, QHostAddress::LocalHost, listener.BoundPort()), d.size());
    QTRY_COMPARE(readings.size(), 2);
}

void TstRadioSource::wsjtxDatagrams_data()
{
    // An empty id follows any instance.
    QTest::addColumn<QString>("wanted"); // the id followed
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<TRadioReading>>("expected");

    const QByteArray heartbeat = Captured("heartbeat");
    const QByteArray dial0 = Captured("status-dial0");
    const QByteArray twenty = Captured("status-14074000");
    const QByteArray two = Captured("status-145000000");
    // Four datagrams and three readings: the heartbeat carries no frequency and gives none. A dial
    // of 0 does give a reading, but with the frequency empty instead of 0 Hz.
    QTest::newRow("captured: a heartbeat, then dial 0 (no frequency), 20 m and 2 m")
        << QString() << QList<QByteArray>{heartbeat, dial0, twenty, two}
        << QList<TRadioReading>{Reading(std::nullopt, txReceive), Reading(14'074'000, txReceive),
                                Reading(145'000'000, txReceive)};
    QByteArray transmitting = twenty;
    transmitting[kTransmittingAt] = 1;
    QTest::newRow("transmitting, then receiving")
        << QString() << QList<QByteArray>{transmitting, twenty}
        << QList<TRadioReading>{Reading(14'074'000, txTransmit), Reading(14'074'000, txReceive)};
    // The 40 bytes after the known fields must be passed over. A reader that wanted the datagram
    // to end where its own fields end would refuse this one.
    QTest::newRow("trailing fields of a newer version") << QString() << QList<QByteArray>{two + QByteArray(40, '\x01')}
                                                        << QList<TRadioReading>{Reading(145'000'000, txReceive)};
    QByteArray decode = twenty;
    // The type is at bytes 8 to 11, big-endian, so byte 11 holds its low part: 1, a Status,
    // becomes 2. The body stays that of a good Status, and a listener that did not look at the
    // type would read it.
    decode[11] = 2;
    QByteArray schema4 = twenty;
    // The schema is at bytes 4 to 7, so byte 7 turns it into 4. Nothing else in the datagram
    // changes, so the schema alone must be the reason to refuse it.
    schema4[7] = 4;
    // The cut leaves 56 bytes, so the datagram ends right before the transmit flag: the frequency
    // is there, but without the flag it must not become a reading. The untouched Status at the end
    // shows that the listener still reads.
    QTest::newRow("other types and schemas, cut short, no WSJT-X datagram: no reading")
        << QString()
        << QList<QByteArray>{decode,
                             schema4,
                             twenty.first(kTransmittingAt),
                             "hello",
                             RadioInfo(1, "705000", "False"),
                             WsjtxDatagram(5, "WSJT-X", "x"),
                             twenty}
        << QList<TRadioReading>{Reading(14'074'000, txReceive)};
    QTest::newRow("any instance when none is wanted")
        << QString() << QList<QByteArray>{WsjtxStatus("WSJT-X - rig", 7'074'000), WsjtxStatus("", 3'573'000)}
        << QList<TRadioReading>{Reading(7'074'000, txReceive), Reading(3'573'000, txReceive)};
    // The ids that must not match come close in different ways: shorter, one character longer,
    // another case, and the last part alone. They carry other frequencies than the one expected,
    // so a wrong match would show in the list.
    QTest::newRow("only the whole id wanted, case and all")
        << QStringLiteral("WSJT-X - rig")
        << QList<QByteArray>{twenty, WsjtxStatus("WSJT-X - rig2", 7'074'000), WsjtxStatus("WSJT-X - Rig", 7'074'000),
                             WsjtxStatus("rig", 7'074'000), WsjtxStatus("WSJT-X - rig", 21'074'000, true)}
        << QList<TRadioReading>{Reading(21'074'000, txTransmit)};
    QTest::newRow("the default id is not a named one")
        << QStringLiteral("WSJT-X") << QList<QByteArray>{WsjtxStatus("WSJT-X - rig", 7'074'000), twenty}
        << QList<TRadioReading>{Reading(14'074'000, txReceive)};
}

void TstRadioSource::wsjtxDatagrams()
{
    QFETCH(QString, wanted);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<TRadioReading>, expected);

    TWsjtxListener listener(QStringLiteral("127.0.0.1"), 0, wanted);
    QSignalSpy readings(&listener, &TWsjtxListener::Reading);
    QSignalSpy offline(&listener, &TWsjtxListener::Offline);
    listener.Start();
    QVERIFY(listener.BoundPort() != 0);
    // The address here is a single host's, so there is no group to join.
    QVERIFY(listener.JoinedInterfaces().isEmpty());
    QVERIFY(!listener.Online());
    QVERIFY2(listener.StatusText().endsWith(QStringLiteral(": waiting for the first datagram")),
             qPrintable(listener.StatusText()));
    QUdpSocket sender;
    for (const QByteArray &d : sent)
        QCOMPARE(sender.writeDatagram(d, QHostAddress::LocalHost, listener.BoundPort()), d.size());
    // One more, so that everything before it has surely been taken.
    sender.writeDatagram(WsjtxStatus(wanted.isEmpty() ? "WSJT-X" : wanted.toUtf8(), 50'313'000),
                         QHostAddress::LocalHost, listener.BoundPort());
    // The mark's 50.313 MHz is in none of the rows. It is sent under the wanted id, as the
    // listener would otherwise ignore it and this would wait in vain.
    QTRY_VERIFY(!readings.isEmpty() && LastReading(readings) == Reading(50'313'000, txReceive));
    QList<TRadioReading> got;
    for (const QList<QVariant> &r : readings)
        got << r.at(0).value<TRadioReading>();
    got.removeLast();
    QCOMPARE(got, expected);
    QVERIFY(listener.Online());
    QCOMPARE(offline.size(), 0);
    // The id is part of the status text if one is wanted, and left out if any instance will do.
    // The port is the 0 asked for, not the one in use.
    const QString where = wanted.isEmpty() ? QStringLiteral("WSJT-X 127.0.0.1:0")
                                           : QStringLiteral("WSJT-X 127.0.0.1:0, id \"%1\"").arg(wanted);
    QCOMPARE(listener.StatusText(), where + QStringLiteral(": 50.313 MHz, 6m, receiving"));
}

void TstRadioSource::wsjtxOnlineUntilSilentOrClosed()
{
    TWsjtxListener listener(QStringLiteral("localhost"), 0, QStringLiteral("WSJT-X"));
    listener.SetOfflineAfterMs(400);
    QSignalSpy readings(&listener, &TWsjtxListener::Reading);
    QSignalSpy offline(&listener, &TWsjtxListener::Offline);
    listener.Start();
    QUdpSocket sender;
    const auto send = [&](const QByteArray &d) {
        QCOMPARE(sender.writeDatagram(d, QHostAddress::LocalHost, listener.BoundPort()), d.size());
    };
    const QString where = QStringLiteral("WSJT-X localhost:0, id \"WSJT-X\": ");

    // A heartbeat is online, without a reading; then silence is offline after the offline time.
    send(Captured("heartbeat"));
    QTRY_VERIFY(listener.Online());
    QCOMPARE(listener.StatusText(), where + QStringLiteral("running, no Status yet"));
    // Started once the heartbeat has been seen, so a little later than the listener's own count.
    // The check below therefore asks for 350 ms and not the full 400.
    QElapsedTimer silent;
    silent.start();
    QTRY_COMPARE(offline.size(), 1);
    QVERIFY2(silent.elapsed() >= 350, qPrintable(QString::number(silent.elapsed())));
    // The text has whole seconds, and 0.4 s comes out as 0.
    QCOMPARE(listener.StatusText(), where + QStringLiteral("offline, no datagram for 0 s"));

    // After a Status, heartbeats alone keep it online, far past the offline time.
    send(Captured("status-14074000"));
    QTRY_COMPARE(readings.size(), 1);
    QVERIFY(listener.Online());
    QCOMPARE(listener.StatusText(), where + QStringLiteral("14.074 MHz, 20m, receiving"));
    // Eight rounds of 150 ms make 1200 ms, three times the offline time, while the gap between two
    // heartbeats stays well below it.
    for (int i = 0; i < 8; ++i) {
        QTest::qWait(150);
        send(Captured("heartbeat"));
    }
    QTest::qWait(50);
    QVERIFY(listener.Online());
    QCOMPARE(offline.size(), 1);
    // The heartbeats gave no further reading; the status text below still shows the one from the
    // Status, as the listener was online throughout.
    QCOMPARE(readings.size(), 1);
    QCOMPARE(listener.StatusText(), where + QStringLiteral("14.074 MHz, 20m, receiving"));

    // Datagrams of another instance do not.
    silent.restart();
    // Heartbeats under another id, type 0 with an empty body, for 400 ms. If they counted, the
    // loss below would be put off past its time.
    for (int i = 0; i < 4; ++i) {
        send(WsjtxDatagram(0, "WSJT-X - rig"));
        QTest::qWait(100);
    }
    QTRY_COMPARE(offline.size(), 2);
    QVERIFY2(silent.elapsed() >= 350, qPrintable(QString::number(silent.elapsed())));
    QVERIFY(!listener.Online());

    // A heartbeat brings it back, without the reading of before.
    send(Captured("heartbeat"));
    QTRY_VERIFY(listener.Online());
    // Being offline drops the old reading: the dial may have been turned meanwhile, so the text
    // must not show 14.074 MHz until a new Status has come.
    QCOMPARE(listener.StatusText(), where + QStringLiteral("running, no Status yet"));
    send(Captured("status-145000000"));
    QTRY_COMPARE(readings.size(), 2);
    // A Close of another instance changes nothing; its own is offline at once.
    send(WsjtxDatagram(6, "WSJT-X - rig"));
    // Nothing signals that a datagram was ignored, so there is nothing to wait for but time. It is
    // kept well under the offline time, so that silence cannot cause a loss here.
    QTest::qWait(100);
    QVERIFY(listener.Online());
    QCOMPARE(offline.size(), 2);
    // The reason in the status text below tells this loss from one by silence, which would name
    // the seconds without a datagram.
    send(WsjtxDatagram(6, "WSJT-X"));
    QTRY_COMPARE(offline.size(), 3);
    QVERIFY(!listener.Online());
    QCOMPARE(listener.StatusText(), where + QStringLiteral("offline, WSJT-X closed"));
    QCOMPARE(readings.size(), 2);
    QCOMPARE(LastReading(readings), Reading(145'000'000, txReceive));
    // A second Close is no second loss.
    send(WsjtxDatagram(6, "WSJT-X"));
    // Sent after the second Close by the same socket, so once its reading is in, that Close has
    // been handled and the number of losses can be checked.
    send(Captured("status-dial0"));
    QTRY_COMPARE(readings.size(), 3);
    QCOMPARE(offline.size(), 3);
    QCOMPARE(listener.StatusText(), where + QStringLiteral("frequency unknown, receiving"));
}

void TstRadioSource::wsjtxWarnsOnceUntilOneReads()
{
    // Static because the handler below is a plain function pointer, and a lambda that becomes one
    // cannot capture. It is emptied at the start, as it would keep its contents if this function
    // ran again.
    static QList<QString> warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &c, const QString &m) {
            // Keeps the warnings of the radio's own category; those of Qt or of other parts of the
            // program must not change the count.
            if (type == QtWarningMsg && QByteArrayView(c.category) == "tolvane.radio")
                warnings << m;
        });
    // Puts the old handler back on every way out, also when a check fails and returns early.
    // Otherwise the tests that follow would have their messages swallowed.
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    TWsjtxListener listener(QStringLiteral("127.0.0.1"), 0, QString());
    QSignalSpy readings(&listener, &TWsjtxListener::Reading);
    listener.Start();
    QUdpSocket sender;
    // Sends the datagrams and then a good Status. Exactly one more reading proves two things:
    // those before it have been handled, and none of them gave a reading. That reading also arms
    // the warning again, so each call of this starts afresh.
    const auto sendAll = [&](const QList<QByteArray> &datagrams) {
        for (const QByteArray &d : datagrams)
            sender.writeDatagram(d, QHostAddress::LocalHost, listener.BoundPort());
        // Reading the count after the sends is in time: the listener takes datagrams in the event
        // loop, which does not run before the wait below.
        const qsizetype before = readings.size();
        sender.writeDatagram(Captured("status-14074000"), QHostAddress::LocalHost, listener.BoundPort());
        QTRY_COMPARE(readings.size(), before + 1);
    };
    QByteArray decode = Captured("status-14074000");
    decode[11] = 2;
    QByteArray schema4 = Captured("heartbeat");
    schema4[7] = 4;

    // The types without use here, every one of them, say nothing.
    sendAll({decode, WsjtxDatagram(5, "WSJT-X", "x"), WsjtxDatagram(12, "WSJT-X", "x"), WsjtxDatagram(3, "JTDX")});
    QCOMPARE(warnings, QList<QString>());
    // Datagrams that do not read: one warning, until one reads again.
    sendAll({"hello", schema4, Captured("status-14074000").first(30), decode});
    // Three datagrams here do not read: "hello", the other schema, and a Status of 30 bytes that
    // ends right after its dial. The first of them warns, as the text checked below shows, and the
    // others stay silent.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QStringLiteral("ignored a datagram from 127.0.0.1:")) &&
                 warnings[0].contains(QStringLiteral("shorter than a WSJT-X header")),
             qPrintable(warnings[0]));
    // The Status that ended the last call read, so this one may warn again, with a reason of its
    // own. The same goes for the call after it.
    sendAll({RadioInfo(1, "705000", "False")});
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings[1].contains(QStringLiteral("no WSJT-X datagram")), qPrintable(warnings[1]));
    sendAll({schema4});
    QCOMPARE(warnings.size(), 3);
    QVERIFY2(warnings[2].contains(QStringLiteral("schema 4 is not read")), qPrintable(warnings[2]));
    QVERIFY(listener.Online());
}

void TstRadioSource::wsjtxListenFailuresAreShown()
{
    TWsjtxListener first(QStringLiteral("127.0.0.1"), 0, QString());
    first.Start();
    QVERIFY(first.BoundPort() != 0);
    // A unicast port is not shared: a second listener would take datagrams from the first.
    TWsjtxListener second(QStringLiteral("127.0.0.1"), first.BoundPort(), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
    second.Start();
    QCOMPARE(second.BoundPort(), quint16(0));
    // The text names the port asked for, which here is the first listener's real one.
    QVERIFY2(
        second.StatusText().startsWith(QStringLiteral("WSJT-X 127.0.0.1:%1: cannot listen: ").arg(first.BoundPort())),
        qPrintable(second.StatusText()));

    TWsjtxListener nowhere(QStringLiteral("shack"), 2237, QStringLiteral("WSJT-X - rig"));
    // Before Start() the text says so, instead of claiming to wait for datagrams.
    QCOMPARE(nowhere.StatusText(), QStringLiteral("WSJT-X shack:2237, id \"WSJT-X - rig\": not started"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
    nowhere.Start();
    QCOMPARE(nowhere.StatusText(), QStringLiteral("WSJT-X shack:2237, id \"WSJT-X - rig\": cannot listen: \"shack\" is "
                                                  "no address to listen on"));
}

void TstRadioSource::wsjtxMulticastSharedWithAnotherListener()
{
    // The all-hosts group, which every interface is in already: joining it sends no
    // membership report, so nothing of the test leaves the machine. The port, the system's
    // choice, keeps runs apart.
    const QHostAddress group(QStringLiteral("224.0.0.1"));
    // Tried first, so that a machine where it works is left as it is, and one where it cannot work
    // skips the test instead of failing it.
    if (!LoopbackMulticast(group)) {
        // The loopback interface may lack the multicast flag, which only root can set.
        if (geteuid() != 0)
            QSKIP("multicast on the loopback interface does not reach this machine's own sockets, and only root could "
                  "turn it on (ip link set lo multicast on)");
        // Reached as root alone. The command itself must succeed; whether it helped is for the
        // second probe to say.
        QCOMPARE(QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "multicast", "on"}), 0);
        if (!LoopbackMulticast(group))
            QSKIP("multicast on the loopback interface does not reach this machine's own sockets");
    }
    QVERIFY(TWsjtxListener::IsMulticastGroup(QHostAddress(QStringLiteral("224.0.0.1"))));
    QVERIFY(TWsjtxListener::IsMulticastGroup(QHostAddress(QStringLiteral("239.255.255.255"))));
    QVERIFY(!TWsjtxListener::IsMulticastGroup(QHostAddress(QStringLiteral("223.255.255.255"))));
    QVERIFY(!TWsjtxListener::IsMulticastGroup(QHostAddress(QStringLiteral("240.0.0.0"))));
    QVERIFY(!TWsjtxListener::IsMulticastGroup(QHostAddress(QStringLiteral("ff02::1"))));
    // Every socket bound to the port hears the all-hosts group: the kernel's count of its
    // members on the loopback interface shows that each listener joined it there.
    const QString lo = Loopback().name();
    // The count before a listener has joined, to which the joins below are added. It also has to
    // be at least 1 here: -1 for a group that is not listed would spoil the sums.
    const int members = IgmpMembers(lo, group);
    QVERIFY2(members >= 1, "no all-hosts group on the loopback interface in /proc/net/igmp");

    TWsjtxListener first(group.toString(), 0, QString());
    QSignalSpy firstReadings(&first, &TWsjtxListener::Reading);
    first.Start();
    // The first listener lets the system choose; the others below must then use this same port to
    // hear the same datagrams.
    const quint16 port = first.BoundPort();
    QVERIFY(port != 0);
    QVERIFY2(first.JoinedInterfaces().contains(lo), qPrintable(first.JoinedInterfaces().join(u' ')));
    // The status of a listener could claim a join that did not happen. The kernel's count cannot,
    // so it is what is compared.
    QCOMPARE(IgmpMembers(lo, group), members + 1);
    // Another program on the port (GridTracker, a logger), and a second copy of ours.
    QUdpSocket other;
    // Sharing has to be asked for by each socket on the port, this one included. It joins on the
    // loopback interface alone, like the sender's choice, and so adds one member there.
    QVERIFY(other.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    QVERIFY(other.joinMulticastGroup(group, Loopback()));
    TWsjtxListener second(group.toString(), port, QStringLiteral("WSJT-X"));
    QSignalSpy secondReadings(&second, &TWsjtxListener::Reading);
    second.Start();
    QCOMPARE(second.BoundPort(), port);
    // Three joins on top of the count from before: the first listener, the other program's socket
    // and the second listener.
    QCOMPARE(IgmpMembers(lo, group), members + 3);
    QVERIFY2(second.StatusText().endsWith(QStringLiteral(": waiting for the first datagram")),
             qPrintable(second.StatusText()));

    TLoopbackSender sender;
    const QByteArray twenty = Captured("status-14074000");
    QCOMPARE(sender.writeDatagram(twenty, group, port), twenty.size());
    // One datagram sent, and each of the three sockets gets its own copy. With a unicast port
    // shared in this way, just one of them would.
    QTRY_COMPARE(firstReadings.size(), 1);
    QTRY_COMPARE(secondReadings.size(), 1);
    QTRY_VERIFY(other.hasPendingDatagrams());
    QCOMPARE(other.receiveDatagram().data(), twenty);
    QCOMPARE(LastReading(firstReadings), Reading(14'074'000, txReceive));
    QCOMPARE(LastReading(secondReadings), Reading(14'074'000, txReceive));
    QCOMPARE(first.StatusText(), QStringLiteral("WSJT-X %1:0: 14.074 MHz, 20m, receiving").arg(group.toString()));
    QCOMPARE(second.StatusText(),
             QStringLiteral("WSJT-X %1:%2, id \"WSJT-X\": 14.074 MHz, 20m, receiving").arg(group.toString()).arg(port));

    // Each follows its own instance on the shared group.
    QVERIFY(sender.writeDatagram(WsjtxStatus("WSJT-X - rig", 7'074'000, true), group, port) > 0);
    // The first listener follows any instance and takes this one. The second wants "WSJT-X" and
    // must not.
    QTRY_COMPARE(firstReadings.size(), 2);
    QCOMPARE(LastReading(firstReadings), Reading(7'074'000, txTransmit));
    QVERIFY(sender.writeDatagram(Captured("status-145000000"), group, port) > 0);
    // The second reading is the 145 MHz one. Had the second listener taken the datagram of the
    // other instance, that would have been its second, and this one its third.
    QTRY_COMPARE(secondReadings.size(), 2);
    QCOMPARE(LastReading(secondReadings), Reading(145'000'000, txReceive));
    QTRY_COMPARE(firstReadings.size(), 3);
}

// A main without a GUI: the sockets and timers need an event loop but no display. The include
// below brings in the code moc makes for the test class, needed here because the class is declared
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TstRadioSource)
#include "tst_radiosource.moc"
