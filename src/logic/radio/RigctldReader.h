#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <optional>

// The rigctld commands the radio poll uses.
enum TRigCommand {
    rcOther,  // any other reply, or one without a command record
    rcFreq,   // "+f": get_freq
    rcPtt,    // "+t": get_ptt
    rcChkVfo, // "\chk_vfo": whether the daemon runs in VFO mode
};

// Hamlib's "protocol error": the code a reply gets when the daemon said RPRT 0 but its value
// does not read.
inline constexpr int kRigBadReply = -8;

// One reply of the daemon.
struct TRigReply {
    TRigCommand Command = rcOther;
    // The reply's RPRT number (0 is success), or kRigBadReply. \chk_vfo has no RPRT line and
    // gets 0 when its answer reads.
    int Code = 0;
    std::optional<qint64> Hz;    // rcFreq: set exactly when Code is 0
    std::optional<int> Ptt;      // rcPtt: 0..3, set exactly when Code is 0
    std::optional<bool> VfoMode; // rcChkVfo: set exactly when Code is 0
    bool operator==(const TRigReply &) const = default;
};

// Reads rigctld's extended replies ("get_freq:;Frequency: 14074000;RPRT 0") from the bytes
// of its TCP connection, fed in whatever pieces the socket gives them.
//
// A reply runs up to the line that holds an "RPRT n" record; records are split at ";", so
// the one-line and the one-record-a-line forms read alike. A line whose first record names a
// command ("get_freq:" or "get_ptt: currVFO") starts a new reply, so bytes that are no reply
// are dropped and the next reply reads. The answer to \chk_vfo is a bare "0" or "1" with no
// RPRT line, read as such only after ExpectChkVfo().
//
// What does not read is logged, once until a reply reads again. Memory stays bounded: a line longer than kMaxLine bytes is dropped up to its line feed, and
// a reply that runs over kMaxReplyLines lines without an RPRT record is dropped.
class TRigctldReader {
public:
    static constexpr qsizetype kMaxLine = 512;
    static constexpr int kMaxReplyLines = 8;
    // Highest frequency read as one (1 THz), far above any radio, well inside qint64.
    static constexpr qint64 kMaxHz = 1'000'000'000'000;

    // The complete replies in bytes, in order, after the ones before them.
    QList<TRigReply> Feed(QByteArrayView bytes);

    // The next bare line outside a reply answers \chk_vfo.
    void ExpectChkVfo() { m_chkVfo = true; }
    // Forgets everything: for a new connection.
    void Reset() { *this = TRigctldReader(); }

    // Bytes held for a reply not yet complete (at most kMaxLine * (kMaxReplyLines + 1)).
    qsizetype Buffered() const;

private:
    void TakeLine(QByteArray line, QList<TRigReply> &out);
    void DropReply(const char *why);
    void Complain(const char *what);

    QByteArray m_line;           // the line read so far
    bool m_skipping = false;     // inside an overlong line, up to its line feed
    QList<QByteArray> m_records; // records of the reply so far
    int m_lines = 0;             // its lines
    bool m_chkVfo = false;
    bool m_complained = false;
};

// The bytes that ask for command; in VFO mode a get needs the VFO, "currVFO" for the current one.
// Empty for rcOther.
QByteArray RigRequest(TRigCommand command, bool vfoMode);
