/*
 * Runs TIniFile through its byte-level interface and its file handling. Most tests build an object
 * from literal bytes, read or write keys, and compare both the values read and the exact bytes
 * given back, since untouched lines must survive unchanged. The larger tables live in data
 * functions that feed a test of the matching name row by row. One helper replays a fixed series of
 * writes, so that an empty object, an edited file and a CR-only file can be compared after the
 * same work. The tests that touch the disk each use a temporary directory of their own, and the
 * last one also lowers a process-wide limit that it has to put back.
 */
#include "FileBytes.h"

#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <sys/resource.h>

namespace {

// The UTF-8 byte order mark. The tests put it in front of input and expected output alike, because
// a write must neither lose it nor move it.
const QByteArray kBom("\xEF\xBB\xBF");

// The writes of the exit, in the order the program makes them.
void WriteLikeExit(TIniFile &ini)
{
    // The order of these calls decides the expected layouts: a new key goes below the last key of
    // its section and a new section goes to the end of the file. Reordering them changes the bytes
    // that writeFromScratch and writeOverRealFile compare.
    const QString as = QStringLiteral("Antenna Setup");
    // Seven of the eight names are empty. An empty value must still give a line such as "Antenna
    // 1=", so the key exists afterwards.
    for (int i = 1; i <= 8; ++i)
        ini.WriteString(as, QStringLiteral("Antenna %1").arg(i), i == 2 ? QStringLiteral("Beam 20m") : QString());
    ini.WriteInteger(as, QStringLiteral("Antenna number"), 6);
    ini.WriteBool(QStringLiteral("Program"), QStringLiteral("AlwaysOnTop"), true);
    ini.WriteInteger(QStringLiteral("Program"), QStringLiteral("Top"), 120);
    ini.WriteInteger(QStringLiteral("Program"), QStringLiteral("Left"), -500);
    ini.WriteString(QStringLiteral("Port Setup"), QStringLiteral("Port"), QStringLiteral("LPT2"));
    // Written when two later sections already exist, so this key has to be inserted into the
    // middle of the text, below "Antenna number=6", and not appended at its end.
    ini.WriteInteger(as, QStringLiteral("Default Antenna"), 3);
    ini.WriteBool(QStringLiteral("Port Setup"), QStringLiteral("Code"), false);
    ini.WriteBool(QStringLiteral("Port Setup"), QStringLiteral("Strobe"), true);
}

} // namespace

// Qt Test calls the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for the slot named without that suffix.
class TstIniFile : public QObject {
    Q_OBJECT

private slots:
    void readRules_data();
    void readRules();
    void namesIgnoreCase();
    void duplicatesFirstReadAndWritten();
    void writeFromScratch();
    void writeOneKey_data();
    void writeOneKey();
    void writeOverRealFile();
    void crOnlyFileKeepsItsKeys();
    void encodings();
    void badFiles_data();
    void badFiles();
    void loadAndSave();
    void saveThroughSymlink();
    void saveOverDirectoryFails();
    void failedSaveKeepsOldFile();
};

