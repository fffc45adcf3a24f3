// libFuzzer target for flrig's reply reader. An input whose first byte is even is what flrig's
// port sent, split into reads as that byte says; otherwise the rest builds a response from
// chosen fields (status, head, value type and text, fault, padding, a second reply), and what is
// read must match what those fields say.

#include "FuzzCheck.h"
#include "radio/FlrigXmlRpc.h"
#include "radio/RigctldReader.h"

#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {


// flrig 1.4.7's reply to rig.get_vfo, as captured.
const QByteArray kVfo("HTTP/1.1 200 OK\r\nServer: XMLRPC++ 0.8\r\nContent-Type: text/xml\r\nContent-length: 118\r\n\r\n"
                      "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t<value>14070000</value>\r\n"
                      "</param></params></methodResponse>\r\n");

// Splits the bytes by the seed alone, so a failing input fails again with the same reads. The
// bound is checked after each read, as a buffer that grew too far in between could be small again
// at the end.
QList<TFlrigReply> FeedInReads(TFlrigReader &reader, QByteArrayView bytes, unsigned seed)
{
    std::minstd_rand rng(seed);
    QList<TFlrigReply> replies;
    for (const QByteArrayView read : RandomReads(bytes, rng, 300)) {
        replies += reader.Feed(read);
        Check(reader.Buffered() <= TFlrigReader::kMaxBuffered, "buffer beyond its bound");
    }
    return replies;
}

// The rules that hold for any replies, whatever the bytes were; Raw and Built both apply them.
void CheckReplies(const QList<TFlrigReply> &replies)
{
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const TFlrigReply &r = replies[i];
        Check(r.Value.has_value() == (r.Outcome == foValue), "a value without success, or none with it");
        Check(r.Why.isEmpty() == (r.Outcome == foValue), "a reason without a failure, or none with one");
        Check(r.Outcome != foFraming || r.Drop, "a lost connection kept");
        // Drop says the connection is finished, so a reply that carries it must be the last in the
        // list.
        Check(!r.Drop || i == replies.size() - 1, "a reply after the connection was done");
        const std::optional<qint64> hz = HzOfFlrigVfo(r.Value);
        Check(!hz || (*hz >= 0 && *hz <= TRigctldReader::kMaxHz), "frequency out of range");
        Check(!hz || std::holds_alternative<QString>(*r.Value), "a frequency from no string");
        // A value that is a string or a double must come out as txUnknown, and so must a reply
        // with no value.
        const TTxState tx = TxStateOfFlrigPtt(r.Value);
        Check(tx == txUnknown || std::holds_alternative<qint32>(*r.Value) || std::holds_alternative<bool>(*r.Value),
              "a transmit state from neither an int nor a boolean");
    }
}

// Nothing says what arbitrary bytes should read as, so the reader is compared with itself: the
// input in one piece, in random reads and byte by byte must give equal replies.
void Raw(QByteArrayView input, unsigned seed)
{
    TFlrigReader whole;
    const QList<TFlrigReply> replies = whole.Feed(input);
    Check(whole.Buffered() <= TFlrigReader::kMaxBuffered, "buffer beyond its bound");
    CheckReplies(replies);
    if (!replies.isEmpty() && replies.last().Drop)
        Check(whole.Buffered() == 0, "bytes held on a connection that is done");
    // Every reply but a lost connection's had a head of its own.
    Check(replies.size() <= input.toByteArray().count("HTTP/") + 1, "more replies than heads");

    // The same replies whatever the reads.
    TFlrigReader pieces;
    Check(FeedInReads(pieces, input, seed) == replies, "replies depend on how the bytes were split");
    // This pass makes one Feed call per byte, so longer inputs go without it.
    if (input.size() <= 4096) {
        TFlrigReader bytewise;
        QList<TFlrigReply> one;
        for (qsizetype i = 0; i < input.size(); ++i)
            one += bytewise.Feed(input.sliced(i, 1));
        Check(one == replies, "replies differ when read a byte at a time");
    }

    // A new connection reads whatever the last one left.
    whole.Reset();
    // The input may have ended in the middle of a head or body. Anything Reset left behind would
    // be taken as the start of this reply and spoil it, so the known frequency shows that the
    // reader starts afresh.
    const QList<TFlrigReply> after = whole.Feed(kVfo);
    Check(after.size() == 1 && HzOfFlrigVfo(after.first().Value) == 14070000, "a real reply does not read after Reset");
    Check(whole.Buffered() == 0, "bytes left after a complete reply");
}

