#include "platform/ComPort.h"

#include "platform/Log.h"

#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

TComPort::TComPort(QObject *parent) :
    QObject(parent),
    m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { OnError(static_cast<int>(e)); });
}

TComPort::~TComPort()
{
    Close();
}

void TComPort::Open()
{
    if (m_port->isOpen())
        return;
    m_port->setPortName(m_name);
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setReadBufferSize(kQueueSize);
    if (m_name.isEmpty() || !m_port->open(QIODevice::ReadWrite)) {
        const QString reason = m_name.isEmpty() ? QStringLiteral("No such file or directory") : m_port->errorString();
        m_port->clearError();
        qCDebug(lcSerial).noquote() << "cannot open" << m_name << ":" << reason;
        throw EComError(QStringLiteral("TCOMPORT : cannot open ") + m_name + QLatin1Char('\r') + reason);
    }
    // A pseudo-terminal has no modem lines: the refusal leaves an error set, not a failure.
    m_port->setDataTerminalReady(false);
    m_port->setRequestToSend(false);
    m_port->clearError();
    ++m_openings;
    qCDebug(lcSerial).noquote() << "opened" << m_name;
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

void TComPort::Write(const QByteArray &bytes)
{
    if (!m_port->isOpen())
        return;
    // A full output queue means nobody reads the far side: drop the bytes, as a full
    // queue on the real component does, so memory stays bounded.
    if (m_port->bytesToWrite() + bytes.size() > kQueueSize) {
        qCWarning(lcSerial).noquote() << m_name << ": output queue full, nobody reads the port;" << bytes.size()
                                      << "byte(s) dropped";
        return;
    }
    m_port->write(bytes);
    // Non-blocking: what the system cannot take now stays queued for the event loop.
    m_port->flush();
}

qint64 TComPort::QueuedBytes() const
{
    return m_port->isOpen() ? m_port->bytesToWrite() : 0;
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
                if (opened == m_openings)
                    Close();
            },
            Qt::QueuedConnection);
    }
}