// Each row gives the raw bytes of a value, the text they must read as, and whether that text
// counts as an integer. Where isInteger is false the integer column is not used, and the readers
// must return the caller's default.
void TstIniFile::readRules_data()
{
    QTest::addColumn<QByteArray>("raw"); // what follows "K=" on the line
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isInteger");
    QTest::addColumn<int>("integer");

    const QString none;
    // Decodes the expected text as UTF-8, so that it does not depend on how raw is encoded:
    // "Zürich" is expected from two different byte forms.
    auto text = [](const char *s) { return QString::fromUtf8(s); };
    auto row = [](const char *tag, const QByteArray &raw, const QString &t, bool isInt, int v) {
        QTest::newRow(tag) << raw << t << isInt << v;
    };

    row("plain", "abc", text("abc"), false, 0);
    row("blanks around", " \t abc \t ", text("abc"), false, 0);
    row("blanks inside", "a  b", text("a  b"), false, 0);
    row("empty", "", text(""), false, 0);
    row("only blanks", "   ", text(""), false, 0);
    row("equals inside", "a=b=c", text("a=b=c"), false, 0);
    // Blanks outside the quotes are dropped, blanks inside them are kept. Quoting is thus the way
    // to store a value that begins or ends with a blank.
    row("double quotes", "\"  a b \"", text("  a b "), false, 0);
    row("single quotes", "'x'", text("x"), false, 0);
    row("quotes in blanks", "  'q'  ", text("q"), false, 0);
    row("empty quotes", "\"\"", text(""), false, 0);
    // Unquoting happens once. From ""x"" the outer pair goes and "x" remains with its inner
    // quotes.
    row("one pair only", "\"\"x\"\"", text("\"x\""), false, 0);
    row("mismatched quotes", "\"x'", text("\"x'"), false, 0);
    // One character cannot serve as both opening and closing quote, so it stays as text.
    row("lone quote", "\"", text("\""), false, 0);
    row("quote one side", "'abc", text("'abc"), false, 0);

    // A value is read up to 2047 bytes and the rest is cut off without an error. This row sits
    // exactly on the limit and the next one a byte past it.
    row("2047 bytes kept", QByteArray(2047, 'a'), QString(2047, u'a'), false, 0);
    row("2048 bytes cut", QByteArray(2048, 'a'), QString(2047, u'a'), false, 0);
    row("100000 bytes cut", QByteArray(100000, 'a'), QString(2047, u'a'), false, 0);
    // The quotes come off before the cut. Cutting first would lose the closing quote, and the
    // opening one would then stay in the text.
    row("quoted long cut after unquoting", '"' + QByteArray(3000, 'b') + '"', QString(2047, u'b'), false, 0);
    row("2-byte char fits", QByteArray(2045, 'a') + "\xC3\xA9", QString(2045, u'a') + text("é"), false, 0);
    // The cut does not split a character: 2046 + 2 = 2048 bytes is one too many, so the whole é
    // goes and 2046 letters remain. In the row before, 2045 + 2 = 2047 still fits. The next two
    // rows do the same with 2045 + 3 and 2044 + 4.
    row("2-byte char across edge", QByteArray(2046, 'a') + "\xC3\xA9", QString(2046, u'a'), false, 0);
    row("3-byte char across edge", QByteArray(2045, 'a') + "\xE2\x82\xAC", QString(2045, u'a'), false, 0);
    row("4-byte char across edge", QByteArray(2044, 'a') + "\xF0\x9F\x93\xA1", QString(2044, u'a'), false, 0);
    // The limit counts bytes as stored. In Latin-1 an é is one byte, so 2046 + 1 = 2047 keeps the
    // first and drops the second; counted as UTF-8, neither would fit.
    row("latin-1 cut by bytes", QByteArray(2046, 'a') + "\xE9\xE9", QString(2046, u'a') + text("é"), false, 0);
    row("utf-8", "Z\xC3\xBCrich", text("Zürich"), false, 0);
    // The byte FC followed by "r" is not valid UTF-8, so the value is read as Latin-1 and gives
    // the same text as the row above.
    row("latin-1", "Z\xFCrich", text("Zürich"), false, 0);
    // The mark is special at the start of the file; inside a value it is the ordinary character
    // U+FEFF and is kept. The literal is in two pieces because a hex escape takes every hex digit
    // that follows, and "abc" would become part of it.
    row("byte order mark opening a value",
        "\xEF\xBB\xBF"
        "abc",
        QChar(0xFEFF) + text("abc"), false, 0);
    // U+FEFF is not skipped as a blank either, so "12" behind it is no integer. The literal is
    // split for the same reason as above, as 1 and 2 are hex digits too.
    row("byte order mark before a number",
        "\xEF\xBB\xBF"
        "12",
        QChar(0xFEFF) + text("12"), false, 0);

    row("zero", "0", text("0"), true, 0);
    row("decimal", "42", text("42"), true, 42);
    row("plus", "+42", text("+42"), true, 42);
    row("minus", "-42", text("-42"), true, -42);
    row("minus zero", "-0", text("-0"), true, 0);
    row("leading zeros", "007", text("007"), true, 7);
    // Decimal numbers are judged by value, not by length: leading zeros may go on for longer than
    // an int has digits and the result is still 12.
    row("many leading zeros", "000000000000000000012", text("000000000000000000012"), true, 12);
    row("int max", "2147483647", text("2147483647"), true, INT_MAX);
    // One past INT_MAX. The value is neither wrapped nor clamped; the reader returns the default
    // instead.
    row("int max + 1", "2147483648", text("2147483648"), false, 0);
    // The sign has to be part of the range check, because 2147483648 fits an int with the minus
    // and not without it.
    row("int min", "-2147483648", text("-2147483648"), true, INT_MIN);
    row("int min - 1", "-2147483649", text("-2147483649"), false, 0);
    row("huge", "99999999999999999999", text("99999999999999999999"), false, 0);
    row("dollar hex", "$10", text("$10"), true, 16);
    row("x hex", "x10", text("x10"), true, 16);
    row("X hex", "X1f", text("X1f"), true, 31);
    row("0x hex", "0x20", text("0x20"), true, 32);
    row("0X hex", "0XaB", text("0XaB"), true, 171);
    row("hex zero", "0x0", text("0x0"), true, 0);
    row("hex 8 digits max", "$7FFFFFFF", text("$7FFFFFFF"), true, INT_MAX);
    // Hex digits give the 32-bit pattern, not a magnitude, so eight F digits read as -1 and
    // $80000000 as INT_MIN. The same number in decimal, 2147483648, is refused.
    row("hex all ones", "$FFFFFFFF", text("$FFFFFFFF"), true, -1);
    row("hex sign bit", "$80000000", text("$80000000"), true, INT_MIN);
    row("hex 9 digits", "$100000000", text("$100000000"), false, 0);
    // Hex is limited by the count of digits, unlike decimal: nine are refused even when the
    // leading ones are zeros and the value would be 1.
    row("hex 9 digits small", "$000000001", text("$000000001"), false, 0);
    row("minus hex", "-$1", text("-$1"), true, -1);
    row("plus hex", "+0x10", text("+0x10"), true, 16);
    row("minus 0x", "-0x10", text("-0x10"), true, -16);
    // The minus negates the 32-bit pattern. INT_MIN has no positive counterpart in an int and
    // comes out as itself, while -$FFFFFFFF is the negation of -1 and gives 1.
    row("minus hex sign bit", "-$80000000", text("-$80000000"), true, INT_MIN);
    row("minus hex all ones", "-$FFFFFFFF", text("-$FFFFFFFF"), true, 1);
    // A prefix needs at least one digit behind it. The order is also fixed: sign, then one prefix,
    // then digits, which is why "$-1" and "0x$1" fail below.
    row("hex prefix only", "$", text("$"), false, 0);
    row("0x only", "0x", text("0x"), false, 0);
    row("hex bad digit", "$1G", text("$1G"), false, 0);
    row("sign after prefix", "$-1", text("$-1"), false, 0);
    row("double prefix", "0x$1", text("0x$1"), false, 0);
    // Numbers are parsed from the text left after trimming and unquoting, so a quoted 12 is still
    // 12.
    row("quoted integer", "\"12\"", text("12"), true, 12);
    row("quoted in blanks", "  '-5' ", text("-5"), true, -5);
    row("quoted hex", "'$FF'", text("$FF"), true, 255);
    // The blank inside the quotes survives unquoting, and the number parser does not skip it.
    row("blank inside quotes", "\" 12\"", text(" 12"), false, 0);
    row("blank inside", "1 2", text("1 2"), false, 0);
    row("sign only", "-", text("-"), false, 0);
    row("plus only", "+", text("+"), false, 0);
    row("two signs", "--1", text("--1"), false, 0);
    row("sign then blank", "- 1", text("- 1"), false, 0);
    row("trailing letter", "12a", text("12a"), false, 0);
    row("fraction", "1.5", text("1.5"), false, 0);
    row("exponent", "1e3", text("1e3"), false, 0);
    // Unicode classes this character and the fullwidth one below as digits, but a number here
    // takes ASCII digits alone.
    row("arabic-indic digit", "\xD9\xA3", text("٣"), false, 0);
    row("fullwidth digit", "\xEF\xBC\x91", text("１"), false, 0);
    // Booleans have no words of their own. ReadBool goes by the integer, so "true" yields the
    // default, and the 2 in the next row is true because it is not zero.
    row("word true", "true", text("true"), false, 0);
    row("bool two", "2", text("2"), true, 2);
}

