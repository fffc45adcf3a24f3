#pragma once

#include "radio/RigctldReader.h"
#include "radio/TransmitHold.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <optional>

// One reading of the radio: its frequency (unset when the reply failed or did not read)
// and its transmit state.
struct TRadioReading {
    std::optional<qint64> Hz;
    TTxState Tx = txUnknown;
    bool operator==(const TRadioReading &) const = default;
};
Q_DECLARE_METATYPE(TRadioReading)

// Where readings come from. A source never shows a box: what goes wrong is logged under
// tolvane.radio and said in StatusText(), which the radio dialog shows.
class TRadioSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Binds or connects; until then the source is silent.
    virtual void Start() = 0;
    virtual bool Online() const = 0;
    // "rigctld 127.0.0.1:4532: 14.074 MHz, 20m, receiving", "... offline (...), next try in 4 s".
    virtual QString StatusText() const = 0;

signals:
    void Reading(const TRadioReading &reading);
    // The source went silent or away; the next reading may be long in coming.
    void Offline();
    // StatusText() says something else now (the dialog reads it again).
    void StatusChanged();
};

// "14.074 MHz, 20m, receiving": what a reading says, for the status line.
QString DescribeReading(const TRadioReading &reading);

// A client of Hamlib's rigctld. Once connected it asks \chk_vfo, then polls the transmit
// state and the frequency ("+t", "+f", in one write) every poll interval, one poll in flight
// at a time; each reply is framed by its RPRT line (TRigctldReader). A connection refused or
// closed, or no complete reply within kReplyTimeoutMs, is a loss: the client drops the
// connection and tries again after 1, 2, 4 and 8 s, then every 8 s.
class TRigctldClient : public TRadioSource {
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = 1000;
    // A connect may need a name lookup and a handshake over a slow link.
    static constexpr int kConnectTimeoutMs = 5000;

    TRigctldClient(QString host, int port, int pollMs, QObject *parent = nullptr);
    ~TRigctldClient() override;

    void Start() override;
    bool Online() const override { return m_online; }
    QString StatusText() const override;

    void SetPollMs(int ms);
    int PollMs() const { return m_pollMs; }
    // The wait before the reconnect now scheduled; 0 when none is.
    int RetryDelayMs() const { return m_retry.isActive() ? m_retry.interval() : 0; }
    bool VfoMode() const { return m_vfoMode; }

    // The wait before reconnect number failures + 1 after that many failed tries in a row.
    static int ReconnectDelayMs(int failures);

private:
    enum TPhase {
        phIdle,       // not started, or waiting to reconnect
        phConnecting, // connect in progress
        phChkVfo,     // \chk_vfo asked
        phReady,      // polling
    };

    void Connect();
    void OnConnected();
    void OnReadyRead();
    void TakeReply(const TRigReply &reply);
    void Poll();
    bool Send(const QByteArray &bytes);
    void Lose(const QString &why);
    QString Where() const;

    QString m_host;
    int m_port;
    int m_pollMs;
    QTcpSocket m_socket;
    TRigctldReader m_reader;
    QTimer m_poll;  // the poll interval, while connected
    QTimer m_reply; // the wait for a complete reply
    QTimer m_retry; // the wait before reconnecting
    QDeadlineTimer m_retryAt;
    TPhase m_phase = phIdle;
    bool m_vfoMode = false;
    bool m_inFlight = false;
    std::optional<TRigReply> m_ptt; // this poll's replies so far
    std::optional<TRigReply> m_freq;
    bool m_online = false;
    int m_failures = 0; // failed tries since the last reading
    QString m_lost;     // why the last connection ended
    TRadioReading m_last;
    bool m_haveReading = false;
};

// A listener for the RadioInfo datagrams of contest loggers. It follows one radio (its
// RadioNr); datagrams of other radios and datagrams that do not read are ignored. No
// datagram of that radio for the offline time counts as offline.
class TRadioInfoListener : public TRadioSource {
    Q_OBJECT
public:
    static constexpr int kOfflineAfterMs = 30'000;

    TRadioInfoListener(QString listen, int port, int radioNr, QObject *parent = nullptr);

    void Start() override;
    bool Online() const override { return m_online; }
    QString StatusText() const override;

    // The port actually bound (the one given, or the system's choice for 0); 0 when not bound.
    quint16 BoundPort() const { return m_socket.localPort(); }
    void SetOfflineAfterMs(int ms) { m_offline.setInterval(ms); }

    // The address for a Listen value: an IP address, or "localhost". Null when it is neither.
    static QHostAddress ListenAddress(const QString &text);

private:
    void OnReadyRead();
    void OnSilent();
    QString Where() const;

    QString m_listen;
    int m_port;
    int m_radioNr;
    QUdpSocket m_socket;
    QTimer m_offline;
    QString m_failure; // why it does not listen
    bool m_online = false;
    bool m_wentSilent = false;
    bool m_complained = false;
    TRadioReading m_last;
};
