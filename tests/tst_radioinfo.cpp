/*
 * Runs ReadRadioInfo over a table of datagrams and checks both the values it returns and its
 * refusals. The rows are mostly kSample with one element swapped, so a row that fails points at
 * one rule. read_data() fills the table, then Qt Test calls read() once per row and read() fetches
 * the columns by name. Rows expected to be refused carry zeros in the value columns, which read()
 * leaves uncompared because it returns first.
 */
#include "radio/RadioInfo.h"

#include <QtTest>

namespace {

// The datagram a logger sent on this machine, byte for byte.
const QByteArray kSample("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<RadioInfo>\n"
                         "\t<app>Logger</app>\n"
                         "\t<StationName>SHACK</StationName>\n"
                         "\t<RadioNr>1</RadioNr>\n"
                         "\t<Freq>352211</Freq>\n"
                         "\t<TXFreq>352211</TXFreq>\n"
                         "\t<Mode>CW</Mode>\n"
                         "\t<IsTransmitting>False</IsTransmitting>\n"
                         "\t<Antenna>8</Antenna>\n"
                         "\t<IsConnected>True</IsConnected>\n"
                         "</RadioInfo>\n");

// Changes every occurrence of the text in a copy, leaving the caller's bytes alone.
QByteArray Replaced(QByteArray bytes, const QByteArray &from, const QByteArray &to)
{
    // Without this, a mistyped search text would leave the sample unchanged and the row would test
    // something else than its name says.
    Q_ASSERT(bytes.contains(from));
    return bytes.replace(from, to);
}

// The sample with one field's element replaced (or removed, with to empty).
QByteArray Field(const char *name, const QByteArray &to)
{
    // The name must be one that occurs in kSample, as nothing checks the result of indexOf. The
    // angle brackets keep "Freq" from matching inside "TXFreq".
    const QByteArray n(name);
    const qsizetype from = kSample.indexOf("<" + n + ">");
    // The 3 counts the "</" and ">" around the name: for Freq, 4 + 3 = 7, the length of "</Freq>".
    // The cut thus takes both tags and the value between them.
    const qsizetype end = kSample.indexOf("</" + n + ">") + n.size() + 3;
    return QByteArray(kSample).replace(from, end - from, to);
}

} // namespace

// Qt Test pairs the slots by name: read_data() must keep the name of read() plus "_data" to be
// used as its table.
class TstRadioInfo : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

