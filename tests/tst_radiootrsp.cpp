/*
 * Checks how bytes from a logger become actions, in three stages: TOtrspLineSplitter cuts the
 * reads into lines, ReadOtrspLine turns one line and the stored state into an action and a new
 * state, and TOtrspDevice joins the two and carries both the half line and the state from read to
 * read. The tests for these are driven by tables, where a function ending in _data fills the rows
 * that the slot of the same name fetches. Lines and actions are compared as text, through the
 * Shown overloads, so that a failing row can be read directly.
 */
#include "radio/OtrspProtocol.h"

#include <QtTest>

namespace {

using A = TOtrspAction;

// The lines as text, a dropped one as "(dropped)".
QByteArrayList Shown(const QList<TOtrspLine> &lines)
{
    // The TooLong flag alone decides here, so whatever Text holds for a dropped line is never
    // compared.
    QByteArrayList shown;
    for (const TOtrspLine &l : lines)
        shown.append(l.TooLong ? QByteArray("(dropped)") : l.Text);
    return shown;
}

// An action as the caller sees it: what to do, and the line where it is only logged.
QByteArray Shown(const TOtrspAction &a)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added later.
    switch (a.Kind) {
    case A::okEmpty:
        return "empty";
    case A::okSelect:
        // Shows the number that was read, not the line: "AUX104" appears as "select 4", whereas
        // the kinds that are only logged keep their text with its zeros.
        return "select " + QByteArray::number(a.Antenna);
    case A::okNoAntenna:
        return "no antenna " + a.Line;
    case A::okOtherAux:
        return "other " + a.Line;
    case A::okRouting:
        return "routing " + a.Line;
    case A::okAnswer:
        // The answer carries its own closing CR, so the rows must expect "answer TOLVANE\r" and
        // not just the name.
        return "answer " + a.Answer;
    case A::okUnknown:
        return "unknown " + a.Line;
    case A::okTooLong:
        return "too long";
    }
    // Reached only when Kind holds a value with no case above; no row expects "?", so the test
    // then fails.
    return "?";
}

QByteArrayList Shown(const QList<TOtrspAction> &actions)
{
    QByteArrayList shown;
    for (const TOtrspAction &a : actions)
        shown.append(Shown(a));
    return shown;
}

// A device that has heard from the logger before: port 1 at 7, port 2 at 9, port 5 at 200,
// so that a line storing nothing is told from one storing 0.
TOtrspState Heard(int radio)
{
    TOtrspState s;
    s.Radio = radio;
    // The index is the port number less one: Aux[4] is port 5. The nine entries are ports 1 to 9.
    s.Aux = {7, 9, 0, 0, 200, 0, 0, 0, 0};
    return s;
}

} // namespace

// Qt Test runs each private slot as a test and calls its _data partner first, matched by name
// alone, so the two must be renamed together. clearLine has no table and runs once.
class TstRadioOtrsp : public QObject {
    Q_OBJECT

private slots:
    void splitter_data();
    void splitter();
    void read_data();
    void read();
    void device_data();
    void device();
    void clearLine();
};

