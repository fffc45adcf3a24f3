#pragma once

#include "radio/TransmitHold.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <optional>
#include <variant>

// The HTTP request that calls method (e.g. "rig.get_vfo") without parameters: a POST to /RPC2
// at host:port. Empty when method is no XML-RPC method name (letters, digits, "_.:/"), host no
// host name or address, or port 0.
//
// The connection is kept open (HTTP/1.1 without "Connection: close"): flrig keeps it for the
// next request, so a poll needs neither a connect nor a socket left in TIME_WAIT per request.
QByteArray FlrigRequest(QByteArrayView method, const QString &host, quint16 port);

// An XML-RPC value of a type flrig answers with: a string (<string> or untyped text), an int
// (<int> or <i4>), a <double> or a <boolean>.
using TXmlRpcValue = std::variant<QString, qint32, double, bool>;

enum TFlrigOutcome {
    foValue,   // a methodResponse with one value
    foFault,   // a methodResponse with a fault
    foStatus,  // an HTTP status other than 200
    foBody,    // a 200 whose body is no methodResponse that reads
    foFraming, // bytes that frame no HTTP response, or too many of them
};

// One HTTP response on flrig's connection.
struct TFlrigReply {
    TFlrigOutcome Outcome = foFraming;
    std::optional<TXmlRpcValue> Value; // set exactly for foValue
    QString Why;                       // for the log; empty exactly for foValue
    // The reader reads nothing more on this connection: it is lost (foFraming, or a response
    // without a length) or the server closes it after this response. Close it, Reset().
    bool Drop = false;
    bool operator==(const TFlrigReply &) const = default;
};

// Reads flrig's HTTP responses from the bytes of its TCP connection, fed in whatever pieces the
// socket gives them.
//
// A response is a status line, headers (names in any case) and a body of exactly its
// Content-Length; a response without one, or with a Transfer-Encoding (flrig never sends
// either), cannot be framed and drops the connection. Interim 1xx responses are passed over.
// The body of a 200 is read as an XML-RPC methodResponse: one param whose value is a
// TXmlRpcValue, or a fault. No DTD is read, so no entity is declared: a DOCTYPE is refused,
// and so is any entity reference but the five of XML itself and character references.
//
// Nothing is logged here: every failure comes back as a reply with its reason, and the poll,
// which knows the host and how often it has said so, logs it.
//
// Memory stays bounded: a head (status line and headers) over kMaxHead bytes, or a
// Content-Length over kMaxBody, is a foFraming failure.
class TFlrigReader {
public:
    static constexpr qsizetype kMaxHead = 4096;
    static constexpr qsizetype kMaxBody = 16384;

    // The complete responses in bytes, in order, after the ones before them. After a reply
    // with Drop, nothing is read until Reset().
    QList<TFlrigReply> Feed(QByteArrayView bytes);
    // Forgets everything: for a new connection.
    void Reset() { *this = TFlrigReader(); }

    // Bytes held for a response not yet complete (at most the larger of the two bounds).
    qsizetype Buffered() const { return m_head.size() + m_body.size(); }
    static constexpr qsizetype kMaxBuffered = std::max(kMaxHead, kMaxBody);

private:
    enum TState {
        stHead,
        stBody,
        stDone
    };

    qsizetype TakeHead(QByteArrayView bytes, QList<TFlrigReply> &out);
    void ReadHead(QList<TFlrigReply> &out);
    void FinishBody(QList<TFlrigReply> &out);
    void Finish(TFlrigReply reply, QList<TFlrigReply> &out);
    void Lose(const QString &why, QList<TFlrigReply> &out);

    TState m_state = stHead;
    QByteArray m_head;      // the head read so far
    QByteArray m_body;      // the body read so far
    qsizetype m_length = 0; // the body's Content-Length
    int m_status = 0;
    QString m_reason;     // "HTTP 404 Not Found"
    bool m_close = false; // the server closes after this response
};

// rig.get_vfo's answer: a string of decimal digits, the Hz of the VFO in use, up to 1 THz
// (as every radio source reads). Unset for anything else, a failed reply among them.
std::optional<qint64> HzOfFlrigVfo(const std::optional<TXmlRpcValue> &value);
// rig.get_ptt's answer: an int, 0 receiving and anything else transmitting (a boolean reads as
// well). Unknown for anything else, a failed reply among them.
TTxState TxStateOfFlrigPtt(const std::optional<TXmlRpcValue> &value);
