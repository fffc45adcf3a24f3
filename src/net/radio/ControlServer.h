#pragma once

#include "radio/ControlPort.h"
#include "radio/ControlProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

class QTcpSocket;

// The control port: a line server on 127.0.0.1 only, for loggers and scripts on this
// machine (no authentication, as with rigctld). Up to kMaxClients at once; one more is
// closed at once. Each client has its own TControlSession.
//
// No client can hold the program: each gets at most kLinesPerTurn lines per turn of the
// event loop, at most kMaxUnsent bytes of output waiting for it, and kPartialLineTimeout
// to end a line it has begun. A client is freed only from the event loop, never while a
// command of its own or a round of events is under way.
class TControlServer : public TControlPort {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 8;
    static constexpr int kLinesPerTurn = 64;
    // A command client at this much unsent output is not read until half of it is out; a
    // watching client whose event would go past it is closed.
    static constexpr qint64 kMaxUnsent = 64 * 1024;
    static constexpr std::chrono::milliseconds kPartialLineTimeout{30000};

    TControlServer(TControlHost &host, int port, QObject *parent = nullptr);
    ~TControlServer() override;

    void Start() override;
    bool Listening() const override { return m_server.isListening(); }
    quint16 Port() const override { return m_server.serverPort(); }
    int ClientCount() const;
    QString StatusText() const override;
    void OnDeliveryChanged() override;
    void StopReading() override;

    // For the tests: a shorter wait for the end of a line, and the most output any client
    // has had waiting after a write.
    void SetPartialLineTimeout(std::chrono::milliseconds timeout) { m_partialLineTimeout = timeout; }
    qint64 MostUnsent() const { return m_mostUnsent; }

private:
    struct TClient {
        QTcpSocket *Socket = nullptr;
        TControlSession Session;
        QByteArray After;   // events that came while its command was carried out
        QTimer PartialLine; // runs while it holds half a line and nothing more
        int Busy = 0;       // its command is being carried out
        bool TurnQueued = false;
        bool Full = false; // at kMaxUnsent: nothing is read until half of it is out
        bool Gone = false; // closed: freed by Reap()
    };

    void OnNewConnection();
    void OnReadyRead(TClient &c);
    void OnBytesWritten(TClient &c);
    void Pace(TClient &c);
    void QueueTurn(TClient &c);
    void Turn(TClient &c);
    void Carry(TClient &c, const TControlCommand &command);
    void Send(TClient &c, const QByteArray &bytes);
    void Close(TClient &c, const QString &why);
    void MarkGone(TClient &c);
    void Reap();
    static qint64 Unsent(const TClient &c);

    TControlHost &m_host;
    int m_port;
    QTcpServer m_server;
    QString m_failure;
    std::vector<std::unique_ptr<TClient>> m_clients;
    std::pair<int, bool> m_lastEvent{0, true};
    std::chrono::milliseconds m_partialLineTimeout = kPartialLineTimeout;
    qint64 m_mostUnsent = 0;
    bool m_stopped = false;
    bool m_reapQueued = false;
};
