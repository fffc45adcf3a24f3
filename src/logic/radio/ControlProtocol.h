#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The control port's line protocol, without its sockets: a client sends one command a line
// (LF or CRLF) and gets one reply per command, ending with an "RPRT n" line.

// Splits a client's bytes into lines, whatever pieces they come in. A line is its bytes
// before the LF, a CR just before the LF removed. More than kMaxLine bytes before an LF is
// an overflow: nothing more is split.
class TControlLineSplitter {
public:
    static constexpr qsizetype kMaxLine = 256;

    // The lines that bytes complete, in order.
    QList<QByteArray> Feed(QByteArrayView bytes);
    bool Overflowed() const { return m_overflow; }

private:
    QByteArray m_line;
    bool m_overflow = false;
};

struct TControlCommand {
    enum TKind {
        ccEmpty,      // a blank line: no reply
        ccSetAntenna, // "A n", "\set_antenna n": Arg 1..8
        ccGetAntenna, // "a", "\get_antenna"
        ccGetStatus,  // "\get_status"
        ccWatch,      // "\watch 0|1": Arg 0 or 1
        ccQuit,       // "q"
        ccUnknown,    // no such command: RPRT -4
        ccBadArgs,    // a known command with wrong arguments: RPRT -1
        ccTooLong,    // a line over the limit: RPRT -1, then the connection closes
    };
    TKind Kind = ccEmpty;
    int Arg = 0;
    bool operator==(const TControlCommand &) const = default;
};

// One line (without its line ending). Words are separated by blanks (space, tab); blanks
// around the line are ignored. Command names are case-sensitive ("A" selects, "a" asks).
TControlCommand ParseControlLine(QByteArrayView line);

enum TRadioLink {
    rlNone,    // no radio source configured
    rlOnline,  // the source answers
    rlOffline, // the source is configured but silent or gone
};

// What the program shows, for the replies.
struct TControlStatus {
    int Antenna = 0;                  // the lit antenna, 0 when none
    QString Name;                     // its name
    bool Delivered = true;            // true when nothing is lit or nothing is to deliver
    QString Band;                     // "20m", or "" when not on a band
    std::optional<bool> Transmitting; // unset when not known
    TRadioLink Radio = rlNone;
};

QByteArray ControlRprt(int code); // "RPRT n\n"
// "Antenna: n", "Name: ...", "Delivered: 1|0", "Band: 20m|-", "Transmitting: 0|1|?",
// "Radio: none|online|offline", each ending with LF; a CR or LF in the name becomes a blank.
QByteArray ControlStatusLines(const TControlStatus &status);
// "Event: Antenna n Delivered d\n", pushed to watching clients between replies.
QByteArray ControlEvent(int antenna, bool delivered);

// One client's side of the protocol. The server feeds it what the client sends, carries out
// each command it returns (a selection before asking for its answer), writes the answer,
// and closes the connection when Closing() turns true.
class TControlSession {
public:
    // The commands that bytes complete, empty lines left out. Nothing follows a ccQuit, and
    // after a line over the limit comes one ccTooLong and then nothing more.
    QList<TControlCommand> Feed(QByteArrayView bytes);
    // The reply to command, given the program's state once the command is carried out;
    // refused: the program would not select that antenna (RPRT -1).
    QByteArray Answer(const TControlCommand &command, const TControlStatus &status, bool refused = false);
    bool Watching() const { return m_watching; }
    bool Closing() const { return m_closing; }

private:
    TControlLineSplitter m_splitter;
    bool m_ended = false; // q or an overlong line seen: nothing more is read
    bool m_watching = false;
    bool m_closing = false;
};
