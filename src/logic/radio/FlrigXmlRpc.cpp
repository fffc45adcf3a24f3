#include "radio/FlrigXmlRpc.h"

#include "radio/RigctldReader.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <limits>
#include <utility>

namespace {

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsMethodChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(uchar(c)) || c == '_' || c == '.' || c == ':' ||
           c == '/';
}

bool IsXmlBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool IsXmlBlank(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return IsXmlBlank(c); });
}

// Blanks as XML has them, not every Unicode space.
QStringView XmlTrimmed(QStringView s)
{
    while (!s.isEmpty() && IsXmlBlank(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && IsXmlBlank(s.back()))
        s.chop(1);
    return s;
}

bool AllDigits(QStringView s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return IsDigit(c.unicode()); });
}

std::optional<qint32> Int(QStringView text)
{
    const QStringView t = XmlTrimmed(text);
    const QStringView digits = t.startsWith(u'+') || t.startsWith(u'-') ? t.sliced(1) : t;
    bool ok = false;
    const qint32 v = AllDigits(digits) ? t.toInt(&ok) : 0;
    return ok ? std::optional<qint32>(v) : std::nullopt;
}

// XML-RPC's double: a sign, digits and a point; no exponent, no "inf" or "nan".
std::optional<double> Double(QStringView text)
{
    const QStringView t = XmlTrimmed(text);
    QStringView n = t.startsWith(u'+') || t.startsWith(u'-') ? t.sliced(1) : t;
    const qsizetype dot = n.indexOf(u'.');
    const QStringView whole = dot < 0 ? n : n.first(dot);
    const QStringView fraction = dot < 0 ? QStringView() : n.sliced(dot + 1);
    if ((whole.isEmpty() && fraction.isEmpty()) || (!whole.isEmpty() && !AllDigits(whole)) ||
        (!fraction.isEmpty() && !AllDigits(fraction)))
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Too large a number is no conversion.
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Reads one methodResponse body. QXmlStreamReader fetches nothing external, but it does read
// an internal DTD and expands the entities declared there (an external one silently as
// nothing): so every token goes through Next(), which refuses a DTD outright.
class TBody {
public:
    explicit TBody(const QByteArray &body) :
        m_xml(body)
    {
    }
    TFlrigReply Read();

private:
    bool Fail(const QString &why);
    bool Next();
    bool NextElement();
    bool Start(QStringView name);
    bool End();
    std::optional<QString> Text();
    std::optional<TXmlRpcValue> Value();
    std::optional<TXmlRpcValue> Typed(QStringView type, const QString &text);
    bool Fault(QString *why);

    QXmlStreamReader m_xml;
    QString m_why;
};

bool TBody::Fail(const QString &why)
{
    if (m_why.isEmpty())
        m_why = why;
    return false;
}

// The next token that carries the document: an element's start or end, text, the end.
bool TBody::Next()
{
    for (;;) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            continue;
        case QXmlStreamReader::DTD:
            return Fail(QStringLiteral("a DTD"));
        case QXmlStreamReader::EntityReference:
            return Fail(QStringLiteral("an entity reference"));
        case QXmlStreamReader::Invalid:
            return Fail(m_xml.errorString());
        default:
            return true;
        }
    }
}

// The next token but blanks between elements; other text has no place there.
bool TBody::NextElement()
{
    do {
        if (!Next())
            return false;
    } while (m_xml.isCharacters() && IsXmlBlank(m_xml.text()));
    return !m_xml.isCharacters() || Fail(QStringLiteral("text outside a value"));
}

bool TBody::Start(QStringView name)
{
    if (!NextElement())
        return false;
    if (m_xml.isStartElement() && m_xml.qualifiedName() == name)
        return true;
    return Fail(QStringLiteral("no <%1>").arg(name));
}

// The end of the element just read into: well-formedness makes it the right one.
bool TBody::End()
{
    if (!NextElement())
        return false;
    if (m_xml.isEndElement())
        return true;
    return Fail(m_xml.isStartElement() ? QStringLiteral("<%1> where none belongs").arg(m_xml.qualifiedName())
                                       : QStringLiteral("the document ends too soon"));
}

