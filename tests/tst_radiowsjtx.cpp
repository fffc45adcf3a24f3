/*
 * Checks ReadWsjtxMessage and WsjtxIdMatches against captured WSJT-X datagrams and variants
 * patched or built from them. initTestCase loads the captures first, because the data functions
 * derive their rows from them. Each datagram goes through Read, which calls the reader and hands
 * the result to Show, so a row compares one short text instead of separate fields. The byte
 * offsets below hold for a Status with a six-byte id, and the captures' sizes are checked before
 * use.
 */
#include "radio/WsjtxMessage.h"

#include <QDataStream>
#include <QFile>
#include <QtTest>

namespace {

// Datagrams WSJT-X 2.6.1 sent on this machine.
QByteArray Captured(const char *name)
{
    // The fixture directory is a macro the build must define as a string literal, since it is
    // joined to the file name at compile time.
    QFile f(QStringLiteral(TOLVANE_WSJTX_FIXTURES "/wsjtx-2.6.1-%1.bin").arg(QLatin1StringView(name)));
    // qFatal ends the whole run, so a missing capture can't pass on as an empty datagram.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(f.fileName()));
    return f.readAll();
}

// Offsets in the captured Status, whose id is "WSJT-X".
constexpr int kSchemaAt = 4;
// The type is followed by the id's length at 12 and its text at 16 to 21, which puts the dial at
// 22.
constexpr int kTypeAt = 8;
constexpr int kDialAt = 22;
// The dial's eight bytes end at 30. The 25 bytes from there to here hold length-prefixed texts, so
// this offset depends on the captured texts as well as on the id.
constexpr int kTxEnabledAt = 55;
constexpr int kTransmittingAt = 56;

// The array is taken by value and detaches on the write, so the capture passed in stays as it was
// and calls can be nested to patch several fields.
QByteArray Set(QByteArray bytes, int at, char value)
{
    Q_ASSERT(at < bytes.size());
    bytes[at] = value;
    return bytes;
}

QByteArray Set32(QByteArray bytes, int at, quint32 value)
{
    // WSJT-X numbers are big-endian on the wire. Four bytes from the offset on must lie inside the
    // array.
    qToBigEndian(value, bytes.data() + at);
    return bytes;
}

QByteArray Set64(QByteArray bytes, int at, quint64 value)
{
    qToBigEndian(value, bytes.data() + at);
    return bytes;
}

// A datagram written as WSJT-X writes it, by Qt's own data stream: magic, schema, type, id
// (a null QByteArray is the null utf8), then body as it is.
QByteArray Message(quint32 type, const QByteArray &id, const QByteArray &body = {}, quint32 schema = 2,
                   quint32 magic = 0xadbccbda)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Fixes the stream format whatever Qt the test is built with. A byte array goes out as a
    // 32-bit length and its bytes, with length 0xffffffff for null and 0 for empty.
    s.setVersion(QDataStream::Qt_5_0);
    s << magic << schema << type << id;
    // The body is joined outside the stream, which would otherwise put a length in front of it.
    return bytes + body;
}

// The captured Status from its dial on: the same body under another id.
QByteArray StatusBody(const QByteArray &status)
{
    // Right for a status with a six-byte id; with another id length the cut would fall elsewhere.
    return status.sliced(kDialAt);
}

// A reading, or the kind of refusal, as a short text: "status 'WSJT-X' 14074000 rx",
// "heartbeat 'WSJT-X'", "ignored", "schema", "malformed".
QString Show(const std::optional<TWsjtxMessage> &m, TWsjtxRefusal refusal)
{
    if (!m) {
        // Indexed by the refusal's value, so the order must follow the enum. The first entry would
        // show up if there were neither a message nor a refusal.
        static const char *const kKinds[] = {"read?", "ignored", "schema", "malformed"};
        return QString::fromLatin1(kKinds[refusal]);
    }
    static const char *const kTypes[] = {"heartbeat", "status", "close"};
    // Both arguments are filled in one call, so a percent sequence inside the id is not taken for
    // a placeholder.
    QString s = QStringLiteral("%1 '%2'").arg(QLatin1StringView(kTypes[m->Type]), m->Id);
    // A missing dial or flag leaves its part out: a status with neither frequency nor transmit
    // state would show just its id.
    if (m->DialHz)
        s += QStringLiteral(" %1").arg(*m->DialHz);
    if (m->Transmitting)
        s += *m->Transmitting ? QStringLiteral(" tx") : QStringLiteral(" rx");
    return s;
}

