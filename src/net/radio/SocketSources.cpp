/*
 * Turns what arrives on TCP and UDP sockets into radio readings of frequency and transmit state.
 * The polled TCP base runs the connection: Connect() leads through OnConnected() to the subclass's
 * Greet(), replies end in TakeReading(), and a failure ends in Lose(), which sets the timer for
 * the next Connect(). The datagram base binds a port, takes datagrams in small batches and passes
 * them to the subclass's Take(), where an accepted one restarts the offline timer. Both bases emit
 * Reading even when the values are the same, and keep StatusChanged for a visible change.
 */
#include "radio/SocketSources.h"

#include "platform/Log.h"
#include "radio/RadioInfo.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <algorithm>
#include <utility>

// --- polled TCP sources -----------------------------------------------------------------

int TPolledTcpSource::ReconnectDelayMs(int failures)
{
    // Doubles from 1 s: 0, 1, 2 and 3 failures give 1000, 2000, 4000 and 8000 ms, and more stay at
    // 8000. The clamp also keeps the shift count in range however long the outage lasts.
    return 1000 << std::clamp(failures, 0, 3);
}

TPolledTcpSource::TPolledTcpSource(QString daemon, QString closed, QString host, int port, int pollMs,
                                   QObject *parent) :
    TRadioSource(parent),
    m_daemon(std::move(daemon)),
    m_closed(std::move(closed)),
    m_host(std::move(host)),
    m_port(port),
    m_pollMs(pollMs)
{
    m_poll.setInterval(m_pollMs);
    m_reply.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
    // One timer guards both waits, for the connection and for a reply; the phase tells which of
    // them ran out.
    connect(&m_reply, &QTimer::timeout, this, [this] {
        Lose(m_phase == phConnecting ? QStringLiteral("no connection within %1 s").arg(kConnectTimeoutMs / 1000)
                                     : Stalled());
    });
    connect(&m_retry, &QTimer::timeout, this, &TPolledTcpSource::Connect);
    connect(&m_socket, &QTcpSocket::connected, this, &TPolledTcpSource::OnConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { Received(m_socket.readAll()); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { Lose(ErrorText(e)); });
    // An error is often followed by this signal. Lose() has set phIdle by then, so the second
    // report is dropped and the first reason stands.
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { Lose(m_closed); });
}

TPolledTcpSource::~TPolledTcpSource()
{
    // Never waits for the daemon: the exit goes on at once. The abort is no loss, and what
    // would take it is gone by now.
    disconnect(&m_socket, nullptr, this, nullptr);
    m_socket.abort();
}

QString TPolledTcpSource::ErrorText(QAbstractSocket::SocketError) const
{
    return m_socket.errorString();
}

QString TPolledTcpSource::Where() const
{
    return m_daemon + QStringLiteral(" %1:%2").arg(m_host).arg(m_port);
}

void TPolledTcpSource::Start()
{
    if (!Started())
        Connect();
}

// A running QTimer takes the new interval at once, so no reconnect is needed. m_pollMs is kept as
// well because StartPolling() starts from it on the next connection.
void TPolledTcpSource::SetPollMs(int ms)
{
    m_pollMs = ms;
    m_poll.setInterval(ms);
}

void TPolledTcpSource::Connect()
{
    m_retry.stop();
    m_phase = phConnecting;
    qCDebug(lcRadio).noquote() << Where() << "connecting";
    // The phase and the timer are set before connectToHost(), so that a failure reported from
    // inside that call is taken as a loss and stops this timer.
    m_reply.start(kConnectTimeoutMs);
    m_socket.connectToHost(m_host, quint16(m_port));
    emit StatusChanged();
}

// Swaps the connection without an outage: m_online, the last reading and the failure count stay as
// they are, and Offline is not emitted. Connect() restarts the reply timer with the connect
// timeout.
void TPolledTcpSource::Reconnect()
{
    m_phase = phIdle; // the abort is no loss
    m_poll.stop();
    m_socket.abort();
    Connect();
}

void TPolledTcpSource::OnConnected()
{
    if (m_phase != phConnecting)
        return;
    // Requests are tiny, so they should go out at once instead of being held back to fill a
    // packet.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    qCDebug(lcRadio).noquote() << Where() << "connected";
    m_phase = phConnected;
    Greet();
}