void TstRadioOtrsp::splitter_data()
{
    // Each element of "reads" is one call of Feed, and "held" is the number of bytes of an
    // unfinished line kept after the last one.
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("held");

    // Exactly as long as a line may be, its end not counted; one byte more makes it a dropped
    // line.
    const QByteArray longest(TOtrspLineSplitter::kMaxLine, 'x');
    QTest::newRow("CR") << QByteArrayList{"AUX13\r"} << QByteArrayList{"AUX13"} << 0;
    QTest::newRow("LF") << QByteArrayList{"AUX13\n"} << QByteArrayList{"AUX13"} << 0;
    QTest::newRow("CR LF is one end") << QByteArrayList{"AUX13\r\nTX1\r\n"} << QByteArrayList{"AUX13", "TX1"} << 0;
    // AUX13 is complete at the CR, before the LF has come. The splitter must therefore remember
    // that CR into the next read, or the LF there would give an extra empty line.
    QTest::newRow("CR LF over two reads")
        << QByteArrayList{"AUX13\r", "\nTX1\r"} << QByteArrayList{"AUX13", "TX1"} << 0;
    QTest::newRow("LF CR is two ends") << QByteArrayList{"AUX13\n\rTX1\r"} << QByteArrayList{"AUX13", "", "TX1"} << 0;
    // The first CR ends "a", the second ends an empty line, and the LF belongs to the second.
    QTest::newRow("CR CR LF") << QByteArrayList{"a\r\r\n"} << QByteArrayList{"a", ""} << 0;
    // A CR takes only one LF with it: the second LF ends an empty line.
    QTest::newRow("CR LF LF") << QByteArrayList{"a\r\n\n"} << QByteArrayList{"a", ""} << 0;
    QTest::newRow("LF at the start is an empty line") << QByteArrayList{"\nb\r"} << QByteArrayList{"", "b"} << 0;
    QTest::newRow("several lines in one read")
        << QByteArrayList{"TX1\rRX1S\nAUX12\r\n?NAME\r"} << QByteArrayList{"TX1", "RX1S", "AUX12", "?NAME"} << 0;
    QTest::newRow("no end yet") << QByteArrayList{"AUX1"} << QByteArrayList{} << 4;
    // "AU" is held after the first read and "X1" is added to it, which makes the 4 bytes.
    QTest::newRow("a line and the start of the next")
        << QByteArrayList{"AUX13\rAU", "X1"} << QByteArrayList{"AUX13"} << 4;
    QTest::newRow("longest line") << QByteArrayList{longest + "\r"} << QByteArrayList{longest} << 0;
    // The written-out 64 ties the table to the present limit: changing kMaxLine fails this row.
    QTest::newRow("longest line, no end yet") << QByteArrayList{longest} << QByteArrayList{} << 64;
    // The pieces are 30 and 34 bytes, so the limit is reached exactly and the end arrives in a
    // third read.
    QTest::newRow("longest line over reads")
        << QByteArrayList{longest.left(30), longest.mid(30), "\r\n"} << QByteArrayList{longest} << 0;
    // The 65th byte is enough to report the line; the splitter does not wait for an end that may
    // never come.
    QTest::newRow("one byte over is dropped at once, nothing held")
        << QByteArrayList{longest + "y"} << QByteArrayList{"(dropped)"} << 0;
    QTest::newRow("dropped up to its end, then the next line")
        << QByteArrayList{longest + "yyyyyyy\rAUX13\r"} << QByteArrayList{"(dropped)", "AUX13"} << 0;
    // 40 bytes and then 24 + 2 pass the limit in the second read. The bytes of the later reads
    // belong to the same line and must not report it again.
    QTest::newRow("dropped over reads, once")
        << QByteArrayList{longest.left(40), longest.mid(40) + "yy", "yyy", "y\nTX2\r"}
        << QByteArrayList{"(dropped)", "TX2"} << 0;
    QTest::newRow("dropped line's CR LF is one end")
        << QByteArrayList{longest + "y\r", "\nAUX12\r"} << QByteArrayList{"(dropped)", "AUX12"} << 0;
    QTest::newRow("lines before the long one count")
        << QByteArrayList{"TX1\r" + longest + "y\rRX2\r"} << QByteArrayList{"TX1", "(dropped)", "RX2"} << 0;
    QTest::newRow("two long lines, each dropped")
        << QByteArrayList{longest + "y\r" + longest + "yy\n"} << QByteArrayList{"(dropped)", "(dropped)"} << 0;
    // The lengths are given because a QByteArray made from a plain literal would stop at the NUL.
    QTest::newRow("NUL is a byte of the line")
        << QByteArrayList{QByteArray("A\0B\r", 4)} << QByteArrayList{QByteArray("A\0B", 3)} << 0;
}

void TstRadioOtrsp::splitter()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, held);

    TOtrspLineSplitter splitter;
    QList<TOtrspLine> got;
    for (const QByteArray &read : reads) {
        got += splitter.Feed(read);
        // Checked after each read, not only at the end, since a buffer that grew too far in
        // between could be empty again by then.
        QVERIFY(splitter.Held() <= TOtrspLineSplitter::kMaxLine);
    }
    QCOMPARE(Shown(got), lines);
    QCOMPARE(splitter.Held(), qsizetype(held));
}