void TstIniFile::readRules()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, text);
    QFETCH(bool, isInteger);
    QFETCH(int, integer);

    // The second section repeats the key with another value, so a search that ran past the end of
    // [S] or took the last match would show up as "other".
    const TIniFile ini = TIniFile::FromBytes("[S]\r\nK=" + raw + "\r\n[T]\r\nK=other\r\n");
    QVERIFY(ini.HasKey("S", "K"));
    QCOMPARE(ini.ReadString("S", "K", "default"), text);
    // IniValueText gets the raw bytes directly and must agree with ReadString, which first has to
    // find them in the file.
    QCOMPARE(IniValueText(raw), text);

    // Two defaults, so that a value equal to one default cannot pass for it.
    QCOMPARE(ini.ReadInteger("S", "K", -7), isInteger ? integer : -7);
    QCOMPARE(ini.ReadInteger("S", "K", 7), isInteger ? integer : 7);
    QCOMPARE(ini.ReadBool("S", "K", false), isInteger ? integer != 0 : false);
    QCOMPARE(ini.ReadBool("S", "K", true), isInteger ? integer != 0 : true);

    // Absent keys give the defaults whatever the value.
    QVERIFY(!ini.HasKey("S", "L"));
    QCOMPARE(ini.ReadString("S", "L", "default"), QString("default"));
    QCOMPARE(ini.ReadInteger("S", "L", -7), -7);
    QCOMPARE(ini.ReadBool("S", "L", true), true);
}

void TstIniFile::namesIgnoreCase()
{
    // The lines hold several traps. Blanks inside the brackets and text after "]" do not count
    // towards the section name. The last "Left" has a byte order mark before it in mid-file, which
    // makes its name a different one, so Program has no key "Left" at all.
    const TIniFile ini = TIniFile::FromBytes("Top=1\r\n"
                                             "[antenna SETUP]\r\n"
                                             "ANTENNA 1=Dipole\r\n"
                                             "[ Program ] ; the window\r\n"
                                             "  top = 5 \r\n"
                                             "; Left=6\r\n"
                                             "# Left=7\r\n"
                                             "Left\r\n"
                                             "\xEF\xBB\xBFLeft=8\r\n"
                                             "[\xC3\x84rger]\r\n"
                                             "\xC3\x96l=1\r\n"
                                             "[Port Setup\r\n"
                                             "Port=COM1\r\n");
    QCOMPARE(ini.ReadString("Antenna Setup", "Antenna 1", "-"), QString("Dipole"));
    QCOMPARE(ini.ReadString("antenna setup", "antenna 1", "-"), QString("Dipole"));
    // Also shows that blanks around the key name and around the value are dropped, and that the
    // "Top=1" above the first header is not mistaken for this one.
    QCOMPARE(ini.ReadInteger("PROGRAM", "Top", 0), 5);
    // Comments and lines without "=" are no keys; a key before any section belongs to none.
    QVERIFY(!ini.HasKey("Program", "Left"));
    QVERIFY(!ini.HasKey("", "Top"));
    // Case is folded beyond ASCII too.
    QCOMPARE(ini.ReadInteger(QString::fromUtf8("ärger"), QString::fromUtf8("öL"), 0), 1);
    // A header without "]" opens nothing: "Port" still belongs to the section before it.
    QVERIFY(!ini.HasKey("Port Setup", "Port"));
    // The broken header "[Port Setup" is passed over as a line without meaning, so the section
    // opened last, here Ärger, goes on.
    QCOMPARE(ini.ReadString(QString::fromUtf8("Ärger"), "Port", "-"), QString("COM1"));
    // Sections, with keys or without; a header without "]" is none.
    QVERIFY(ini.HasSection("program"));
    QVERIFY(!ini.HasSection("Port Setup"));
    QVERIFY(!ini.HasSection(""));
    // A section exists by its header alone: Radio has just a comment below it and Control has
    // nothing but text after its "]".
    const TIniFile bare = TIniFile::FromBytes("[Radio]\n; nothing yet\n[Control] x\n");
    QVERIFY(bare.HasSection("RADIO"));
    QVERIFY(bare.HasSection("Control"));
    QVERIFY(!bare.HasSection("Band Antennas"));
}

