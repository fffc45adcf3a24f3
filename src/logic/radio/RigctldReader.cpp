#include "radio/RigctldReader.h"

#include "platform/Log.h"

#include <algorithm>
#include <utility>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal digits only, at most maxDigits of them.
std::optional<qint64> Digits(QByteArrayView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits || !std::all_of(text.begin(), text.end(), IsDigit))
        return std::nullopt;
    qint64 v = 0;
    for (char c : text)
        v = v * 10 + (c - '0');
    return v;
}

// "get_freq:" or "get_ptt: currVFO": a command's long name (lower case), then ":".
bool IsHeader(QByteArrayView record)
{
    const qsizetype colon = record.indexOf(':');
    if (colon < 1 || record[0] < 'a' || record[0] > 'z')
        return false;
    const QByteArrayView name = record.first(colon);
    if (!std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_'; }))
        return false;
    return colon + 1 == record.size() || record[colon + 1] == ' ';
}

bool IsRprt(QByteArrayView record)
{
    return record.startsWith("RPRT ");
}

// "RPRT 0", "RPRT -11"; kRigBadReply for anything else after "RPRT ".
int CodeOf(QByteArrayView record)
{
    QByteArrayView n = record.sliced(5).trimmed();
    const bool negative = n.startsWith('-');
    if (negative)
        n = n.sliced(1);
    const std::optional<qint64> v = Digits(n, 9);
    if (!v)
        return kRigBadReply;
    return int(negative ? -*v : *v);
}

TRigCommand CommandOf(QByteArrayView header)
{
    const QByteArrayView name = header.first(header.indexOf(':'));
    if (name == "get_freq")
        return rcFreq;
    if (name == "get_ptt")
        return rcPtt;
    return rcOther;
}

// The value of the first "Key: value" record, trimmed.
std::optional<QByteArrayView> ValueOf(const QList<QByteArray> &records, QByteArrayView key)
{
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QByteArrayView r = records[i];
        if (r.size() > key.size() && r.startsWith(key) && r[key.size()] == ':')
            return r.sliced(key.size() + 1).trimmed();
    }
    return std::nullopt;
}

// Hamlib prints whole hertz; a fraction is rounded.
std::optional<qint64> HzOf(QByteArrayView text)
{
    const qsizetype dot = text.indexOf('.');
    const QByteArrayView whole = dot < 0 ? text : text.first(dot);
    const std::optional<qint64> hz = Digits(whole, 13);
    if (!hz)
        return std::nullopt;
    qint64 v = *hz;
    if (dot >= 0) {
        const QByteArrayView fraction = text.sliced(dot + 1);
        // Only its first digit counts (rounding to whole Hz); any length is a number.
        if (!std::all_of(fraction.begin(), fraction.end(), IsDigit))
            return std::nullopt;
        if (!fraction.isEmpty() && fraction[0] >= '5')
            ++v;
    }
    if (v > TRigctldReader::kMaxHz)
        return std::nullopt;
    return v;
}

} // namespace

QList<TRigReply> TRigctldReader::Feed(QByteArrayView bytes)
{
    QList<TRigReply> out;
    while (!bytes.isEmpty()) {
        const qsizetype lf = bytes.indexOf('\n');
        const QByteArrayView part = lf < 0 ? bytes : bytes.first(lf);
        bytes = lf < 0 ? QByteArrayView() : bytes.sliced(lf + 1);
        if (m_skipping) {
            m_skipping = lf < 0;
            continue;
        }
        if (m_line.size() + part.size() > kMaxLine) {
            m_line.clear();
            DropReply("a line too long for a reply dropped");
            m_skipping = lf < 0;
            continue;
        }
        m_line.append(part);
        if (lf >= 0)
            TakeLine(std::exchange(m_line, QByteArray()), out);
    }
    return out;
}

qsizetype TRigctldReader::Buffered() const
{
    qsizetype n = m_line.size();
    for (const QByteArray &r : m_records)
        n += r.size() + 1;
    return n;
}

