// The control port on real loopback connections: several clients at once, replies and
// events in order, the limits that close a connection.
#include "radio/ControlServer.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// The program as the control port sees it: a selection that any command may change.
class TFakeHost : public TControlHost {
public:
    bool SelectFromControl(int n) override
    {
        if (n > shown)
            return false; // the window has no such antenna
        selected << n;
        status.Antenna = n;
        status.Delivered = deliver;
        if (server)
            server->OnDeliveryChanged(); // the switch output tells at once, mid-command
        return true;
    }
    TControlStatus ControlStatus() const override { return status; }

    TControlStatus status;
    bool deliver = true;
    int shown = 8;
    QList<int> selected;
    TControlServer *server = nullptr;
};

// One client: what it sends, and everything it has received.
class TClient {
public:
    explicit TClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
    }
    bool Connected() { return socket.state() == QAbstractSocket::ConnectedState || socket.waitForConnected(3000); }
    void Send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Waits until what came ends with tail; returns all of it and forgets it.
    QByteArray Take(const QByteArray &tail)
    {
        QDeadlineTimer deadline(3000);
        while (!got.endsWith(tail) && !deadline.hasExpired())
            QTest::qWait(5);
        return std::exchange(got, QByteArray());
    }
    bool ClosedByServer()
    {
        QDeadlineTimer deadline(3000);
        while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
            QTest::qWait(5);
        return socket.state() == QAbstractSocket::UnconnectedState;
    }

    QTcpSocket socket;
    QByteArray got;
};

} // namespace

class TstRadioControlPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandsAndReplies_data();
    void commandsAndReplies();
    void twoClientsAtOnce();
    void watchEventsNeverInsideAReply();
    void endings_data();
    void endings();
    void ninthClientClosedAtOnce();
    void portInUseIsShown();

private:
    std::unique_ptr<TFakeHost> m_host;
    std::unique_ptr<TControlServer> m_server;
};

void TstRadioControlPort::init()
{
    m_host = std::make_unique<TFakeHost>();
    m_host->status.Name = QStringLiteral("Beam");
    m_host->status.Band = QStringLiteral("20m");
    m_host->status.Transmitting = false;
    m_host->status.Radio = rlOnline;
    m_server = std::make_unique<TControlServer>(*m_host, 0);
    m_host->server = m_server.get();
    m_server->Start();
    QVERIFY(m_server->Listening());
}

void TstRadioControlPort::cleanup()
{
    m_server.reset();
    m_host.reset();
}

void TstRadioControlPort::commandsAndReplies_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("shown"); // antennas the window shows

    QTest::newRow("select, then ask") << QByteArray("A 3\na\n") << QByteArray("RPRT 0\n3\nRPRT 0\n") << QList<int>{3}
                                      << 8;
    QTest::newRow("long names, CRLF, an empty line gets nothing")
        << QByteArray("\\set_antenna 8\r\n\r\n\\get_antenna\r\n") << QByteArray("RPRT 0\n8\nRPRT 0\n") << QList<int>{8}
        << 8;
    QTest::newRow("status after a selection")
        << QByteArray("A 2\n\\get_status\n")
        << QByteArray("RPRT 0\nAntenna: 2\nName: Beam\nDelivered: 1\nBand: 20m\nTransmitting: 0\nRadio: online\n"
                      "RPRT 0\n")
        << QList<int>{2} << 8;
    QTest::newRow("bad arguments and unknown commands select nothing")
        << QByteArray("A 9\nA\nA 1 2\n\\watch 2\nf\nhello\nA 4\n")
        << QByteArray("RPRT -1\nRPRT -1\nRPRT -1\nRPRT -1\nRPRT -4\nRPRT -4\nRPRT 0\n") << QList<int>{4} << 8;
    QTest::newRow("an antenna the window does not show is refused")
        << QByteArray("A 5\n\\set_antenna 8\na\nA 4\n") << QByteArray("RPRT -1\nRPRT -1\n0\nRPRT 0\nRPRT 0\n")
        << QList<int>{4} << 4;
}

void TstRadioControlPort::commandsAndReplies()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    QFETCH(QList<int>, selected);
    QFETCH(int, shown);
    m_host->shown = shown;
    TClient c(m_server->Port());
    QVERIFY(c.Connected());
    // One byte at a time: the lines are put together whatever pieces they come in.
    for (char b : sent) {
        c.Send(QByteArray(1, b));
        QTest::qWait(1);
    }
    QCOMPARE(c.Take(replies), replies);
    QCOMPARE(m_host->selected, selected);
}

void TstRadioControlPort::twoClientsAtOnce()
{
    TClient a(m_server->Port()), b(m_server->Port());
    QVERIFY(a.Connected());
    QVERIFY(b.Connected());
    QTRY_COMPARE(m_server->ClientCount(), 2);
    QVERIFY(m_server->StatusText().endsWith(QStringLiteral(": 2 clients")));

    // Half a line from one, a whole command from the other, then the rest of the first.
    a.Send("A ");
    b.Send("A 5\n");
    QCOMPARE(b.Take("RPRT 0\n"), QByteArray("RPRT 0\n"));
    a.Send("6\na\n");
    QCOMPARE(a.Take("6\nRPRT 0\n"), QByteArray("RPRT 0\n6\nRPRT 0\n"));
    b.Send("\\get_antenna\n");
    QCOMPARE(b.Take("RPRT 0\n"), QByteArray("6\nRPRT 0\n"));
    QCOMPARE(m_host->selected, (QList<int>{5, 6}));

    // One leaves with q; the other stays.
    a.Send("q\nA 1\n");
    QCOMPARE(a.Take("RPRT 0\n"), QByteArray("RPRT 0\n"));
    QVERIFY(a.ClosedByServer());
    QTRY_COMPARE(m_server->ClientCount(), 1);
    QCOMPARE(m_host->selected, (QList<int>{5, 6})); // nothing after q is carried out
    b.Send("a\n");
    QCOMPARE(b.Take("RPRT 0\n"), QByteArray("6\nRPRT 0\n"));
}