// Reading and writing must settle on the same line when names repeat. Otherwise a value could be
// written to one line and read back from another.
void TstIniFile::duplicatesFirstReadAndWritten()
{
    TIniFile ini = TIniFile::FromBytes("[Program]\n"
                                       "Top=1\n"
                                       "top=2\n"
                                       "\n"
                                       "[PROGRAM]\n"
                                       "Top=3\n"
                                       "Left=4\n");
    QCOMPARE(ini.ReadInteger("Program", "Top", 0), 1);
    // Only the first section of a name counts.
    QVERIFY(!ini.HasKey("Program", "Left"));

    ini.WriteInteger("Program", "Top", 9);
    // "Left=4" stands in the second [PROGRAM], which is ignored, so a new line goes below the last
    // key of the first section. The second section stays as it was.
    ini.WriteInteger("Program", "Left", 8);
    QCOMPARE(ini.ToBytes(), QByteArray("[Program]\n"
                                       "Top=9\n"
                                       "top=2\n"
                                       "Left=8\n"
                                       "\n"
                                       "[PROGRAM]\n"
                                       "Top=3\n"
                                       "Left=4\n"));
    QCOMPARE(TIniFile::FromBytes(ini.ToBytes()).ReadInteger("Program", "Left", 0), 8);
}

void TstIniFile::writeFromScratch()
{
    // An object without any text has no line ending to copy, so it uses CRLF. The blank line
    // between sections is added when a section is created, and booleans are stored as 1 and 0.
    TIniFile ini;
    WriteLikeExit(ini);
    QCOMPARE(ini.ToBytes(), QByteArray("[Antenna Setup]\r\n"
                                       "Antenna 1=\r\n"
                                       "Antenna 2=Beam 20m\r\n"
                                       "Antenna 3=\r\n"
                                       "Antenna 4=\r\n"
                                       "Antenna 5=\r\n"
                                       "Antenna 6=\r\n"
                                       "Antenna 7=\r\n"
                                       "Antenna 8=\r\n"
                                       "Antenna number=6\r\n"
                                       "Default Antenna=3\r\n"
                                       "\r\n"
                                       "[Program]\r\n"
                                       "AlwaysOnTop=1\r\n"
                                       "Top=120\r\n"
                                       "Left=-500\r\n"
                                       "\r\n"
                                       "[Port Setup]\r\n"
                                       "Port=LPT2\r\n"
                                       "Code=0\r\n"
                                       "Strobe=1\r\n"));

    // Writing the same again changes nothing: every key keeps its place.
    const QByteArray once = ini.ToBytes();
    TIniFile again = TIniFile::FromBytes(once);
    WriteLikeExit(again);
    QCOMPARE(again.ToBytes(), once);
}

