/*
 * Turns serial bytes into actions in three layers. The splitter cuts the stream into lines and
 * keeps a partial one between calls. A function without state of its own then reads one line
 * against the state passed in, returning the action and the state after it. The device joins the
 * two, keeping the returned state for the next line.
 */
#include "radio/OtrspProtocol.h"

#include <algorithm>
#include <optional>
#include <utility>

QList<TOtrspLine> TOtrspLineSplitter::Feed(QByteArrayView bytes)
{
    QList<TOtrspLine> lines;
    for (const char c : bytes) {
        // Uses the flag from the byte before, so it must come before the update below. The flag
        // outlives the call: "\r" ending one piece and "\n" opening the next still end one line.
        const bool endsCrLf = c == '\n' && m_afterCr;
        m_afterCr = c == '\r';
        if (endsCrLf)
            continue;
        if (c == '\r' || c == '\n') {
            if (!m_skipping)
                lines.append({std::exchange(m_line, QByteArray()), false});
            m_skipping = false;
        } else if (m_skipping) {
            continue;
        } else if (m_line.size() == kMaxLine) {
            // Bytes 1 to 64 are held; the 65th lands here and reports the line at once, so its
            // later end appends nothing.
            m_line.clear();
            m_skipping = true;
            lines.append({QByteArray(), true});
        } else {
            m_line.append(c);
        }
    }
    return lines;
}

namespace {

using A = TOtrspAction;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An AUX port's digit, 1..9; 0 for anything else.
int PortOf(char c)
{
    return c >= '1' && c <= '9' ? c - '0' : 0;
}

bool IsRouting(QByteArrayView command)
{
    static const char *const kRouting[] = {"TX1", "TX2", "RX1", "RX2", "RX1S", "RX2S", "RX1R", "RX2R"};
    return std::any_of(std::begin(kRouting), std::end(kRouting), [&](const char *r) { return command == r; });
}

// Decimal digits as a value of an AUX port: none, or one above 255 (however many digits),
// is no value.
std::optional<int> AuxValue(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    int v = 0;
    for (const char c : digits) {
        // Checking after each digit keeps v at or below 2559 (255 * 10 + 9), so a long run of
        // digits cannot overflow it.
        v = v * 10 + (c - '0');
        if (v > 255)
            return std::nullopt;
    }
    return v;
}

} // namespace

TOtrspStep ReadOtrspLine(QByteArrayView line, const TOtrspState &before, int antennas)
{
    TOtrspStep step{{}, before};
    A &a = step.Action;
    a.Line = line.toByteArray();
    // The command view points into this array, which must therefore live as long as the view. The
    // action's Line keeps the case received.
    const QByteArray upper = a.Line.toUpper();
    const QByteArrayView command(upper);

    if (command.isEmpty()) {
        a.Kind = A::okEmpty;
    } else if (IsRouting(command)) {
        a.Kind = A::okRouting;
    } else if (command == "?NAME") {
        a.Kind = A::okAnswer;
        a.Answer = "TOLVANE\r";
    } else if (command.size() == 5 && command.startsWith("?AUX") && PortOf(command[4])) {
        const int port = PortOf(command[4]);
        a.Kind = A::okAnswer;
        a.Answer = "AUX" + QByteArray::number(port) + QByteArray::number(before.Aux[port - 1]) + '\r';
    } else if (command.size() >= 4 && command.startsWith("AUX") && PortOf(command[3]) &&
               std::all_of(command.begin() + 4, command.end(), IsDigit)) {
        const int port = PortOf(command[3]);
        // "AUX1" gets here too, with no digits and so no value. "AUX103" gives port 1, value 3.
        const std::optional<int> value = AuxValue(command.sliced(4));
        if (value)
            step.State.Aux[port - 1] = *value;
        // The value is already stored by now: with Radio 1, "AUX25" sets port 2 to 5 yet selects
        // nothing.
        if (port != before.Radio)
            a.Kind = A::okOtherAux;
        else if (value && *value >= 1 && *value <= antennas)
            a = {A::okSelect, *value, QByteArray(), a.Line};
        else
            a.Kind = A::okNoAntenna;
    } else {
        a.Kind = A::okUnknown;
    }
    return step;
}

TOtrspDevice::TOtrspDevice(int radio)
{
    m_state.Radio = radio == 2 ? 2 : 1;
}

QList<TOtrspAction> TOtrspDevice::Feed(QByteArrayView bytes, int antennas)
{
    QList<TOtrspAction> actions;
    for (const TOtrspLine &line : m_splitter.Feed(bytes)) {
        if (line.TooLong) {
            actions.append({A::okTooLong, 0, QByteArray(), QByteArray()});
            continue;
        }
        TOtrspStep step = ReadOtrspLine(line.Text, m_state, antennas);
        // Taken over before the next line is read, so "AUX13\r?AUX1\r" in one call answers
        // "AUX13\r".
        m_state = step.State;
        actions.append(std::move(step.Action));
    }
    return actions;
}