// Anything but a full write counts as a loss. On false, Lose() has already reset the state and
// emitted its signals, so the caller must not go on with the exchange. Each successful call starts
// the reply timeout afresh.
bool TPolledTcpSource::Send(const QByteArray &bytes)
{
    if (m_socket.write(bytes) != bytes.size()) {
        Lose(QStringLiteral("cannot write: ") + m_socket.errorString());
        return false;
    }
    m_reply.start(kReplyTimeoutMs);
    return true;
}

void TPolledTcpSource::StartPolling()
{
    // Ends the wait for the connection or for the greeting's answer. Call this before the first
    // request of a poll: after it, the stop would take away that request's own timeout.
    m_reply.stop();
    m_poll.start(m_pollMs);
}

void TPolledTcpSource::TakeReading(const TRadioReading &r)
{
    // Worked out before the members below are overwritten; afterwards the comparison with m_last
    // would always find them equal.
    const bool changed = !m_online || !m_haveReading || r != m_last;
    if (!m_online)
        qCDebug(lcRadio).noquote() << Where() << "online";
    m_online = true;
    // The retry delay goes back to 1 s only here, on a whole reading. A daemon that accepts
    // connections but never gives a reading is still tried at growing intervals.
    m_failures = 0;
    m_last = r;
    m_haveReading = true;
    emit Reading(r);
    if (changed)
        emit StatusChanged();
}

// The single way into an outage, for timeouts, socket errors, closed connections and bad answers
// alike. The phase goes to phIdle before the abort, which makes nested calls return at once, and
// Forget() lets the subclass drop its half-done exchange.
void TPolledTcpSource::Lose(const QString &why)
{
    if (m_phase == phIdle)
        return; // aborting below reports the loss once more
    const bool wasOnline = m_online;
    m_phase = phIdle;
    m_online = false;
    m_haveReading = false;
    m_poll.stop();
    m_reply.stop();
    m_socket.abort();
    Forget();
    m_lost = why;
    // The count is used first and raised after. Losses in a row wait 1, 2, 4, 8 and again 8 s, and
    // the first of them leaves m_failures at 1, which the warning below tests for.
    const int delay = ReconnectDelayMs(m_failures++);
    // One warning per outage; the tries after it are debug lines.
    if (wasOnline || m_failures == 1)
        qCWarning(lcRadio).noquote() << Where() + QLatin1Char(':') << why << "- trying again in" << delay / 1000 << "s";
    else
        qCDebug(lcRadio).noquote() << Where() + QLatin1Char(':') << why << "- trying again in" << delay / 1000 << "s";
    // Started before the signals, so a listener that asks for StatusText() from its slot already
    // sees the retry and its time.
    m_retry.start(delay);
    m_retryAt = QDeadlineTimer(delay);
    emit Offline();
    emit StatusChanged();
}

QString TPolledTcpSource::StatusText() const
{
    QString state;
    // Comes first so that the last reading stays on show during a Reconnect(), when the phase is
    // phConnecting but the source still counts as online.
    if (m_online && m_haveReading)
        state = DescribeReading(m_last);
    else if (m_retry.isActive())
        state = QStringLiteral("offline (%1), next try in %2 s").arg(m_lost).arg(SecondsLeft(m_retryAt));
    else if (m_phase == phConnecting)
        state = QStringLiteral("connecting");
    else if (m_phase == phConnected)
        state = QStringLiteral("connected");
    else
        state = QStringLiteral("not started");
    return Where() + QStringLiteral(": ") + state;
}

// --- rigctld -------------------------------------------------------------------------

TRigctldClient::TRigctldClient(QString host, int port, int pollMs, QObject *parent) :
    TPolledTcpSource(QStringLiteral("rigctld"), QStringLiteral("the daemon closed the connection"), std::move(host),
                     port, pollMs, parent)
{
}

QString TRigctldClient::Stalled() const
{
    return QStringLiteral("no reply within %1 s").arg(kReplyTimeoutMs / 1000);
}

// m_vfoMode may stay, since the next greeting's answer sets it before any poll uses it. The stored
// replies may stay too: Poll() resets them.
void TRigctldClient::Forget()
{
    m_polling = false;
    m_inFlight = false;
    m_reader.Reset();
}

// Polling waits for the answer to this request, because the poll requests are built with the VFO
// mode it gives. When Send() fails, Lose() has already emitted StatusChanged.
void TRigctldClient::Greet()
{
    m_reader.Reset();
    m_reader.ExpectChkVfo();
    if (Send(RigRequest(rcChkVfo, false)))
        emit StatusChanged();
}