// Every row writes the key B and compares the whole file. Line endings, comments, blank lines and
// a missing final ending are therefore all part of what is checked.
void TstIniFile::writeOneKey_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    // Kept apart from value because reading trims and unquotes, and writing replaces line breaks:
    // what comes back may differ from what was passed in.
    QTest::addColumn<QString>("readBack");

    const QByteArray bom = kBom;
    QTest::newRow("existing key in place") << QByteArray("[S]\r\nB=1\r\nC=2\r\n") << "S"
                                           << "9" << QByteArray("[S]\r\nB=9\r\nC=2\r\n") << "9";
    // The whole line is rebuilt from the caller's spelling and the new value. The indent, the
    // blanks around "=" and the text behind the old value go with it.
    QTest::newRow("existing key respelled") << QByteArray("[S]\n  b = 1 ; old\nC=2\n") << "S"
                                            << "x y" << QByteArray("[S]\nB=x y\nC=2\n") << "x y";
    // Replacing a last line adds no ending to it. Adding a line below one does, as the row "new
    // key after last line without ending" shows: both lines then have theirs.
    QTest::newRow("existing key, last line without ending") << QByteArray("[S]\nB=1") << "S"
                                                            << "2" << QByteArray("[S]\nB=2") << "2";
    // The new line goes right below the last key. At the end of the section it would land after
    // the comment that introduces [T].
    QTest::newRow("new key after last key, before blank and comment")
        << QByteArray("[S]\nA=1\n\n; next\n[T]\nX=1\n") << "S"
        << "2" << QByteArray("[S]\nA=1\nB=2\n\n; next\n[T]\nX=1\n") << "2";
    QTest::newRow("new key after a comment key") << QByteArray("[S]\nA=1\n;B=5\n") << "S"
                                                 << "2" << QByteArray("[S]\nA=1\nB=2\n;B=5\n") << "2";
    QTest::newRow("new key past lines without =") << QByteArray("[S]\nA=1\njunk\nC=3\n\n") << "S"
                                                  << "2" << QByteArray("[S]\nA=1\njunk\nC=3\nB=2\n\n") << "2";
    // With no key to follow, the line goes directly below the header, above the section's comment.
    QTest::newRow("new key in section without keys") << QByteArray("[S]\n; c\n\n[T]\n") << "S"
                                                     << "2" << QByteArray("[S]\nB=2\n; c\n\n[T]\n") << "2";
    QTest::newRow("new key after last line without ending") << QByteArray("[S]\nA=1") << "S"
                                                            << "2" << QByteArray("[S]\nA=1\nB=2\n") << "2";
    // The file has no line ending to copy, so CRLF is used, also for the header line that lacked
    // one.
    QTest::newRow("new key after header without ending") << QByteArray("[S]") << "S"
                                                         << "2" << QByteArray("[S]\r\nB=2\r\n") << "2";
    QTest::newRow("header with trailing text") << QByteArray("[S] ; note\r\nB=1\r\n") << "S"
                                               << "2" << QByteArray("[S] ; note\r\nB=2\r\n") << "2";
    QTest::newRow("keys before any section stay") << QByteArray("B=0\n[S]\n") << "S"
                                                  << "2" << QByteArray("B=0\n[S]\nB=2\n") << "2";
    QTest::newRow("new section at end") << QByteArray("[S]\nA=1\n") << "T"
                                        << "2" << QByteArray("[S]\nA=1\n\n[T]\nB=2\n") << "2";
    // A line of blanks counts as the separating blank line, so no second one is added in front of
    // the new header.
    QTest::newRow("new section, file ends with blank line") << QByteArray("[S]\nA=1\n \n") << "T"
                                                            << "2" << QByteArray("[S]\nA=1\n \n[T]\nB=2\n") << "2";
    QTest::newRow("new section, no final line ending") << QByteArray("[S]\nA=1") << "T"
                                                       << "2" << QByteArray("[S]\nA=1\n\n[T]\nB=2\n") << "2";
    QTest::newRow("new section, comment only") << QByteArray("; mine") << "T"
                                               << "2" << QByteArray("; mine\r\n\r\n[T]\r\nB=2\r\n") << "2";
    QTest::newRow("new section in empty file") << QByteArray() << "T"
                                               << "2" << QByteArray("[T]\r\nB=2\r\n") << "2";
    // A file holding nothing but the mark counts as empty: the section follows the mark directly,
    // with no blank line first.
    QTest::newRow("byte order mark only") << bom << "T"
                                          << "2" << QByteArray(bom + "[T]\r\nB=2\r\n") << "2";
    QTest::newRow("byte order mark kept") << QByteArray(bom + "[S]\nB=1\n") << "S"
                                          << "2" << QByteArray(bom + "[S]\nB=2\n") << "2";
    QTest::newRow("byte order mark then blank line") << QByteArray(bom + "\n") << "T"
                                                     << "2" << QByteArray(bom + "\n[T]\nB=2\n") << "2";
    // In a file without any LF, a CR ends the line, and new lines then end in CR as well.
    QTest::newRow("CR endings: new key") << QByteArray("[S]\rA=1\r\r[T]\rX=1\r") << "S"
                                         << "2" << QByteArray("[S]\rA=1\rB=2\r\r[T]\rX=1\r") << "2";
    QTest::newRow("CR endings: key in place") << QByteArray("[S]\rB=1\rC=2") << "S"
                                              << "9" << QByteArray("[S]\rB=9\rC=2") << "9";
    QTest::newRow("CR endings: after last line without ending") << QByteArray("[S]\rA=1") << "S"
                                                                << "2" << QByteArray("[S]\rA=1\rB=2\r") << "2";
    QTest::newRow("CR endings: new section") << QByteArray("[S]\rA=1\r") << "T"
                                             << "2" << QByteArray("[S]\rA=1\r\r[T]\rB=2\r") << "2";
    QTest::newRow("CR endings: new section after a blank line") << QByteArray("[S]\rA=1\r\r") << "T"
                                                                << "2" << QByteArray("[S]\rA=1\r\r[T]\rB=2\r") << "2";
    QTest::newRow("CR endings: line break in value") << QByteArray("[S]\r") << "S"
                                                     << "x\ny\rz" << QByteArray("[S]\rB=x y z\r") << "x y z";
    QTest::newRow("CR endings with byte order mark") << QByteArray(bom + "[S]\rA=1\r") << "S"
                                                     << "2" << QByteArray(bom + "[S]\rA=1\rB=2\r") << "2";
    // One LF in the file is enough to make a lone CR ordinary text. "B=5" is then part of the
    // value of A, and B is added as a new key.
    QTest::newRow("lone CR in an LF file stays in its line") << QByteArray("[S]\nA=1\rB=5\n") << "S"
                                                             << "2" << QByteArray("[S]\nA=1\rB=5\nB=2\n") << "2";
    QTest::newRow("mixed endings give CRLF") << QByteArray("[S]\nA=1\r\n") << "S"
                                             << "2" << QByteArray("[S]\nA=1\r\nB=2\r\n") << "2";
    // Each CR and each LF in a value becomes one blank, hence two after "x" and one after "[T]".
    // Left in, they would end the line, and the rest of the value would open a section of its own.
    QTest::newRow("line break in value") << QByteArray("[S]\n") << "S"
                                         << "x\r\n[T]\nB=1" << QByteArray("[S]\nB=x  [T] B=1\n") << "x  [T] B=1";
    QTest::newRow("blanks and quotes written unchanged") << QByteArray("[S]\n") << "S"
                                                         << " \"a\" " << QByteArray("[S]\nB= \"a\" \n") << "a";
    // The Latin-1 byte FC is replaced by C3 BC. Values are written as UTF-8, which can also hold
    // the € that Latin-1 lacks.
    QTest::newRow("utf-8 written") << QByteArray("[S]\nB=M\xFCller\n") << "S" << QString::fromUtf8("Müller €")
                                   << QByteArray("[S]\nB=M\xC3\xBCller \xE2\x82\xAC\n")
                                   << QString::fromUtf8("Müller €");
    QTest::newRow("empty value") << QByteArray("[S]\nB=1\n") << "S"
                                 << "" << QByteArray("[S]\nB=\n") << "";
}

void TstIniFile::writeOneKey()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QFETCH(QString, readBack);

    TIniFile ini = TIniFile::FromBytes(before);
    ini.WriteString(section, "B", value);
    QCOMPARE(ini.ToBytes(), after);
    // Read once from the object just written and once from its bytes parsed anew, so its state in
    // memory and its text cannot drift apart.
    QCOMPARE(ini.ReadString(section, "B", "-"), readBack);
    QCOMPARE(TIniFile::FromBytes(ini.ToBytes()).ReadString(section, "B", "-"), readBack);
}

