#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <stdexcept>

class QSerialPort;

// Raised when a serial port cannot be opened.
class EComError : public std::runtime_error {
public:
    explicit EComError(const QString &message) :
        std::runtime_error(message.toStdString()),
        m_message(message)
    {
    }
    QString Message() const { return m_message; }

private:
    QString m_message;
};

// The serial port component: 9600 baud, 8N1, no flow control, DTR and RTS cleared.
// Writes never block the UI thread and never report failure.
class TComPort : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kQueueSize = 8192;

    explicit TComPort(QObject *parent = nullptr);
    ~TComPort() override;

    void SetPort(const QString &name) { m_name = name; }
    QString Port() const { return m_name; }

    // Nothing when already open; throws EComError when the port cannot be opened.
    void Open();
    // Nothing when closed.
    void Close();
    bool Connected() const;

    // Hands the bytes to the system at once. Nothing happens while the port is closed;
    // bytes that the system cannot take yet wait in the output queue.
    void Write(const QByteArray &bytes);

    // Bytes still waiting in the output queue.
    qint64 QueuedBytes() const;

private:
    void OnError(int error);
    bool DeviceGone() const;

    QString m_name;
    QSerialPort *m_port;
    quint64 m_openings = 0;
};
