#pragma once

#include "radio/FlrigXmlRpc.h"
#include "radio/SocketSources.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A client of flrig's XML-RPC server. Once connected it asks rig.get_vfo, then rig.get_ptt,
// every poll interval, one request at a time on one connection that flrig keeps open; the
// two answers make one reading. Besides what is a loss for every polled source, an answer
// that is not flrig's (no HTTP response, an HTTP error, a body that is no methodResponse)
// is one. A fault answer
// is flrig saying it does not know: that half of the reading is unknown, and the client
// stays online.
class TFlrigClient : public TPolledTcpSource {
    Q_OBJECT
public:
    TFlrigClient(QString host, int port, int pollMs, QObject *parent = nullptr);

    void Start() override;
    QString StatusText() const override;

private:
    enum TAsked {
        akNone,
        akVfo,
        akPtt,
    };

    void Greet() override;
    void Poll() override;
    void Received(const QByteArray &bytes) override;
    QString Stalled() const override;
    void Forget() override;
    QString ErrorText(QAbstractSocket::SocketError error) const override;
    void TakeReply(const TFlrigReply &reply);
    void Ask(TAsked what);
    static const char *Method(TAsked what);

    QByteArray m_vfoRequest; // empty when the host is no host name
    QByteArray m_pttRequest;
    QString m_failure; // why it cannot ask at all
    TFlrigReader m_reader;
    TAsked m_asked = akNone;    // the request waiting for its answer
    TAsked m_next = akNone;     // the request to send once connected again
    bool m_cycleDone = false;   // closed after a poll's last answer: the next poll waits for its time
    std::optional<qint64> m_hz; // this poll's frequency, once rig.get_vfo answered
};
