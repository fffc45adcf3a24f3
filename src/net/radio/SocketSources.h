#pragma once

#include "radio/RadioSource.h"
#include "radio/RigctldReader.h"
#include "radio/WsjtxMessage.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <optional>

// A source that polls a daemon on one TCP connection it keeps open, one request in flight
// at a time. A connection refused or closed, or no complete answer within kReplyTimeoutMs,
// is a loss: the source drops the connection and tries again after 1, 2, 4 and 8 s, then
// every 8 s. What is asked, and how the answers read, is the daemon's own.
class TPolledTcpSource : public TRadioSource {
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = 1000;
    // A connect may need a name lookup and a handshake over a slow link.
    static constexpr int kConnectTimeoutMs = 5000;

    ~TPolledTcpSource() override;

    void Start() override;
    bool Online() const override { return m_online; }
    QString StatusText() const override;

    void SetPollMs(int ms) override;
    int PollMs() const { return m_pollMs; }
    // The wait before the reconnect now scheduled; 0 when none is.
    int RetryDelayMs() const { return m_retry.isActive() ? m_retry.interval() : 0; }

    // The wait before reconnect number failures + 1 after that many failed tries in a row.
    static int ReconnectDelayMs(int failures);

protected:
    // daemon: "rigctld", "flrig", first in the log lines and the status line; closed: the
    // loss when the daemon closes the connection.
    TPolledTcpSource(QString daemon, QString closed, QString host, int port, int pollMs, QObject *parent);

    const QString &Host() const { return m_host; }
    const QString &Closed() const { return m_closed; }
    QString Where() const;
    // Connected, and not lost since.
    bool Connected() const { return m_phase == phConnected; }
    // Started, or waiting to reconnect.
    bool Started() const { return m_phase != phIdle || m_retry.isActive(); }
    // Writes a request and waits kReplyTimeoutMs for its answer; false when the write failed,
    // which is a loss.
    bool Send(const QByteArray &bytes);
    // The answer waited for came.
    void Answered() { m_reply.stop(); }
    // The polls start, one every poll interval, the first one at the caller's.
    void StartPolling();
    // A reading: the source is online, and the back-off starts again.
    void TakeReading(const TRadioReading &r);
    void Lose(const QString &why);
    // A new connection at once, without a loss.
    void Reconnect();
    // The loss an error of the socket is.
    virtual QString ErrorText(QAbstractSocket::SocketError error) const;

private:
    enum TPhase {
        phIdle,       // not started, or waiting to reconnect
        phConnecting, // connect in progress
        phConnected,
    };

    // Connected: what the daemon is asked first. The connection's bytes are framed afresh.
    virtual void Greet() = 0;
    // Each poll interval while polling.
    virtual void Poll() = 0;
    virtual void Received(const QByteArray &bytes) = 0;
    // No answer within kReplyTimeoutMs: why, for the loss.
    virtual QString Stalled() const = 0;
    // Lost: nothing asked on the connection is waited for any more.
    virtual void Forget() = 0;

    void Connect();
    void OnConnected();

    QString m_daemon;
    QString m_closed;
    QString m_host;
    int m_port;
    int m_pollMs;
    QTcpSocket m_socket;
    QTimer m_poll;  // the poll interval, while connected
    QTimer m_reply; // the wait for the connection, then for each complete answer
    QTimer m_retry; // the wait before reconnecting
    QDeadlineTimer m_retryAt;
    TPhase m_phase = phIdle;
    bool m_online = false;
    int m_failures = 0; // failed tries since the last reading
    QString m_lost;     // why the last connection ended
    TRadioReading m_last;
    bool m_haveReading = false;
};

// A client of Hamlib's rigctld. Once connected it asks \chk_vfo, then polls the transmit
// state and the frequency ("+t", "+f", in one write) every poll interval; each reply is
// framed by its RPRT line (TRigctldReader).
class TRigctldClient : public TPolledTcpSource {
    Q_OBJECT
public:
    TRigctldClient(QString host, int port, int pollMs, QObject *parent = nullptr);

    bool VfoMode() const { return m_vfoMode; }

private:
    void Greet() override;
    void Poll() override;
    void Received(const QByteArray &bytes) override;
    QString Stalled() const override;
    void Forget() override;
    void TakeReply(const TRigReply &reply);

    TRigctldReader m_reader;
    bool m_polling = false; // \chk_vfo answered
    bool m_vfoMode = false;
    bool m_inFlight = false;
    std::optional<TRigReply> m_ptt; // this poll's replies so far
    std::optional<TRigReply> m_freq;
};