void TstIniFile::writeOverRealFile()
{
    // A file an operator has edited: comments, a foreign section, unknown keys, a Latin-1
    // name from an older build, odd spellings, and no "Default Antenna" yet.
    const QByteArray before = "; Tolvane settings\r\n"
                              "\r\n"
                              "[ANTENNA SETUP]\r\n"
                              "antenna 1 = \"Long wire\"\r\n"
                              "Antenna 2=Beam\r\n"
                              "Antenna 3=K\xF6nig\r\n"
                              "Colour=red\r\n"
                              "Antenna number=$8\r\n"
                              "; the rest is unused\r\n"
                              "\r\n"
                              "[Logger]\r\n"
                              "Path=C:\\log.txt\r\n"
                              "\r\n"
                              "[Program]\r\n"
                              "Top=10\r\n";
    TIniFile ini = TIniFile::FromBytes(before);
    QCOMPARE(ini.ReadString("Antenna Setup", "Antenna 1", "-"), QString("Long wire"));
    QCOMPARE(ini.ReadString("Antenna Setup", "Antenna 3", "-"), QString::fromUtf8("König"));
    // The stored "$8" is hex and reads as 8; the default of 4 would show a failed parse.
    QCOMPARE(ini.ReadInteger("Antenna Setup", "Antenna number", 4), 8);
    QVERIFY(!ini.HasKey("Antenna Setup", "Default Antenna"));

    WriteLikeExit(ini);
    // Existing keys change in place and take the writer's spelling, while the header keeps the
    // operator's. Antenna 4 to 8 and then "Default Antenna" line up below "Antenna number", the
    // last key, and above the comment. In [Program], "AlwaysOnTop" follows "Top" because that line
    // was already there.
    QCOMPARE(ini.ToBytes(), QByteArray("; Tolvane settings\r\n"
                                       "\r\n"
                                       "[ANTENNA SETUP]\r\n"
                                       "Antenna 1=\r\n"
                                       "Antenna 2=Beam 20m\r\n"
                                       "Antenna 3=\r\n"
                                       "Colour=red\r\n"
                                       "Antenna number=6\r\n"
                                       "Antenna 4=\r\n"
                                       "Antenna 5=\r\n"
                                       "Antenna 6=\r\n"
                                       "Antenna 7=\r\n"
                                       "Antenna 8=\r\n"
                                       "Default Antenna=3\r\n"
                                       "; the rest is unused\r\n"
                                       "\r\n"
                                       "[Logger]\r\n"
                                       "Path=C:\\log.txt\r\n"
                                       "\r\n"
                                       "[Program]\r\n"
                                       "Top=120\r\n"
                                       "AlwaysOnTop=1\r\n"
                                       "Left=-500\r\n"
                                       "\r\n"
                                       "[Port Setup]\r\n"
                                       "Port=LPT2\r\n"
                                       "Code=0\r\n"
                                       "Strobe=1\r\n"));
}

void TstIniFile::crOnlyFileKeepsItsKeys()
{
    // Every key the exit writes is there already, so the exit changes values only, in place.
    const QByteArray before = "; from an old Mac\r"
                              "[Antenna Setup]\r"
                              "Antenna 1=Long wire\rAntenna 2=Beam\rAntenna 3=\rAntenna 4=\r"
                              "Antenna 5=\rAntenna 6=\rAntenna 7=\rAntenna 8=Loop\r"
                              "Antenna number=8\rDefault Antenna=2\r"
                              "\r"
                              "[Program]\rAlwaysOnTop=0\rTop=1\rLeft=2\r"
                              "\r"
                              "[Port Setup]\rPort=LPT1\rCode=1\rStrobe=0\r";
    TIniFile ini = TIniFile::FromBytes(before);
    // If CR were not taken as a line ending, this file would be a single comment line: these reads
    // would give defaults, and the exit would append every section again.
    QCOMPARE(ini.ReadString("Antenna Setup", "Antenna 8", "-"), QString("Loop"));
    QCOMPARE(ini.ReadInteger("Antenna Setup", "Antenna number", 4), 8);
    QCOMPARE(ini.ReadString("Port Setup", "Port", "-"), QString("LPT1"));

    WriteLikeExit(ini);
    QCOMPARE(ini.ToBytes(), QByteArray("; from an old Mac\r"
                                       "[Antenna Setup]\r"
                                       "Antenna 1=\rAntenna 2=Beam 20m\rAntenna 3=\rAntenna 4=\r"
                                       "Antenna 5=\rAntenna 6=\rAntenna 7=\rAntenna 8=\r"
                                       "Antenna number=6\rDefault Antenna=3\r"
                                       "\r"
                                       "[Program]\rAlwaysOnTop=1\rTop=120\rLeft=-500\r"
                                       "\r"
                                       "[Port Setup]\rPort=LPT2\rCode=0\rStrobe=1\r"));
}

