// libFuzzer target for the control port's protocol: any bytes are what a client sent. The
// first byte chooses how they are split into reads, the state the replies report and
// whether selections are refused.

#include "FuzzCheck.h"
#include "radio/ControlProtocol.h"

#include <QByteArrayList>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {


using C = TControlCommand;

// The lines a client's bytes hold by the rules, and whether one runs over the limit.
QByteArrayList ReferenceLines(QByteArrayView input, bool *overflow)
{
    QByteArrayList lines;
    const QByteArrayList parts = input.toByteArray().split('\n');
    *overflow = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].size() > TControlLineSplitter::kMaxLine) {
            *overflow = true;
            break;
        }
        if (i + 1 == parts.size())
            break; // no line feed yet
        QByteArray line = parts[i];
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    return lines;
}

// The text a command is written as; it must parse back to the command.
QByteArray Canonical(const C &c)
{
    switch (c.Kind) {
    case C::ccSetAntenna:
        return "A " + QByteArray::number(c.Arg);
    case C::ccGetAntenna:
        return "a";
    case C::ccGetStatus:
        return "\\get_status";
    case C::ccWatch:
        return "\\watch " + QByteArray::number(c.Arg);
    case C::ccQuit:
        return "q";
    default:
        return QByteArray();
    }
}

void CheckCommand(const C &c, const QByteArray &line)
{
    Check(c.Kind != C::ccTooLong, "a line within the limit is too long");
    Check(c.Kind != C::ccSetAntenna || (c.Arg >= 1 && c.Arg <= 8), "antenna out of range");
    Check(c.Kind != C::ccWatch || c.Arg == 0 || c.Arg == 1, "watch argument out of range");
    Check(c.Kind == C::ccSetAntenna || c.Kind == C::ccWatch || c.Arg == 0, "an argument on a command without");
    Check((c.Kind == C::ccEmpty) == line.trimmed().isEmpty() || line.contains('\v') || line.contains('\f') ||
              line.contains('\r'),
          "blank lines and empty commands disagree");
    Check(ParseControlLine(" \t" + line + "\t ") == c, "blanks around a line change its command");
    const QByteArray canonical = Canonical(c);
    if (!canonical.isEmpty())
        Check(ParseControlLine(canonical) == c, "a command does not read back");
}

// One reply: lines ending with LF, the last and only the last an RPRT line. refused: the
// program would not select the antenna, which only a selection's reply says.
void CheckReply(const QByteArray &reply, const C &c, bool refused)
{
    Check(reply.endsWith('\n'), "a reply without its line feed");
    QByteArrayList lines = reply.split('\n');
    lines.removeLast();
    Check(!lines.isEmpty() && lines.last().startsWith("RPRT "), "a reply without its RPRT line");
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        Check(!lines[i].startsWith("RPRT") && !lines[i].startsWith("Event:"), "an RPRT or event line inside a reply");
    const QByteArray code = lines.last().mid(5);
    const bool bad = c.Kind == C::ccBadArgs || c.Kind == C::ccTooLong || (c.Kind == C::ccSetAntenna && refused);
    const char *expected = c.Kind == C::ccUnknown ? "-4" : bad ? "-1" : "0";
    Check(code == expected, "a reply with the wrong code");
    const qsizetype n = c.Kind == C::ccGetStatus ? 7 : c.Kind == C::ccGetAntenna ? 2 : 1;
    Check(lines.size() == n, "a reply of the wrong length");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned seed = data[0];
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    // Lines by the rules, in any split.
    bool overflow = false;
    const QByteArrayList reference = ReferenceLines(input, &overflow);
    std::minstd_rand rng(seed);
    TControlLineSplitter splitter;
    QByteArrayList lines;
    for (const QByteArrayView read : RandomReads(input, rng, 300))
        lines += splitter.Feed(read);
    Check(lines == reference, "lines differ from the rules");
    Check(splitter.Overflowed() == overflow, "overflow differs from the rules");

    QList<C> expected;
    for (const QByteArray &line : lines) {
        const C c = ParseControlLine(line);
        CheckCommand(c, line);
        if (c.Kind != C::ccEmpty)
            expected.append(c);
        if (c.Kind == C::ccQuit)
            break;
    }
    if (overflow && (expected.isEmpty() || expected.last().Kind != C::ccQuit))
        expected.append({C::ccTooLong, 0});

    // A session sees the same commands, answers each with one reply, and reads nothing
    // once it closes.
    TControlStatus status;
    status.Antenna = int(seed % 9);
    status.Name = QString::fromUtf8(input.first(std::min<qsizetype>(input.size(), 40)));
    status.Delivered = seed & 1;
    status.Band = seed & 2 ? QStringLiteral("20m") : QString();
    status.Transmitting = seed & 4 ? std::optional<bool>(seed & 8) : std::nullopt;
    status.Radio = TRadioLink(seed % 3);
    TControlSession session;
    QList<C> commands;
    bool watching = false;
    for (const QByteArrayView read : RandomReads(input, rng, 300)) {
        for (const C &c : session.Feed(read)) {
            Check(!session.Closing(), "a command after the session closed");
            commands.append(c);
            const bool refused = seed & 16;
            CheckReply(session.Answer(c, status, refused), c, refused);
            if (c.Kind == C::ccWatch)
                watching = c.Arg == 1;
            Check(session.Watching() == watching, "watching differs from the last \\watch");
        }
    }
    Check(commands == expected, "the session's commands differ from its lines'");
    Check(session.Closing() ==
              (!expected.isEmpty() && (expected.last().Kind == C::ccQuit || expected.last().Kind == C::ccTooLong)),
          "closing without q or an overlong line, or the reverse");

    // The status is six lines, the name on one of them.
    const QByteArrayList statusLines = ControlStatusLines(status).split('\n');
    Check(statusLines.size() == 7 && statusLines.last().isEmpty(), "status is not six lines");
    static const char *const kKeys[] = {"Antenna: ", "Name: ", "Delivered: ", "Band: ", "Transmitting: ", "Radio: "};
    for (int i = 0; i < 6; ++i)
        Check(statusLines[i].startsWith(kKeys[i]), "a status line out of place");
    QString name = status.Name;
    name.replace(u'\r', u' ').replace(u'\n', u' ');
    Check(QString::fromUtf8(statusLines[1].mid(6)) == name, "the name does not read back");
    return 0;
}
