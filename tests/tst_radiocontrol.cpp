/*
 * Tests a line-based text protocol for reading and selecting an antenna, without a socket. Bytes
 * enter through TControlSession::Feed, which returns the commands completed so far, and Answer
 * turns each command into reply bytes. The steps below that are also tested alone: splitting bytes
 * into lines, parsing a line, and writing status and event text. A session keeps state between
 * calls, namely an unfinished line, the watch setting and whether it is closing, so test input is
 * a list of reads instead of one block.
 */
#include "radio/ControlProtocol.h"

#include <QtTest>

namespace {

using C = TControlCommand;

// Antenna 3 lit and sent, on 20m, receiving, rigctld answering.
TControlStatus Station()
{
    TControlStatus s;
    s.Antenna = 3;
    // A name beyond ASCII, so that the expected lines show it leaving as UTF-8, C3 98 for the Ø.
    s.Name = QString::fromUtf8("Beam Ø 20m");
    s.Delivered = true;
    s.Band = QStringLiteral("20m");
    s.Transmitting = false;
    s.Radio = rlOnline;
    return s;
}

// The reply text for Station(), in the fixed order of the fields; change both together. The blank
// after \x98 also ends the hex escape, which would take in any hex digit that followed.
const QByteArray kStationLines("Antenna: 3\n"
                               "Name: Beam \xC3\x98 20m\n"
                               "Delivered: 1\n"
                               "Band: 20m\n"
                               "Transmitting: 0\n"
                               "Radio: online\n");

// What a server writes for reads, answering each command against status as it goes.
QByteArray Serve(TControlSession &session, const QByteArrayList &reads, const TControlStatus &status)
{
    // The status stays the same throughout, so "A 5" shows only that the command is acknowledged,
    // not that a later read gives 5.
    QByteArray written;
    for (const QByteArray &read : reads) {
        for (const TControlCommand &c : session.Feed(read)) {
            written += session.Answer(c, status);
            // Checked after each answer, not before, so the reply that closes the session is still
            // written and nothing follows it.
            if (session.Closing())
                return written;
        }
    }
    return written;
}

} // namespace

// Lets a TControlStatus be stored in a QVariant and so serve as a table column. The macro has to
// stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(TControlStatus)

class TstRadioControl : public QObject {
    Q_OBJECT

private slots:
    void splitter_data();
    void splitter();
    void parse_data();
    void parse();
    void session_data();
    void session();
    void feedEndsAtQuit();
    void status_data();
    void status();
    void event();
};

void TstRadioControl::splitter_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<bool>("overflow");

    // Exactly as long as a line may be, so one more byte must overflow. Rows that use the literal
    // 255 are written for a limit of 256: 255 characters and a CR just fill it.
    const QByteArray longest(TControlLineSplitter::kMaxLine, 'x');
    QTest::newRow("LF") << QByteArrayList{"a\n"} << QByteArrayList{"a"} << false;
    QTest::newRow("CRLF") << QByteArrayList{"A 3\r\n"} << QByteArrayList{"A 3"} << false;
    QTest::newRow("two lines in one read") << QByteArrayList{"A 3\r\na\n"} << QByteArrayList{"A 3", "a"} << false;
    QTest::newRow("line over two reads") << QByteArrayList{"A ", "3\n"} << QByteArrayList{"A 3"} << false;
    QTest::newRow("CR and LF in two reads") << QByteArrayList{"a\r", "\n"} << QByteArrayList{"a"} << false;
    QTest::newRow("no line feed yet") << QByteArrayList{"a"} << QByteArrayList{} << false;
    QTest::newRow("empty lines") << QByteArrayList{"\n\r\n"} << QByteArrayList{"", ""} << false;
    // One CR directly before the line feed belongs to the line ending; any other is content, so
    // "a\r\r\n" gives "a\r".
    QTest::newRow("only the last CR goes") << QByteArrayList{"a\r\r\n"} << QByteArrayList{"a\r"} << false;
    QTest::newRow("CR alone ends nothing") << QByteArrayList{"a\rq\n"} << QByteArrayList{"a\rq"} << false;
    QTest::newRow("longest line") << QByteArrayList{longest + "\n"} << QByteArrayList{longest} << false;
    QTest::newRow("longest line over reads")
        << QByteArrayList{longest.left(100), longest.mid(100), "\n"} << QByteArrayList{longest} << false;
    QTest::newRow("longest with CRLF") << QByteArrayList{longest.left(255) + "\r\n"}
                                       << QByteArrayList{longest.left(255)} << false;
    // The CR counts towards the limit, although it would be dropped once the line feed arrives.
    QTest::newRow("CR past the limit") << QByteArrayList{longest + "\r\n"} << QByteArrayList{} << true;
    // The overflow is noticed at the first byte too many, without waiting for a line feed, which
    // keeps the buffer bounded.
    QTest::newRow("one byte too long, no line feed needed")
        << QByteArrayList{longest + "x"} << QByteArrayList{} << true;
    QTest::newRow("too long over reads") << QByteArrayList{longest.left(200), longest.mid(200) + "x"}
                                         << QByteArrayList{} << true;
    // Lines completed before the long one are still delivered, while "A 1" after it is lost.
    QTest::newRow("lines before the long one count")
        << QByteArrayList{"a\nq\n" + longest + "x\nA 1\n"} << QByteArrayList{"a", "q"} << true;
    // An overflow is final: the splitter does not pick up again at the next line feed.
    QTest::newRow("nothing after an overflow") << QByteArrayList{longest + "x", "\na\n"} << QByteArrayList{} << true;
}