// The text of an element that holds no element.
std::optional<QString> TBody::Text()
{
    QString text;
    for (;;) {
        if (!Next())
            return std::nullopt;
        if (m_xml.isEndElement())
            return text;
        if (!m_xml.isCharacters()) {
            Fail(QStringLiteral("<%1> inside a value").arg(m_xml.qualifiedName()));
            return std::nullopt;
        }
        text += m_xml.text();
    }
}

std::optional<TXmlRpcValue> TBody::Typed(QStringView type, const QString &text)
{
    std::optional<TXmlRpcValue> v;
    if (type == u"string") {
        v.emplace(std::in_place_type<QString>, text);
    } else if (type == u"int" || type == u"i4") {
        if (const std::optional<qint32> n = Int(text))
            v.emplace(std::in_place_type<qint32>, *n);
    } else if (type == u"double") {
        if (const std::optional<double> d = Double(text))
            v.emplace(std::in_place_type<double>, *d);
    } else if (type == u"boolean") {
        const QStringView t = XmlTrimmed(text);
        if (t == u"0" || t == u"1")
            v.emplace(std::in_place_type<bool>, t == u"1");
    } else {
        Fail(QStringLiteral("a <%1> value").arg(type));
        return std::nullopt;
    }
    if (!v)
        Fail(QStringLiteral("<%1> does not read").arg(type));
    return v;
}

// After <value>: untyped text is a string; else one typed element, blanks around it.
std::optional<TXmlRpcValue> TBody::Value()
{
    QString text;
    for (;;) {
        if (!Next())
            return std::nullopt;
        if (m_xml.isEndElement())
            return TXmlRpcValue(std::in_place_type<QString>, text);
        if (m_xml.isStartElement())
            break;
        text += m_xml.text();
    }
    if (!IsXmlBlank(text)) {
        Fail(QStringLiteral("text beside a typed value"));
        return std::nullopt;
    }
    const QString type = m_xml.qualifiedName().toString();
    std::optional<QString> content = Text();
    std::optional<TXmlRpcValue> v = content ? Typed(type, *content) : std::nullopt;
    for (;;) {
        if (!v || !Next())
            return std::nullopt;
        if (m_xml.isEndElement())
            return v;
        if (!m_xml.isCharacters() || !IsXmlBlank(m_xml.text())) {
            Fail(QStringLiteral("text or elements beside a typed value"));
            return std::nullopt;
        }
    }
}

// After <fault>: <value><struct> with faultCode and faultString members.
bool TBody::Fault(QString *why)
{
    if (!Start(u"value") || !Start(u"struct"))
        return false;
    std::optional<qint32> code;
    std::optional<QString> text;
    for (;;) {
        if (!NextElement())
            return false;
        if (m_xml.isEndElement())
            break;
        if (m_xml.qualifiedName() != u"member" || !Start(u"name"))
            return Fail(QStringLiteral("a fault that is no struct of members"));
        const std::optional<QString> name = Text();
        if (!name || !Start(u"value"))
            return false;
        const std::optional<TXmlRpcValue> v = Value();
        if (!v || !End())
            return false;
        if (*name == u"faultCode" && std::holds_alternative<qint32>(*v))
            code = std::get<qint32>(*v);
        else if (*name == u"faultString" && std::holds_alternative<QString>(*v))
            text = std::get<QString>(*v);
    }
    if (!End())
        return false;
    *why = QStringLiteral("fault");
    if (code)
        *why += QStringLiteral(" %1").arg(*code);
    if (text)
        *why += QStringLiteral(": ") + *text;
    return true;
}

