/*
 * Gets radio readings in two ways, by polling a daemon over TCP and by listening for UDP
 * datagrams, and turns both into TRadioReading. The TCP client is a state machine: m_phase says
 * what it waits for, timers and socket signals move it on, and failures meet in Lose, which
 * schedules the next Connect. The listener has no connection to lose, so a timer restarted by its
 * radio's datagrams decides when it is offline. Both emit Reading for each reading, but
 * StatusChanged for a reading only when it differs from the last or ends an offline spell.
 */
#include "radio/RadioSource.h"

#include "platform/Log.h"
#include "radio/Bands.h"
#include "radio/RadioInfo.h"

#include <QNetworkDatagram>

#include <algorithm>
#include <utility>

namespace {

// 14074000 -> "14.074", 3522110 -> "3.52211": at least three decimals, no trailing zeros.
QString Megahertz(qint64 hz)
{
    // The padding keeps leading zeros: 14074000 leaves 74000, which must become "074000" and then
    // "074", or the text would say 14.74.
    QString fraction = QStringLiteral("%1").arg(hz % 1'000'000, 6, 10, QLatin1Char('0'));
    while (fraction.size() > 3 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return QString::number(hz / 1'000'000) + QLatin1Char('.') + fraction;
}

QString TxText(TTxState tx)
{
    switch (tx) {
    case txReceive:
        return QStringLiteral("receiving");
    case txTransmit:
        return QStringLiteral("transmitting");
    case txUnknown:
        break;
    }
    return QStringLiteral("transmit state unknown");
}

int SecondsLeft(const QDeadlineTimer &t)
{
    // Rounds up, so 3001 ms shows as 4 and 0 appears only once the time is over.
    return int((std::max<qint64>(t.remainingTime(), 0) + 999) / 1000);
}

} // namespace

QString DescribeReading(const TRadioReading &r)
{
    QString text;
    if (r.Hz) {
        const int band = BandIndexOf(*r.Hz);
        text = Megahertz(*r.Hz) + QStringLiteral(" MHz, ") + (band >= 0 ? BandKey(band) : QStringLiteral("no band"));
    } else {
        text = QStringLiteral("frequency unknown");
    }
    return text + QStringLiteral(", ") + TxText(r.Tx);
}

// --- rigctld -------------------------------------------------------------------------

int TRigctldClient::ReconnectDelayMs(int failures)
{
    // The clamp caps the wait at 8000 ms and keeps the shift in range however long an outage
    // lasts.
    return 1000 << std::clamp(failures, 0, 3);
}

TRigctldClient::TRigctldClient(QString host, int port, int pollMs, QObject *parent) :
    TRadioSource(parent),
    m_host(std::move(host)),
    m_port(port),
    m_pollMs(pollMs)
{
    m_poll.setInterval(m_pollMs);
    m_reply.setSingleShot(true);
    m_retry.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, &TRigctldClient::Poll);
    // One timer guards both the connect and the replies, so the phase tells which wait ran out.
    connect(&m_reply, &QTimer::timeout, this, [this] {
        Lose(m_phase == phConnecting ? QStringLiteral("no connection within %1 s").arg(kConnectTimeoutMs / 1000)
                                     : QStringLiteral("no reply within %1 s").arg(kReplyTimeoutMs / 1000));
    });
    connect(&m_retry, &QTimer::timeout, this, &TRigctldClient::Connect);
    connect(&m_socket, &QTcpSocket::connected, this, &TRigctldClient::OnConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TRigctldClient::OnReadyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { Lose(m_socket.errorString()); });
    // One loss can raise both errorOccurred and disconnected; Lose acts on the first and ignores
    // the second, as the phase is phIdle by then.
    connect(&m_socket, &QTcpSocket::disconnected, this,
            [this] { Lose(QStringLiteral("the daemon closed the connection")); });
}

TRigctldClient::~TRigctldClient()
{
    // Never waits for the daemon: the exit goes on at once.
    m_phase = phIdle;
    // The abort can emit disconnected; with the phase already idle, Lose returns at once and
    // schedules no retry during destruction.
    m_socket.abort();
}

QString TRigctldClient::Where() const
{
    return QStringLiteral("rigctld %1:%2").arg(m_host).arg(m_port);
}

void TRigctldClient::Start()
{
    // phIdle also covers the wait between tries, so a running m_retry means a connect is already
    // due and keeps its time.
    if (m_phase == phIdle && !m_retry.isActive())
        Connect();
}

void TRigctldClient::SetPollMs(int ms)
{
    m_pollMs = ms;
    m_poll.setInterval(ms);
}

void TRigctldClient::Connect()
{
    m_retry.stop();
    // Half a reply from the old connection must not be joined to the first bytes of the new one.
    m_reader.Reset();
    // The phase and the timer are set before connectToHost, since Lose ignores an error that
    // arrives in phIdle.
    m_phase = phConnecting;
    qCDebug(lcRadio).noquote() << Where() << "connecting";
    m_reply.start(kConnectTimeoutMs);
    m_socket.connectToHost(m_host, quint16(m_port));
    emit StatusChanged();
}