void TstRadioOtrsp::read_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("antennas");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("antenna");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("port");   // the AUX port looked at after the line
    QTest::addColumn<int>("stored"); // its value then

    // Held as int because a row's values must have exactly the type of their column, and the
    // "kind" column is int.
    const int select = A::okSelect, none = A::okNoAntenna, other = A::okOtherAux, routing = A::okRouting,
              answer = A::okAnswer, unknown = A::okUnknown;
    const QByteArray no;
    // Our radio's AUX: the value after the port digit, leading zeros and all.
    QTest::newRow("AUX13") << QByteArray("AUX13") << 1 << 8 << select << 3 << no << 1 << 3;
    QTest::newRow("AUX103") << QByteArray("AUX103") << 1 << 8 << select << 3 << no << 1 << 3;
    QTest::newRow("AUX10003") << QByteArray("AUX10003") << 1 << 8 << select << 3 << no << 1 << 3;
    // The value has 51 digits but is worth 4, so its length must not decide whether it is in
    // range.
    QTest::newRow("many leading zeros") << "AUX1" + QByteArray(50, '0') + "4" << 1 << 8 << select << 4 << no << 1 << 4;
    QTest::newRow("AUX11, the first") << QByteArray("AUX11") << 1 << 8 << select << 1 << no << 1 << 1;
    QTest::newRow("AUX18, the last of 8") << QByteArray("AUX18") << 1 << 8 << select << 8 << no << 1 << 8;
    // With 300 antennas the count no longer limits the value, which leaves 255 as the highest that
    // can select.
    QTest::newRow("AUX1255 with 300") << QByteArray("AUX1255") << 1 << 300 << select << 255 << no << 1 << 255;
    QTest::newRow("lower case") << QByteArray("aux13") << 1 << 8 << select << 3 << no << 1 << 3;
    QTest::newRow("mixed case") << QByteArray("Aux15") << 1 << 8 << select << 5 << no << 1 << 5;
    // ... and where it selects nothing: a value 0..255 is still stored, anything else is not.
    QTest::newRow("AUX19 with 8 stored") << QByteArray("AUX19") << 1 << 8 << none << 0 << no << 1 << 9;
    QTest::newRow("AUX13 with 2 stored") << QByteArray("AUX13") << 1 << 2 << none << 0 << no << 1 << 3;
    QTest::newRow("AUX11 with none") << QByteArray("AUX11") << 1 << 0 << none << 0 << no << 1 << 1;
    QTest::newRow("AUX10 stores 0") << QByteArray("AUX10") << 1 << 8 << none << 0 << no << 1 << 0;
    QTest::newRow("AUX1000 stores 0") << QByteArray("AUX1000") << 1 << 8 << none << 0 << no << 1 << 0;
    QTest::newRow("AUX1255 with 8 stored") << QByteArray("AUX1255") << 1 << 8 << none << 0 << no << 1 << 255;
    // A missing value is a known line that selects nothing, not an unknown one, and the 7 from
    // Heard stays.
    QTest::newRow("AUX1 without digits") << QByteArray("AUX1") << 1 << 8 << none << 0 << no << 1 << 7;
    // 256 lies within the 300 antennas but above 255, so it neither selects nor replaces the 7.
    QTest::newRow("AUX1256") << QByteArray("AUX1256") << 1 << 300 << none << 0 << no << 1 << 7;
    QTest::newRow("AUX10256") << QByteArray("AUX10256") << 1 << 300 << none << 0 << no << 1 << 7;
    // A number this large must not wrap round into a small one that would select or be stored.
    QTest::newRow("far above any int") << "AUX1" + QByteArray(40, '9') << 1 << 8 << none << 0 << no << 1 << 7;
    // The other radio's AUX and the other ports: stored, never selecting.
    QTest::newRow("AUX23 for radio 1") << QByteArray("AUX23") << 1 << 8 << other << 0 << no << 2 << 3;
    QTest::newRow("AUX23 for radio 2") << QByteArray("AUX23") << 2 << 8 << select << 3 << no << 2 << 3;
    QTest::newRow("AUX13 for radio 2") << QByteArray("AUX13") << 2 << 8 << other << 0 << no << 1 << 3;
    QTest::newRow("AUX29 with 8, radio 2") << QByteArray("AUX29") << 2 << 8 << none << 0 << no << 2 << 9;
    QTest::newRow("AUX2 without digits, radio 2") << QByteArray("AUX2") << 2 << 8 << none << 0 << no << 2 << 9;
    // The same line as in the row above gives another kind, because port 2 is not radio 1's own;
    // the 9 stays in both.
    QTest::newRow("AUX2 without digits, radio 1") << QByteArray("AUX2") << 1 << 8 << other << 0 << no << 2 << 9;
    QTest::newRow("AUX2256, radio 1") << QByteArray("AUX2256") << 1 << 8 << other << 0 << no << 2 << 9;
    QTest::newRow("AUX20, radio 1") << QByteArray("AUX20") << 1 << 8 << other << 0 << no << 2 << 0;
    QTest::newRow("AUX3 port") << QByteArray("AUX34") << 1 << 8 << other << 0 << no << 3 << 4;
    QTest::newRow("AUX9 port") << QByteArray("AUX9255") << 2 << 8 << other << 0 << no << 9 << 255;
    // Not read: nothing stored.
    QTest::newRow("port 0") << QByteArray("AUX03") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("AUX alone") << QByteArray("AUX") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("letter for a port") << QByteArray("AUXA3") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("letter for a value") << QByteArray("AUX1x") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("letter after the value") << QByteArray("AUX13x") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("blank inside") << QByteArray("AUX1 3") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("blank before") << QByteArray(" AUX13") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("blank after") << QByteArray("AUX13 ") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("sign") << QByteArray("AUX1+3") << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("minus") << QByteArray("AUX1-3") << 1 << 8 << unknown << 0 << no << 1 << 7;
    // The length of 6 takes in the NUL, which must count as a stray character and not as the end
    // of the text.
    QTest::newRow("NUL after the value") << QByteArray("AUX13\0", 6) << 1 << 8 << unknown << 0 << no << 1 << 7;
    // The last byte is the digit 3 (0x33) with its top bit set, so it must not pass for the digit.
    QTest::newRow("not ASCII") << QByteArray("AUX1\xb3") << 1 << 8 << unknown << 0 << no << 1 << 7;
    // Routing: read, nothing to do.
    for (const char *r : {"TX1", "TX2", "RX1", "RX2", "RX1S", "RX2S", "RX1R", "RX2R", "tx2", "rx1s", "Rx2R"})
        QTest::addRow("%s", r) << QByteArray(r) << 1 << 8 << routing << 0 << no << 1 << 7;
    // One digit, 1 or 2, is taken, and after RX at most one letter S or R; anything beyond that,
    // even a blank, makes the line unknown.
    for (const char *r : {"TX", "TX3", "TX0", "TX12", "RX3", "RX1X", "RX1SR", "RX1 S", "TX1 "})
        QTest::addRow("%s is unknown", r) << QByteArray(r) << 1 << 8 << unknown << 0 << no << 1 << 7;
    // The two questions, answered from what was stored before.
    QTest::newRow("?NAME") << QByteArray("?NAME") << 1 << 8 << answer << 0 << QByteArray("TOLVANE\r") << 1 << 7;
    QTest::newRow("?name") << QByteArray("?name") << 1 << 8 << answer << 0 << QByteArray("TOLVANE\r") << 1 << 7;
    // The answer is the port digit followed directly by the value: "AUX17" is port 1 at 7, and
    // "AUX5200" below is port 5 at 200.
    QTest::newRow("?AUX1") << QByteArray("?AUX1") << 1 << 8 << answer << 0 << QByteArray("AUX17\r") << 1 << 7;
    QTest::newRow("?AUX2") << QByteArray("?AUX2") << 1 << 8 << answer << 0 << QByteArray("AUX29\r") << 2 << 9;
    QTest::newRow("?AUX5") << QByteArray("?AUX5") << 2 << 8 << answer << 0 << QByteArray("AUX5200\r") << 5 << 200;
    QTest::newRow("?AUX9 before any") << QByteArray("?AUX9") << 1 << 8 << answer << 0 << QByteArray("AUX90\r") << 9
                                      << 0;
    QTest::newRow("?aux1") << QByteArray("?aux1") << 1 << 8 << answer << 0 << QByteArray("AUX17\r") << 1 << 7;
    // A question takes a single port digit from 1 to 9, so "?AUX10" is neither port 10 nor port 1
    // with a value.
    for (const char *q : {"?AUX", "?AUX0", "?AUX10", "?AUX1 ", "?AUXA", "?NAMES", "NAME", "?NAME ", "? NAME", "?"})
        QTest::addRow("%s is unknown", q) << QByteArray(q) << 1 << 8 << unknown << 0 << no << 1 << 7;
    QTest::newRow("empty") << QByteArray() << 1 << 8 << int(A::okEmpty) << 0 << no << 1 << 7;
    QTest::newRow("free text") << QByteArray("hello") << 1 << 8 << unknown << 0 << no << 1 << 7;
}

