// libFuzzer target for the RadioInfo reader. An input whose first byte is even is a datagram
// as it is; otherwise the rest builds a datagram from fields of chosen text, and the reading
// must match what those texts say.

#include "FuzzCheck.h"
#include "radio/RadioInfo.h"

#include <QList>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {


// What an accepted reading has to keep, whatever the input was. Hz is ten times the Freq field,
// hence the bound kMaxFreq * 10 and no remainder by 10.
void CheckReading(const TRadioInfo &info)
{
    Check(info.RadioNr >= 1 && info.RadioNr <= kMaxRadioNr, "radio number out of range");
    Check(info.Hz >= 0 && info.Hz <= kMaxFreq * 10 && info.Hz % 10 == 0, "frequency not in units of 10 Hz");
}

// The outcome for arbitrary bytes is not known beforehand, so this checks only that the reader
// agrees with itself: a reason is given exactly when nothing is read, and reading again without
// asking for one gives the same result.
void Raw(QByteArrayView bytes)
{
    QString why;
    const std::optional<TRadioInfo> info = ReadRadioInfo(bytes, &why);
    Check(why.isEmpty() == info.has_value(), "a reason without a failure, or none with one");
    Check(ReadRadioInfo(bytes) == info, "two reads differ");
    if (!info)
        return;
    CheckReading(*info);
    // A reading needs the whole document: nothing may follow it.
    Check(!ReadRadioInfo(bytes.toByteArray() + "x"), "text after the document still reads");
}

// Texts from a small alphabet, so that what they should read as is plain to see.
QString Text(FuzzedDataProvider &fdp)
{
    static const char16_t kAlphabet[] = u"0123456789 \t\n-+.xTrueFalsTRUEFALS<&\u00e9";
    const size_t n = fdp.ConsumeIntegralInRange<size_t>(0, 14);
    QString s;
    // std::size counts the closing zero of the literal, so the last usable index is its size minus
    // 2; one more would put a NUL into the text.
    for (size_t i = 0; i < n; ++i)
        s += QChar(kAlphabet[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kAlphabet) - 2)]);
    return s;
}

// Strips only space, tab and line feed, the blanks kAlphabet holds. A text of blanks alone ends
// with a == b and comes out empty; " 7 " gives a = 1, b = 2 and so "7".
QString XmlTrimmed(const QString &s)
{
    qsizetype a = 0, b = s.size();
    auto blank = [&](qsizetype i) { return s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n'; };
    while (a < b && blank(a))
        ++a;
    while (b > a && blank(b - 1))
        --b;
    return s.mid(a, b - a);
}

// The number a field has to read as, or nothing if it must be refused. Leading zeros are allowed
// but count towards the 12 characters: "007" is 7, while thirteen digits fail whatever their
// value. That limit, tested before the loop, also keeps v far from overflowing. max itself is
// still accepted.
std::optional<qint64> Expected(const QString &text, qint64 max)
{
    const QString t = XmlTrimmed(text);
    if (t.isEmpty() || t.size() > 12)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v <= max ? std::optional<qint64>(v) : std::nullopt;
}

void Built(FuzzedDataProvider &fdp)
{
    struct TField {
        QString Name, Text;
    };
    QList<TField> fields;
    const int count = fdp.ConsumeIntegralInRange(0, 7);
    static const char *const kNames[] = {"RadioNr", "Freq", "IsTransmitting", "Mode", "app"};
    for (int i = 0; i < count; ++i)
        fields.append({QString::fromLatin1(kNames[fdp.ConsumeIntegralInRange(0, 4)]), Text(fdp)});
    // Sometimes the flag is a real one, or the number a number.
    if (!fields.isEmpty() && fdp.ConsumeBool())
        fields[fdp.ConsumeIntegralInRange<qsizetype>(0, fields.size() - 1)].Text = fdp.ConsumeBool() ? "True" : " 7 ";

    QString doc = fdp.ConsumeBool() ? QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") : QString();
    doc += "<RadioInfo>";
    // Escaping keeps a < or & in the text from breaking the markup; the reader has to turn it
    // back.
    for (const TField &f : fields)
        doc += "\n\t<" + f.Name + ">" + f.Text.toHtmlEscaped() + "</" + f.Name + ">";
    doc += "\n</RadioInfo>\n";

    std::optional<qint64> nr, freq;
    std::optional<bool> tx;
    int nrSeen = 0, freqSeen = 0, txSeen = 0;
    bool bad = false;
    for (const TField &f : fields) {
        if (f.Name == u"RadioNr") {
            ++nrSeen;
            nr = Expected(f.Text, kMaxRadioNr);
            // Expected lets 0 through, but no radio has number 0. A Freq of 0 stands.
            bad |= !nr || *nr == 0;
        } else if (f.Name == u"Freq") {
            ++freqSeen;
            freq = Expected(f.Text, kMaxFreq);
            bad |= !freq;
        } else if (f.Name == u"IsTransmitting") {
            ++txSeen;
            const QString t = XmlTrimmed(f.Text).toLower();
            bad |= t != u"true" && t != u"false";
            tx = t == u"true";
        }
    }
    // RadioNr and Freq must each appear exactly once, the flag at most once; Mode and app may
    // repeat or be absent. A repeated field is bad even with equal values, so it does not matter
    // that nr and freq keep only the last.
    bad |= nrSeen != 1 || freqSeen != 1 || txSeen > 1;

    const QByteArray bytes = doc.toUtf8();
    const std::optional<TRadioInfo> info = ReadRadioInfo(bytes);
    Check(info.has_value() == !bad, "reads when its fields say otherwise, or the reverse");
    if (!info)
        return;
    CheckReading(*info);
    // Dereferencing nr and freq is valid here: a reading means bad is false, so both were seen and
    // parsed.
    Check(info->RadioNr == *nr, "radio number differs from its field");
    Check(info->Hz == *freq * 10, "frequency differs from its field");
    // A missing flag has to read as unknown, not as false.
    Check(info->Transmitting == (txSeen ? tx : std::nullopt), "transmit state differs from its field");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return RawOrBuilt(data, size, Raw, Built);
}
