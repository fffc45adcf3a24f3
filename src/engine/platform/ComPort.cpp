#include "platform/ComPort.h"

#include "platform/DeviceFacts.h"
#include "platform/Log.h"

#include <QSerialPort>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

TComPort::TComPort(QObject *parent) :
    QObject(parent),
    m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { OnError(static_cast<int>(e)); });
    connect(m_port, &QSerialPort::readyRead, this, &TComPort::ReadyRead);
    connect(m_port, &QSerialPort::bytesWritten, this, [this] {
        if (m_port->bytesToWrite() == 0)
            emit Drained();
    });
}

TComPort::~TComPort()
{
    Close();
}

void TComPort::Open()
{
    if (m_port->isOpen())
        return;
    if (!LocateAdapter())
        throw EComError(QStringLiteral("TCOMPORT : cannot open ") + m_name + QLatin1Char('\r') + m_failureDetail);
    // A program that takes no lock (rigctld) may have it open: a byte for the switch would go
    // into its device. Looked for before every open, never on the way of a byte.
    if (const QString holder = Holder(); !holder.isEmpty()) {
        m_failedName = m_name;
        m_failure = cfBusy;
        m_failureDetail = holder;
        qCDebug(lcSerial).noquote() << "not opening" << m_name << ":" << FailureText();
        throw EComError(QStringLiteral("TCOMPORT : cannot open ") + m_name + QLatin1Char('\r') +
                        QStringLiteral("The port is in use by ") + holder);
    }
    m_port->setPortName(m_name);
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setReadBufferSize(kQueueSize);
    if (m_name.isEmpty() || !m_port->open(QIODevice::ReadWrite)) {
        const QString reason = m_name.isEmpty() ? OpenFailureReason(-1, QString())
                                                : OpenFailureReason(m_port->error(), m_port->errorString());
        m_port->clearError();
        qCDebug(lcSerial).noquote() << "cannot open" << m_name << ":" << FailureText();
        throw EComError(QStringLiteral("TCOMPORT : cannot open ") + m_name + QLatin1Char('\r') + reason);
    }
    m_failure = cfNone;
    // A pseudo-terminal has no modem lines: the refusal leaves an error set, not a failure.
    m_port->setDataTerminalReady(false);
    m_port->setRequestToSend(false);
    m_port->clearError();
    ++m_openings;
    qCDebug(lcSerial).noquote() << "opened" << m_name;
}

TComPort::TLook TComPort::Look(const QString &name)
{
    const auto start = std::chrono::steady_clock::now();
    const QString holder = name.isEmpty() ? QString() : PortHolderText(name);
    const auto done = std::chrono::steady_clock::now();
    return TLook{name, holder, done, done - start};
}

void TComPort::LookAhead(const QString &name)
{
    if (m_ahead.valid())
        m_ahead.wait();
    m_ahead = std::async(std::launch::async, &TComPort::Look, name);
}

int TComPort::LookAheadLeadMs() const
{
    // As long as the last look took, and a little: it ends just before the rest does. Until
    // one was made, what one takes on a desktop.
    using namespace std::chrono;
    if (m_lastLook == steady_clock::duration{})
        return 4;
    return int(std::clamp<milliseconds::rep>(duration_cast<milliseconds>(m_lastLook).count() + 1, 1, 50));
}

QString TComPort::Holder()
{
    using namespace std::chrono;
    if (m_ahead.valid()) {
        const TLook ahead = m_ahead.get();
        m_lastLook = ahead.took;
        const auto age = duration_cast<microseconds>(steady_clock::now() - ahead.done);
        if (ahead.name == m_name && age <= milliseconds(kLookAheadSlackMs)) {
            qCDebug(lcSerial).noquote() << "holders of" << m_name << "looked for ahead, done" << age.count()
                                        << "us ago";
            return ahead.holder;
        }
        qCDebug(lcSerial).noquote() << "the look ahead at" << ahead.name << "done" << age.count()
                                    << "us ago does not count for" << m_name;
    }
    const TLook now = Look(m_name);
    m_lastLook = now.took;
    return now.holder;
}

void TComPort::AdoptAdapter()
{
    const QString identity = m_name.isEmpty() ? QString() : AdapterIdentity(m_name, m_sources);
    if (identity != m_adapter)
        qCDebug(lcSerial).noquote() << "the switch's adapter is now" << (identity.isEmpty() ? "none" : identity)
                                    << "behind" << m_name;
    m_adapter = identity;
    m_adapterReported.clear();
}

bool TComPort::LocateAdapter()
{
    if (m_adapter.isEmpty() || m_name.isEmpty())
        return true;
    const TAdapterLookup found = FindAdapter(m_adapter, m_name, m_sources);
    if (found.path.isEmpty()) {
        m_failedName = m_name;
        m_failure = cfNoAdapter;
        m_failureDetail = found.reason;
        if (found.reason != m_adapterReported)
            qCWarning(lcSerial).noquote() << "not opening" << m_name + QLatin1Char(':') << found.reason;
        m_adapterReported = found.reason;
        return false;
    }
    m_adapterReported.clear();
    if (found.path != m_name) {
        qCWarning(lcSerial).noquote() << "the switch's adapter" << m_adapter << "is now" << found.path << "(was"
                                      << m_name + QStringLiteral("): opened there");
        const QString from = m_name;
        m_name = found.path;
        emit Moved(from, m_name);
    }
    return true;
}