void TstRadioOtrsp::read()
{
    QFETCH(QByteArray, line);
    QFETCH(int, radio);
    QFETCH(int, antennas);
    QFETCH(int, kind);
    QFETCH(int, antenna);
    QFETCH(QByteArray, answer);
    QFETCH(int, port);
    QFETCH(int, stored);

    const TOtrspState before = Heard(radio);
    const TOtrspStep step = ReadOtrspLine(line, before, antennas);
    QCOMPARE(int(step.Action.Kind), kind);
    QCOMPARE(step.Action.Antenna, antenna);
    QCOMPARE(step.Action.Answer, answer);
    // The line comes back unchanged for each kind, even where only the antenna or the answer
    // matters.
    QCOMPARE(step.Action.Line, line);
    // Compared first by itself, because on failure QCOMPARE prints both numbers while the QVERIFY
    // below only says false.
    QCOMPARE(step.State.Aux[port - 1], stored);
    // Nothing else changes.
    TOtrspState expected = before;
    // Only the port looked at is set to its expected value, so a write to another port or a
    // changed Radio fails the comparison of the whole state.
    expected.Aux[port - 1] = stored;
    QVERIFY(step.State == expected);
}

void TstRadioOtrsp::device_data()
{
    // Unlike in read(), each row starts with a new device, whose ports are all at 0 until a line
    // sets them.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("radio");
    QTest::addColumn<int>("antennas");
    QTest::addColumn<QByteArrayList>("actions");
    QTest::addColumn<int>("held");

    const QByteArray longest(TOtrspLineSplitter::kMaxLine, 'x');
    QTest::newRow("select") << QByteArray("AUX13\r") << 1 << 8 << QByteArrayList{"select 3"} << 0;
    QTest::newRow("LF") << QByteArray("AUX13\n") << 1 << 8 << QByteArrayList{"select 3"} << 0;
    QTest::newRow("CR LF, no empty line")
        << QByteArray("AUX13\r\nAUX14\r\n") << 1 << 8 << QByteArrayList{"select 3", "select 4"} << 0;
    QTest::newRow("LF CR, an empty line")
        << QByteArray("AUX13\n\rAUX14\n\r") << 1 << 8 << QByteArrayList{"select 3", "empty", "select 4", "empty"} << 0;
    QTest::newRow("a logger's band change")
        << QByteArray("RX1\rTX1\rAUX104\rAUX205\r") << 1 << 8
        << QByteArrayList{"routing RX1", "routing TX1", "select 4", "other AUX205"} << 0;
    QTest::newRow("radio 2 configured") << QByteArray("AUX104\rAUX205\rTX2\r") << 2 << 8
                                        << QByteArrayList{"other AUX104", "select 5", "routing TX2"} << 0;
    QTest::newRow("radio 3 reads as radio 1")
        << QByteArray("AUX104\rAUX205\r") << 3 << 8 << QByteArrayList{"select 4", "other AUX205"} << 0;
    QTest::newRow("the count limit") << QByteArray("AUX14\rAUX15\rAUX16\r") << 1 << 5
                                     << QByteArrayList{"select 4", "select 5", "no antenna AUX16"} << 0;
    QTest::newRow("?NAME") << QByteArray("?NAME\r") << 1 << 8 << QByteArrayList{"answer TOLVANE\r"} << 0;
    QTest::newRow("?AUX before any") << QByteArray("?AUX1\r?AUX2\r") << 1 << 8
                                     << QByteArrayList{"answer AUX10\r", "answer AUX20\r"} << 0;
    // What is stored is the number, not its digits: "AUX1003" is port 1 with 003, answered as
    // "AUX13".
    QTest::newRow("?AUX after, the value without its zeros")
        << QByteArray("?AUX1\rAUX1003\r?AUX1\r") << 1 << 8
        << QByteArrayList{"answer AUX10\r", "select 3", "answer AUX13\r"} << 0;
    QTest::newRow("?AUX after the other radio's")
        << QByteArray("AUX2017\r?AUX2\r?AUX1\r") << 1 << 8
        << QByteArrayList{"other AUX2017", "answer AUX217\r", "answer AUX10\r"} << 0;
    // 200 is no antenna out of 8 and 0 is none at all, yet both are stored and given back when
    // asked for.
    QTest::newRow("?AUX after a value that is no antenna")
        << QByteArray("AUX13\rAUX1200\r?AUX1\rAUX10\r?AUX1\r") << 1 << 8
        << QByteArrayList{"select 3", "no antenna AUX1200", "answer AUX1200\r", "no antenna AUX10", "answer AUX10\r"}
        << 0;
    QTest::newRow("?AUX keeps the last after one above 255")
        << QByteArray("AUX13\rAUX1256\rAUX1\r?AUX1\r") << 1 << 8
        << QByteArrayList{"select 3", "no antenna AUX1256", "no antenna AUX1", "answer AUX13\r"} << 0;
    QTest::newRow("unknown lines are handed on") << QByteArray("AUX1x\rFW\r?AUX0\r") << 1 << 8
                                                 << QByteArrayList{"unknown AUX1x", "unknown FW", "unknown ?AUX0"} << 0;
    // 4 + 59 + 1 bytes are exactly 64; the next row has one zero more and is dropped.
    QTest::newRow("longest line is read")
        << "AUX1" + QByteArray(59, '0') + "3\r" << 1 << 8 << QByteArrayList{"select 3"} << 0;
    QTest::newRow("one byte longer is dropped, the next line read")
        << "AUX1" + QByteArray(60, '0') + "3\rAUX14\r" << 1 << 8 << QByteArrayList{"too long", "select 4"} << 0;
    // The dropped line ends in "AUX13", which must be thrown away with the rest and not read as a
    // line.
    QTest::newRow("dropped with CR LF, the next line read") << longest + "AUX13\r\nAUX14\r\n"
                                                            << 1 << 8 << QByteArrayList{"too long", "select 4"} << 0;
    // 192 bytes without an end give one "too long" and leave nothing held, so an endless line
    // cannot fill memory.
    QTest::newRow("long line never ended holds nothing")
        << "TX1\r" + longest + longest + longest << 1 << 8 << QByteArrayList{"routing TX1", "too long"} << 0;
    // "AUX1" would be a complete line by itself, but nothing may be done with it before its end
    // has come.
    QTest::newRow("half a line waits") << QByteArray("AUX13\rAUX1") << 1 << 8 << QByteArrayList{"select 3"} << 4;
}