void TRigctldClient::Received(const QByteArray &bytes)
{
    for (const TRigReply &reply : m_reader.Feed(bytes)) {
        if (!Connected())
            return; // lost while taking the replies before
        TakeReply(reply);
    }
}

void TRigctldClient::TakeReply(const TRigReply &reply)
{
    switch (reply.Command) {
    case rcChkVfo:
        // The greeting was answered before; a second answer must not start another poll or change
        // the mode under requests already sent.
        if (m_polling)
            return;
        // Without a mode in the reply the polls go on without a VFO, so a failed answer here is no
        // loss.
        m_vfoMode = reply.VfoMode.value_or(false);
        if (reply.Code != 0)
            qCDebug(lcRadio).noquote() << Where() << "gave no VFO mode; asking without a VFO";
        m_polling = true;
        StartPolling();
        Poll();
        return;
    case rcPtt:
        if (m_inFlight)
            m_ptt = reply;
        break;
    case rcFreq:
        if (m_inFlight)
            m_freq = reply;
        break;
    case rcOther:
        return;
    }
    // The two replies are paired here: the first to come is stored and returns at this line, the
    // second completes the reading. Replies outside a poll never get further.
    if (!m_inFlight || !m_ptt || !m_freq)
        return;

    m_inFlight = false;
    Answered();
    TRadioReading r;
    r.Tx = TxStateOfPtt(m_ptt->Ptt);
    r.Hz = m_freq->Hz;
    if (m_freq->Code != 0)
        qCDebug(lcRadio).noquote() << Where() << "get_freq failed: RPRT" << m_freq->Code;
    // A failed get_freq still makes a reading, with whatever Hz the reply carries, and the source
    // stays online.
    TakeReading(r);
}

void TRigctldClient::Poll()
{
    // A tick that finds the last poll unanswered is skipped, so slow replies lower the rate
    // instead of piling up requests.
    if (!Connected() || !m_polling || m_inFlight)
        return;
    m_inFlight = true;
    m_ptt.reset();
    m_freq.reset();
    // The transmit state first: a reading that starts transmitting holds its own band change.
    Send(RigRequest(rcPtt, m_vfoMode) + RigRequest(rcFreq, m_vfoMode));
}

// --- datagram sources ----------------------------------------------------------------------

QHostAddress TDatagramSource::ListenAddress(const QString &text)
{
    // QHostAddress parses addresses and looks up no names, so localhost is handled by hand. Any
    // other host name gives a null address, which Start() reports as a failure.
    if (text.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress a;
    return a.setAddress(text) ? a : QHostAddress();
}

TDatagramSource::TDatagramSource(QString listen, int port, QObject *parent) :
    TRadioSource(parent),
    m_listen(std::move(listen)),
    m_port(port)
{
    m_offline.setSingleShot(true);
    m_offline.setInterval(kOfflineAfterMs);
    connect(&m_offline, &QTimer::timeout, this,
            [this] { GoOffline(QStringLiteral("no datagram for %1 s").arg(m_offline.interval() / 1000)); });
    connect(&m_socket, &QUdpSocket::readyRead, this, &TDatagramSource::TakeSome);
}

void TDatagramSource::TakeSome()
{
    for (int n = 0; n < kDatagramsPerTurn && m_socket.hasPendingDatagrams(); ++n)
        Take(m_socket.receiveDatagram());
    // The rest in a later turn of the event loop, after what else waits.
    if (m_socket.hasPendingDatagrams() && !m_turnQueued) {
        // At most one further turn is queued, even when readyRead calls in again before it has
        // run.
        m_turnQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_turnQueued = false;
            TakeSome();
        });
    }
}

void TDatagramSource::Start()
{
    // Does nothing once bound. After a failure it can be called again and tries anew; no timer
    // does so by itself.
    if (m_socket.state() == QAbstractSocket::BoundState)
        return;
    const QHostAddress address = ListenAddress(m_listen);
    if (address.isNull())
        m_failure = QStringLiteral("\"%1\" is no address to listen on").arg(m_listen);
    else
        m_failure = Bind(address);
    if (!m_failure.isEmpty())
        qCWarning(lcRadio).noquote() << Where() + QStringLiteral(": cannot listen:") << m_failure;
    else
        qCDebug(lcRadio).noquote() << Where() << Listening();
    emit StatusChanged();
}

