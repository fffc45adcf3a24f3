/*
 * Checks both directions of the talk with rigctld: the replies TRigctldReader makes out of a byte
 * stream, and the bytes RigRequest sends. Streams go in through FeedAll, which hands the reads to
 * one reader in turn and turns the replies into short texts that the tables can hold. The reader
 * keeps state between reads, namely an unfinished reply and a pending \chk_vfo question, so each
 * test function makes a new reader and ExpectChkVfo must come before the answer is fed. Further
 * tests check that this state stays bounded on endless input and is forgotten on Reset.
 */
#include "radio/RigctldReader.h"

#include <QtTest>

namespace {

// One reply as a short text: "f 0 14074000", "t -11", "vfo 0 1", "other -1".
QString Show(const TRigReply &r)
{
    // Indexed by the command's enum value, so the order must follow that of TRigCommand. A command
    // added there needs a name here, or the lookup runs past the end.
    static const char *const kNames[] = {"other", "f", "t", "vfo"};
    QString s = QStringLiteral("%1 %2").arg(kNames[r.Command]).arg(r.Code);
    // Only values that are present get appended. A failed reply that still carried a value would
    // therefore show an extra number, as in "f -8 14074000", and fail the comparison with "f -8".
    if (r.Hz)
        s += QStringLiteral(" %1").arg(*r.Hz);
    if (r.Ptt)
        s += QStringLiteral(" %1").arg(*r.Ptt);
    if (r.VfoMode)
        s += QStringLiteral(" %1").arg(int(*r.VfoMode));
    return s;
}

// The same reader takes all the reads, so a reply begun in one can end in a later one. A single
// read may yield no reply, one or several, and their order is kept.
QStringList FeedAll(TRigctldReader &reader, const QByteArrayList &reads)
{
    QStringList shown;
    for (const QByteArray &read : reads)
        for (const TRigReply &r : reader.Feed(read))
            shown.append(Show(r));
    return shown;
}

// The hardest split there is: every line, number and CRLF pair gets torn apart.
QByteArrayList OneByteReads(const QByteArray &bytes)
{
    QByteArrayList reads;
    for (char c : bytes)
        reads.append(QByteArray(1, c));
    return reads;
}

// Replies as this machine's rigctld (Hamlib 4.5.4) sent them.
const QByteArray kFreq("get_freq:;Frequency: 14074000;RPRT 0\n");
const QByteArray kPttOff("get_ptt:;PTT: 0;RPRT 0\n");
const QByteArray kPttOn("get_ptt:;PTT: 1;RPRT 0\n");
// A refused command is answered without a value record: the header is followed straight by RPRT
// and the code.
const QByteArray kNoPtt("get_ptt:;RPRT -11\n");
// In VFO mode the header repeats the argument after the colon, so the command must be recognised
// by what stands before it.
const QByteArray kVfoFreq("get_freq: currVFO;Frequency: 7000000;RPRT 0\n");
const QByteArray kVfoPtt("get_ptt: currVFO;PTT: 0;RPRT 0\n");
// Asked with "+": one record a line (the dummy at its 145 MHz).
const QByteArray kFreqLines("get_freq:\nFrequency: 145000000\nRPRT 0\n");
const QByteArray kPttOnLines("get_ptt:\nPTT: 1\nRPRT 0\n");
const QByteArray kNoPttLines("get_ptt:\nRPRT -11\n");
const QByteArray kVfoLines("get_ptt: currVFO\nPTT: 0\nRPRT 0\nget_freq: currVFO\nFrequency: 145000000\nRPRT 0\n");

} // namespace

class TstRadioRigctld : public QObject {
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void bounded_data();
    void bounded();
    void reset();
    void requests_data();
    void requests();
};