void TstIniFile::encodings()
{
    // Latin-1 names from an older file: read as text, kept byte for byte while unwritten.
    const QByteArray latin1 = "[Antenna Setup]\nAntenna 1=M\xFCller\nAntenna 2=\xA7 5\xB0\n";
    TIniFile ini = TIniFile::FromBytes(latin1);
    QCOMPARE(ini.ToBytes(), latin1);
    QCOMPARE(ini.ReadString("Antenna Setup", "Antenna 1", "-"), QString::fromUtf8("Müller"));
    QCOMPARE(ini.ReadString("Antenna Setup", "Antenna 2", "-"), QString::fromUtf8("§ 5°"));

    ini.WriteInteger("Antenna Setup", "Antenna number", 5);
    // Adding a key does not convert the file: the Latin-1 bytes of the other lines stay as they
    // were.
    QCOMPARE(ini.ToBytes(), latin1 + "Antenna number=5\n");

    // Written back, the text becomes UTF-8 and still reads the same.
    ini.WriteString("Antenna Setup", "Antenna 1", ini.ReadString("Antenna Setup", "Antenna 1", "-"));
    QVERIFY(ini.ToBytes().contains("Antenna 1=M\xC3\xBCller\n"));
    // The file now holds both encodings, UTF-8 in the line written and Latin-1 in the one left
    // alone. Decoding must therefore be decided for each value and not once for the file.
    QVERIFY(ini.ToBytes().contains("Antenna 2=\xA7 5\xB0\n"));
    const TIniFile reread = TIniFile::FromBytes(ini.ToBytes());
    QCOMPARE(reread.ReadString("Antenna Setup", "Antenna 1", "-"), QString::fromUtf8("Müller"));
    QCOMPARE(reread.ReadString("Antenna Setup", "Antenna 2", "-"), QString::fromUtf8("§ 5°"));

    // A byte order mark is no part of the first header, and it stays.
    TIniFile withBom = TIniFile::FromBytes(kBom + "[Program]\r\nTop=7\r\n");
    QCOMPARE(withBom.ReadInteger("Program", "Top", 0), 7);
    withBom.WriteInteger("Program", "Left", 3);
    QCOMPARE(withBom.ToBytes(), kBom + "[Program]\r\nTop=7\r\nLeft=3\r\n");

    // Encoded surrogates and overlong forms are no UTF-8: each byte stays one character.
    const TIniFile odd = TIniFile::FromBytes("[S]\nA=\xED\xA0\x80\nB=\xC0\xAF\n");
    // ED A0 80 would be the surrogate U+D800 and C0 AF a two-byte form of "/". A lenient decoder
    // would accept them; here they fall back to Latin-1, giving three and two characters.
    QCOMPARE(odd.ReadString("S", "A", "-"), QString::fromLatin1("\xED\xA0\x80"));
    QCOMPARE(odd.ReadString("S", "B", "-"), QString::fromLatin1("\xC0\xAF"));
}

// Each row is a file that is damaged, very large or oddly ended, with the value K must have in
// [S]. The tag "<absent>" is also the default that badFiles passes to ReadString, so a missing key
// compares equal to it.
void TstIniFile::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("value"); // of [S] K; "<absent>" when there is none

    const QString absent = QStringLiteral("<absent>");
    // The fixed seed makes the garbage the same in every run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    QByteArray garbage(200000, '\0');
    // fillRange counts in 32-bit words: 200000 / 4 = 50000 words cover the array exactly. A size
    // not divisible by four would leave zero bytes at the end.
    random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);

    QByteArray big;
    big.reserve(10 * 1024 * 1024 + 64);
    big += "[Big]\n";
    while (big.size() < 10 * 1024 * 1024)
        big += "key=value\n";

    // The newline after the garbage closes whatever line it left open, so that "[S]" starts a line
    // of its own.
    QTest::newRow("garbage then section") << garbage + "\n[S]\nK=v\n"
                                          << "v";
    QTest::newRow("garbage only") << garbage << absent;
    // The length is given because a plain C string would end at the first NUL. The NUL within the
    // value is kept as a character.
    QTest::newRow("NUL bytes") << QByteArray("[S]\n\0\0=\0\nK=a\0b\n", 15) << QString::fromLatin1("a\0b", 3);
    QTest::newRow("NUL in section name") << QByteArray("[S\0]\nK=v\n", 9) << absent;
    QTest::newRow("10 MB") << big + "[S]\nK=v\n"
                           << "v";
    // The cut to 2047 applies to reading. The text itself keeps all 100000 bytes, which badFiles
    // checks by comparing ToBytes with the input.
    QTest::newRow("100000-byte value") << "[S]\nK=" + QByteArray(100000, 'z') << QString(2047, u'z');
    // The long lines are a header without "]", a key with an empty name, and a line without "=".
    // None of them may end section S or hide its key.
    QTest::newRow("100000-byte lines around")
        << QByteArray(100000, '[') + "\n[S]\n" + QByteArray(100000, '=') + "\nK=v\n" + QByteArray(100000, 'x') << "v";
    QTest::newRow("100000-byte section name") << "[" + QByteArray(100000, 'S') + "]\nK=v\n" << absent;
    QTest::newRow("mixed line endings") << QByteArray("[T]\r\nA=1\n[S]\r\nA=1\nK=v\r\n") << "v";
    QTest::newRow("no final line ending") << QByteArray("[S]\nK=v") << "v";
    QTest::newRow("CR-only endings") << QByteArray("[S]\rK=v\r") << "v";
    QTest::newRow("CR-only, no final ending") << QByteArray("[T]\rK=w\r[S]\rK=v") << "v";
    QTest::newRow("CR alone is no line break beside LF") << QByteArray("[S]\nA=1\rK=v\n") << absent;
    // The single LF at the end makes both CRs plain text, so the file is one line: a header with
    // trailing text and no key.
    QTest::newRow("CR alone beside one final LF") << QByteArray("[S]\rK=v\r\n") << absent;
    // The surplus CR is left at the end of the line and is dropped there like a blank, so the
    // value is "v".
    QTest::newRow("CR before CRLF") << QByteArray("[S]\r\r\nK=v\r\r\n") << "v";
    QTest::newRow("empty lines only") << QByteArray(1000000, '\n') << absent;
    QTest::newRow("unterminated header") << QByteArray("[S\nK=v\n") << absent;
    // A line splits at its first "=", so the value of K keeps the others. Lines that begin with
    // "=" have an empty name.
    QTest::newRow("equals signs") << QByteArray("[S]\n=\n==\n= =x\nK==v=\n") << "=v=";
}