// Texts from a small alphabet, so that what they should read as is plain to see.
QString Text(FuzzedDataProvider &fdp)
{
    // U+0661 is a digit to Unicode but not to a number in a reply, U+00E9 takes two bytes in
    // UTF-8, and the markup characters have to survive escaping.
    static const char16_t kAlphabet[] = u"0123456789 \t\n-+.xe&<>'\"\u00e9\u0661";
    // Up to 14 characters, one more than the 13 digits of 1 THz, so texts on both sides of that
    // length occur.
    const size_t n = fdp.ConsumeIntegralInRange<size_t>(0, 14);
    QString s;
    // The array's size counts its terminating null, so the last usable index is the size less 2.
    for (size_t i = 0; i < n; ++i)
        s += QChar(kAlphabet[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kAlphabet) - 2)]);
    return s;
}

// Carriage return is left out, as Text never produces one.
bool Blank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

QString Trimmed(QString s)
{
    while (!s.isEmpty() && Blank(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && Blank(s.back()))
        s.chop(1);
    return s;
}

// An empty text is refused by itself, since all_of is true of nothing. The range test takes ASCII
// digits only, where QChar::isDigit would also take U+0661.
bool Digits(const QString &s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Blanks around the number and one sign are allowed. "+5" gives 5, while "- 5" and "--5" give
// nothing, because what follows the sign must be digits throughout.
std::optional<qint32> ExpectedInt(const QString &text)
{
    QString t = Trimmed(text);
    const bool negative = t.startsWith(u'-');
    if (negative || t.startsWith(u'+'))
        t.remove(0, 1);
    if (!Digits(t))
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : t) {
        v = v * 10 + (c.unicode() - u'0');
        // Stopping here keeps v from overflowing on a long run of digits. 2147483648 itself
        // passes, as it is the size of the lowest value: with a minus it is accepted below,
        // without one it is refused.
        if (v > qint64(1) << 31)
            return std::nullopt;
    }
    v = negative ? -v : v;
    if (v < -(qint64(1) << 31) || v > (qint64(1) << 31) - 1)
        return std::nullopt;
    return qint32(v);
}

// Plain decimal notation with an optional sign and point. "5." and ".5" are numbers; "." has no
// digits, "1e5" has an exponent and "1.2.3" leaves "2.3" as its fraction, so these give nothing.
std::optional<double> ExpectedDouble(const QString &text)
{
    const QString t = Trimmed(text);
    QString n = t.startsWith(u'-') || t.startsWith(u'+') ? t.mid(1) : t;
    const qsizetype dot = n.indexOf(u'.');
    const QString whole = dot < 0 ? n : n.left(dot), fraction = dot < 0 ? QString() : n.mid(dot + 1);
    if ((whole.isEmpty() && fraction.isEmpty()) || (!whole.isEmpty() && !Digits(whole)) ||
        (!fraction.isEmpty() && !Digits(fraction)))
        return std::nullopt;
    return std::strtod(t.toStdString().c_str(), nullptr);
}

// Some digits as character references, which read as the digits themselves.
QString Referenced(const QString &escaped, FuzzedDataProvider &fdp)
{
    // Runs on text that is already escaped, or the ampersands added here would be escaped in turn.
    // The entities toHtmlEscaped writes hold no digits, so only digits of the text itself are
    // changed: "5" may become "&#53;".
    QString out;
    for (QChar c : escaped)
        out += c >= u'0' && c <= u'9' && fdp.ConsumeBool() ? QStringLiteral("&#%1;").arg(c.unicode()) : QString(c);
    return out;
}

// Draws the fields, writes the response they describe, works out from the same fields what the
// reader must report, and compares. The order of the draws is the format of an input: a draw added
// or moved gives every saved input another meaning. When the data runs out, each draw gives its
// lowest value, such as "200 OK" or an empty text.
void Built(FuzzedDataProvider &fdp)
{
    static const char *const kStatus[] = {
        "200 OK", "200 OK", "200 OK", "404 Not Found", "500 Internal Server Error", "100 Continue"};
    const QByteArray status = kStatus[fdp.ConsumeIntegralInRange(0, 5)];
    const bool lf = fdp.ConsumeBool();
    static const char *const kLength[] = {"Content-length", "Content-Length", "CONTENT-LENGTH", "content-length"};
    const QByteArray lengthName = kLength[fdp.ConsumeIntegralInRange(0, 3)];
    const bool close = fdp.ConsumeBool();
    const int kind = fdp.ConsumeIntegralInRange(0, 7); // untyped, string, int, i4, double, boolean, fault, struct
    QString text = Text(fdp);
    // The shift spreads the numbers over all magnitudes, from 64 bits down to 0 or -1 at a shift
    // of 63, so values near and beyond the 32-bit range both occur.
    if (fdp.ConsumeBool())
        text = QString::number(fdp.ConsumeIntegral<qint64>() >> fdp.ConsumeIntegralInRange(0, 63));
    const qint32 faultCode = fdp.ConsumeIntegral<qint32>();
    const bool doctype = fdp.ConsumeIntegralInRange(0, 7) == 0;
    // Padding: none, of any length, or making the body or head a few bytes off its bound.
    const int bodyPadding = fdp.ConsumeIntegralInRange(0, 3);
    // Choices 0 and 3 add no padding, though a number is drawn for them too.
    const qsizetype bodyPad =
        bodyPadding == 1 ? fdp.ConsumeIntegralInRange(0, 17000) : fdp.ConsumeIntegralInRange(-2, 2);
    const int headPadding = fdp.ConsumeIntegralInRange(0, 7);
    const qsizetype headPad =
        headPadding == 1 ? fdp.ConsumeIntegralInRange(0, 4200) : fdp.ConsumeIntegralInRange(-2, 2);
    const bool second = fdp.ConsumeBool();
    const unsigned seed = fdp.ConsumeIntegral<unsigned>();
    const QString escaped = Referenced(text.toHtmlEscaped(), fdp);

    static const char *const kTypes[] = {"", "string", "int", "i4", "double", "boolean"};
    QString value;
    if (kind <= 5) {
        const QString type = QString::fromLatin1(kTypes[kind]);
        value = kind == 0 ? escaped : "<" + type + ">" + escaped + "</" + type + ">";
    }
    QByteArray prolog = "<?xml version=\"1.0\"?>\r\n";
    if (doctype)
        prolog += "<!DOCTYPE methodResponse [<!ENTITY e \"1\">]>";
    QString doc;
    if (kind <= 5)
        doc += "<methodResponse><params><param>\r\n\t<value>" + value +
               "</value>\r\n</param></params></methodResponse>\r\n";
    else if (kind == 6)
        doc += QStringLiteral("<methodResponse><fault>\r\n\t<value><struct><member><name>faultCode</name><value><i4>%1"
                              "</i4></value></member><member><name>faultString</name><value>%2</value></member>"
                              "</struct></value>\r\n</fault></methodResponse>\r\n")
                   .arg(faultCode)
                   .arg(escaped);
    else
        doc += "<methodResponse><params><param><value><struct><member><name>a</name><value>" + escaped +
               "</value></member></struct></value></param></params></methodResponse>";
    // The bounds count bytes, not characters, so the document is encoded before its length is
    // used.
    const QByteArray rest = doc.toUtf8();
    // A comment between prolog and root: "<!--" and "-->" are 7 bytes.
    const qsizetype comment = bodyPadding == 1   ? bodyPad
                              : bodyPadding == 2 ? TFlrigReader::kMaxBody + bodyPad - prolog.size() - rest.size() - 7
                                                 : -1;
    // With choice 2 the comment fills the body to exactly kMaxBody + bodyPad bytes: a bodyPad of 0
    // is still accepted and 1 must be refused. A negative length means no comment.
    const QByteArray body = prolog + (comment >= 0 ? "<!--" + QByteArray(comment, 'x') + "-->" : "") + rest;

    const QByteArray eol = lf ? "\n" : "\r\n";
    // 100 Continue is only an interim answer, so the response that follows it is a success.
    const QByteArray realStatus = status.startsWith("100") ? QByteArray("200 OK") : status;
    QByteArray head = "HTTP/1.1 " + realStatus + eol + "Server: XMLRPC++ 0.8" + eol + lengthName + ": " +
                      QByteArray::number(body.size()) + eol;
    if (close)
        head += "Connection: close" + eol;
    // "X-Pad: ", then its line's end and the blank line's.
    const qsizetype xs = headPadding == 1   ? headPad
                         : headPadding == 2 ? TFlrigReader::kMaxHead + headPad - head.size() - 7 - 2 * eol.size()
                                            : -1;
    // With choice 2 the finished head, blank line included, is kMaxHead + headPad bytes long. The
    // line's name takes 7 bytes and the two line ends 2 or 4, by the kind of line end drawn.
    if (xs >= 0)
        head += "X-Pad: " + QByteArray(xs, 'x') + eol;
    head += eol;
    // The interim head stands in front with no body and must yield no reply of its own.
    QByteArray bytes = status.startsWith("100") ? "HTTP/1.1 100 Continue" + eol + eol : QByteArray();
    bytes += head + body;
    if (second)
        bytes += kVfo;

    // What those fields say.
    TFlrigReply first;
    // The cases are tried in the order in which they decide: a head or body over its bound loses
    // the connection whatever else the fields say, then the status counts, and only then what the
    // document holds.
    if (head.size() > TFlrigReader::kMaxHead ||
        (realStatus.startsWith("200") && body.size() > TFlrigReader::kMaxBody)) {
        first.Outcome = foFraming;
    } else if (!realStatus.startsWith("200")) {
        if (body.size() > TFlrigReader::kMaxBody)
            first.Outcome = foFraming;
        else
            first = {foStatus, std::nullopt, "HTTP " + QString::fromLatin1(realStatus), false};
    } else if (doctype || kind == 7) {
        // A document type declaration makes any body unreadable, a fault's included, so this comes
        // before the fault's case.
        first.Outcome = foBody;
    } else if (kind == 6) {
        first = {foFault, std::nullopt, QStringLiteral("fault %1: %2").arg(faultCode).arg(text), false};
    } else {
        first.Outcome = foValue;
        // A value without a type is a string. Strings keep their blanks, while the other types are
        // read without the blanks around them.
        if (kind <= 1) {
            first.Value = TXmlRpcValue(std::in_place_type<QString>, text);
        } else if (kind <= 3) {
            if (const std::optional<qint32> n = ExpectedInt(text))
                first.Value = TXmlRpcValue(std::in_place_type<qint32>, *n);
        } else if (kind == 4) {
            if (const std::optional<double> d = ExpectedDouble(text))
                first.Value = TXmlRpcValue(std::in_place_type<double>, *d);
        } else if (Trimmed(text) == u"0" || Trimmed(text) == u"1") {
            first.Value = TXmlRpcValue(std::in_place_type<bool>, Trimmed(text) == u"1");
        }
        // A text that is no number of its type, or a boolean other than 0 or 1, left the value
        // empty: the body was framed properly but could not be read.
        if (!first.Value)
            first.Outcome = foBody;
    }
    first.Drop = close || first.Outcome == foFraming;

    TFlrigReader reader;
    const QList<TFlrigReply> replies = FeedInReads(reader, bytes, seed);
    CheckReplies(replies);
    // The second response is read only if the first leaves the connection open.
    Check(replies.size() == (second && !first.Drop ? 2 : 1), "not one reply for each response");
    const TFlrigReply &r = replies.first();
    Check(r.Outcome == first.Outcome, "an outcome other than the fields say");
    Check(r.Value == first.Value, "a value other than the fields say");
    Check(r.Drop == first.Drop, "closing other than the head says");
    // For the other outcomes no text is predicted; CheckReplies has already seen that a reason is
    // there exactly when there is no value.
    if (r.Outcome == foFault || r.Outcome == foStatus)
        Check(r.Why == first.Why, "a fault or status other than the fields say");
    if (replies.size() == 2)
        Check(HzOfFlrigVfo(replies[1].Value) == 14070000, "the reply after it does not read");

    // The frequency is the text exactly when that is decimal digits within 1 THz.
    if (r.Value && std::holds_alternative<QString>(*r.Value)) {
        // The length is tested before the conversion, so toLongLong cannot overflow. Blanks and
        // signs are not digits, so " 14070000" and "+14070000" are no frequencies, nor are 14
        // digits with leading zeros.
        const bool hz = Digits(text) && text.size() <= 13 && text.toLongLong() <= TRigctldReader::kMaxHz;
        Check(HzOfFlrigVfo(r.Value) == (hz ? std::optional<qint64>(text.toLongLong()) : std::nullopt),
              "a frequency other than the text says");
    }
    // Any int but 0 means transmitting, negative ones too.
    if (r.Value && std::holds_alternative<qint32>(*r.Value))
        Check(TxStateOfFlrigPtt(r.Value) == (std::get<qint32>(*r.Value) == 0 ? txReceive : txTransmit),
              "a transmit state other than the int says");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0) {
        // The first byte also seeds the splitting, so the same bytes after another even first byte
        // are read in other pieces. Built draws its own seed instead.
        Raw(QByteArrayView(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1), data[0]);
    } else {
        FuzzedDataProvider fdp(data + 1, size - 1);
        Built(fdp);
    }
    return 0;
}
