// libFuzzer target for the OTRSP device: any bytes are what a logger sent. The first byte
// chooses the radio, the antenna count and the mode, the second how the bytes are split into
// reads. In the raw mode the rest is sent as it is; in the built mode it chooses lines made
// of commands, ports, values and line ends, whose outcome is known from how they were built.

#include "FuzzCheck.h"
#include "radio/OtrspProtocol.h"

#include <QByteArrayList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {


using A = TOtrspAction;
constexpr qsizetype kMax = TOtrspLineSplitter::kMaxLine;
constexpr int kCounts[] = {0, 1, 2, 4, 8, 9, 255, 300};

struct TConfig {
    int Radio = 1;
    int Antennas = 8;
    bool Built = false;
    unsigned SplitSeed = 0;
};

// Reads of random sizes, the largest chosen by the seed.
QList<QByteArrayView> Pieces(QByteArrayView bytes, unsigned seed)
{
    std::minstd_rand rng(seed + 1);
    return RandomReads(bytes, rng, 1 + seed % 97);
}

// The lines bytes hold by the rules, found another way than the splitter's: CR LF becomes
// CR, LF becomes CR, and every CR ends a line. held: what a line not ended leaves held.
QList<TOtrspLine> ReferenceLines(QByteArrayView bytes, qsizetype *held)
{
    QByteArray text = bytes.toByteArray();
    text.replace("\r\n", "\r").replace('\n', '\r');
    const QByteArrayList parts = text.split('\r');
    QList<TOtrspLine> lines;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool ended = i + 1 < parts.size();
        if (parts[i].size() > kMax)
            lines.append({QByteArray(), true});
        else if (ended)
            lines.append({parts[i], false});
    }
    *held = parts.last().size() > kMax ? 0 : parts.last().size();
    return lines;
}

