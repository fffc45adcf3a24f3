#include "radio/FlrigClient.h"

#include "platform/Log.h"

#include <utility>

TFlrigClient::TFlrigClient(QString host, int port, int pollMs, QObject *parent) :
    TPolledTcpSource(QStringLiteral("flrig"), QStringLiteral("flrig closed the connection"), std::move(host), port,
                     pollMs, parent),
    m_vfoRequest(FlrigRequest("rig.get_vfo", Host(), quint16(port))),
    m_pttRequest(FlrigRequest("rig.get_ptt", Host(), quint16(port)))
{
}

const char *TFlrigClient::Method(TAsked what)
{
    switch (what) {
    case akVfo:
        return "rig.get_vfo";
    case akPtt:
        return "rig.get_ptt";
    case akNone:
        break;
    }
    return "nothing";
}

QString TFlrigClient::Stalled() const
{
    return QStringLiteral("no reply to %1 within %2 s").arg(QLatin1String(Method(m_asked))).arg(kReplyTimeoutMs / 1000);
}

QString TFlrigClient::ErrorText(QAbstractSocket::SocketError error) const
{
    return error == QAbstractSocket::RemoteHostClosedError ? Closed() : TPolledTcpSource::ErrorText(error);
}

void TFlrigClient::Forget()
{
    m_asked = akNone;
    m_next = akNone;
    m_reader.Reset();
}

void TFlrigClient::Start()
{
    if (Started() || !m_failure.isEmpty())
        return;
    if (m_vfoRequest.isEmpty()) {
        // Nothing to try again with: a change of the settings makes a new client.
        m_failure = QStringLiteral("\"%1\" is no host name").arg(Host());
        qCWarning(lcRadio).noquote() << Where() + QStringLiteral(": cannot ask:") << m_failure;
        emit StatusChanged();
        return;
    }
    TPolledTcpSource::Start();
}

void TFlrigClient::Greet()
{
    m_reader.Reset();
    StartPolling();
    // Again after flrig closed the connection behind an answer: the poll goes on where it was.
    if (const TAsked next = std::exchange(m_next, akNone); next != akNone)
        Ask(next);
    else if (!std::exchange(m_cycleDone, false))
        Poll();
    emit StatusChanged();
}

void TFlrigClient::Poll()
{
    if (!Connected() || m_asked != akNone)
        return;
    m_hz.reset();
    // The transmit state last: it is then never older than the frequency it comes with, so a
    // band change is not let go on a receive state read before it.
    Ask(akVfo);
}

void TFlrigClient::Ask(TAsked what)
{
    m_asked = what;
    Send(what == akVfo ? m_vfoRequest : m_pttRequest);
}

void TFlrigClient::Received(const QByteArray &bytes)
{
    const QList<TFlrigReply> replies = m_reader.Feed(bytes);
    if (replies.isEmpty() || !Connected())
        return;
    // One request at a time: whatever follows its answer came before the next was asked.
    if (replies.size() > 1 || m_reader.Buffered() > 0) {
        Lose(QStringLiteral("an answer to no request"));
        return;
    }
    TakeReply(replies.first());
}

void TFlrigClient::TakeReply(const TFlrigReply &reply)
{
    const TAsked asked = std::exchange(m_asked, akNone);
    const QString method = QLatin1String(Method(asked));
    if (asked == akNone) {
        Lose(QStringLiteral("an answer to no request"));
        return;
    }
    if (reply.Outcome != foValue && reply.Outcome != foFault) {
        Lose(method + QStringLiteral(": ") + reply.Why);
        return;
    }
    Answered();
    if (reply.Outcome == foFault)
        qCDebug(lcRadio).noquote() << Where() << method << reply.Why;

    std::optional<TRadioReading> reading;
    if (asked == akVfo) {
        m_hz = HzOfFlrigVfo(reply.Value);
        if (!m_hz && reply.Outcome == foValue)
            qCDebug(lcRadio).noquote() << Where() << method << "gave no frequency";
    } else {
        TRadioReading r;
        r.Hz = m_hz;
        r.Tx = TxStateOfFlrigPtt(reply.Value);
        reading = r;
    }

    if (reply.Drop) {
        // flrig answered and closes: a new connection for what comes next, no loss.
        qCDebug(lcRadio).noquote() << Where() << "closed the connection after an answer; connecting again";
        m_next = asked == akVfo ? akPtt : akNone;
        m_cycleDone = asked == akPtt;
        Reconnect();
    } else if (asked == akVfo) {
        Ask(akPtt);
    }
    if (reading)
        TakeReading(*reading);
}

QString TFlrigClient::StatusText() const
{
    if (!m_failure.isEmpty())
        return Where() + QStringLiteral(": cannot ask: ") + m_failure;
    return TPolledTcpSource::StatusText();
}