// Reads the datagram with and without the optional outputs and reports any disagreement as a text
// that matches no expected reading.
QString Read(QByteArrayView datagram)
{
    QString why;
    // Starts as a refusal, so a reader that succeeds without setting wrNone is caught below.
    TWsjtxRefusal refusal = wrMalformed;
    const std::optional<TWsjtxMessage> m = ReadWsjtxMessage(datagram, &why, &refusal);
    if (ReadWsjtxMessage(datagram) != m)
        return QStringLiteral("another reading without a reason asked for");
    // A reason comes exactly with a refusal.
    if (why.isEmpty() != m.has_value() || (refusal == wrNone) != m.has_value())
        return QStringLiteral("reason %1 / refusal %2 with %3").arg(why).arg(int(refusal)).arg(Show(m, refusal));
    return Show(m, refusal);
}

} // namespace

// Qt Test runs each private slot as a test, once for every row its _data slot adds; initTestCase
// runs before them all.
class TstRadioWsjtx : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void read_data();
    void read();
    void cutShort_data();
    void cutShort();
    void idMatches_data();
    void idMatches();

private:
    // Filled once in initTestCase and then just copied from, so rows don't influence one another.
    QByteArray m_heartbeat, m_dial0, m_20m, m_2m;
};

void TstRadioWsjtx::initTestCase()
{
    m_heartbeat = Captured("heartbeat");
    m_dial0 = Captured("status-dial0");
    m_20m = Captured("status-14074000");
    m_2m = Captured("status-145000000");
    // A failure here stops the run before any row is built on offsets that no longer fit.
    QCOMPARE(m_heartbeat.size(), 39);
    QCOMPARE(m_20m.size(), 118);
    // Pins the id that the offsets rest on: 16 + 6 = 22, the dial.
    QCOMPARE(m_20m.sliced(16, 6), QByteArray("WSJT-X"));
    QCOMPARE(m_dial0.size(), 118);
    QCOMPARE(m_2m.size(), 118);
}

