// The control port on real loopback connections: several clients at once, replies and
// events in order, the limits that close a connection, and clients that reset, flood or
// never read.
#include "radio/ControlServer.h"

#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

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
        if (onSelect)
            onSelect(selected.size());
        return true;
    }
    TControlStatus ControlStatus() const override { return status; }

    TControlStatus status;
    bool deliver = true;
    int shown = 8;
    QList<int> selected;
    TControlServer *server = nullptr;
    std::function<void(qsizetype count)> onSelect; // after each selection
};

QByteArray Repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Lines that select 1 and 2 in turn, each a change.
QByteArray Alternating(int lines)
{
    return Repeated("A 1\nA 2\n", lines / 2);
}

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

// A client on a plain socket, for what QTcpSocket does not do: small system buffers (0:
// the system's own), a reset instead of a close, half a close. It reads only when told to.
class TRawClient {
public:
    explicit TRawClient(quint16 port, int buffers = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (buffers > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffers, sizeof buffers);
            ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &buffers, sizeof buffers);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    }
    ~TRawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Connected() const { return m_connected; }
    // What the system takes at once.
    qint64 SendSome(QByteArrayView bytes)
    {
        const ssize_t n = ::send(m_fd, bytes.data(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        return n < 0 ? 0 : n;
    }
    // All of bytes, the event loop running meanwhile.
    bool SendAll(QByteArrayView bytes)
    {
        QDeadlineTimer deadline(5000);
        while (!bytes.isEmpty() && !deadline.hasExpired()) {
            bytes = bytes.sliced(SendSome(bytes));
            if (!bytes.isEmpty())
                QTest::qWait(1);
        }
        return bytes.isEmpty();
    }
    // Reads what has come; false once the server has closed or reset the connection.
    bool Receive()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                got.append(buffer, n);
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return true;
            else
                return false;
        }
    }
    // Waits until what came ends with tail; returns all of it and forgets it.
    QByteArray Take(const QByteArray &tail)
    {
        QDeadlineTimer deadline(5000);
        while (Receive() && !got.endsWith(tail) && !deadline.hasExpired())
            QTest::qWait(1);
        return std::exchange(got, QByteArray());
    }
    // Reads until the server ends the connection.
    bool ClosedByServer()
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (!Receive())
                return true;
            QTest::qWait(1);
        }
        return false;
    }
    void ShutSending() { ::shutdown(m_fd, SHUT_WR); }
    // Closes with a reset: the server's next write to it fails.
    void Reset()
    {
        const linger now{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        Close();
    }
    void Close()
    {
        ::close(m_fd);
        m_fd = -1;
    }

    QByteArray got;

private:
    int m_fd = -1;
    bool m_connected = false;
};

// A client in a thread of its own: sends lines as fast as the server takes them and reads
// the replies, until replyBytes of them have come or it is told to stop.
class TFlooder {
public:
    TFlooder(quint16 port, QByteArray lines, qint64 replyBytes) :
        m_thread([this, port, lines = std::move(lines), replyBytes] { Run(port, lines, replyBytes); })
    {
    }
    ~TFlooder()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 Received() const { return m_received; }

private:
    void Run(quint16 port, const QByteArray &lines, qint64 replyBytes)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            qsizetype sent = 0;
            char buffer[65536];
            while (!m_stop && m_received < replyBytes) {
                pollfd p{fd, short(POLLIN | (sent < lines.size() ? POLLOUT : 0)), 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                if (p.revents & POLLOUT) {
                    const ssize_t n = ::send(fd, lines.data() + sent, size_t(lines.size() - sent), MSG_NOSIGNAL);
                    if (n > 0)
                        sent += n;
                }
                if (p.revents & POLLIN) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    m_received += n;
                }
                if (p.revents & (POLLERR | POLLHUP))
                    break;
            }
        }
        ::close(fd);
    }

    // Declared before the thread, which uses them from its first moment.
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_received{0};
    std::thread m_thread;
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
    void resetDuringReplies_data();
    void resetDuringReplies();
    void watchersResetDuringEvents();
    void halfClosedClientGetsEveryReply();
    void commandClientThatNeverReads();
    void watcherThatNeverReadsIsClosed();
    void backlogTakesTurns();
    void partialLine_data();
    void partialLine();
    void stopReading();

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

// A client gone in the middle of its own burst of replies: the failed write closes it
// there, and it is freed only once its turn is over.
void TstRadioControlPort::resetDuringReplies_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("reset at once") << true;
    QTest::newRow("closed with its replies unread") << false;
}

void TstRadioControlPort::resetDuringReplies()
{
    QFETCH(bool, reset);
    TClient other(m_server->Port());
    QVERIFY(other.Connected());
    for (int round = 0; round < 5; ++round) {
        TRawClient gone(m_server->Port());
        QVERIFY(gone.Connected());
        QTRY_COMPARE(m_server->ClientCount(), 2);
        QVERIFY(gone.SendAll(Repeated("a\n", 5000)));
        if (reset)
            gone.Reset();
        else
            gone.Close();
        QTRY_COMPARE(m_server->ClientCount(), 1);
        other.Send("a\n");
        QCOMPARE(other.Take("RPRT 0\n"), QByteArray("0\nRPRT 0\n"));
    }
}

