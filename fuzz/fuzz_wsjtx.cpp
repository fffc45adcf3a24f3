// libFuzzer target for the WSJT-X datagram reader. An input whose first byte is even is a
// datagram as it is (the seeds are captured datagrams behind a 0 byte); otherwise the rest
// chooses the fields of a datagram, written as WSJT-X writes it, and the reading must match
// what those fields say.

#include "FuzzCheck.h"
#include "radio/WsjtxMessage.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Written big-endian as the first four bytes; a datagram with another value is expected to be
// refused as wrMalformed.
constexpr quint32 kMagic = 0xadbccbda;


// A Status may lack a dial, but it must have a transmit state; the other two types have neither.
void CheckReading(const TWsjtxMessage &m)
{
    Check(m.Type == wtHeartbeat || m.Type == wtStatus || m.Type == wtClose, "type out of range");
    Check(!m.DialHz || m.Type == wtStatus, "a dial outside a Status");
    Check(m.Transmitting.has_value() == (m.Type == wtStatus), "a transmit state outside a Status, or none in one");
    if (m.DialHz)
        Check(*m.DialHz > 0 && *m.DialHz <= kWsjtxMaxHz, "dial out of range");
}

void Raw(QByteArrayView bytes)
{
    QString why;
    TWsjtxRefusal refusal = wrNone;
    const std::optional<TWsjtxMessage> m = ReadWsjtxMessage(bytes, &why, &refusal);
    Check(why.isEmpty() == m.has_value(), "a reason without a refusal, or none with one");
    Check((refusal == wrNone) == m.has_value(), "a kind of refusal with a reading, or none without");
    QString why2;
    TWsjtxRefusal refusal2 = wrNone;
    Check(ReadWsjtxMessage(bytes, &why2, &refusal2) == m && why2 == why && refusal2 == refusal, "two reads differ");
    // Leaving out both output pointers must not alter the result.
    Check(ReadWsjtxMessage(bytes) == m, "another reading without a reason asked for");
    if (m)
        CheckReading(*m);

    // Later fields of a newer version change nothing read before them, nor a type or schema
    // refused on its header.
    if (m || refusal == wrIgnored || refusal == wrSchema) {
        // wrMalformed is left out of this test because added bytes could complete a datagram that
        // was cut short.
        for (const QByteArray &more : {QByteArray(1, '\0'), QByteArray(9, '\xff'), bytes.toByteArray()}) {
            const QByteArray longer = bytes.toByteArray() + more;
            if (longer.size() > kMaxDatagram)
                continue;
            TWsjtxRefusal r = wrNone;
            Check(ReadWsjtxMessage(longer, nullptr, &r) == m && r == refusal, "trailing bytes change the reading");
        }
    }
}

// A utf8 field's content: null, empty or a few bytes, not always valid UTF-8.
std::optional<QByteArray> Utf8(FuzzedDataProvider &fdp)
{
    switch (fdp.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return std::nullopt;
    case 1:
        return QByteArray("WSJT-X");
    case 2:
        return QByteArray("WSJT-X - name");
    default:
        const std::string s = fdp.ConsumeRandomLengthString(24);
        return QByteArray(s.data(), qsizetype(s.size()));
    }
}

// A null field goes out as the length 0xffffffff and an empty one as length 0. Since the stream
// tells them apart by isNull(), a field that is present but null is swapped for "".
void Write(QDataStream &s, const std::optional<QByteArray> &field)
{
    // Qt writes a null QByteArray as the null length, as WSJT-X's own stream does.
    s << (field ? (field->isNull() ? QByteArray("") : *field) : QByteArray());
}