// The bytes as one read, cut in two at every byte, and a byte a read: the same actions each time,
// and never more than a line held.
void TstRadioOtrsp::device()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, radio);
    QFETCH(int, antennas);
    QFETCH(QByteArrayList, actions);
    QFETCH(int, held);

    // Both ends are included, so cut 0 and the last cut give the whole input in one read along
    // with an empty one. "AUX13\r" is tried at 7 cuts, each with a new device so that no state
    // carries over.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        TOtrspDevice d(radio);
        QList<TOtrspAction> got = d.Feed(bytes.first(cut), antennas);
        QVERIFY(d.Held() <= TOtrspLineSplitter::kMaxLine);
        got += d.Feed(bytes.sliced(cut), antennas);
        // QVERIFY2 is used for its message, which names the cut that failed.
        QVERIFY2(Shown(got) == actions, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QCOMPARE(d.Held(), qsizetype(held));
    }

    TOtrspDevice d(radio);
    QList<TOtrspAction> got;
    for (const char c : bytes) {
        // The view points at the loop variable, so the device has to copy the bytes it holds for
        // later.
        got += d.Feed(QByteArrayView(&c, 1), antennas);
        QVERIFY(d.Held() <= TOtrspLineSplitter::kMaxLine);
    }
    QCOMPARE(Shown(got), actions);
    QCOMPARE(d.Held(), qsizetype(held));
    // Any number other than 2 counts as radio 1, as the row with radio 3 needs.
    QCOMPARE(d.State().Radio, radio == 2 ? 2 : 1);
}

// A port that went away drops its half line and keeps what the logger set.
void TstRadioOtrsp::clearLine()
{
    TOtrspDevice d;
    QCOMPARE(Shown(d.Feed("AUX15\rAUX1", 8)), QByteArrayList{"select 5"});
    d.ClearLine();
    QCOMPARE(d.Held(), 0);
    // If the half line were still there, "AUX1" and "2" would join and select 2. The 5 in the
    // answer shows that the stored values outlive the clearing.
    QCOMPARE(Shown(d.Feed("2\r?AUX1\r", 8)), (QByteArrayList{"unknown 2", "answer AUX15\r"}));

    // Also in the middle of a dropped line: what follows is a line of its own.
    d.Feed(QByteArray(70, 'x'), 8);
    // After 70 bytes the splitter is skipping up to the next line end. Without this call "AUX12\r"
    // would be taken for the rest of the long line and lost.
    d.ClearLine();
    QCOMPARE(Shown(d.Feed("AUX12\r", 8)), QByteArrayList{"select 2"});
}

// Runs the slots without a GUI application, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TstRadioOtrsp)
#include "tst_radiootrsp.moc"