// Watchers that reset while another client's selections are pushed to them: the failed
// writes close them inside the round of events, which goes on to the others.
void TstRadioControlPort::watchersResetDuringEvents()
{
    TClient flood(m_server->Port());
    QVERIFY(flood.Connected());
    QTRY_COMPARE(m_server->ClientCount(), 1);
    const QByteArray lines = Alternating(1000);
    const QByteArray replies = Repeated("RPRT 0\n", 1000);
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<TRawClient>> watchers;
        for (int i = 0; i < TControlServer::kMaxClients - 1; ++i) {
            watchers.push_back(std::make_unique<TRawClient>(m_server->Port()));
            QVERIFY(watchers.back()->Connected());
            QVERIFY(watchers.back()->SendAll("\\watch 1\n"));
            QCOMPARE(watchers.back()->Take("RPRT 0\n"), QByteArray("RPRT 0\n"));
        }
        flood.Send(lines);
        for (const auto &w : watchers)
            w->Reset();
        QCOMPARE(flood.Take(replies), replies);
        QTRY_COMPARE(m_server->ClientCount(), 1);
    }
    QCOMPARE(m_host->selected.size(), 5 * 1000);
}

// Lines beyond one turn, then the end of what the client sends: every line is answered
// before the connection goes.
void TstRadioControlPort::halfClosedClientGetsEveryReply()
{
    TRawClient c(m_server->Port());
    QVERIFY(c.Connected());
    QVERIFY(c.SendAll(Repeated("a\n", 20 * TControlServer::kLinesPerTurn)));
    c.ShutSending();
    QVERIFY(c.ClosedByServer());
    QCOMPARE(c.got, Repeated("0\nRPRT 0\n", 20 * TControlServer::kLinesPerTurn));
    QTRY_COMPARE(m_server->ClientCount(), 0);
}

// A client that sends commands and never reads their replies: its output waiting stops at
// the cap, the others are still answered, and once it reads it gets every reply.
void TstRadioControlPort::commandClientThatNeverReads()
{
    TClient other(m_server->Port());
    QVERIFY(other.Connected());
    TRawClient deaf(m_server->Port(), 4096);
    QVERIFY(deaf.Connected());
    QTRY_COMPARE(m_server->ClientCount(), 2);

    // Until the server has reached the cap and takes no more, or 8 MB. On a loaded machine
    // the server may be slow to reach the cap: a pause in the sending alone does not say
    // that it has stopped reading.
    const QByteArray lines = Repeated("a\n", 32768);
    qint64 sent = 0;
    QDeadlineTimer filling(60000);
    for (int idle = 0; sent < 8 * 1024 * 1024 && !filling.hasExpired();) {
        const qint64 n = deaf.SendSome(QByteArrayView(lines).sliced(sent % lines.size()));
        sent += n;
        idle = n > 0 ? 0 : idle + 1;
        if (idle >= 200 && m_server->MostUnsent() >= TControlServer::kMaxUnsent)
            break;
        QTest::qWait(1);
    }
    const qint64 reply = QByteArray("0\nRPRT 0\n").size();
    QVERIFY2(m_server->MostUnsent() >= TControlServer::kMaxUnsent, QByteArray::number(m_server->MostUnsent()));
    QVERIFY2(m_server->MostUnsent() < TControlServer::kMaxUnsent + reply, QByteArray::number(m_server->MostUnsent()));

    other.Send("a\n");
    QCOMPARE(other.Take("RPRT 0\n"), QByteArray("0\nRPRT 0\n"));

    const qint64 expected = sent / 2 * reply;
    QDeadlineTimer deadline(60000);
    while (deaf.got.size() < expected && deaf.Receive() && !deadline.hasExpired())
        QTest::qWait(1);
    QCOMPARE(deaf.got.size(), expected);
    QCOMPARE(deaf.got, Repeated("0\nRPRT 0\n", int(sent / 2)));
    QVERIFY(m_server->MostUnsent() < TControlServer::kMaxUnsent + reply);
}

