#include "radio/ControlServer.h"

#include "platform/Log.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// What is read from a client ahead of its commands: a few lines, and always more than
// the longest line so that a line too long is seen as one.
constexpr qint64 kReadAhead = 4096;
static_assert(kReadAhead > TControlLineSplitter::kMaxLine + 1);

} // namespace

TControlServer::TControlServer(TControlHost &host, int port, QObject *parent) :
    TControlPort(parent),
    m_host(host),
    m_port(port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TControlServer::OnNewConnection);
}

TControlServer::~TControlServer()
{
    for (const auto &c : m_clients) {
        c->Socket->disconnect(this);
        c->Socket->abort();
        delete c->Socket;
    }
}

void TControlServer::Start()
{
    if (m_server.isListening())
        return;
    const TControlStatus s = m_host.ControlStatus();
    m_lastEvent = {s.Antenna, s.Delivered};
    if (m_server.listen(QHostAddress::LocalHost, quint16(m_port))) {
        m_failure.clear();
        qCDebug(lcRadio) << "control port listening on 127.0.0.1:" << m_server.serverPort();
    } else {
        m_failure = m_server.errorString();
        qCWarning(lcRadio).noquote() << QStringLiteral("control port 127.0.0.1:%1: cannot listen:").arg(m_port)
                                     << m_failure;
    }
    emit StatusChanged();
}

int TControlServer::ClientCount() const
{
    return int(std::count_if(m_clients.begin(), m_clients.end(), [](const auto &c) { return !c->Gone; }));
}

QString TControlServer::StatusText() const
{
    const QString where =
        QStringLiteral("control port 127.0.0.1:%1: ").arg(m_server.isListening() ? m_server.serverPort() : m_port);
    if (!m_failure.isEmpty())
        return where + QStringLiteral("cannot listen: ") + m_failure;
    if (!m_server.isListening())
        return where + QStringLiteral("not started");
    const int n = ClientCount();
    return where + (n == 1 ? QStringLiteral("1 client") : QStringLiteral("%1 clients").arg(n));
}

void TControlServer::StopReading()
{
    if (m_stopped)
        return;
    m_stopped = true;
    qCDebug(lcRadio) << "control port: no more commands are taken";
}

void TControlServer::OnNewConnection()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        if (ClientCount() >= kMaxClients) {
            qCDebug(lcRadio) << "control port: a client beyond" << kMaxClients << "closed";
            s->close();
            s->deleteLater();
            continue;
        }
        auto client = std::make_unique<TClient>();
        client->Socket = s;
        TClient *c = client.get();
        m_clients.push_back(std::move(client));
        s->setReadBufferSize(kReadAhead);
        // The system holds little more for it than we do, so a client that does not read
        // reaches the cap soon.
        s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(kMaxUnsent));
        c->PartialLine.setSingleShot(true);
        connect(&c->PartialLine, &QTimer::timeout, this, [this, c] {
            Close(*c, QStringLiteral("half a line and nothing more for %1 ms").arg(m_partialLineTimeout.count()));
        });
        connect(s, &QTcpSocket::readyRead, this, [this, c] { OnReadyRead(*c); });
        connect(s, &QTcpSocket::bytesWritten, this, [this, c] { OnBytesWritten(*c); });
        connect(s, &QTcpSocket::disconnected, this, [this, c] { MarkGone(*c); });
        qCDebug(lcRadio) << "control port: client" << s->peerPort() << "connected";
        emit StatusChanged();
    }
}

qint64 TControlServer::Unsent(const TClient &c)
{
    return c.Socket->bytesToWrite() + c.After.size();
}

void TControlServer::OnReadyRead(TClient &c)
{
    Pace(c);
}

void TControlServer::OnBytesWritten(TClient &c)
{
    if (!c.Full || c.Gone || Unsent(c) >= kMaxUnsent / 2)
        return;
    c.Full = false;
    Pace(c);
}

// What a client has sent and not had answered stays in its socket's buffer. While that
// holds a line, the buffer is held at its size: nothing more is read, not even the end of
// the connection, so a client that shuts its sending side still gets every answer.
void TControlServer::Pace(TClient &c)
{
    if (c.Gone || c.Session.Closing())
        return;
    QTcpSocket &s = *c.Socket;
    const qint64 held = s.bytesAvailable();
    const bool line = s.canReadLine() || held > TControlLineSplitter::kMaxLine;
    s.setReadBufferSize(line ? held : kReadAhead);
    if (line || held == 0)
        c.PartialLine.stop();
    else if (!c.PartialLine.isActive())
        c.PartialLine.start(m_partialLineTimeout);
    if (line && !c.Full)
        QueueTurn(c);
}