void TRigctldClient::OnConnected()
{
    if (m_phase != phConnecting)
        return;
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    qCDebug(lcRadio).noquote() << Where() << "connected";
    m_phase = phChkVfo;
    // Must follow the Reset in Connect, which clears this expectation; without it the bare answer
    // would not be taken as one to \chk_vfo.
    m_reader.ExpectChkVfo();
    if (Send(RigRequest(rcChkVfo, false)))
        emit StatusChanged();
}

// Writes a request and starts the wait for its reply. On false, Lose has already run: the
// connection is gone and StatusChanged was emitted, so the caller has nothing left to report.
bool TRigctldClient::Send(const QByteArray &bytes)
{
    if (m_socket.write(bytes) != bytes.size()) {
        Lose(QStringLiteral("cannot write: ") + m_socket.errorString());
        return false;
    }
    m_reply.start(kReplyTimeoutMs);
    return true;
}

void TRigctldClient::OnReadyRead()
{
    const QByteArray bytes = m_socket.readAll();
    // Feed returns a list of its own, so the loop stays valid when a reply leads to Lose, which
    // resets m_reader.
    for (const TRigReply &reply : m_reader.Feed(bytes)) {
        if (m_phase == phIdle || m_phase == phConnecting)
            return; // lost while taking the replies before
        TakeReply(reply);
    }
}