void TstRadioRigctld::replies_data()
{
    // True when \chk_vfo counts as asked before the first byte, which is the only way a bare line
    // becomes a reply.
    QTest::addColumn<bool>("chkVfo");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("replies");

    QTest::newRow("frequency") << false << QByteArrayList{kFreq} << QStringList{"f 0 14074000"};
    QTest::newRow("frequency a byte at a time") << false << OneByteReads(kFreq) << QStringList{"f 0 14074000"};
    // The halves must be joined before the number is parsed; reading early would give 140 Hz.
    QTest::newRow("split in the number") << false << QByteArrayList{"get_freq:;Frequency: 140", "74000;RPRT 0\n"}
                                         << QStringList{"f 0 14074000"};
    // RPRT 0 alone does not end the reply, since its code might go on: "RPRT -1" can still become
    // "RPRT -11". Only the line feed settles it, so the next row expects nothing.
    QTest::newRow("split before the line feed")
        << false << QByteArrayList{"get_freq:;Frequency: 14074000;RPRT 0", "\n"} << QStringList{"f 0 14074000"};
    QTest::newRow("no line feed yet") << false << QByteArrayList{"get_freq:;Frequency: 14074000;RPRT 0"}
                                      << QStringList{};
    QTest::newRow("two replies in one read")
        << false << QByteArrayList{kFreq + kPttOff} << QStringList{"f 0 14074000", "t 0 0"};
    QTest::newRow("second reply split") << false << QByteArrayList{kFreq + "get_ptt:;PT", "T: 1;RP", "RT 0\n"}
                                        << QStringList{"f 0 14074000", "t 0 1"};
    QTest::newRow("transmitting") << false << QByteArrayList{kPttOn} << QStringList{"t 0 1"};
    // States other than 0 and 1 are passed on as they are, up to 3; the row for 4 below is
    // refused.
    QTest::newRow("transmit state 3") << false << QByteArrayList{"get_ptt:;PTT: 3;RPRT 0\n"} << QStringList{"t 0 3"};
    // A refusal must not disturb the reply that follows it in the same read.
    QTest::newRow("no PTT on the radio") << false << QByteArrayList{kNoPtt + kFreq}
                                         << QStringList{"t -11", "f 0 14074000"};
    QTest::newRow("failing frequency") << false << QByteArrayList{"get_freq:;RPRT -5\n"} << QStringList{"f -5"};
    QTest::newRow("VFO mode") << false << QByteArrayList{kVfoFreq + kVfoPtt} << QStringList{"f 0 7000000", "t 0 0"};
    // The carriage return has to go before the code is parsed, or "0\r" would not be a number.
    QTest::newRow("CRLF") << false << QByteArrayList{"get_ptt:;PTT: 1;RPRT 0\r\n"} << QStringList{"t 0 1"};
    // Here a line feed ends a record, not the reply; the reply is over when the RPRT line arrives.
    QTest::newRow("one record a line") << false << QByteArrayList{"get_freq:\nFrequency: 14074000\nRPRT 0\n"}
                                       << QStringList{"f 0 14074000"};
    QTest::newRow("one record a line, a poll")
        << false << QByteArrayList{kPttOnLines + kFreqLines} << QStringList{"t 0 1", "f 0 145000000"};
    QTest::newRow("one record a line, a byte at a time")
        << false << OneByteReads(kPttOnLines + kFreqLines) << QStringList{"t 0 1", "f 0 145000000"};
    QTest::newRow("one record a line, no PTT on the radio")
        << false << QByteArrayList{kNoPttLines + kFreqLines} << QStringList{"t -11", "f 0 145000000"};
    QTest::newRow("one record a line, VFO mode")
        << false << QByteArrayList{kVfoLines} << QStringList{"t 0 0", "f 0 145000000"};
    // Another connection's separator mixed in, as this rigctld sent them beside a client asking
    // with ";": records on one line in a reply of one a line, an empty line, a ";" ending a record.
    QTest::newRow("one reply on one line, the next one a line")
        << false << QByteArrayList{"get_ptt:\nPTT: 0\nRPRT 0\nget_freq:;Frequency: 145000000;RPRT 0\n"}
        << QStringList{"t 0 0", "f 0 145000000"};
    QTest::newRow("both ways in one reply")
        << false << QByteArrayList{"get_ptt:\nPTT: 0;RPRT 0\n" + kFreqLines} << QStringList{"t 0 0", "f 0 145000000"};
    QTest::newRow("an empty line between replies")
        << false << QByteArrayList{kPttOnLines + "\n" + kFreqLines + "\n"} << QStringList{"t 0 1", "f 0 145000000"};
    QTest::newRow("a record ending in ;")
        << false << QByteArrayList{"get_freq:;\nFrequency: 145000000;\nRPRT 0\n"} << QStringList{"f 0 145000000"};
    // A command the reader does not track still comes out, as "other", once its RPRT arrives. Its
    // end must be noticed, or the PTT reply after it would be taken as part of it.
    QTest::newRow("RPRT on a line of its own")
        << false << QByteArrayList{"get_powerstat:;Power Status: 1\n", "RPRT 0\n" + kPttOn}
        << QStringList{"other 0", "t 0 1"};
    // 10368000000 is above the 4294967295 of an unsigned 32-bit number, so the value must be held
    // in 64 bits.
    QTest::newRow("10 GHz") << false << QByteArrayList{"get_freq:;Frequency: 10368000000;RPRT 0\n"}
                            << QStringList{"f 0 10368000000"};
    // Half a hertz rounds up: 14074000.5 becomes 14074001.
    QTest::newRow("fraction rounded") << false << QByteArrayList{"get_freq:;Frequency: 14074000.500000;RPRT 0\n"}
                                      << QStringList{"f 0 14074001"};
    // The fraction has 62 digits, a 0, sixty 9s and a 0, more than an integer type can hold. The
    // length must not make the value fail; just under 14.1, it rounds to 14.
    QTest::newRow("fraction longer than any number")
        << false << QByteArrayList{"get_freq:;Frequency: 14.0" + QByteArray(60, '9') + "0;RPRT 0\n"}
        << QStringList{"f 0 14"};

    // \chk_vfo answers a bare line without RPRT.
    QTest::newRow("VFO mode on") << true << QByteArrayList{"1\n"} << QStringList{"vfo 0 1"};
    // The bare 0 uses up the question, so the poll behind it reads as usual.
    QTest::newRow("VFO mode off, then a poll")
        << true << QByteArrayList{"0\n" + kFreq} << QStringList{"vfo 0 0", "f 0 14074000"};
    QTest::newRow("VFO answer split") << true << QByteArrayList{"1", "\n"} << QStringList{"vfo 0 1"};
    // An answer that cannot be read still settles the question. It is reported with -8, the code
    // these tables expect wherever a value does not read.
    QTest::newRow("VFO answer unreadable")
        << true << QByteArrayList{"yes\n" + kFreq} << QStringList{"vfo -8", "f 0 14074000"};
    // With the question pending, a lone RPRT is its refusal; without one it would come out as
    // "other".
    QTest::newRow("VFO refused") << true << QByteArrayList{"RPRT -4\n"} << QStringList{"vfo -4"};
    // One question takes one answer. The second 1 comes when nothing is pending and is dropped
    // like the bare line in the row after the next.
    QTest::newRow("VFO answered once") << true << QByteArrayList{"1\n1\n" + kFreq}
                                       << QStringList{"vfo 0 1", "f 0 14074000"};
    QTest::newRow("bare line without asking") << false << QByteArrayList{"1\n" + kFreq} << QStringList{"f 0 14074000"};

    // Value that does not read, though the daemon said RPRT 0.
    QTest::newRow("frequency missing") << false << QByteArrayList{"get_freq:;RPRT 0\n"} << QStringList{"f -8"};
    QTest::newRow("frequency not a number")
        << false << QByteArrayList{"get_freq:;Frequency: abc;RPRT 0\n"} << QStringList{"f -8"};
    QTest::newRow("frequency negative") << false << QByteArrayList{"get_freq:;Frequency: -14074000;RPRT 0\n"}
                                        << QStringList{"f -8"};
    // The number would fit 64 bits, so refusing it takes a range check and not just a failed
    // conversion.
    QTest::newRow("frequency too high") << false << QByteArrayList{"get_freq:;Frequency: 99999999999999;RPRT 0\n"}
                                        << QStringList{"f -8"};
    // A floating-point parser would accept this as 14000000; the reader takes plain decimals only.
    QTest::newRow("frequency exponent") << false << QByteArrayList{"get_freq:;Frequency: 1.4e7;RPRT 0\n"}
                                        << QStringList{"f -8"};
    QTest::newRow("transmit state 4") << false << QByteArrayList{"get_ptt:;PTT: 4;RPRT 0\n"} << QStringList{"t -8"};
    QTest::newRow("transmit state empty") << false << QByteArrayList{"get_ptt:;PTT: ;RPRT 0\n"} << QStringList{"t -8"};
    // With the code unreadable, success is not known, so the frequency is withheld although it
    // parses.
    QTest::newRow("RPRT not a number") << false << QByteArrayList{"get_freq:;Frequency: 14074000;RPRT x\n"}
                                       << QStringList{"f -8"};

    // Bytes that are no reply are dropped up to the next reply.
    QTest::newRow("garbage before a reply")
        << false << QByteArrayList{"foo bar\n\x01\xff\n" + kFreq} << QStringList{"f 0 14074000"};
    // The new header shows that the first reply will never end. It is dropped without a report,
    // neither as 1 Hz nor as a failure.
    QTest::newRow("reply cut short by another")
        << false << QByteArrayList{"get_freq:;Frequency: 1\n" + kPttOn} << QStringList{"t 0 1"};
    // What a daemon not in VFO mode makes of ";f currVFO": "currVFO" read letter by letter.
    QTest::newRow("VFO argument to a daemon without") << false
                                                      << QByteArrayList{"get_freq:;Frequency: 145000000;RPRT 0\n"
                                                                        "0\nRPRT -1\n"}
                                                      << QStringList{"f 0 145000000", "other -1"};
    QTest::newRow("blank lines") << false << QByteArrayList{"\n\r\n  \n" + kFreq + "\n"} << QStringList{"f 0 14074000"};
    QTest::newRow("overlong line") << false << QByteArrayList{QByteArray(600, 'x') + '\n' + kFreq}
                                   << QStringList{"f 0 14074000"};
    // The first 600 bytes hold no line feed, so the get_freq text still belongs to the overlong
    // line and goes with it. A reader that merely emptied its buffer at the limit would report "f
    // -8" here.
    QTest::newRow("overlong line over several reads")
        << false << QByteArrayList{QByteArray(300, 'x'), QByteArray(300, 'y'), "get_freq:;RPRT 0\n" + kPttOn}
        << QStringList{"t 0 1"};
    // Sits exactly on the limit: 30 bytes up to the filler, 475 of filler and 7 of ";RPRT 0" make
    // 512 before the line feed. The next row has 513 and loses the whole line.
    QTest::newRow("longest line") << false
                                  << QByteArrayList{"get_freq:;Frequency: 14074000;" + QByteArray(475, 'x') +
                                                    ";RPRT 0\n"}
                                  << QStringList{"f 0 14074000"};
    QTest::newRow("line one byte too long")
        << false << QByteArrayList{"get_freq:;Frequency: 14074000;" + QByteArray(476, 'x') + ";RPRT 0\n" + kPttOn}
        << QStringList{"t 0 1"};
    // The filler lines push the reply past the number of lines kept. What was held is dropped,
    // header included, so the closing RPRT stands alone and reads as "other 0", and the value 1
    // never appears.
    QTest::newRow("reply of too many lines")
        << false << QByteArrayList{"get_freq:\n" + QByteArray("x\n").repeated(8) + "Frequency: 1\nRPRT 0\n" + kPttOn}
        << QStringList{"other 0", "t 0 1"};
}