TFlrigReply TBody::Read()
{
    TFlrigReply r;
    r.Outcome = foBody;
    bool ok = Start(u"methodResponse") && NextElement();
    const QStringView first = ok && m_xml.isStartElement() ? m_xml.qualifiedName() : QStringView();
    if (first == u"params") {
        ok = Start(u"param") && Start(u"value");
        if (ok)
            r.Value = Value();
        ok = r.Value && End() && End();
        if (ok)
            r.Outcome = foValue;
    } else if (first == u"fault") {
        ok = Fault(&r.Why) && End();
        if (ok)
            r.Outcome = foFault;
    } else {
        ok = ok && Fail(QStringLiteral("neither params nor a fault"));
    }
    // The document ends with its root.
    ok = ok && End() && NextElement() && (m_xml.isEndDocument() || Fail(QStringLiteral("more after the reply")));
    if (!ok) {
        r.Outcome = foBody;
        r.Value.reset();
        if (m_why.isEmpty())
            m_why = QStringLiteral("no methodResponse");
        r.Why = QStringLiteral("no XML-RPC reply: ") + m_why;
    }
    return r;
}

} // namespace

QList<TFlrigReply> TFlrigReader::Feed(QByteArrayView bytes)
{
    QList<TFlrigReply> out;
    while (!bytes.isEmpty() && m_state != stDone) {
        if (m_state == stHead) {
            bytes = bytes.sliced(TakeHead(bytes, out));
            continue;
        }
        const qsizetype n = std::min(bytes.size(), m_length - m_body.size());
        m_body.append(bytes.first(n));
        bytes = bytes.sliced(n);
        if (m_body.size() == m_length)
            FinishBody(out);
    }
    return out;
}

// Takes bytes of the head, up to the blank line that ends it; returns how many.
qsizetype TFlrigReader::TakeHead(QByteArrayView bytes, QList<TFlrigReply> &out)
{
    const qsizetype old = m_head.size();
    const qsizetype n = std::min(bytes.size(), kMaxHead + 1 - old);
    m_head.append(bytes.first(n));

    // Every response starts so: anything else (rigctld's port, or a body longer than it said)
    // loses the connection at once.
    constexpr QByteArrayView kStart("HTTP/");
    const qsizetype k = std::min(m_head.size(), kStart.size());
    if (QByteArrayView(m_head).first(k) != kStart.first(k)) {
        Lose(QStringLiteral("no HTTP response"), out);
        return n;
    }
    // The blank line: "\n\n" or "\n\r\n"; the line feed before it may be in the last piece.
    for (qsizetype i = std::max<qsizetype>(old - 2, 0); (i = m_head.indexOf('\n', i)) >= 0; ++i) {
        qsizetype end = -1;
        if (i + 1 < m_head.size() && m_head[i + 1] == '\n')
            end = i + 2;
        else if (i + 2 < m_head.size() && m_head[i + 1] == '\r' && m_head[i + 2] == '\n')
            end = i + 3;
        if (end < 0)
            continue;
        if (end > kMaxHead)
            break;
        m_head.truncate(end);
        ReadHead(out);
        return end - old;
    }
    if (m_head.size() > kMaxHead)
        Lose(QStringLiteral("a head over %1 bytes").arg(kMaxHead), out);
    return n;
}