// The \chk_vfo answer opens the polling. After that a reading is made only when both replies of
// the poll in flight are in, whichever came first; replies outside a poll are dropped.
void TRigctldClient::TakeReply(const TRigReply &reply)
{
    switch (reply.Command) {
    case rcChkVfo:
        if (m_phase != phChkVfo)
            return;
        // A refused \chk_vfo carries no value and counts as VFO mode off, so such a daemon is
        // still polled.
        m_vfoMode = reply.VfoMode.value_or(false);
        if (reply.Code != 0)
            qCDebug(lcRadio).noquote() << Where() << "gave no VFO mode; asking without a VFO";
        m_reply.stop();
        m_phase = phReady;
        m_poll.start(m_pollMs);
        // The first poll goes out now instead of one interval later; its Send starts m_reply
        // again.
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
    // m_reply keeps running after the first of the two replies, so the time limit covers the pair.
    if (!m_inFlight || !m_ptt || !m_freq)
        return;

    m_inFlight = false;
    m_reply.stop();
    TRadioReading r;
    r.Tx = TxStateOfPtt(m_ptt->Ptt);
    // A get_freq that failed leaves Hz unset but still makes a reading: the daemon answered, so
    // the client stays online.
    r.Hz = m_freq->Hz;
    if (m_freq->Code != 0)
        qCDebug(lcRadio).noquote() << Where() << "get_freq failed: RPRT" << m_freq->Code;
    // Compared before the fields below are overwritten, or nothing would ever count as changed.
    const bool changed = !m_online || !m_haveReading || r != m_last;
    if (!m_online)
        qCDebug(lcRadio).noquote() << Where() << "online";
    m_online = true;
    // Cleared by a full reading, not by a mere connect, so a daemon that accepts but never answers
    // is still retried at growing intervals.
    m_failures = 0;
    m_last = r;
    m_haveReading = true;
    emit Reading(r);
    if (changed)
        emit StatusChanged();
}

void TRigctldClient::Poll()
{
    // A tick that finds a poll still in flight is skipped, not queued, so a slow daemon does not
    // pile up requests.
    if (m_phase != phReady || m_inFlight)
        return;
    m_inFlight = true;
    // Leftover replies would otherwise complete this poll with old values.
    m_ptt.reset();
    m_freq.reset();
    // The transmit state first: a reading that starts transmitting holds its own band change.
    Send(RigRequest(rcPtt, m_vfoMode) + RigRequest(rcFreq, m_vfoMode));
}

void TRigctldClient::Lose(const QString &why)
{
    if (m_phase == phIdle)
        return; // aborting below reports the loss once more
    // Kept for the choice of log level below, as m_online is cleared next.
    const bool wasOnline = m_online;
    m_phase = phIdle;
    m_online = false;
    m_inFlight = false;
    m_haveReading = false;
    m_poll.stop();
    m_reply.stop();
    m_socket.abort();
    m_reader.Reset();
    m_lost = why;
    // The count before this loss sets the wait: 0 gives 1 s, then 1 gives 2 s, 2 gives 4 s, and 3
    // or more give 8 s.
    const int delay = ReconnectDelayMs(m_failures++);
    // One warning per outage; the tries after it are debug lines.
    if (wasOnline || m_failures == 1)
        qCWarning(lcRadio).noquote() << Where() + QLatin1Char(':') << why << "- trying again in" << delay / 1000 << "s";
    else
        qCDebug(lcRadio).noquote() << Where() + QLatin1Char(':') << why << "- trying again in" << delay / 1000 << "s";
    // Started before the signals, so a slot that asks for StatusText finds the retry running and
    // its countdown set.
    m_retry.start(delay);
    m_retryAt = QDeadlineTimer(delay);
    emit Offline();
    emit StatusChanged();
}

QString TRigctldClient::StatusText() const
{
    QString state;
    if (m_online && m_haveReading)
        state = DescribeReading(m_last);
    else if (m_retry.isActive())
        state = QStringLiteral("offline (%1), next try in %2 s").arg(m_lost).arg(SecondsLeft(m_retryAt));
    else if (m_phase == phConnecting)
        state = QStringLiteral("connecting");
    else if (m_phase == phChkVfo || m_phase == phReady)
        state = QStringLiteral("connected");
    else
        state = QStringLiteral("not started");
    return Where() + QStringLiteral(": ") + state;
}

// --- RadioInfo ---------------------------------------------------------------------------

QHostAddress TRadioInfoListener::ListenAddress(const QString &text)
{
    // setAddress parses addresses and looks up no names, so this one name is mapped by hand, to
    // IPv4 loopback.
    if (text.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress a;
    return a.setAddress(text) ? a : QHostAddress();
}

TRadioInfoListener::TRadioInfoListener(QString listen, int port, int radioNr, QObject *parent) :
    TRadioSource(parent),
    m_listen(std::move(listen)),
    m_port(port),
    m_radioNr(radioNr)
{
    m_offline.setSingleShot(true);
    m_offline.setInterval(kOfflineAfterMs);
    connect(&m_offline, &QTimer::timeout, this, &TRadioInfoListener::OnSilent);
    connect(&m_socket, &QUdpSocket::readyRead, this, &TRadioInfoListener::OnReadyRead);
}

QString TRadioInfoListener::Where() const
{
    return QStringLiteral("RadioInfo on %1:%2, radio %3").arg(m_listen).arg(m_port).arg(m_radioNr);
}

void TRadioInfoListener::Start()
{
    // Calling again while bound does nothing; after a failed bind it tries once more.
    if (m_socket.state() == QAbstractSocket::BoundState)
        return;
    const QHostAddress address = ListenAddress(m_listen);
    if (address.isNull()) {
        m_failure = QStringLiteral("\"%1\" is no address to listen on").arg(m_listen);
    } else if (!m_socket.bind(address, quint16(m_port), QAbstractSocket::DontShareAddress)) {
        // Not shared: a second listener on the port would take datagrams from the first.
        m_failure = m_socket.errorString();
    } else {
        m_failure.clear();
        qCDebug(lcRadio).noquote() << Where() << "listening";
    }
    if (!m_failure.isEmpty())
        qCWarning(lcRadio).noquote() << Where() + QStringLiteral(": cannot listen:") << m_failure;
    emit StatusChanged();
}

void TRadioInfoListener::OnReadyRead()
{
    // Drains the queue, because QUdpSocket does not signal readyRead again while a datagram is
    // left unread.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket.receiveDatagram();
        QString why;
        const std::optional<TRadioInfo> info = ReadRadioInfo(d.data(), &why);
        if (!info) {
            // One warning until a datagram reads again, so a stray sender does not flood the log.
            const QString from = d.senderAddress().toString() + QLatin1Char(':') + QString::number(d.senderPort());
            if (std::exchange(m_complained, true))
                qCDebug(lcRadio).noquote() << Where() + QStringLiteral(": ignored a datagram from") << from << why;
            else
                qCWarning(lcRadio).noquote() << Where() + QStringLiteral(": ignored a datagram from")
                                             << from + QLatin1Char(':') << why << "(more of this is logged as debug)";
            continue;
        }
        // Any datagram that reads ends the quiet spell, even one of another radio.
        m_complained = false;
        // Leaving here skips the restart of m_offline, so traffic of another radio does not keep
        // this one online.
        if (info->RadioNr != m_radioNr) {
            qCDebug(lcRadio).noquote() << Where() + QStringLiteral(": a datagram of radio") << info->RadioNr
                                       << "ignored";
            continue;
        }
        TRadioReading r;
        r.Hz = info->Hz;
        r.Tx = TxStateOfFlag(info->Transmitting);
        const bool changed = !m_online || r != m_last;
        m_online = true;
        m_wentSilent = false;
        m_last = r;
        // Starting a running timer begins its time anew, so OnSilent fires only after a full
        // interval without this radio.
        m_offline.start();
        emit Reading(r);
        if (changed)
            emit StatusChanged();
    }
}

void TRadioInfoListener::OnSilent()
{
    // m_last stays, but with m_online false the next datagram counts as a change even if it says
    // the same.
    m_online = false;
    m_wentSilent = true;
    qCDebug(lcRadio).noquote() << Where() << "offline: no datagram for" << m_offline.interval() / 1000 << "s";
    emit Offline();
    emit StatusChanged();
}

QString TRadioInfoListener::StatusText() const
{
    QString state;
    if (!m_failure.isEmpty())
        state = QStringLiteral("cannot listen: ") + m_failure;
    else if (m_online)
        state = DescribeReading(m_last);
    else if (m_wentSilent)
        state = QStringLiteral("offline, no datagram for %1 s").arg(m_offline.interval() / 1000);
    else if (m_socket.state() == QAbstractSocket::BoundState)
        state = QStringLiteral("waiting for the first datagram");
    else
        state = QStringLiteral("not started");
    return Where() + QStringLiteral(": ") + state;
}