void TstRadioRigctld::replies()
{
    QFETCH(bool, chkVfo);
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, replies);

    TRigctldReader reader;
    if (chkVfo)
        reader.ExpectChkVfo();
    // First the reads as the row splits them, so that a failure here and not below points to the
    // split.
    QCOMPARE(FeedAll(reader, reads), replies);

    // Replies never depend on how the bytes were split.
    TRigctldReader bytewise;
    // The pending question belongs to a reader, so the second one has to be told as well.
    if (chkVfo)
        bytewise.ExpectChkVfo();
    QCOMPARE(FeedAll(bytewise, OneByteReads(reads.join())), replies);
}

void TstRadioRigctld::bounded_data()
{
    // Bytes fed over and over that never complete a reply.
    QTest::addColumn<QByteArray>("unit");

    // Longer than a line may be, so the limit is passed within a single read.
    QTest::newRow("no line feed") << QByteArray(4096, 'x');
    // Each repeat opens a new reply in place of the unfinished one before it.
    QTest::newRow("lines without RPRT") << QByteArray("get_freq:;Frequency: 14074000\n");
    // Separators with nothing between them: empty records must not pile up either.
    QTest::newRow("records without RPRT") << QByteArray(";;;;;;;;\n");
    QTest::newRow("headers only") << QByteArray("get_freq:\n");
}

