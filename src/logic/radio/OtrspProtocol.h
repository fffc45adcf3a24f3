#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>

// The OTRSP device a contest logger drives through a serial port, without the port: the
// logger sends one ASCII command a line, ended by CR, and hears back only what it asks with
// ?NAME and ?AUX<p>.

// One line as the splitter hands it on: its bytes without the line end, or a line that ran
// over the limit and was dropped.
struct TOtrspLine {
    QByteArray Text;
    bool TooLong = false;
    bool operator==(const TOtrspLine &) const = default;
};

// Splits the port's bytes into lines, whatever pieces they come in. A CR or an LF ends a
// line; an LF right after a CR belongs to that CR (CR LF is one end). A line of more than
// kMaxLine bytes is dropped up to its end: it is handed on once, as TooLong, when its byte
// over the limit comes, and nothing more of it is held.
class TOtrspLineSplitter {
public:
    static constexpr qsizetype kMaxLine = 64;

    // The lines bytes complete, in order.
    QList<TOtrspLine> Feed(QByteArrayView bytes);
    // Bytes of a line not yet ended; never more than kMaxLine.
    qsizetype Held() const { return m_line.size(); }
    // Forgets a line begun: bytes from before the port went away are not joined to what
    // comes after it is back.
    void Clear() { *this = TOtrspLineSplitter(); }

private:
    QByteArray m_line;
    bool m_skipping = false; // inside an overlong line, up to its end
    bool m_afterCr = false;  // the last byte was a CR: an LF now ends nothing
};

// What the device holds: which radio's AUX port drives the antennas, and the last value
// the logger set on each AUX port.
struct TOtrspState {
    static constexpr int kPorts = 9;

    int Radio = 1;                 // 1 or 2: AUX1 or AUX2 selects
    std::array<int, kPorts> Aux{}; // ports 1..9, 0..255, 0 before any
    bool operator==(const TOtrspState &) const = default;
};

// What one line asks of the program.
struct TOtrspAction {
    enum TKind {
        okEmpty,     // an empty line: nothing
        okSelect,    // our radio's AUX: select Antenna
        okNoAntenna, // our radio's AUX with no value, 0, above 255 or above the count
        okOtherAux,  // another port's AUX (the other radio's): stored, selects nothing
        okRouting,   // TX1/TX2, RX1/RX2 and their S and R forms: read, nothing to do
        okAnswer,    // ?NAME or ?AUX<p>: write Answer to the port
        okUnknown,   // no command the device reads
        okTooLong,   // a line over the limit, dropped
    };
    TKind Kind = okEmpty;
    int Antenna = 0;   // okSelect: 1..count
    QByteArray Answer; // okAnswer: "TOLVANE\r" or "AUX<p><v>\r"
    QByteArray Line;   // the line read, for the log; empty for okTooLong
    bool operator==(const TOtrspAction &) const = default;
};

struct TOtrspStep {
    TOtrspAction Action;
    TOtrspState State; // the state after the line
};

// One line, without its line end, read by a device in state before with antennas to
// choose from.
//
// "AUX<p><v>": p is one digit 1..9, v every digit after it up to the end, decimal, leading
// zeros allowed ("AUX13" and "AUX103" are both port 1, value 3). A value 0..255 is stored
// for port p whether or not it is an antenna here, so ?AUX<p> answers what the logger set;
// a missing value or one above 255 stores nothing. On our radio's port a value 1..antennas
// (and at most 255) selects that antenna; anything else there selects nothing. A byte other
// than a digit after "AUX<p>" makes the line unknown.
//
// Letters may come in either case: the protocol writes them upper case, and reading lower
// case as well costs nothing. Nothing else is tolerated, not even a blank.
TOtrspStep ReadOtrspLine(QByteArrayView line, const TOtrspState &before, int antennas);

// The device on one port: feed it what the logger sends and carry out what it returns,
// writing each Answer back to the port.
class TOtrspDevice {
public:
    // radio: whose AUX selects, 1 or 2 (anything else is 1).
    explicit TOtrspDevice(int radio = 1);

    // What each line bytes complete asks, in order, given the antennas there are to choose from.
    QList<TOtrspAction> Feed(QByteArrayView bytes, int antennas);
    const TOtrspState &State() const { return m_state; }
    qsizetype Held() const { return m_splitter.Held(); }
    // The port went away: a line begun is dropped; the values stored stay.
    void ClearLine() { m_splitter.Clear(); }

private:
    TOtrspLineSplitter m_splitter;
    TOtrspState m_state;
};