QString TDatagramSource::Bind(const QHostAddress &address)
{
    // Asks for the port exclusively, so a second program on it makes this fail rather than share
    // the datagrams. An empty string means success.
    if (!m_socket.bind(address, quint16(m_port), QAbstractSocket::DontShareAddress))
        return m_socket.errorString();
    return {};
}

QString TDatagramSource::Listening() const
{
    return QStringLiteral("listening");
}

void TDatagramSource::Unreadable(const QNetworkDatagram &d, const QString &why)
{
    const QString from = d.senderAddress().toString() + QLatin1Char(':') + QString::number(d.senderPort());
    if (std::exchange(m_complained, true))
        qCDebug(lcRadio).noquote() << Where() + QStringLiteral(": ignored a datagram from") << from << why;
    else
        qCWarning(lcRadio).noquote() << Where() + QStringLiteral(": ignored a datagram from") << from + QLatin1Char(':')
                                     << why << "(more of this is logged as debug)";
}

// Restarts the silence timer and returns true only when this call brought the source online, so
// that the caller can join it with a changed reading into one StatusChanged.
bool TDatagramSource::KeepOnline()
{
    const bool wasOffline = !std::exchange(m_online, true);
    m_wentOffline.clear();
    m_offline.start();
    return wasOffline;
}

bool TDatagramSource::TakeReading(const TRadioReading &r)
{
    // After an outage m_haveReading is false, so a reading equal to the last one counts as
    // changed. Unlike the polled base, this leaves StatusChanged to the caller.
    const bool changed = !m_haveReading || r != m_last;
    m_haveReading = true;
    m_last = r;
    emit Reading(r);
    return changed;
}

void TDatagramSource::GoOffline(const QString &why)
{
    // Needed when a close message ends it: left running, the timer would fire later and replace
    // that reason with its own.
    m_offline.stop();
    const bool wasOnline = std::exchange(m_online, false);
    m_haveReading = false;
    m_wentOffline = why;
    qCDebug(lcRadio).noquote() << Where() << "offline:" << why;
    if (wasOnline)
        emit Offline();
    emit StatusChanged();
}

QString TDatagramSource::StatusText() const
{
    QString state;
    if (!m_failure.isEmpty())
        state = QStringLiteral("cannot listen: ") + m_failure;
    else if (m_online && m_haveReading)
        state = DescribeReading(m_last);
    else if (m_online && !Running().isEmpty())
        state = Running();
    else if (!m_wentOffline.isEmpty())
        state = QStringLiteral("offline, ") + m_wentOffline;
    else if (m_socket.state() == QAbstractSocket::BoundState)
        state = QStringLiteral("waiting for the first datagram");
    else
        state = QStringLiteral("not started");
    return Where() + QStringLiteral(": ") + state;
}

// --- RadioInfo ---------------------------------------------------------------------------

TRadioInfoListener::TRadioInfoListener(QString listen, int port, int radioNr, QObject *parent) :
    TDatagramSource(std::move(listen), port, parent),
    m_radioNr(radioNr)
{
}

QString TRadioInfoListener::Where() const
{
    return QStringLiteral("RadioInfo on %1:%2, radio %3").arg(Listen()).arg(Port()).arg(m_radioNr);
}

void TRadioInfoListener::Take(const QNetworkDatagram &d)
{
    QString why;
    const std::optional<TRadioInfo> info = ReadRadioInfo(d.data(), &why);
    if (!info) {
        Unreadable(d, why);
        return;
    }
    Readable();
    // Checked before KeepOnline(): datagrams of another radio must not keep this one online.
    if (info->RadioNr != m_radioNr) {
        qCDebug(lcRadio).noquote() << Where() + QStringLiteral(": a datagram of radio") << info->RadioNr << "ignored";
        return;
    }
    TRadioReading r;
    r.Hz = info->Hz;
    r.Tx = TxStateOfFlag(info->Transmitting);
    const bool cameOnline = KeepOnline();
    // TakeReading() has to stand on the left. With the operands swapped, coming online would
    // short-circuit it and the first reading would be lost.
    if (TakeReading(r) || cameOnline)
        emit StatusChanged();
}

// --- WSJT-X --------------------------------------------------------------------------------