// A daemon (or something else on its port) that never ends a reply grows neither the buffer
// nor the log.
void TstRadioRigctld::bounded()
{
    QFETCH(QByteArray, unit);
    // One ignored message covers exactly one warning, and the test fails if it never comes.
    // Together with failOnWarning below, this demands a single warning for the 2000 faulty reads.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^rigctld: .* dropped"));
    QTest::failOnWarning(QRegularExpression("."));
    TRigctldReader reader;
    // Room for a full set of reply lines at their greatest length, plus one for the line still
    // coming in.
    const qsizetype limit = TRigctldReader::kMaxLine * (TRigctldReader::kMaxReplyLines + 1);
    for (int i = 0; i < 2000; ++i) {
        QVERIFY(reader.Feed(unit).isEmpty());
        QVERIFY2(reader.Buffered() <= limit, qPrintable(QString::number(reader.Buffered())));
    }
    // The leading line feed ends whatever unfinished line is left over; after that the reader must
    // work again at once.
    QCOMPARE(FeedAll(reader, {"\n" + kFreq}), QStringList{"f 0 14074000"});

    // Once a reply has read, the next fault is worth a warning again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^rigctld: .* dropped"));
    // One byte over the limit and no line feed: the warning has to come as soon as the line is too
    // long, not when it ends.
    reader.Feed(QByteArray(TRigctldReader::kMaxLine + 1, 'x'));
}