void TstRadioControl::splitter()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, lines);
    QFETCH(bool, overflow);

    TControlLineSplitter splitter;
    QByteArrayList got;
    // The lines of all reads are joined, so the tables do not say which read completed a line.
    for (const QByteArray &read : reads)
        got += splitter.Feed(read);
    QCOMPARE(got, lines);
    QCOMPARE(splitter.Overflowed(), overflow);
}

void TstRadioControl::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("arg");

    QTest::newRow("empty") << QByteArray() << int(C::ccEmpty) << 0;
    QTest::newRow("blanks only") << QByteArray(" \t ") << int(C::ccEmpty) << 0;
    // The short and the long name must give the same command for each antenna from 1 to 8.
    for (int n = 1; n <= 8; ++n) {
        QTest::addRow("A %d", n) << "A " + QByteArray::number(n) << int(C::ccSetAntenna) << n;
        QTest::addRow("set_antenna %d", n) << "\\set_antenna " + QByteArray::number(n) << int(C::ccSetAntenna) << n;
    }
    QTest::newRow("A with blanks around") << QByteArray("  A\t 5  ") << int(C::ccSetAntenna) << 5;
    // A refused command carries 0 as its argument, never the number that was refused.
    QTest::newRow("A 0") << QByteArray("A 0") << int(C::ccBadArgs) << 0;
    QTest::newRow("A 9") << QByteArray("A 9") << int(C::ccBadArgs) << 0;
    QTest::newRow("A 10") << QByteArray("A 10") << int(C::ccBadArgs) << 0;
    // Leading zeros are refused, although 03 would convert to the valid number 3.
    QTest::newRow("A 03") << QByteArray("A 03") << int(C::ccBadArgs) << 0;
    QTest::newRow("A -1") << QByteArray("A -1") << int(C::ccBadArgs) << 0;
    QTest::newRow("A x") << QByteArray("A x") << int(C::ccBadArgs) << 0;
    QTest::newRow("A alone") << QByteArray("A") << int(C::ccBadArgs) << 0;
    QTest::newRow("A with two numbers") << QByteArray("A 1 2") << int(C::ccBadArgs) << 0;
    // The command word ends at a blank, so "A3" is looked up as a whole and is unknown, not an A
    // with a bad argument.
    QTest::newRow("A without a blank") << QByteArray("A3") << int(C::ccUnknown) << 0;
    QTest::newRow("set_antenna alone") << QByteArray("\\set_antenna") << int(C::ccBadArgs) << 0;
    QTest::newRow("a") << QByteArray("a") << int(C::ccGetAntenna) << 0;
    QTest::newRow("get_antenna") << QByteArray("\\get_antenna") << int(C::ccGetAntenna) << 0;
    QTest::newRow("a with an argument") << QByteArray("a 1") << int(C::ccBadArgs) << 0;
    QTest::newRow("get_status") << QByteArray("\\get_status") << int(C::ccGetStatus) << 0;
    QTest::newRow("get_status with an argument") << QByteArray("\\get_status x") << int(C::ccBadArgs) << 0;
    QTest::newRow("watch 1") << QByteArray("\\watch 1") << int(C::ccWatch) << 1;
    QTest::newRow("watch 0") << QByteArray("\\watch 0") << int(C::ccWatch) << 0;
    QTest::newRow("watch 2") << QByteArray("\\watch 2") << int(C::ccBadArgs) << 0;
    QTest::newRow("watch on") << QByteArray("\\watch on") << int(C::ccBadArgs) << 0;
    QTest::newRow("watch alone") << QByteArray("\\watch") << int(C::ccBadArgs) << 0;
    QTest::newRow("q") << QByteArray("q") << int(C::ccQuit) << 0;
    QTest::newRow("q with an argument") << QByteArray("q now") << int(C::ccBadArgs) << 0;
    // Case has to count, since A selects an antenna and a reads it.
    QTest::newRow("Q") << QByteArray("Q") << int(C::ccUnknown) << 0;
    QTest::newRow("upper-case long name") << QByteArray("\\GET_STATUS") << int(C::ccUnknown) << 0;
    QTest::newRow("long name without backslash") << QByteArray("get_status") << int(C::ccUnknown) << 0;
    QTest::newRow("rigctld's f") << QByteArray("f") << int(C::ccUnknown) << 0;
    QTest::newRow("free text") << QByteArray("hello there") << int(C::ccUnknown) << 0;
    // The length is given explicitly; without it the array would end at the NUL and the row would
    // test a plain "a".
    QTest::newRow("NUL inside") << QByteArray("a\0", 2) << int(C::ccUnknown) << 0;
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe") << int(C::ccUnknown) << 0;
}