void TstRadioWsjtx::read_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("reading");

    QTest::newRow("captured heartbeat") << m_heartbeat << "heartbeat 'WSJT-X'";
    // A dial of 0 counts as no frequency, so the reading goes from the id straight to rx.
    QTest::newRow("captured status, radio not open") << m_dial0 << "status 'WSJT-X' rx";
    QTest::newRow("captured status, 20 m") << m_20m << "status 'WSJT-X' 14074000 rx";
    QTest::newRow("captured status, 2 m") << m_2m << "status 'WSJT-X' 145000000 rx";

    // Transmit cannot be captured without audio: the two flags crafted.
    QTest::newRow("transmitting") << Set(m_20m, kTransmittingAt, 1) << "status 'WSJT-X' 14074000 tx";
    // The reading follows the byte at 56 alone; the one at 55 changes nothing.
    QTest::newRow("Tx enabled is not transmitting") << Set(m_20m, kTxEnabledAt, 1) << "status 'WSJT-X' 14074000 rx";
    QTest::newRow("Tx enabled and transmitting")
        << Set(Set(m_20m, kTxEnabledAt, 1), kTransmittingAt, 1) << "status 'WSJT-X' 14074000 tx";
    QTest::newRow("transmitting before the radio opens") << Set(m_dial0, kTransmittingAt, 1) << "status 'WSJT-X' tx";

    // The limit itself, 10^12 Hz, is still accepted. One more hertz drops the dial but keeps the
    // message and its transmit state.
    QTest::newRow("dial at the limit") << Set64(m_20m, kDialAt, 1'000'000'000'000)
                                       << "status 'WSJT-X' 1000000000000 rx";
    QTest::newRow("dial past the limit") << Set64(m_20m, kDialAt, 1'000'000'000'001) << "status 'WSJT-X' rx";
    QTest::newRow("dial past qint64") << Set64(m_20m, kDialAt, 0xffffffffffffffff) << "status 'WSJT-X' rx";
    QTest::newRow("dial 1 Hz") << Set64(m_20m, kDialAt, 1) << "status 'WSJT-X' 1 rx";

    // Schemas 2 and 3 are read; 0, 1 and 4 are refused.
    QTest::newRow("schema 3") << Set32(m_20m, kSchemaAt, 3) << "status 'WSJT-X' 14074000 rx";
    QTest::newRow("schema 3 heartbeat") << Set32(m_heartbeat, kSchemaAt, 3) << "heartbeat 'WSJT-X'";
    QTest::newRow("schema 0") << Set32(m_20m, kSchemaAt, 0) << "schema";
    QTest::newRow("schema 1") << Set32(m_20m, kSchemaAt, 1) << "schema";
    QTest::newRow("schema 4") << Set32(m_20m, kSchemaAt, 4) << "schema";
    QTest::newRow("schema 1 heartbeat") << Set32(m_heartbeat, kSchemaAt, 1) << "schema";
    // An ignored type with an unsupported schema gives the schema refusal, so the schema is judged
    // before the type.
    QTest::newRow("schema 4 decode") << Set32(Set32(m_20m, kTypeAt, 2), kSchemaAt, 4) << "schema";
    QTest::newRow("wrong magic") << Set(m_20m, 0, char(0xac)) << "malformed";
    QTest::newRow("magic little-endian") << Message(1, "WSJT-X", StatusBody(m_20m), 2, 0xdacbbcad) << "malformed";

    QTest::newRow("null id") << Message(1, QByteArray(), StatusBody(m_20m)) << "status '' 14074000 rx";
    QTest::newRow("empty id") << Message(1, QByteArray(""), StatusBody(m_20m)) << "status '' 14074000 rx";
    QTest::newRow("id with a rig name") << Message(1, "WSJT-X - name", StatusBody(m_20m))
                                        << "status 'WSJT-X - name' 14074000 rx";
    QTest::newRow("id in UTF-8") << Message(0, "WSJT-X - \xc3\x85lesund")
                                 << QString::fromUtf8("heartbeat 'WSJT-X - Ålesund'");
    // 103 bytes announced where 118 - 16 = 102 remain.
    QTest::newRow("id length past the end") << Set32(m_20m, 12, 118 - 16 + 1) << "malformed";
    // A length of 23 reaches exactly to the end of the 39 bytes. The rest of the heartbeat becomes
    // the id, since nothing after the id is needed.
    QTest::newRow("id length to the end")
        << Set32(m_heartbeat, 12, 39 - 16)
        << QStringLiteral("heartbeat '%1'").arg(QString::fromUtf8(m_heartbeat.sliced(16)));
    // One below the null marker, so it has to be taken as a length, and one far too large.
    QTest::newRow("huge id length") << Set32(m_20m, 12, 0xfffffffe) << "malformed";
    // The mode comes right after the dial and must be stepped over to reach the flags, so its
    // length matters although its text is not shown.
    QTest::newRow("huge mode length") << Set32(m_20m, 30, 0x7fffffff) << "malformed";

    QTest::newRow("decode") << Set32(m_20m, kTypeAt, 2) << "ignored";
    QTest::newRow("clear") << Message(3, "WSJT-X", QByteArray(1, 0)) << "ignored";
    QTest::newRow("QSO logged") << Set32(m_20m, kTypeAt, 5) << "ignored";
    // The size is given because the text starts with zero bytes: four of length and five of text
    // make 9.
    QTest::newRow("logged ADIF") << Message(12, "WSJT-X", QByteArray("\0\0\0\x05<eor>", 9)) << "ignored";
    QTest::newRow("a reply to WSJT-X") << Message(4, "WSJT-X") << "ignored";
    QTest::newRow("unknown type") << Set32(m_20m, kTypeAt, 0xffffffff) << "ignored";
    QTest::newRow("bare header of a decode")
        << Set32(m_20m, kTypeAt, 2).first(12) << "ignored"; // never looked past its type
    QTest::newRow("close") << Message(6, "WSJT-X") << "close 'WSJT-X'";
    QTest::newRow("close with trailing bytes") << Message(6, "WSJT-X - name", "\x01\x02") << "close 'WSJT-X - name'";
    // The length still says six but five bytes follow.
    QTest::newRow("close without its id") << Message(6, "WSJT-X").chopped(1) << "malformed";

    QTest::newRow("trailing bytes") << m_20m + QByteArray(16, '\xff') << "status 'WSJT-X' 14074000 rx";
    // Padded to exactly kMaxDatagram, which is still read; the next row is one byte longer and
    // refused.
    QTest::newRow("a datagram's size") << m_20m + QByteArray(kMaxDatagram - 118, 0) << "status 'WSJT-X' 14074000 rx";
    QTest::newRow("larger than a datagram") << m_20m + QByteArray(kMaxDatagram - 117, 0) << "malformed";
    QTest::newRow("empty") << QByteArray() << "malformed";
    // One byte short of the 12 that are enough to ignore a decode above.
    QTest::newRow("header cut in its type") << m_20m.first(11) << "malformed";
    QTest::newRow("text") << QByteArray("get_freq:;Frequency: 14074000;RPRT 0\n") << "malformed";
}