// A source that listens for the datagrams of a program on one UDP port. It is online while
// datagrams of it come, and offline when told or when none came for the offline time.
// Datagrams that do not read are ignored with one warning until one reads again, so that a
// stray sender does not flood the log.
class TDatagramSource : public TRadioSource {
    Q_OBJECT
public:
    static constexpr int kOfflineAfterMs = 30'000;
    // No sender can hold the program: at most this many datagrams per turn of the event loop.
    static constexpr int kDatagramsPerTurn = 64;

    void Start() override;
    bool Online() const override { return m_online; }
    QString StatusText() const override;

    // The port actually bound (the one given, or the system's choice for 0); 0 when not bound.
    quint16 BoundPort() const { return m_socket.localPort(); }
    void SetOfflineAfterMs(int ms) { m_offline.setInterval(ms); }

    // The address for a Listen value: an IP address, or "localhost". Null when it is neither.
    static QHostAddress ListenAddress(const QString &text);

protected:
    TDatagramSource(QString listen, int port, QObject *parent);

    const QString &Listen() const { return m_listen; }
    int Port() const { return m_port; }
    QUdpSocket &Socket() { return m_socket; }
    virtual QString Where() const = 0;
    // Binds the socket to the address; why it cannot, or nothing. The port is not shared: a
    // second listener on it would take datagrams from the first.
    virtual QString Bind(const QHostAddress &address);
    // "listening", for the log once bound.
    virtual QString Listening() const;

    // A datagram that does not read, and why.
    void Unreadable(const QNetworkDatagram &d, const QString &why);
    // One read: the next that does not is warned of again.
    void Readable() { m_complained = false; }
    // A datagram of the program: online until the offline time passes without another.
    // True when it was offline.
    bool KeepOnline();
    // True when the status line says something else now.
    bool TakeReading(const TRadioReading &r);
    void GoOffline(const QString &why);

private:
    void TakeSome();
    virtual void Take(const QNetworkDatagram &d) = 0;
    // What the status line says while online without a reading; nothing: it waits for the
    // first datagram.
    virtual QString Running() const { return {}; }

    QString m_listen;
    int m_port;
    QUdpSocket m_socket;
    QTimer m_offline;  // the wait for the next datagram, while online
    QString m_failure; // why it does not listen
    bool m_online = false;
    bool m_haveReading = false; // one came since it went online
    TRadioReading m_last;
    QString m_wentOffline; // why it is offline; empty while it never was online
    bool m_complained = false;
    bool m_turnQueued = false; // more datagrams wait for the next turn
};

// A listener for the RadioInfo datagrams of contest loggers. It follows one radio (its
// RadioNr); datagrams of other radios and datagrams that do not read are ignored. No
// datagram of that radio for the offline time counts as offline.
class TRadioInfoListener : public TDatagramSource {
    Q_OBJECT
public:
    TRadioInfoListener(QString listen, int port, int radioNr, QObject *parent = nullptr);

private:
    QString Where() const override;
    void Take(const QNetworkDatagram &d) override;

    int m_radioNr;
};

// A listener for WSJT-X's datagrams (JTDX and MSHV send the same). It follows one instance,
// the one whose whole id is the one given, or any when that is empty. Its Heartbeats and
// Status keep the source online, and each Status is a reading (its dial, or none while the
// dial is 0, and its transmit state); a Close, or none of them for the offline time, is
// offline. Other types are ignored quietly, datagrams that do not read with one warning
// until one reads again.
//
// On a multicast group (224.0.0.0/4) the port is shared with the other programs that follow
// WSJT-X: it is bound on every address with address reuse, and the group joined on the
// loopback interface and on every other interface that is up and can multicast. On any other
// address the port is not shared, as for RadioInfo: a second listener would take datagrams
// from the first.
class TWsjtxListener : public TDatagramSource {
    Q_OBJECT
public:
    TWsjtxListener(QString listen, int port, QString id, QObject *parent = nullptr);

    // The interfaces the group was joined on; none for a unicast address.
    const QStringList &JoinedInterfaces() const { return m_joined; }

    static bool IsMulticastGroup(const QHostAddress &address);

private:
    QString Where() const override;
    QString Bind(const QHostAddress &address) override;
    QString Listening() const override;
    void Take(const QNetworkDatagram &d) override;
    QString Running() const override;
    void TakeMessage(const TWsjtxMessage &m);
    QString Join(const QHostAddress &group);

    QString m_id;
    QStringList m_joined;
};