void TstIniFile::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, value);

    TIniFile ini = TIniFile::FromBytes(bytes);
    QCOMPARE(ini.ToBytes(), bytes);
    QCOMPARE(ini.ReadString("S", "K", "<absent>"), value);
    // The results do not matter here: the readers merely have to cope with whatever value the row
    // contains.
    ini.ReadInteger("S", "K", 0);
    ini.ReadBool("S", "K", false);

    // A write adds its line and leaves the rest as it was.
    ini.WriteString("S", "New", "n");
    const QByteArray written = ini.ToBytes();
    QVERIFY(written.size() > bytes.size());
    // The costliest case is a new section after an unfinished line: two line endings, "[S]" and
    // "New=n" with CRLF make 2 + 2 + 5 + 7 = 16 bytes. More than 20 would mean that other text was
    // changed or repeated.
    QVERIFY(written.size() <= bytes.size() + 20);
    const TIniFile reread = TIniFile::FromBytes(written);
    QCOMPARE(reread.ReadString("S", "New", "-"), QString("n"));
    QCOMPARE(reread.ReadString("S", "K", "<absent>"), value);
}

void TstIniFile::loadAndSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("tolvane.ini");

    // Starts as true so that Load has to clear it. A missing file is no error: it gives an empty
    // object, ready to be written to.
    bool exists = true;
    TIniFile ini = TIniFile::Load(path, &exists);
    QVERIFY(!exists);
    QCOMPARE(ini.ToBytes(), QByteArray());

    WriteLikeExit(ini);
    QString error;
    QVERIFY(ini.Save(path, &error));
    QCOMPARE(ReadAll(path), ini.ToBytes());

    const TIniFile loaded = TIniFile::Load(path, &exists);
    QVERIFY(exists);
    QCOMPARE(loaded.ToBytes(), ini.ToBytes());
    QCOMPARE(loaded.ReadInteger("Antenna Setup", "Default Antenna", 1), 3);

    // The operator's file mode survives the replacement.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QFileDevice::Permissions mode = QFileInfo(path).permissions();
    // Makes sure the narrow mode took hold. Without that, the comparison after Save could pass
    // with the mode any new file gets.
    QVERIFY(!(mode & QFileDevice::ReadOther));
    QVERIFY(loaded.Save(path));
    QCOMPARE(QFileInfo(path).permissions(), mode);

    // A directory or a device named like the file is no settings file.
    QVERIFY(QDir(dir.path()).mkdir("dir.ini"));
    TIniFile::Load(dir.filePath("dir.ini"), &exists);
    QVERIFY(!exists);
    // This device never runs out of bytes, so Load has to turn it down by its kind; reading to the
    // end would not finish.
    TIniFile::Load("/dev/zero", &exists);
    QVERIFY(!exists);
}

void TstIniFile::saveThroughSymlink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString target = dir.filePath("real/settings.ini");
    const QString link = dir.filePath("tolvane.ini");
    QVERIFY(WriteAll(target, "[Program]\nTop=1\n"));
    QVERIFY(QFile::link(target, link));

    bool exists = false;
    TIniFile ini = TIniFile::Load(link, &exists);
    QVERIFY(exists);
    ini.WriteInteger("Program", "Top", 2);
    QVERIFY(ini.Save(link));
    // Renaming a new file onto the path given would turn the link into a plain file and leave the
    // target old. Save has to follow the link and replace what it points to.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadAll(target), QByteArray("[Program]\nTop=2\n"));
    // The exact listing also shows that no temporary file stays behind. QDir::System is needed to
    // list links whose target is missing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList({"real", "tolvane.ini"}));

    // A link to a file yet to be made, through a second link.
    const QString dangling = dir.filePath("dangling.ini");
    // Both links hold relative targets, which count from the directory of the link and not from
    // the working directory. The chain runs from dangling.ini over hop.ini to real/new.ini.
    QVERIFY(QFile::link("hop.ini", dangling));
    QVERIFY(QFile::link("real/new.ini", dir.filePath("hop.ini")));
    QVERIFY(ini.Save(dangling));
    QVERIFY(QFileInfo(dangling).isSymLink());
    QVERIFY(QFileInfo(dir.filePath("hop.ini")).isSymLink());
    QCOMPARE(ReadAll(dir.filePath("real/new.ini")), ini.ToBytes());
}

void TstIniFile::saveOverDirectoryFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("tolvane.ini");
    // The directory is given a child so that it is not empty, and the listing further down can
    // show that its content survived the failed save.
    QVERIFY(QDir(dir.path()).mkpath("tolvane.ini/inner"));
    QVERIFY(QFile::link("tolvane.ini", dir.filePath("link.ini")));

    TIniFile ini;
    WriteLikeExit(ini);
    QString error;
    QVERIFY(!ini.Save(path, &error));
    QVERIFY(!error.isEmpty());
    // The error argument may be left out. The link leads to the directory, so following it must
    // end in the same refusal.
    QVERIFY(!ini.Save(dir.filePath("link.ini")));
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"inner"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList({"link.ini", "tolvane.ini"}));
}

void TstIniFile::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("tolvane.ini");
    const QByteArray old = "[Program]\r\nTop=1\r\n";
    QVERIFY(WriteAll(path, old));

    TIniFile ini = TIniFile::Load(path);
    // Far more than the 4096 bytes allowed below, so the save is bound to fail partway through
    // writing.
    ini.WriteString("Antenna Setup", "Antenna 1", QString(100000, u'x'));

    // The new text cannot be written whole: no file may grow past 4 kB for now.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with an error that Save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The soft limit alone is lowered. With the hard limit lowered too, an ordinary user could not
    // raise it again.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // The result is kept for later because a failing QVERIFY returns at once, which would leave
    // the limit and the signal handler changed for everything that runs afterwards.
    const bool saved_ok = ini.Save(path, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved_ok);
    QVERIFY(!error.isEmpty());
    // The old text being intact byte for byte means that the new text must not be written over it
    // directly, but has to be complete before it takes its place.
    QCOMPARE(ReadAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList({"tolvane.ini"}));

    // A failed save must leave the object usable: with the limit lifted, the same content goes to
    // the same path.
    QVERIFY(ini.Save(path));
    QCOMPARE(ReadAll(path), ini.ToBytes());
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_inifile.moc"
