#pragma once

#include "platform/PortList.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <future>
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

// Why the port is not open, as far as the system tells.
enum TComFailure {
    cfNone,         // open, or never tried
    cfNoName,       // no port chosen
    cfMissing,      // no such device
    cfGone,         // the device went away while open (adapter pulled, far side ended)
    cfBusy,         // another process holds it
    cfNoPermission, // this user may not open it
    cfNoAdapter,    // the switch's adapter is not there: the name leads to another device or none
    cfOther,
};

// What became of bytes handed to Write.
enum TComWrite {
    cwSent,    // the system took all of them
    cwQueued,  // they wait in the output queue; Drained() tells when the system has them
    cwDropped, // not taken at all: the port is closed, or its queue is full
};

// The serial port component: 9600 baud, 8N1, no flow control, DTR and RTS cleared.
// Writes never block the UI thread; whether the system took the bytes is told, not thrown.
class TComPort : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kQueueSize = 8192;

    explicit TComPort(QObject *parent = nullptr);
    ~TComPort() override;

    void SetPort(const QString &name) { m_name = name; }
    QString Port() const { return m_name; }

    // The USB adapter the port must lead to (AdapterIdentity), "" for whatever device the
    // name leads to. Every open looks first: a name that leads to another device is never
    // opened, and an adapter found under another name is opened there (Moved).
    void SetAdapter(const QString &identity) { m_adapter = identity; }
    QString Adapter() const { return m_adapter; }
    // The operator chose the port: the adapter now behind it is the one from here on.
    void AdoptAdapter();
    // Where adapters are looked for; tests point it at a tree of their own.
    void SetPortSources(const TPortListSources &sources) { m_sources = sources; }
    const TPortListSources &PortSources() const { return m_sources; }

    // Nothing when already open; throws EComError when the port cannot be opened, its
    // message carrying the system's reason (and for a permission failure what to do).
    void Open();
    // Begins, in the background, the look for programs that hold name open, which every
    // open makes first: a rest that ends with an open starts it LookAheadLeadMs() before
    // its end, so that the open finds it done or nearly. Open() takes its finding only for
    // that same name and only when it came at most kLookAheadSlackMs before; else it looks
    // again.
    void LookAhead(const QString &name);
    int LookAheadLeadMs() const;
    static constexpr int kLookAheadSlackMs = 5;
    // The same without the exception: true when the port is open afterwards.
    bool TryOpen();
    // Nothing when closed.
    void Close();
    bool Connected() const;

    // Hands the bytes to the system at once. Nothing happens while the port is closed;
    // bytes that the system cannot take yet wait in the output queue.
    TComWrite Write(const QByteArray &bytes);

    // Bytes still waiting in the output queue.
    qint64 QueuedBytes() const;

    // What came in since the last call, for a port the program reads (the OTRSP device's);
    // the switch's is never read. At most kQueueSize bytes wait between calls.
    QByteArray ReadAll();

    // Why the port is closed now: the last open's failure or the device's loss.
    TComFailure Failure() const { return m_failure; }
    // The same for the operator, naming the port: "/dev/ttyUSB0 is gone", "no permission for
    // /dev/ttyUSB0, join group dialout"; "" when there is no failure.
    QString FailureText() const;

signals:
    void Lost();      // the device went away and the port has been closed
    void Drained();   // the output queue has emptied: the system took every byte
    void ReadyRead(); // bytes came in: ReadAll() has them
    // The adapter was found under another name, which is the port's name from now on.
    void Moved(const QString &from, const QString &to);

private:
    QString OpenFailureReason(int error, const QString &systemText);
    void OnError(int error);
    bool DeviceGone() const;
    // False when the adapter is not behind the name nor found under another.
    bool LocateAdapter();
    // Who holds the port open: the look begun ahead of the open when it still counts.
    QString Holder();
    // One look for the holders of a port, and when it ended.
    struct TLook {
        QString name;
        QString holder; // PortHolderText's, "" for none
        std::chrono::steady_clock::time_point done;
        std::chrono::steady_clock::duration took;
    };
    static TLook Look(const QString &name);

    QString m_name;
    QString m_failedName; // the name the failure is about
    TComFailure m_failure = cfNone;
    QString m_failureDetail; // the process holding it, the group to join, the system's text
    QSerialPort *m_port;
    quint64 m_openings = 0;
    QString m_adapter;
    TPortListSources m_sources;
    QString m_adapterReported; // the last refusal logged, so that retries do not repeat it
    std::future<TLook> m_ahead;
    std::chrono::steady_clock::duration m_lastLook{}; // how long the last look took
};