void Built(FuzzedDataProvider &fdp)
{
    // The first three types are the ones to be read; the others must come back as wrIgnored.
    static const quint32 kTypes[] = {0, 1, 6, 2, 3, 5, 12};
    // About one datagram in sixteen gets a random magic, so that most reach the later checks. The
    // random value may still equal kMagic, which is why the expected outcome below is worked out
    // from the values, not from the branch taken.
    const quint32 magic = fdp.ConsumeIntegralInRange(0, 15) ? kMagic : fdp.ConsumeIntegral<quint32>();
    const quint32 schema =
        fdp.ConsumeIntegralInRange(0, 7) ? fdp.ConsumeIntegralInRange<quint32>(2, 3) : fdp.ConsumeIntegral<quint32>();
    const quint32 type =
        fdp.ConsumeIntegralInRange(0, 7) ? kTypes[fdp.ConsumeIntegralInRange(0, 6)] : fdp.ConsumeIntegral<quint32>();
    const std::optional<QByteArray> id = Utf8(fdp);
    quint64 dial = 0;
    switch (fdp.ConsumeIntegralInRange(0, 3)) {
    case 0:
        break;
    case 1:
        dial = fdp.ConsumeIntegralInRange<quint64>(1, 148'000'000);
        break;
    case 2:
        // Both sides of the limit: kWsjtxMaxHz itself is a valid dial, one more is not.
        dial = fdp.ConsumeIntegralInRange<quint64>(kWsjtxMaxHz - 2, kWsjtxMaxHz + 2);
        break;
    default:
        dial = fdp.ConsumeIntegral<quint64>();
    }
    std::optional<QByteArray> texts[4];
    for (std::optional<QByteArray> &t : texts)
        t = Utf8(fdp);
    const quint8 txEnabled = fdp.ConsumeIntegral<quint8>();
    const quint8 transmitting = fdp.ConsumeIntegral<quint8>();
    // Sometimes the id's length says more than the datagram holds.
    const bool overlongId = fdp.ConsumeIntegralInRange(0, 15) == 0;
    // Drawn even when it goes unused, so the draws after it do not depend on overlongId.
    const quint32 overBy = fdp.ConsumeIntegralInRange<quint32>(1, 0xffffffff);

    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Pins the encoding, so the bytes do not change with the Qt version built against.
    s.setVersion(QDataStream::Qt_5_0);
    s << magic << schema << type;
    // Three 32-bit values make this 12, which is also where the id's length starts.
    const qsizetype headerEnd = bytes.size();
    Write(s, id);
    if (type == 1) {
        s << dial;
        for (const std::optional<QByteArray> &t : texts)
            Write(s, t);
        s << txEnabled << transmitting;
    }
    // The datagram is complete up to here. The tail stands for later fields, so a cut at or beyond
    // this point must still read.
    const qsizetype needed = bytes.size();
    const std::string tail = fdp.ConsumeRandomLengthString(64);
    bytes.append(tail.data(), qsizetype(tail.size()));
    const qsizetype cut = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<qsizetype>(0, bytes.size()) : bytes.size();
    bytes.truncate(cut);
    // The length can be overwritten only if all four of its bytes survived the cut. With cut = 30,
    // 30 - 12 - 4 = 14 bytes follow it, and overBy = 1 declares 15.
    if (overlongId && cut >= headerEnd + 4) {
        const quint64 declared = quint64(cut - headerEnd - 4) + overBy;
        // 0xffffffff would mean a null id and anything larger does not fit 32 bits, so in those
        // cases the true length stays. idOverlong repeats the same conditions to record whether it
        // was replaced.
        if (declared < 0xffffffff)
            qToBigEndian(quint32(declared), bytes.data() + headerEnd);
    }
    const bool idOverlong = overlongId && cut >= headerEnd + 4 && quint64(cut - headerEnd - 4) + overBy < 0xffffffff;

    TWsjtxRefusal expected = wrNone;
    // The order matters: schema and type are judged on the header alone, before the body. An
    // ignored type that is also cut short is therefore wrIgnored, not wrMalformed.
    if (cut < headerEnd || magic != kMagic)
        expected = wrMalformed;
    else if (schema != 2 && schema != 3)
        expected = wrSchema;
    else if (type != 0 && type != 1 && type != 6)
        expected = wrIgnored;
    else if (cut < needed || idOverlong)
        expected = wrMalformed;

    TWsjtxRefusal refusal = wrNone;
    const std::optional<TWsjtxMessage> m = ReadWsjtxMessage(bytes, nullptr, &refusal);
    Check(refusal == expected, "refused otherwise than its fields say");
    Check(m.has_value() == (expected == wrNone), "reads when its fields say otherwise, or the reverse");
    if (!m)
        return;
    CheckReading(*m);
    Check(m->Type == (type == 0 ? wtHeartbeat : type == 1 ? wtStatus : wtClose), "type differs from its field");
    // A null id and an empty one compare equal as QString. Invalid UTF-8 passes through the same
    // conversion on this side, so it needs no case of its own.
    Check(m->Id == QString::fromUtf8(id.value_or(QByteArray())), "id differs from its field");
    if (type == 1) {
        // A dial of 0 or above the limit does not refuse the datagram, it only leaves DialHz
        // unset. The comparison is made unsigned, before the cast, so that a huge value cannot
        // turn negative and pass.
        Check(m->DialHz ==
                  (dial != 0 && dial <= quint64(kWsjtxMaxHz) ? std::optional<qint64>(qint64(dial)) : std::nullopt),
              "dial differs from its field");
        // Any nonzero byte counts as transmitting, so 2 reads as true. txEnabled is written only
        // to keep the layout and is not compared.
        Check(m->Transmitting == (transmitting != 0), "transmit state differs from its field");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return RawOrBuilt(data, size, Raw, Built);
}