bool TWsjtxListener::IsMulticastGroup(const QHostAddress &a)
{
    // An IPv6 group is not counted, so it takes the plain bind without a join.
    return a.protocol() == QAbstractSocket::IPv4Protocol && a.isMulticast();
}

TWsjtxListener::TWsjtxListener(QString listen, int port, QString id, QObject *parent) :
    TDatagramSource(std::move(listen), port, parent),
    m_id(std::move(id))
{
}

QString TWsjtxListener::Where() const
{
    QString where = QStringLiteral("WSJT-X %1:%2").arg(Listen()).arg(Port());
    if (!m_id.isEmpty())
        where += QStringLiteral(", id \"%1\"").arg(m_id);
    return where;
}

QString TWsjtxListener::Bind(const QHostAddress &address)
{
    if (!IsMulticastGroup(address))
        return TDatagramSource::Bind(address);
    // Shared: JTAlert, GridTracker or a logger may listen to the same group.
    QString failure;
    // The bind only takes the port on all IPv4 addresses; the group's datagrams come through the
    // memberships that Join() adds.
    if (!Socket().bind(QHostAddress::AnyIPv4, quint16(Port()),
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        failure = Socket().errorString();
    else
        failure = Join(address);
    // Without the close the socket would stay bound after a failed join, and a later Start() would
    // return at once.
    if (!failure.isEmpty())
        Socket().close();
    return failure;
}

QString TWsjtxListener::Listening() const
{
    if (m_joined.isEmpty())
        return TDatagramSource::Listening();
    return QStringLiteral("listening, the group joined on ") + m_joined.join(u", ");
}

// Joins on each usable interface, since the sender may be on any of them. One success is enough:
// with two interfaces and one refusal there is a warning, but the result is empty and listening
// goes on.
QString TWsjtxListener::Join(const QHostAddress &group)
{
    m_joined.clear();
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        // The loopback interface often lacks the multicast flag, yet carries the group
        // between programs on this machine.
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !(flags.testFlag(QNetworkInterface::IsLoopBack) || flags.testFlag(QNetworkInterface::CanMulticast)))
            continue;
        const auto entries = i.addressEntries();
        if (std::none_of(entries.begin(), entries.end(), [](const QNetworkAddressEntry &e) {
                return e.ip().protocol() == QAbstractSocket::IPv4Protocol;
            }))
            continue; // no IPv4 address to join on
        if (Socket().joinMulticastGroup(group, i))
            m_joined << i.name();
        else // the programs on that network do not reach us
            qCWarning(lcRadio).noquote() << Where() + QStringLiteral(": cannot join the group on") << i.name()
                                         << Socket().errorString();
    }
    if (m_joined.isEmpty())
        return QStringLiteral("cannot join %1 on any interface").arg(group.toString());
    return {};
}

void TWsjtxListener::Take(const QNetworkDatagram &d)
{
    QString why;
    TWsjtxRefusal refusal = wrNone;
    const std::optional<TWsjtxMessage> m = ReadWsjtxMessage(d.data(), &why, &refusal);
    if (!m) {
        if (refusal != wrIgnored) // decodes, logged QSOs and the like: nothing for the antenna
            Unreadable(d, why);
        return;
    }
    Readable();
    if (!WsjtxIdMatches(m_id, m->Id)) {
        qCDebug(lcRadio).noquote() << Where() + QStringLiteral(": a datagram of") << m->Id << "ignored";
        return;
    }
    TakeMessage(*m);
}

void TWsjtxListener::TakeMessage(const TWsjtxMessage &m)
{
    // Handled before KeepOnline(), which would first mark the source online for a program that is
    // just leaving.
    if (m.Type == wtClose) {
        GoOffline(m.Id + QStringLiteral(" closed"));
        return;
    }
    bool changed = KeepOnline();
    if (changed)
        qCDebug(lcRadio).noquote() << Where() << "online:" << m.Id;
    // Other accepted messages only prove that the program runs: they restart the silence timer but
    // bring no reading.
    if (m.Type == wtStatus) {
        TRadioReading r;
        r.Hz = m.DialHz;
        r.Tx = TxStateOfFlag(m.Transmitting);
        // TakeReading() comes first here too, or the || would skip it when the source has just
        // come online.
        changed = TakeReading(r) || changed;
    }
    if (changed)
        emit StatusChanged();
}

// Shown while online before the first Status message, when there is no reading to describe.
QString TWsjtxListener::Running() const
{
    return QStringLiteral("running, no Status yet");
}