// A watcher that never reads: closed once an event would take its output past the cap,
// and the one who selects goes on.
void TstRadioControlPort::watcherThatNeverReadsIsClosed()
{
    TRawClient watcher(m_server->Port(), 4096);
    QVERIFY(watcher.Connected());
    QVERIFY(watcher.SendAll("\\watch 1\n"));
    QCOMPARE(watcher.Take("RPRT 0\n"), QByteArray("RPRT 0\n"));
    TClient flood(m_server->Port());
    QVERIFY(flood.Connected());
    QTRY_COMPARE(m_server->ClientCount(), 2);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("control port: client \\d+ closed: watching"));
    const QByteArray lines = Alternating(2000);
    const QByteArray replies = Repeated("RPRT 0\n", 2000);
    for (int changes = 0; m_server->ClientCount() == 2 && changes < 200000; changes += 2000) {
        flood.Send(lines);
        QCOMPARE(flood.Take(replies), replies);
    }
    QCOMPARE(m_server->ClientCount(), 1);
    QVERIFY(watcher.ClosedByServer());
    QVERIFY2(m_server->MostUnsent() <= TControlServer::kMaxUnsent, QByteArray::number(m_server->MostUnsent()));
    flood.Send("a\n");
    QCOMPARE(flood.Take("RPRT 0\n"), QByteArray("2\nRPRT 0\n"));
}

// A flood of selections from a client that reads its replies: between two runs of a zero
// timer at most one turn of lines is carried out, and a timer queued at the first
// selection runs long before the last.
void TstRadioControlPort::backlogTakesTurns()
{
    const int total = 100000;
    QList<qsizetype> counts;
    QTimer sampler;
    sampler.setInterval(0);
    connect(&sampler, &QTimer::timeout, this, [&] { counts << m_host->selected.size(); });
    sampler.start();
    qsizetype atTimer = -1;
    m_host->onSelect = [&](qsizetype count) {
        if (count == 1)
            QTimer::singleShot(0, this, [&] { atTimer = m_host->selected.size(); });
    };

    TFlooder flood(m_server->Port(), Alternating(total), qint64(total) * 7);
    QTRY_VERIFY_WITH_TIMEOUT(flood.Received() == qint64(total) * 7, 120000);
    sampler.stop();
    QCOMPARE(m_host->selected.size(), total);
    QVERIFY2(atTimer > 0 && atTimer < total, QByteArray::number(atTimer));
    qsizetype most = 0;
    for (qsizetype i = 1; i < counts.size(); ++i)
        most = std::max(most, counts[i] - counts[i - 1]);
    QVERIFY2(most <= TControlServer::kLinesPerTurn, QByteArray::number(most));
}

void TstRadioControlPort::partialLine_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<bool>("trickle"); // a blank more every 50 ms while it waits
    QTest::addColumn<bool>("closed");
    QTest::newRow("half a line") << QByteArray("A ") << QByteArray() << false << true;
    QTest::newRow("a line, then half of one") << QByteArray("a\nA") << QByteArray("0\nRPRT 0\n") << false << true;
    QTest::newRow("half a line, a byte at a time") << QByteArray("A") << QByteArray() << true << true;
    QTest::newRow("whole lines") << QByteArray("a\n") << QByteArray("0\nRPRT 0\n") << false << false;
    QTest::newRow("nothing") << QByteArray() << QByteArray() << false << false;
}

void TstRadioControlPort::partialLine()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);
    QFETCH(bool, trickle);
    QFETCH(bool, closed);
    const std::chrono::milliseconds timeout(200);
    m_server->SetPartialLineTimeout(timeout);
    TClient c(m_server->Port());
    QVERIFY(c.Connected());
    QTRY_COMPARE(m_server->ClientCount(), 1);
    if (closed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("control port: client \\d+ closed: half a line"));
    c.Send(sent);
    if (!replies.isEmpty())
        QCOMPARE(c.Take(replies), replies);
    if (closed) {
        // Bytes that do not end the line do not make the wait longer.
        for (int i = 0; trickle && i < 100 && c.socket.state() == QAbstractSocket::ConnectedState; ++i) {
            c.Send(" ");
            QTest::qWait(50);
        }
        QVERIFY(c.ClosedByServer());
        QTRY_COMPARE(m_server->ClientCount(), 0);
    } else {
        QTest::qWait(3 * int(timeout.count()));
        c.Send("a\n");
        QCOMPARE(c.Take("RPRT 0\n"), QByteArray("0\nRPRT 0\n"));
        QCOMPARE(m_server->ClientCount(), 1);
    }
}

// Stopped inside a flood (at its 100th selection), then a client that sends afterwards:
// nothing more is carried out for either.
void TstRadioControlPort::stopReading()
{
    m_host->onSelect = [this](qsizetype count) {
        if (count == 100)
            m_server->StopReading();
    };
    TFlooder flood(m_server->Port(), Alternating(100000), qint64(100000) * 7);
    QTRY_COMPARE(m_host->selected.size(), 100);
    QTRY_COMPARE(flood.Received(), 100 * 7); // what was taken is answered

    TClient late(m_server->Port());
    QVERIFY(late.Connected());
    QTRY_COMPARE(m_server->ClientCount(), 2);
    late.Send("A 5\na\n");
    QTest::qWait(300);
    QCOMPARE(m_host->selected.size(), 100);
    QCOMPARE(flood.Received(), 100 * 7);
    QCOMPARE(late.got, QByteArray());
}

QTEST_GUILESS_MAIN(TstRadioControlPort)
#include "tst_radiocontrolport.moc"