void TstRadioControl::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(int, arg);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(ParseControlLine(line), (C{C::TKind(kind), arg}));
}

void TstRadioControl::session_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("watching");
    QTest::addColumn<bool>("closing");

    const QByteArray longest(TControlLineSplitter::kMaxLine, 'x');
    // Values come first and the RPRT line ends the reply. 0 means done, -1 a bad argument or an
    // overlong line, -4 an unknown command.
    QTest::newRow("get antenna") << QByteArrayList{"a\n"} << QByteArray("3\nRPRT 0\n") << false << false;
    QTest::newRow("select") << QByteArrayList{"A 5\r\n"} << QByteArray("RPRT 0\n") << false << false;
    QTest::newRow("status") << QByteArrayList{"\\get_status\n"} << kStationLines + "RPRT 0\n" << false << false;
    QTest::newRow("two commands, two replies in order")
        << QByteArrayList{"\\get_antenna\n\\get_status\n"} << "3\nRPRT 0\n" + kStationLines + "RPRT 0\n"
        << false << false;
    QTest::newRow("command over two reads")
        << QByteArrayList{"\\get_ant", "enna\n"} << QByteArray("3\nRPRT 0\n") << false << false;
    // Empty and blank lines are skipped without even an RPRT line, so a client must not wait for a
    // reply to them.
    QTest::newRow("empty lines get nothing")
        << QByteArrayList{"\n\r\n  \na\n"} << QByteArray("3\nRPRT 0\n") << false << false;
    QTest::newRow("unknown") << QByteArrayList{"f\n"} << QByteArray("RPRT -4\n") << false << false;
    QTest::newRow("bad argument") << QByteArrayList{"A 9\n"} << QByteArray("RPRT -1\n") << false << false;
    QTest::newRow("watch on") << QByteArrayList{"\\watch 1\n"} << QByteArray("RPRT 0\n") << true << false;
    QTest::newRow("watch on, then off") << QByteArrayList{"\\watch 1\n", "\\watch 0\n"}
                                        << QByteArray("RPRT 0\nRPRT 0\n") << false << false;
    // A refused \watch leaves the earlier setting alone, so the session is still watching.
    QTest::newRow("watch with a bad argument keeps it")
        << QByteArrayList{"\\watch 1\n\\watch 2\n"} << QByteArray("RPRT 0\nRPRT -1\n") << true << false;
    QTest::newRow("quit") << QByteArrayList{"q\n"} << QByteArray("RPRT 0\n") << false << true;
    QTest::newRow("nothing after quit") << QByteArrayList{"q\na\n", "a\n"} << QByteArray("RPRT 0\n") << false << true;
    // Both replies come from a single Feed. The session may count as closing only once the
    // overflow has been answered; if it did so earlier, Serve would stop after the reply to a and
    // the RPRT -1 would be lost.
    QTest::newRow("line too long") << QByteArrayList{"a\n" + longest + "x"} << QByteArray("3\nRPRT 0\nRPRT -1\n")
                                   << false << true;
    // 256 bytes without a line feed are still within the limit. The next read goes over it and
    // gets the one RPRT -1, and "z" gets nothing.
    QTest::newRow("line too long, once") << QByteArrayList{longest, "xy", "z\n"} << QByteArray("RPRT -1\n") << false
                                         << true;
    // The command and 255 blanks make 256 bytes, which must pass the length check before the
    // blanks are dropped.
    QTest::newRow("longest line is a command")
        << QByteArrayList{"a" + QByteArray(255, ' ') + "\n"} << QByteArray("3\nRPRT 0\n") << false << false;
}