void TstRadioWsjtx::read()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, reading);

    QCOMPARE(Read(datagram), reading);
}

void TstRadioWsjtx::cutShort_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("needed"); // bytes up to the last field read

    // The reader needs nothing past the id, which ends at 16 + 6 = 22.
    QTest::newRow("heartbeat") << m_heartbeat << 22;
    QTest::newRow("status, radio not open") << m_dial0 << kTransmittingAt + 1;
    QTest::newRow("status, 20 m") << m_20m << kTransmittingAt + 1;
    QTest::newRow("status, transmitting") << Set(m_2m, kTransmittingAt, 1) << kTransmittingAt + 1;
    // The id is 13 bytes instead of 6, which moves the transmitting flag from 56 to 63, so 64
    // bytes are needed.
    QTest::newRow("status with a rig name") << Message(1, "WSJT-X - name", StatusBody(m_20m)) << kTransmittingAt + 8;
}

// Every prefix of a datagram: no message before its last field read, then the whole one's.
void TstRadioWsjtx::cutShort()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, needed);

    const QString whole = Read(datagram);
    // If the whole were malformed too, the loop would pass without showing where reading begins to
    // succeed.
    QVERIFY(!whole.startsWith(u"malformed"));
    // For the 20 m status, lengths 0 to 56 must be malformed and 57 to 118 must read like the
    // whole.
    for (int n = 0; n <= datagram.size(); ++n)
        QCOMPARE(Read(datagram.first(n)), n < needed ? QStringLiteral("malformed") : whole);
}

void TstRadioWsjtx::idMatches_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("matches");

    // An empty wanted id accepts every id, an empty one included. Otherwise the match is exact: no
    // prefixes, no trimming and no case folding.
    QTest::newRow("any") << ""
                         << "WSJT-X" << true;
    QTest::newRow("any, a named one") << ""
                                      << "WSJT-X - name" << true;
    QTest::newRow("any, an empty id") << ""
                                      << "" << true;
    QTest::newRow("the default") << "WSJT-X"
                                 << "WSJT-X" << true;
    QTest::newRow("a named one") << "WSJT-X - name"
                                 << "WSJT-X - name" << true;
    QTest::newRow("the default is not a named one") << "WSJT-X"
                                                    << "WSJT-X - name" << false;
    QTest::newRow("a named one is not the default") << "WSJT-X - name"
                                                    << "WSJT-X" << false;
    QTest::newRow("the name alone") << "name"
                                    << "WSJT-X - name" << false;
    QTest::newRow("a longer name") << "WSJT-X - name"
                                   << "WSJT-X - name2" << false;
    QTest::newRow("case") << "WSJT-X - Name"
                          << "WSJT-X - name" << false;
    QTest::newRow("blank around") << "WSJT-X "
                                  << "WSJT-X" << false;
    QTest::newRow("an empty id") << "WSJT-X"
                                 << "" << false;
}

void TstRadioWsjtx::idMatches()
{
    QFETCH(QString, wanted);
    QFETCH(QString, id);
    QFETCH(bool, matches);

    QCOMPARE(WsjtxIdMatches(wanted, id), matches);
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstRadioWsjtx)
#include "tst_radiowsjtx.moc"