void TstRadioInfo::read_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<int>("radioNr");
    // Freq counts tens of hertz while this column is in hertz, so 352211 in a datagram is expected
    // as 3522110.
    QTest::addColumn<qint64>("hz");
    QTest::addColumn<int>("transmitting"); // -1 not known

    QTest::newRow("sample") << kSample << true << 1 << qint64(3522110) << 0;
    QTest::newRow("transmitting") << Field("IsTransmitting", "<IsTransmitting>True</IsTransmitting>") << true << 1
                                  << qint64(3522110) << 1;
    // The flag's value is accepted in lower case, unlike the root element's name, which a later
    // row refuses in lower case.
    QTest::newRow("lower-case flag") << Field("IsTransmitting", "<IsTransmitting>true</IsTransmitting>") << true << 1
                                     << qint64(3522110) << 1;
    // The transmit state is optional: without it the datagram still reads and the state is
    // unknown, not false. Freq and RadioNr have no such leniency, as the rows removing them show.
    QTest::newRow("no transmit state") << Field("IsTransmitting", "") << true << 1 << qint64(3522110) << -1;
    QTest::newRow("second radio") << Field("RadioNr", "<RadioNr>2</RadioNr>") << true << 2 << qint64(3522110) << 0;
    QTest::newRow("20m") << Field("Freq", "<Freq>1407400</Freq>") << true << 1 << qint64(14074000) << 0;
    QTest::newRow("blanks around the value")
        << Field("Freq", "<Freq>\n 352211 \t</Freq>") << true << 1 << qint64(3522110) << 0;
    // "&#51;" is the digit 3, so the text decodes to 352211. A reader taking raw bytes instead of
    // decoded XML text would fail here.
    QTest::newRow("character reference") << Field("Freq", "<Freq>&#51;52211</Freq>") << true << 1 << qint64(3522110)
                                         << 0;
    QTest::newRow("zero") << Field("Freq", "<Freq>0</Freq>") << true << 1 << qint64(0) << 0;
    // The highest value accepted: 100000000000 tens of hertz are 1000000000000 Hz, far beyond 32
    // bits. The row "frequency too high" is one step above it.
    QTest::newRow("highest") << Field("Freq", "<Freq>100000000000</Freq>") << true << 1 << qint64(1000000000000) << 0;
    // Cutting after the first line feed removes just the XML declaration.
    QTest::newRow("no declaration") << kSample.mid(kSample.indexOf('\n') + 1) << true << 1 << qint64(3522110) << 0;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + kSample << true << 1 << qint64(3522110) << 0;
    QTest::newRow("one line, other order")
        << QByteArray("<RadioInfo><IsTransmitting>True</IsTransmitting><Freq>1407400</Freq><RadioNr>1</RadioNr>"
                      "</RadioInfo>")
        << true << 1 << qint64(14074000) << 1;
    // The decoys would give 10 Hz and radio 2, or count as duplicates, if elements were matched at
    // any depth. Only direct children of the root count as fields.
    QTest::newRow("field inside another element is not the field")
        << Field("app", "<app><Freq>1</Freq><RadioNr>2</RadioNr></app>") << true << 1 << qint64(3522110) << 0;
    QTest::newRow("comment after the document") << kSample + "<!-- end -->\n" << true << 1 << qint64(3522110) << 0;

    QTest::newRow("empty") << QByteArray() << false << 0 << qint64(0) << 0;
    QTest::newRow("plain text") << QByteArray("14074000") << false << 0 << qint64(0) << 0;
    // Dropping six bytes leaves the end as "</Radio". The fields are complete by then, so this
    // proves that nothing is accepted before the root has closed.
    QTest::newRow("cut short") << kSample.left(kSample.size() - 6) << false << 0 << qint64(0) << 0;
    // Both tags are renamed to keep the XML well formed, leaving the root's name as the sole
    // reason to refuse.
    QTest::newRow("other root") << Replaced(Replaced(kSample, "<RadioInfo>", "<Spot>"), "</RadioInfo>", "</Spot>")
                                << false << 0 << qint64(0) << 0;
    QTest::newRow("root in other case") << Replaced(Replaced(kSample, "<RadioInfo>", "<radioinfo>"), "</RadioInfo>",
                                                    "</radioinfo>")
                                        << false << 0 << qint64(0) << 0;
    // The second copy goes in without its declaration, so that the second root is what gets
    // refused.
    QTest::newRow("two documents") << kSample + kSample.mid(kSample.indexOf('\n') + 1) << false << 0 << qint64(0) << 0;
    QTest::newRow("text after the document") << kSample + "x" << false << 0 << qint64(0) << 0;
    QTest::newRow("no frequency") << Field("Freq", "") << false << 0 << qint64(0) << 0;
    QTest::newRow("no radio number") << Field("RadioNr", "") << false << 0 << qint64(0) << 0;
    // Two values leave no way to tell which one holds, so neither the first nor the last is taken.
    QTest::newRow("frequency twice") << Field("Freq", "<Freq>352211</Freq><Freq>1407400</Freq>") << false << 0
                                     << qint64(0) << 0;
    QTest::newRow("empty frequency") << Field("Freq", "<Freq/>") << false << 0 << qint64(0) << 0;
    // Common integer parsers accept a leading plus; here the value must be digits alone.
    QTest::newRow("frequency with a sign") << Field("Freq", "<Freq>+352211</Freq>") << false << 0 << qint64(0) << 0;
    QTest::newRow("negative frequency") << Field("Freq", "<Freq>-352211</Freq>") << false << 0 << qint64(0) << 0;
    QTest::newRow("frequency in MHz") << Field("Freq", "<Freq>3.52211</Freq>") << false << 0 << qint64(0) << 0;
    QTest::newRow("frequency too high") << Field("Freq", "<Freq>100000000001</Freq>") << false << 0 << qint64(0) << 0;
    QTest::newRow("frequency holding an element")
        << Field("Freq", "<Freq><b>352211</b></Freq>") << false << 0 << qint64(0) << 0;
    QTest::newRow("radio number 0") << Field("RadioNr", "<RadioNr>0</RadioNr>") << false << 0 << qint64(0) << 0;
    QTest::newRow("radio number too high")
        << Field("RadioNr", "<RadioNr>100</RadioNr>") << false << 0 << qint64(0) << 0;
    QTest::newRow("transmit state not a flag")
        << Field("IsTransmitting", "<IsTransmitting>1</IsTransmitting>") << false << 0 << qint64(0) << 0;
    // 70000 bytes of filler exceed the 65535 that a UDP length field can express, though the XML
    // is otherwise valid.
    QTest::newRow("larger than a datagram")
        << Field("app", "<app>" + QByteArray(70000, 'x') + "</app>") << false << 0 << qint64(0) << 0;
}

void TstRadioInfo::read()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, reads);
    QFETCH(int, radioNr);
    QFETCH(qint64, hz);
    QFETCH(int, transmitting);

    // The reason must be filled in exactly when the read fails, hence the same expected value for
    // both checks below.
    QString why;
    const std::optional<TRadioInfo> info = ReadRadioInfo(datagram, &why);
    QCOMPARE(info.has_value(), reads);
    QCOMPARE(why.isEmpty(), reads);
    // Refused rows end here, before the empty optional would be dereferenced.
    if (!info)
        return;
    QCOMPARE(info->RadioNr, radioNr);
    QCOMPARE(info->Hz, hz);
    // Folds the optional flag into the table's three values: absent is -1, false 0, true 1.
    QCOMPARE(info->Transmitting.has_value() ? int(*info->Transmitting) : -1, transmitting);
}

// No widgets are involved, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TstRadioInfo)
#include "tst_radioinfo.moc"