void TFlrigReader::ReadHead(QList<TFlrigReply> &out)
{
    QList<QByteArray> lines = std::exchange(m_head, QByteArray()).split('\n');
    lines.resize(lines.size() - 2); // the blank line and what follows its line feed
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);

    // "HTTP/1.1 200 OK"; the reason may be empty.
    const QByteArray &status = lines.first();
    const bool statusReads = status.size() >= 12 && status.startsWith("HTTP/1.") && IsDigit(uchar(status[7])) &&
                             status[8] == ' ' && IsDigit(uchar(status[9])) && IsDigit(uchar(status[10])) &&
                             IsDigit(uchar(status[11])) && (status.size() == 12 || status[12] == ' ');
    if (!statusReads) {
        Lose(QStringLiteral("no HTTP/1 status line: ") + QString::fromLatin1(status.left(80)), out);
        return;
    }
    const int code = status.mid(9, 3).toInt();

    std::optional<qint64> length;
    bool close = false, keepAlive = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView name = colon > 0 ? line.first(colon) : QByteArrayView();
        // No name, blanks in it, or a line folded onto the one before.
        if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
            Lose(QStringLiteral("a header line that does not read"), out);
            return;
        }
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const bool digits =
                !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) { return IsDigit(uchar(c)); });
            bool ok = false;
            const qint64 v = digits ? value.toLongLong(&ok) : -1;
            // Too many digits for a number are too long for a body as well.
            const qint64 n = ok ? v : (digits ? std::numeric_limits<qint64>::max() : -1);
            if (n < 0 || (length && *length != n)) {
                Lose(QStringLiteral("a Content-Length that does not read"), out);
                return;
            }
            length = n;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            Lose(QStringLiteral("a Transfer-Encoding (flrig sends none)"), out);
            return;
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &option : value.toByteArray().split(',')) {
                close |= option.trimmed().compare("close", Qt::CaseInsensitive) == 0;
                keepAlive |= option.trimmed().compare("keep-alive", Qt::CaseInsensitive) == 0;
            }
        }
    }

    // An interim response: the real one follows.
    if (code >= 100 && code <= 199)
        return;
    m_status = code;
    m_reason = QStringLiteral("HTTP %1").arg(QString::fromLatin1(status.sliced(9)));
    // HTTP/1.0 closes unless it says otherwise.
    m_close = close || (status[7] == '0' && !keepAlive);
    if (code == 204 || code == 304) {
        FinishBody(out);
        return;
    }
    if (!length) {
        // The body runs to the end of the connection, which one request at a time cannot wait for.
        TFlrigReply r;
        r.Outcome = code == 200 ? foFraming : foStatus;
        r.Why = code == 200 ? QStringLiteral("a response without a Content-Length") : m_reason;
        r.Drop = true;
        Finish(r, out);
        return;
    }
    if (*length > kMaxBody) {
        Lose(QStringLiteral("a body over %1 bytes").arg(kMaxBody), out);
        return;
    }
    m_length = *length;
    m_state = stBody;
    if (m_length == 0)
        FinishBody(out);
}

void TFlrigReader::FinishBody(QList<TFlrigReply> &out)
{
    TFlrigReply r;
    if (m_status == 200) {
        r = TBody(m_body).Read();
    } else {
        r.Outcome = foStatus;
        r.Why = m_reason;
    }
    m_body.clear();
    m_state = stHead;
    Finish(r, out);
}

void TFlrigReader::Finish(TFlrigReply reply, QList<TFlrigReply> &out)
{
    reply.Drop |= std::exchange(m_close, false);
    if (reply.Drop) {
        m_state = stDone;
        m_head.clear();
        m_body.clear();
    }
    out.append(reply);
}

void TFlrigReader::Lose(const QString &why, QList<TFlrigReply> &out)
{
    TFlrigReply r;
    r.Outcome = foFraming;
    r.Why = why;
    r.Drop = true;
    Finish(r, out);
}

std::optional<qint64> HzOfFlrigVfo(const std::optional<TXmlRpcValue> &value)
{
    const QString *text = value ? std::get_if<QString>(&*value) : nullptr;
    // 13 digits hold the highest, 1 THz.
    if (!text || text->size() > 13 || !AllDigits(*text))
        return std::nullopt;
    const qint64 hz = text->toLongLong();
    if (hz > TRigctldReader::kMaxHz)
        return std::nullopt;
    return hz;
}

TTxState TxStateOfFlrigPtt(const std::optional<TXmlRpcValue> &value)
{
    if (!value)
        return txUnknown;
    if (const qint32 *ptt = std::get_if<qint32>(&*value))
        return TxStateOfPtt(*ptt);
    if (const bool *on = std::get_if<bool>(&*value))
        return TxStateOfFlag(*on);
    return txUnknown;
}

QByteArray FlrigRequest(QByteArrayView method, const QString &host, quint16 port)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    // A host that does not read leaves the URL without one.
    if (method.isEmpty() || !std::all_of(method.begin(), method.end(), IsMethodChar) || url.host().isEmpty() ||
        port == 0)
        return QByteArray();
    const QByteArray body =
        "<?xml version=\"1.0\"?><methodCall><methodName>" + method.toByteArray() + "</methodName></methodCall>";
    // flrig finds the length only as "Content-length: ", in any case, with one blank after the colon.
    return "POST /RPC2 HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1() +
           "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