void TstRadioControl::session()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, written);
    QFETCH(bool, watching);
    QFETCH(bool, closing);

    TControlSession s;
    QCOMPARE(Serve(s, reads, Station()), written);
    QCOMPARE(s.Watching(), watching);
    QCOMPARE(s.Closing(), closing);
    // A session that closes reads nothing more.
    if (closing)
        QVERIFY(s.Feed("a\n").isEmpty());
}

// A server that answers every command Feed returns still sends nothing after q's reply.
void TstRadioControl::feedEndsAtQuit()
{
    TControlSession s;
    // Feed itself drops "A 1", although it is a complete line in the same read. Answer is never
    // called here, so the cut does not depend on q having been answered.
    QCOMPARE(s.Feed("a\nq\nA 1\n"), (QList<C>{{C::ccGetAntenna, 0}, {C::ccQuit, 0}}));
    QVERIFY(s.Feed("a\n").isEmpty());
}

void TstRadioControl::status_data()
{
    QTest::addColumn<TControlStatus>("status");
    QTest::addColumn<QByteArray>("lines");

    QTest::newRow("station") << Station() << kStationLines;

    TControlStatus none;
    // An unset value prints as "?", which keeps an unknown state apart from 0 for receiving. An
    // empty band prints as "-".
    none.Transmitting.reset();
    QTest::newRow("nothing lit, no radio") << none
                                           << QByteArray("Antenna: 0\nName: \nDelivered: 1\nBand: -\n"
                                                         "Transmitting: ?\nRadio: none\n");
    TControlStatus held = Station();
    held.Antenna = 7;
    held.Name = QStringLiteral("Dipole");
    held.Delivered = false;
    held.Transmitting = true;
    QTest::newRow("held while transmitting")
        << held << QByteArray("Antenna: 7\nName: Dipole\nDelivered: 0\nBand: 20m\nTransmitting: 1\nRadio: online\n");
    TControlStatus offline = Station();
    offline.Band.clear();
    offline.Transmitting.reset();
    offline.Radio = rlOffline;
    QTest::newRow("radio offline")
        << offline
        << QByteArray("Antenna: 3\nName: Beam \xC3\x98 20m\nDelivered: 1\nBand: -\nTransmitting: ?\nRadio: offline\n");
    // Each CR and each LF becomes one blank, so "\r\n" leaves two. Passed through as it is, this
    // name would put a line "RPRT 0" inside the status, and a client would take it for the end of
    // the reply.
    TControlStatus twoLines = Station();
    twoLines.Name = QStringLiteral("Beam\r\nnorth\nRPRT 0");
    QTest::newRow("line breaks in the name")
        << twoLines
        << QByteArray(
               "Antenna: 3\nName: Beam  north RPRT 0\nDelivered: 1\nBand: 20m\nTransmitting: 0\nRadio: online\n");
}

void TstRadioControl::status()
{
    QFETCH(TControlStatus, status);
    QFETCH(QByteArray, lines);
    QCOMPARE(ControlStatusLines(status), lines);
}

void TstRadioControl::event()
{
    // An event is a single line with its own "Event:" prefix and no RPRT line after it, so a
    // watching client can tell it from a reply.
    QCOMPARE(ControlEvent(5, false), QByteArray("Event: Antenna 5 Delivered 0\n"));
    QCOMPARE(ControlEvent(0, true), QByteArray("Event: Antenna 0 Delivered 1\n"));
    QCOMPARE(ControlRprt(-4), QByteArray("RPRT -4\n"));
}

QTEST_GUILESS_MAIN(TstRadioControl)
#include "tst_radiocontrol.moc"