bool TComPort::TryOpen()
{
    try {
        Open();
    } catch (const EComError &) {
        return false;
    }
    return true;
}

QString TComPort::OpenFailureReason(int error, const QString &systemText)
{
    m_failedName = m_name;
    m_failureDetail.clear();
    if (error < 0) {
        m_failure = cfNoName;
        return QStringLiteral("no port chosen");
    }
    if (error == QSerialPort::DeviceNotFoundError) {
        m_failure = cfMissing;
        return systemText;
    }
    if (error == QSerialPort::PermissionError) {
        // The same error stands for another process's lock and for the device's access rights.
        m_failureDetail = PortHolderText(m_name);
        if (!m_failureDetail.isEmpty()) {
            m_failure = cfBusy;
            return QStringLiteral("The port is in use by ") + m_failureDetail;
        }
        if (!MayReadWrite(m_name)) {
            m_failure = cfNoPermission;
            m_failureDetail = DeviceGroup(m_name);
            if (m_failureDetail.isEmpty() || m_failureDetail == QLatin1String("root"))
                return systemText;
            return systemText + QStringLiteral("\rJoin group ") + m_failureDetail +
                   QStringLiteral(", then log in again.");
        }
        m_failure = cfBusy;
        return systemText;
    }
    m_failure = cfOther;
    m_failureDetail = systemText;
    return systemText;
}

QString TComPort::FailureText() const
{
    const QString &n = m_failedName;
    switch (m_failure) {
    case cfNone:
        break;
    case cfNoName:
        return QStringLiteral("no port chosen");
    case cfMissing:
        return n + QStringLiteral(" is missing");
    case cfGone:
        return n + QStringLiteral(" is gone");
    case cfBusy:
        return m_failureDetail.isEmpty() ? n + QStringLiteral(" is in use")
                                         : n + QStringLiteral(" is in use by ") + m_failureDetail;
    case cfNoPermission:
        return m_failureDetail.isEmpty() || m_failureDetail == QLatin1String("root")
                   ? QStringLiteral("no permission for ") + n
                   : QStringLiteral("no permission for ") + n + QStringLiteral(", join group ") + m_failureDetail;
    case cfOther:
        return n + QStringLiteral(": ") + m_failureDetail;
    case cfNoAdapter:
        return m_failureDetail;
    }
    return QString();
}

void TComPort::Close()
{
    if (!m_port->isOpen())
        return;
    m_port->close();
    qCDebug(lcSerial).noquote() << "closed" << m_name;
}

bool TComPort::Connected() const
{
    return m_port->isOpen();
}

TComWrite TComPort::Write(const QByteArray &bytes)
{
    if (!m_port->isOpen())
        return cwDropped;
    // A full output queue means nobody reads the far side: drop the bytes, as a full
    // queue on the real component does, so memory stays bounded.
    if (m_port->bytesToWrite() + bytes.size() > kQueueSize) {
        qCWarning(lcSerial).noquote() << m_name << ": output queue full, nobody reads the port;" << bytes.size()
                                      << "byte(s) dropped";
        return cwDropped;
    }
    if (m_port->write(bytes) != bytes.size())
        return cwDropped;
    // Non-blocking: what the system cannot take now stays queued for the event loop.
    m_port->flush();
    return m_port->bytesToWrite() == 0 ? cwSent : cwQueued;
}

qint64 TComPort::QueuedBytes() const
{
    return m_port->isOpen() ? m_port->bytesToWrite() : 0;
}

QByteArray TComPort::ReadAll()
{
    return m_port->isOpen() ? m_port->readAll() : QByteArray();
}

bool TComPort::DeviceGone() const
{
#ifdef Q_OS_UNIX
    pollfd p{static_cast<int>(m_port->handle()), POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
}

void TComPort::OnError(int error)
{
    // Other errors stay set for the code that caused them: Open reads a failed open's text
    // from errorString() after this signal has run.
    // A full system buffer also reports a resource error (EAGAIN): those bytes simply wait
    // in the queue. Only a device that is gone (adapter pulled, far side of a virtual port
    // ended) is closed, so that its notifiers stop firing; writes are then skipped silently.
    // Closed from the event loop, not inside the port's own notification; a port reopened
    // meanwhile is left alone.
    // An idle port notices the loss on its read side instead: a hung-up terminal reads as
    // end of file, which QSerialPort reports as a read error on every notification.
    const bool lossReport = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (lossReport && m_port->isOpen() && DeviceGone()) {
        qCWarning(lcSerial).noquote() << m_name << "is gone:" << m_port->errorString();
        const quint64 opened = m_openings;
        QMetaObject::invokeMethod(
            this,
            [this, opened] {
                if (opened != m_openings || !m_port->isOpen())
                    return;
                Close();
                m_failedName = m_name;
                m_failure = cfGone;
                emit Lost();
            },
            Qt::QueuedConnection);
    }
}
