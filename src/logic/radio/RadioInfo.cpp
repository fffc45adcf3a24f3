/*
 * Reads one XML datagram into a radio number, a frequency and an optional transmit flag, or gives
 * a reason for refusing it. The inner reader walks the root's direct children, skips unknown ones
 * whole, and accepts a result only after the entire document has parsed. The public function wraps
 * it so that callers may leave out the reason.
 */
#include "radio/RadioInfo.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace {

std::optional<qint64> Number(const QString &text, qint64 max)
{
    const QString t = text.trimmed();
    // At most 12 digits always fit a qint64, so the conversion below cannot overflow. Signs,
    // decimal points and inner blanks are refused as non-digits.
    if (t.isEmpty() || t.size() > 12 ||
        !std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const qint64 v = t.toLongLong();
    if (v > max)
        return std::nullopt;
    return v;
}

std::optional<bool> Flag(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

std::optional<TRadioInfo> Read(QByteArrayView datagram, QString *why)
{
    if (datagram.size() > kMaxDatagram) {
        *why = QStringLiteral("larger than a datagram");
        return std::nullopt;
    }
    // Wraps the caller's bytes without copying them; they must stay valid while xml is in use,
    // which ends with this function.
    QXmlStreamReader xml(QByteArray::fromRawData(datagram.data(), datagram.size()));
    if (!xml.readNextStartElement() || xml.name() != u"RadioInfo") {
        *why = QStringLiteral("no RadioInfo document");
        return std::nullopt;
    }
    std::optional<qint64> nr, freq;
    bool nrSeen = false, freqSeen = false, txSeen = false;
    std::optional<bool> tx;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        // The pointer both marks the element as seen and tells further down which field is being
        // read.
        bool *seen = name == u"RadioNr"          ? &nrSeen
                     : name == u"Freq"           ? &freqSeen
                     : name == u"IsTransmitting" ? &txSeen
                                                 : nullptr;
        if (!seen) {
            xml.skipCurrentElement();
            continue;
        }
        if (*seen) {
            *why = QStringLiteral("<%1> twice").arg(name);
            return std::nullopt;
        }
        *seen = true;
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        // Leaves the loop with the error still set; the check after it turns the parser's message
        // into the reason.
        if (xml.hasError())
            break;
        if (seen == &nrSeen)
            nr = Number(text, kMaxRadioNr);
        else if (seen == &freqSeen)
            freq = Number(text, kMaxFreq);
        else
            tx = Flag(text);
        if ((seen == &nrSeen && (!nr || *nr < 1)) || (seen == &freqSeen && !freq) || (seen == &txSeen && !tx)) {
            *why = QStringLiteral("<%1> does not read").arg(name);
            return std::nullopt;
        }
    }
    // The document must end where its root does.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    // Also catches trouble after the root, such as a second root element, even when all fields
    // were read.
    if (xml.hasError()) {
        *why = xml.errorString();
        return std::nullopt;
    }
    if (!nr || !freq) {
        *why = QStringLiteral("no <RadioNr> or <Freq>");
        return std::nullopt;
    }
    // The frequency is scaled by ten: 1402500 becomes 14025000. A missing transmit element leaves
    // tx unset rather than false.
    return TRadioInfo{int(*nr), *freq * 10, tx};
}

} // namespace

std::optional<TRadioInfo> ReadRadioInfo(QByteArrayView datagram, QString *why)
{
    QString reason;
    std::optional<TRadioInfo> info = Read(datagram, &reason);
    // Success clears the caller's string, so an old reason does not linger.
    if (why)
        *why = info ? QString() : reason;
    return info;
}