void TstRadioControlPort::watchEventsNeverInsideAReply()
{
    TClient watcher(m_server->Port()), other(m_server->Port());
    QVERIFY(watcher.Connected());
    QVERIFY(other.Connected());
    watcher.Send("\\watch 1\n");
    QCOMPARE(watcher.Take("RPRT 0\n"), QByteArray("RPRT 0\n"));

    // Another client's selection: pushed at once, as a line of its own.
    m_host->deliver = false;
    other.Send("A 3\n");
    QCOMPARE(other.Take("RPRT 0\n"), QByteArray("RPRT 0\n"));
    QCOMPARE(watcher.Take("Delivered 0\n"), QByteArray("Event: Antenna 3 Delivered 0\n"));

    // Its own selection: the event follows the reply.
    m_host->deliver = true;
    watcher.Send("A 4\n");
    QCOMPARE(watcher.Take("Delivered 1\n"), QByteArray("RPRT 0\nEvent: Antenna 4 Delivered 1\n"));

    // Only a change is an event.
    m_server->OnDeliveryChanged();
    m_host->status.Delivered = false;
    m_server->OnDeliveryChanged();
    QCOMPARE(watcher.Take("Delivered 0\n"), QByteArray("Event: Antenna 4 Delivered 0\n"));

    // Watching off: no more events; the other never watched.
    watcher.Send("\\watch 0\n");
    QCOMPARE(watcher.Take("RPRT 0\n"), QByteArray("RPRT 0\n"));
    other.Send("A 7\n");
    QCOMPARE(other.Take("RPRT 0\n"), QByteArray("RPRT 0\n"));
    QTest::qWait(100);
    QCOMPARE(watcher.got, QByteArray());
    QCOMPARE(other.got, QByteArray());
}

void TstRadioControlPort::endings_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");
    QTest::newRow("q answers, then the connection closes")
        << QByteArray("a\nq\na\n") << QByteArray("0\nRPRT 0\nRPRT 0\n");
    QTest::newRow("257 bytes before the line feed") << QByteArray("a\n") + QByteArray(257, 'x') + "\na\n"
                                                    << QByteArray("0\nRPRT 0\nRPRT -1\n");
    QTest::newRow("a line that never ends")
        << QByteArray("a\n") + QByteArray(4000, ' ') << QByteArray("0\nRPRT 0\nRPRT -1\n");
}

void TstRadioControlPort::endings()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    TClient c(m_server->Port());
    QVERIFY(c.Connected());
    c.Send(sent);
    QVERIFY(c.ClosedByServer());
    c.got += c.socket.readAll();
    QCOMPARE(c.got, replies);
    QTRY_COMPARE(m_server->ClientCount(), 0);

    // The longest line that is allowed still reads.
    TClient d(m_server->Port());
    QVERIFY(d.Connected());
    d.Send("a" + QByteArray(255, ' ') + "\n");
    QCOMPARE(d.Take("RPRT 0\n"), QByteArray("0\nRPRT 0\n"));
}

void TstRadioControlPort::ninthClientClosedAtOnce()
{
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < TControlServer::kMaxClients; ++i) {
        clients.push_back(std::make_unique<TClient>(m_server->Port()));
        QVERIFY(clients.back()->Connected());
    }
    QTRY_COMPARE(m_server->ClientCount(), 8);
    TClient ninth(m_server->Port());
    QVERIFY(ninth.Connected()); // the system accepts it; the server closes it
    ninth.Send("a\n");
    QVERIFY(ninth.ClosedByServer());
    QCOMPARE(ninth.got + ninth.socket.readAll(), QByteArray());
    QCOMPARE(m_server->ClientCount(), 8);

    // The eight still answer; one gone makes room for another.
    for (const auto &c : clients) {
        c->Send("a\n");
        QCOMPARE(c->Take("RPRT 0\n"), QByteArray("0\nRPRT 0\n"));
    }
    clients.front()->socket.disconnectFromHost();
    QTRY_COMPARE(m_server->ClientCount(), 7);
    TClient tenth(m_server->Port());
    QVERIFY(tenth.Connected());
    tenth.Send("a\n");
    QCOMPARE(tenth.Take("RPRT 0\n"), QByteArray("0\nRPRT 0\n"));
}

void TstRadioControlPort::portInUseIsShown()
{
    TControlServer second(*m_host, m_server->Port());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot listen"));
    second.Start();
    QVERIFY(!second.Listening());
    QVERIFY2(second.StatusText().startsWith(
                 QStringLiteral("control port 127.0.0.1:%1: cannot listen: ").arg(m_server->Port())),
             qPrintable(second.StatusText()));
}

QTEST_GUILESS_MAIN(TstRadioControlPort)
#include "tst_radiocontrolport.moc"