// Each turn is a call queued on its own: the other clients, the keys, the timers and the
// signals get theirs in between.
void TControlServer::QueueTurn(TClient &c)
{
    if (c.TurnQueued || c.Gone || m_stopped)
        return;
    c.TurnQueued = true;
    QTimer::singleShot(0, this, [this, p = &c] { Turn(*p); });
}

void TControlServer::Turn(TClient &c)
{
    c.TurnQueued = false;
    if (c.Gone) {
        Reap();
        return;
    }
    QTcpSocket &s = *c.Socket;
    int lines = 0;
    while (lines < kLinesPerTurn && !m_stopped && !c.Gone && !c.Session.Closing()) {
        if (c.Full || Unsent(c) >= kMaxUnsent) {
            c.Full = true;
            break;
        }
        if (!s.canReadLine() && s.bytesAvailable() <= TControlLineSplitter::kMaxLine)
            break; // at most half a line: the rest is to come
        ++lines;
        // One line, or enough of one to tell that it is too long.
        const QByteArray line = s.readLine(TControlLineSplitter::kMaxLine + 2);
        for (const TControlCommand &command : c.Session.Feed(line))
            Carry(c, command);
    }
    if (c.Gone) {
        Reap();
        return;
    }
    if (c.Session.Closing()) {
        s.disconnectFromHost(); // after what is written; MarkGone() follows
        return;
    }
    if (lines > 0)
        c.PartialLine.stop(); // a line came: the wait for the next one starts again
    Pace(c);
}

void TControlServer::Carry(TClient &c, const TControlCommand &command)
{
    ++c.Busy;
    const bool refused = command.Kind == TControlCommand::ccSetAntenna && !m_host.SelectFromControl(command.Arg);
    const QByteArray reply = c.Session.Answer(command, m_host.ControlStatus(), refused);
    --c.Busy;
    if (c.Gone)
        return; // closed while its command was carried out
    // The events its own command caused come after its reply, never inside it.
    Send(c, reply + std::exchange(c.After, QByteArray()));
}

void TControlServer::Send(TClient &c, const QByteArray &bytes)
{
    c.Socket->write(bytes);
    // Out now: a client that has shut its sending side gets its replies before the
    // connection goes (Qt closes the whole socket on the end of what it reads). A reset
    // connection is closed in here, and MarkGone() called.
    c.Socket->flush();
    if (!c.Gone)
        m_mostUnsent = std::max(m_mostUnsent, Unsent(c));
}

void TControlServer::Close(TClient &c, const QString &why)
{
    if (c.Gone)
        return;
    qCWarning(lcRadio).noquote() << QStringLiteral("control port: client %1 closed:").arg(c.Socket->peerPort()) << why;
    MarkGone(c);
    c.Socket->abort();
}

void TControlServer::MarkGone(TClient &c)
{
    if (c.Gone)
        return;
    c.Gone = true;
    c.PartialLine.stop();
    if (!m_reapQueued) {
        m_reapQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_reapQueued = false;
            Reap();
        });
    }
}

// Frees the clients that are gone, but none whose command or turn is still to run.
void TControlServer::Reap()
{
    bool any = false;
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        TClient &c = **it;
        if (!c.Gone || c.TurnQueued || c.Busy > 0) {
            ++it;
            continue;
        }
        c.Socket->disconnect(this);
        c.Socket->deleteLater();
        it = m_clients.erase(it);
        any = true;
    }
    if (any)
        emit StatusChanged();
}

void TControlServer::OnDeliveryChanged()
{
    const TControlStatus s = m_host.ControlStatus();
    const std::pair<int, bool> now{s.Antenna, s.Delivered};
    if (now == m_lastEvent)
        return;
    m_lastEvent = now;
    const QByteArray event = ControlEvent(s.Antenna, s.Delivered);
    // A client closed in here stays in the list until Reap().
    for (const auto &c : m_clients) {
        if (c->Gone || !c->Session.Watching() || c->Session.Closing())
            continue;
        if (Unsent(*c) + event.size() > kMaxUnsent)
            Close(*c, QStringLiteral("watching, and %1 bytes of events not read").arg(Unsent(*c)));
        else if (c->Busy > 0)
            c->After += event;
        else
            Send(*c, event);
    }
}