bool AllDigits(QByteArrayView s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What holds of every action, whatever the line: state is the device's before the line,
// after its state after.
void CheckAction(const A &a, const TOtrspState &state, const TOtrspState &after, const TConfig &config)
{
    Check(after.Radio == state.Radio, "the radio changed");
    for (int v : after.Aux)
        Check(v >= 0 && v <= 255, "a stored value out of 0..255");
    Check(a.Kind == A::okSelect || a.Antenna == 0, "an antenna on an action that selects nothing");
    Check(a.Kind == A::okAnswer || a.Answer.isEmpty(), "an answer on an action that asks nothing");
    Check(a.Kind != A::okTooLong || a.Line.isEmpty(), "a dropped line handed on");
    Check(a.Line.size() <= kMax, "a line over the limit read");
    Check(!a.Line.contains('\r') && !a.Line.contains('\n'), "a line end inside a line");
    Check((a.Kind == A::okEmpty) == (a.Line.isEmpty() && a.Kind != A::okTooLong), "empty lines and okEmpty disagree");

    const QByteArray upper = a.Line.toUpper();
    const bool aux = a.Kind == A::okSelect || a.Kind == A::okNoAntenna || a.Kind == A::okOtherAux;
    if (!aux)
        Check(after == state, "a line other than AUX changed the state");
    if (aux) {
        Check(upper.startsWith("AUX") && upper.size() >= 4 && AllDigits(upper.sliced(3)) && upper[3] != '0',
              "an AUX action from a line that is no AUX command");
        const int port = upper[3] - '0';
        Check((port == state.Radio) == (a.Kind != A::okOtherAux), "our radio's AUX and the other's mixed up");
        TOtrspState unchanged = after;
        unchanged.Aux[port - 1] = state.Aux[port - 1];
        Check(unchanged == state, "an AUX line changed another port");
    }
    if (a.Kind == A::okSelect) {
        Check(a.Antenna >= 1 && a.Antenna <= config.Antennas && a.Antenna <= 255, "antenna out of 1..count");
        Check(after.Aux[state.Radio - 1] == a.Antenna, "a selection not kept for ?AUX");
        const QByteArray value = upper.sliced(4);
        const QByteArray n = QByteArray::number(a.Antenna);
        Check(value.endsWith(n) && value.chopped(n.size()).count('0') == value.size() - n.size(),
              "the antenna is not the line's value");
    }
    if (a.Kind == A::okAnswer) {
        Check(a.Answer.endsWith('\r') && a.Answer.count('\r') == 1, "an answer not ended by one CR");
        if (a.Answer == "TOLVANE\r") {
            Check(upper == "?NAME", "a name for a line other than ?NAME");
        } else {
            Check(a.Answer.startsWith("AUX") && a.Answer.size() >= 6 && a.Answer[3] >= '1' && a.Answer[3] <= '9',
                  "an answer of neither form");
            const QByteArray v = a.Answer.sliced(4).chopped(1);
            Check(AllDigits(v) && (v.size() == 1 || v[0] != '0'), "an AUX answer's value is no plain decimal");
            Check(upper == "?AUX" + a.Answer.mid(3, 1), "an AUX answer for another line");
            Check(v.toInt() == state.Aux[a.Answer[3] - '1'], "?AUX does not answer the last value");
        }
    }
    // Case makes no difference.
    const TOtrspStep upperStep = ReadOtrspLine(upper, state, config.Antennas);
    const TOtrspStep lowerStep = ReadOtrspLine(a.Line.toLower(), state, config.Antennas);
    if (a.Kind != A::okTooLong) {
        Check(upperStep.Action.Kind == a.Kind && lowerStep.Action.Kind == a.Kind, "case changes a line's kind");
        Check(upperStep.Action.Antenna == a.Antenna && lowerStep.Action.Antenna == a.Antenna &&
                  upperStep.Action.Answer == a.Answer && lowerStep.Action.Answer == a.Answer,
              "case changes a line's outcome");
        Check(upperStep.State == after && lowerStep.State == after, "case changes what is stored");
    }
}

// Feeds bytes in pieces, checking every action and the bytes held; the actions.
QList<A> Run(TOtrspDevice &device, QByteArrayView bytes, const TConfig &config, unsigned seed)
{
    QList<A> actions;
    for (const QByteArrayView piece : Pieces(bytes, seed)) {
        TOtrspState state = device.State();
        const QList<A> got = device.Feed(piece, config.Antennas);
        // Each action's state after is found by reading its line again: the state before
        // the next one is known only at the end of the piece.
        for (const A &a : got) {
            const TOtrspState after =
                a.Kind == A::okTooLong ? state : ReadOtrspLine(a.Line, state, config.Antennas).State;
            CheckAction(a, state, after, config);
            state = after;
        }
        Check(state == device.State(), "the device's state is not its lines'");
        Check(device.Held() <= kMax, "more than a line held");
        actions += got;
    }
    return actions;
}

void RawMode(QByteArrayView input, const TConfig &config)
{
    qsizetype held = 0;
    const QList<TOtrspLine> reference = ReferenceLines(input, &held);

    TOtrspLineSplitter splitter;
    QList<TOtrspLine> lines;
    for (const QByteArrayView piece : Pieces(input, config.SplitSeed)) {
        lines += splitter.Feed(piece);
        Check(splitter.Held() <= kMax, "the splitter holds more than a line");
    }
    Check(lines == reference, "lines differ from the rules");
    Check(splitter.Held() == held, "held bytes differ from the rules");

    TOtrspDevice whole(config.Radio);
    const QList<A> atOnce = whole.Feed(input, config.Antennas);
    TOtrspDevice pieces(config.Radio);
    const QList<A> inPieces = Run(pieces, input, config, config.SplitSeed);
    Check(atOnce == inPieces, "pieces read otherwise than the whole");
    Check(whole.State() == pieces.State() && whole.Held() == pieces.Held(), "pieces leave another state");
    Check(whole.Held() == held, "the device holds other bytes than the splitter");
    Check(inPieces.size() == reference.size(), "not one action a line");
    for (qsizetype i = 0; i < reference.size(); ++i)
        Check(inPieces[i].Line == reference[i].Text && (inPieces[i].Kind == A::okTooLong) == reference[i].TooLong,
              "an action for another line");
}

// Takes bytes from the front of the input, 0 when it is used up.
class TBytes {
public:
    explicit TBytes(QByteArrayView bytes) :
        m_bytes(bytes)
    {
    }
    bool Empty() const { return m_bytes.isEmpty(); }
    unsigned Next()
    {
        if (m_bytes.isEmpty())
            return 0;
        const unsigned b = uchar(m_bytes[0]);
        m_bytes = m_bytes.sliced(1);
        return b;
    }

private:
    QByteArrayView m_bytes;
};

// A line built from parts, and what it is to do, known from the parts.
struct TBuilt {
    QByteArray Text; // without its end
    A::TKind Kind = A::okEmpty;
    int Antenna = 0;
    QByteArray Answer;
};

void BuiltMode(QByteArrayView input, const TConfig &config)
{
    static const char *const kRouting[] = {"TX1", "TX2", "RX1", "RX2", "RX1S", "RX2S", "RX1R", "RX2R"};
    static const char *const kEnds[] = {"\r", "\n", "\r\n"};
    static const char kJunk[] = " x-+#.\t";
    TBytes in(input);
    std::array<int, TOtrspState::kPorts> stored{};
    QByteArray stream;
    QList<TBuilt> expected;
    bool afterCr = false;
    while (!in.Empty()) {
        const unsigned form = in.Next();
        TBuilt b;
        switch (form % 8) {
        case 0:   // AUX<p><v>, the value with leading zeros, or none
        case 1: { // ... and padded with zeros to 62..67 bytes, about the limit
            // Half the time radio 1's or 2's port, else any digit.
            const unsigned p = in.Next();
            const int port = int(p & 1 ? 1 + (p >> 1) % 2 : (p >> 1) % 10);
            const unsigned shape = in.Next();
            const bool hasValue = shape % 5 != 0;
            // Half the values about the count, where selecting ends, the rest anywhere up to
            // well over 255.
            const unsigned pick = hasValue ? in.Next() : 0;
            const int value = !hasValue  ? 0
                              : pick & 1 ? std::max(0, config.Antennas - 2 + int(pick >> 1) % 5)
                                         : int((pick << 8 | in.Next()) % 320);
            const bool junk = shape % 7 == 1;
            const QByteArray digits = hasValue ? QByteArray::number(value) : QByteArray();
            const qsizetype zeros = form % 8 == 1 ? 58 - digits.size() + qsizetype(shape % 6) : qsizetype(shape % 3);
            b.Text = "AUX" + QByteArray::number(port) + (hasValue ? QByteArray(zeros, '0') + digits : QByteArray());
            if (junk)
                b.Text += kJunk[shape % (sizeof kJunk - 1)];
            if (b.Text.size() > kMax) {
                b.Kind = A::okTooLong;
            } else if (port == 0 || junk) {
                b.Kind = A::okUnknown;
            } else {
                if (hasValue && value <= 255)
                    stored[port - 1] = value;
                if (port != config.Radio)
                    b.Kind = A::okOtherAux;
                else if (hasValue && value >= 1 && value <= 255 && value <= config.Antennas)
                    b = {b.Text, A::okSelect, value, QByteArray()};
                else
                    b.Kind = A::okNoAntenna;
            }
            break;
        }
        case 2: {
            const int port = int(in.Next() % 11);
            b.Text = "?AUX" + (port == 10 ? QByteArray() : QByteArray::number(port));
            if (port >= 1 && port <= 9)
                b = {b.Text, A::okAnswer, 0,
                     "AUX" + QByteArray::number(port) + QByteArray::number(stored[port - 1]) + '\r'};
            else
                b.Kind = A::okUnknown;
            break;
        }
        case 3:
            b = {"?NAME", A::okAnswer, 0, "TOLVANE\r"};
            break;
        case 4: {
            const unsigned r = in.Next();
            b.Text = kRouting[r % 8];
            b.Kind = A::okRouting;
            if (r & 8) {
                b.Text += kJunk[r % (sizeof kJunk - 1)];
                b.Kind = A::okUnknown;
            }
            break;
        }
        case 5: // something no command starts with, then any bytes but line ends
            b.Text = "#";
            for (unsigned n = in.Next() % 16; n > 0; --n) {
                const char c = char(in.Next());
                b.Text += c == '\r' || c == '\n' ? '.' : c;
            }
            b.Kind = A::okUnknown;
            break;
        case 6:
            b.Kind = A::okEmpty;
            break;
        case 7:
            b.Text = QByteArray(kMax + 1 + qsizetype(in.Next() % 40), 'A');
            b.Kind = A::okTooLong;
            break;
        }
        if (form & 0x40)
            b.Text = b.Text.toLower();
        const char *end = kEnds[(form >> 3) % 3];
        stream += b.Text + end;
        // An empty line ended by LF after a CR is no line: the LF ends the CR's.
        if (!(b.Text.isEmpty() && afterCr && end[0] == '\n'))
            expected.append(b);
        afterCr = QByteArrayView(end).endsWith('\r');
    }

    TOtrspDevice device(config.Radio);
    const QList<A> got = Run(device, stream, config, config.SplitSeed);
    Check(got.size() == expected.size(), "not one action a built line");
    for (qsizetype i = 0; i < got.size(); ++i) {
        const TBuilt &b = expected[i];
        Check(got[i].Kind == b.Kind, "a built line of another kind");
        Check(got[i].Antenna == b.Antenna && got[i].Answer == b.Answer, "a built line with another outcome");
        Check(got[i].Line == (b.Kind == A::okTooLong ? QByteArray() : b.Text), "a built line read otherwise");
    }
    Check(device.State().Aux == stored, "other values stored than the lines set");
    Check(device.Held() == 0, "bytes held after the last line's end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    TConfig config;
    config.Radio = 1 + (data[0] & 1);
    config.Antennas = kCounts[(data[0] >> 1) & 7];
    config.Built = data[0] & 0x80;
    config.SplitSeed = data[1];
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 2, qsizetype(size) - 2);
    if (config.Built)
        BuiltMode(input, config);
    else
        RawMode(input, config);
    return 0;
}
