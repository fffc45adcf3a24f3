/*
 * Answers commands from TCP clients on the local machine and tells the watching ones when the
 * antenna or its delivery changes. Each connection gets a TClient whose Session turns received
 * bytes into commands and commands into replies, while the host carries out selections and
 * supplies the status. m_busy marks the client whose command is running, so that an event this
 * command causes waits in After until the reply is written.
 */
#include "radio/ControlServer.h"

#include "platform/Log.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

TControlServer::TControlServer(TControlHost &host, int port, QObject *parent) :
    QObject(parent),
    m_host(host),
    m_port(port)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TControlServer::OnNewConnection);
}

TControlServer::~TControlServer()
{
    for (const auto &c : m_clients) {
        // Disconnected first: abort() can emit disconnected, and Drop() would then erase from
        // m_clients while this loop walks it.
        c->Socket->disconnect(this);
        c->Socket->abort();
        delete c->Socket;
    }
}

void TControlServer::Start()
{
    if (m_server.isListening())
        return;
    // The state at start counts as already told, so the first event sent is the first change after
    // it.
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
        // The lambda can hold c because the client lives on the heap: its address stays the same
        // when m_clients grows.
        connect(s, &QTcpSocket::readyRead, this, [this, c] { OnReadyRead(*c); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { Drop(s); });
        qCDebug(lcRadio) << "control port: client" << s->peerPort() << "connected";
        emit StatusChanged();
    }
}

void TControlServer::Drop(QTcpSocket *socket)
{
    const auto it =
        std::find_if(m_clients.begin(), m_clients.end(), [socket](const auto &c) { return c->Socket == socket; });
    if (it == m_clients.end())
        return;
    if (m_busy == it->get())
        m_busy = nullptr;
    m_clients.erase(it);
    socket->disconnect(this);
    // Drop() is called from a signal of this very socket, so the deletion waits for the event
    // loop.
    socket->deleteLater();
    emit StatusChanged();
}

void TControlServer::OnReadyRead(TClient &c)
{
    const QList<TControlCommand> commands = c.Session.Feed(c.Socket->readAll());
    QTcpSocket *socket = c.Socket;
    for (const TControlCommand &command : commands) {
        m_busy = &c;
        // Only ccSetAntenna reaches SelectFromControl() and can be refused. The status for the
        // reply is asked for afterwards, so it is the one the command left behind.
        const bool refused = command.Kind == TControlCommand::ccSetAntenna && !m_host.SelectFromControl(command.Arg);
        const QByteArray reply = c.Session.Answer(command, m_host.ControlStatus(), refused);
        m_busy = nullptr;
        // The events its own command caused come after its reply, never inside it.
        socket->write(reply + std::exchange(c.After, QByteArray()));
        // Out now: a client that has shut its sending side gets its replies before the
        // connection goes (Qt closes the whole socket on the end of what it reads).
        socket->flush();
    }
    if (c.Session.Closing())
        socket->disconnectFromHost(); // after what is written; Drop() follows
}

void TControlServer::OnDeliveryChanged()
{
    const TControlStatus s = m_host.ControlStatus();
    const std::pair<int, bool> now{s.Antenna, s.Delivered};
    // With (2, false) told last, another (2, false) sends nothing and (2, true) sends one event.
    if (now == m_lastEvent)
        return;
    m_lastEvent = now;
    const QByteArray event = ControlEvent(s.Antenna, s.Delivered);
    for (const auto &c : m_clients) {
        if (!c->Session.Watching() || c->Session.Closing())
            continue;
        if (c.get() == m_busy)
            c->After += event;
        else if (c->Socket->write(event) > 0)
            c->Socket->flush();
    }
}