void TstRadioRigctld::reset()
{
    // A new connection starts clean: neither a partial line nor a pending \chk_vfo stays.
    TRigctldReader reader;
    // Leaves both kinds of state behind, the open question and, with the next line, half a reply.
    reader.ExpectChkVfo();
    QVERIFY(reader.Feed("get_freq:;Frequency: 14074000").isEmpty());
    reader.Reset();
    // Each piece would betray a leftover: with the old line kept, ";RPRT 0" would complete "f 0
    // 14074000", and with the question kept there would be a "vfo" reply. After the reset the
    // first is a stray RPRT and the bare 1 is dropped.
    QCOMPARE(FeedAll(reader, {";RPRT 0\n1\n" + kPttOn}), (QStringList{"other 0", "t 0 1"}));
}

void TstRadioRigctld::requests_data()
{
    // The enum travels as an int and is cast back in requests(). The rows must convert it too,
    // since Qt Test checks the type of each value against its column.
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("vfoMode");
    QTest::addColumn<QByteArray>("bytes");

    // The plus asks for replies with a header and one record a line, the form in which the reader
    // can tell which command was answered.
    QTest::newRow("frequency") << int(rcFreq) << false << QByteArray("+f\n");
    QTest::newRow("transmit state") << int(rcPtt) << false << QByteArray("+t\n");
    QTest::newRow("frequency, VFO mode") << int(rcFreq) << true << QByteArray("+f currVFO\n");
    QTest::newRow("transmit state, VFO mode") << int(rcPtt) << true << QByteArray("+t currVFO\n");
    // Sent without a plus and the same in either mode. The answer is then a bare line, which is
    // why the reader must be told to expect it.
    QTest::newRow("VFO mode") << int(rcChkVfo) << false << QByteArray("\\chk_vfo\n");
    QTest::newRow("VFO mode, asked again") << int(rcChkVfo) << true << QByteArray("\\chk_vfo\n");
    // There is nothing to ask for with rcOther, so no bytes result, not even a line feed.
    QTest::newRow("nothing else") << int(rcOther) << false << QByteArray();
}

void TstRadioRigctld::requests()
{
    QFETCH(int, command);
    QFETCH(bool, vfoMode);
    QFETCH(QByteArray, bytes);
    QCOMPARE(RigRequest(TRigCommand(command), vfoMode), bytes);
}

QTEST_GUILESS_MAIN(TstRadioRigctld)
#include "tst_radiorigctld.moc"