// One warning until a reply reads again, so a daemon that keeps sending what does not read
// does not flood the log.
void TRigctldReader::Complain(const char *what)
{
    if (std::exchange(m_complained, true))
        qCDebug(lcRadio) << "rigctld:" << what;
    else
        qCWarning(lcRadio) << "rigctld:" << what << "(more of this is logged as debug until a reply reads)";
}

void TRigctldReader::DropReply(const char *why)
{
    Complain(why);
    m_records.clear();
    m_lines = 0;
}

void TRigctldReader::TakeLine(QByteArray line, QList<TRigReply> &out)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return; // the extended \chk_vfo ends with one
    const QList<QByteArray> records = line.split(';');
    const bool header = IsHeader(records.first());

    if (m_records.isEmpty() && !header && m_chkVfo && records.size() == 1 && !IsRprt(records.first())) {
        m_chkVfo = false;
        TRigReply r;
        r.Command = rcChkVfo;
        const QByteArray answer = records.first().trimmed();
        if (answer == "0" || answer == "1") {
            r.VfoMode = answer == "1";
        } else {
            r.Code = kRigBadReply;
            Complain("\\chk_vfo answered neither 0 nor 1");
        }
        out.append(r);
        return;
    }

    if (header && !m_records.isEmpty())
        DropReply("lines without an RPRT record dropped");
    m_records.append(records);
    ++m_lines;

    const auto rprt = std::find_if(records.begin(), records.end(), IsRprt);
    if (rprt == records.end()) {
        if (m_lines >= kMaxReplyLines)
            DropReply("a reply of too many lines dropped");
        return;
    }

    TRigReply r;
    r.Code = CodeOf(*rprt);
    if (IsHeader(m_records.first())) {
        r.Command = CommandOf(m_records.first());
    } else if (m_chkVfo) {
        // A daemon that refuses \chk_vfo answers with a bare RPRT.
        m_chkVfo = false;
        r.Command = rcChkVfo;
        if (r.Code == 0)
            r.Code = kRigBadReply;
    }
    if (r.Code == 0 && r.Command == rcFreq) {
        const std::optional<QByteArrayView> v = ValueOf(m_records, "Frequency");
        r.Hz = v ? HzOf(*v) : std::nullopt;
        if (!r.Hz) {
            r.Code = kRigBadReply;
            Complain("get_freq without a frequency that reads");
        }
    } else if (r.Code == 0 && r.Command == rcPtt) {
        const std::optional<QByteArrayView> v = ValueOf(m_records, "PTT");
        const std::optional<qint64> ptt = v ? Digits(*v, 1) : std::nullopt;
        if (ptt && *ptt <= 3) {
            r.Ptt = int(*ptt);
        } else {
            r.Code = kRigBadReply;
            Complain("get_ptt without a transmit state that reads");
        }
    }
    if (r.Command != rcOther && r.Code != kRigBadReply)
        m_complained = false;
    m_records.clear();
    m_lines = 0;
    out.append(r);
}

// Extended replies with one record a line ("+"). This rigctld mixes the record separator of one
// connection into the replies of the others: with ";" (all on one line) the plain replies of
// other programs on the same daemon get a ";" or an empty line, and Hamlib's own network
// client then waits out its timeouts. A line feed is what plain replies use anyway.
QByteArray RigRequest(TRigCommand command, bool vfoMode)
{
    switch (command) {
    case rcFreq:
        return vfoMode ? QByteArrayLiteral("+f currVFO\n") : QByteArrayLiteral("+f\n");
    case rcPtt:
        return vfoMode ? QByteArrayLiteral("+t currVFO\n") : QByteArrayLiteral("+t\n");
    case rcChkVfo:
        return QByteArrayLiteral("\\chk_vfo\n");
    case rcOther:
        break;
    }
    return QByteArray();
}
