/*
 * Turns a client's raw bytes into commands and commands into reply text. TControlSession::Feed
 * runs the bytes through the line splitter and parses each finished line; the caller then passes
 * each command to Answer, which builds the reply. Reading and answering keep separate state:
 * m_ended stops the input as soon as a quit or an overlong line is found, while m_closing waits
 * until that command is answered, so replies to earlier commands can still go out.
 */
#include "radio/ControlProtocol.h"

#include <utility>

QList<QByteArray> TControlLineSplitter::Feed(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    while (!m_overflow && !bytes.isEmpty()) {
        const qsizetype lf = bytes.indexOf('\n');
        const QByteArrayView part = lf < 0 ? bytes : bytes.first(lf);
        // Checked before appending, so m_line never outgrows kMaxLine, and an endless line
        // overflows without its LF ever arriving. A CR counts too: a line ending in CRLF holds at
        // most 255 bytes of text.
        if (m_line.size() + part.size() > kMaxLine) {
            m_overflow = true;
            m_line.clear();
            break;
        }
        m_line.append(part);
        if (lf < 0)
            break;
        bytes = bytes.sliced(lf + 1);
        // Looked for in the joined line, because the CR may have come in an earlier piece than its
        // LF.
        if (m_line.endsWith('\r'))
            m_line.chop(1);
        lines.append(std::exchange(m_line, QByteArray()));
    }
    return lines;
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

QList<QByteArrayView> Words(QByteArrayView line)
{
    QList<QByteArrayView> words;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            words.append(line.sliced(start, i - start));
    }
    return words;
}

// One digit from lo to hi.
std::optional<int> Digit(QByteArrayView word, int lo, int hi)
{
    // The word must be a single character, so "08", "+1" and "10" all fail.
    if (word.size() != 1 || word[0] < '0' + lo || word[0] > '0' + hi)
        return std::nullopt;
    return word[0] - '0';
}

} // namespace

TControlCommand ParseControlLine(QByteArrayView line)
{
    using C = TControlCommand;
    const QList<QByteArrayView> words = Words(line);
    if (words.isEmpty())
        return {C::ccEmpty, 0};
    const QByteArrayView name = words.first();
    const qsizetype args = words.size() - 1;

    if (name == "A" || name == "\\set_antenna") {
        // "A 3" gives Arg 3; "A", "A 9" and "A 3 4" all become ccBadArgs.
        const std::optional<int> n = args == 1 ? Digit(words[1], 1, 8) : std::nullopt;
        return n ? C{C::ccSetAntenna, *n} : C{C::ccBadArgs, 0};
    }
    if (name == "\\watch") {
        const std::optional<int> on = args == 1 ? Digit(words[1], 0, 1) : std::nullopt;
        return on ? C{C::ccWatch, *on} : C{C::ccBadArgs, 0};
    }
    C::TKind kind;
    if (name == "a" || name == "\\get_antenna")
        kind = C::ccGetAntenna;
    else if (name == "\\get_status")
        kind = C::ccGetStatus;
    else if (name == "q")
        kind = C::ccQuit;
    else
        return {C::ccUnknown, 0};
    return {args == 0 ? kind : C::ccBadArgs, 0};
}

QByteArray ControlRprt(int code)
{
    return "RPRT " + QByteArray::number(code) + '\n';
}

QByteArray ControlStatusLines(const TControlStatus &s)
{
    QString name = s.Name;
    // A line break in the name would start a line of its own, which a client could take for
    // another field or for the closing RPRT.
    name.replace(u'\r', u' ').replace(u'\n', u' ');
    const char *link = s.Radio == rlOnline ? "online" : s.Radio == rlOffline ? "offline" : "none";
    QByteArray out;
    out += "Antenna: " + QByteArray::number(s.Antenna) + '\n';
    out += "Name: " + name.toUtf8() + '\n';
    out += QByteArray("Delivered: ") + (s.Delivered ? '1' : '0') + '\n';
    out += "Band: " + (s.Band.isEmpty() ? QByteArray("-") : s.Band.toUtf8()) + '\n';
    // The first test asks whether the state is known at all, the second reads it.
    out += QByteArray("Transmitting: ") + (!s.Transmitting ? '?' : *s.Transmitting ? '1' : '0') + '\n';
    out += QByteArray("Radio: ") + link + '\n';
    return out;
}

QByteArray ControlEvent(int antenna, bool delivered)
{
    return "Event: Antenna " + QByteArray::number(antenna) + " Delivered " + (delivered ? '1' : '0') + '\n';
}

QList<TControlCommand> TControlSession::Feed(QByteArrayView bytes)
{
    QList<TControlCommand> commands;
    if (m_ended)
        return commands;
    for (const QByteArray &line : m_splitter.Feed(bytes)) {
        const TControlCommand c = ParseControlLine(line);
        if (c.Kind != TControlCommand::ccEmpty)
            commands.append(c);
        if (c.Kind == TControlCommand::ccQuit) {
            m_ended = true; // whatever follows q goes nowhere
            return commands;
        }
    }
    // The splitter has gone through all of bytes by now, so lines completed before the overlong
    // one stand ahead of ccTooLong. Setting m_ended makes later calls return at the top, which
    // keeps ccTooLong to a single report.
    m_ended = m_splitter.Overflowed();
    if (m_splitter.Overflowed())
        commands.append({TControlCommand::ccTooLong, 0});
    return commands;
}

QByteArray TControlSession::Answer(const TControlCommand &command, const TControlStatus &status, bool refused)
{
    switch (command.Kind) {
    case TControlCommand::ccEmpty:
        return QByteArray();
    case TControlCommand::ccSetAntenna:
        // Only a selection looks at refused; the other replies ignore it.
        return ControlRprt(refused ? -1 : 0);
    case TControlCommand::ccGetAntenna:
        return QByteArray::number(status.Antenna) + '\n' + ControlRprt(0);
    case TControlCommand::ccGetStatus:
        return ControlStatusLines(status) + ControlRprt(0);
    case TControlCommand::ccWatch:
        // Watching changes when the command is answered, not when it is parsed, so it keeps its
        // place among the commands of one Feed.
        m_watching = command.Arg == 1;
        return ControlRprt(0);
    case TControlCommand::ccQuit:
        m_closing = true;
        return ControlRprt(0);
    case TControlCommand::ccUnknown:
        return ControlRprt(-4);
    case TControlCommand::ccBadArgs:
        return ControlRprt(-1);
    case TControlCommand::ccTooLong:
        m_closing = true;
        return ControlRprt(-1);
    }
    return QByteArray();
}
