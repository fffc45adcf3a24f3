/*
 * Checks how flrig's XML-RPC replies are cut out of a byte stream and turned into values, and how
 * requests to it are built, without opening a socket. Captured replies are loaded once, and the
 * table rows feed them, edited copies and hand-made responses to a TFlrigReader. Its TFlrigReply
 * results are compared as short texts, then again with the same bytes split at other places.
 * Further tests hold the reader to its buffer bound, reset it, pass its values to the frequency
 * and transmit-state converters, and compare FlrigRequest's output byte for byte. The captures
 * must be loaded before a table function runs, because the rows copy them.
 */
#include "radio/FlrigXmlRpc.h"

#include "FileBytes.h"

#include <QtTest>

namespace {

// Replies of flrig 1.4.7 (flrig --test, no radio) to FlrigRequest's bytes, as they came off
// the socket; see fixtures/flrig/README.
QByteArray Captured(const char *name)
{
    // The name fills the %1, so "get_ptt-0" asks for flrig-1.4.7-get_ptt-0.http. QFINDTESTDATA
    // also looks relative to the source file, so the test need not be started from one particular
    // directory.
    const QString path = QFINDTESTDATA(QStringLiteral("fixtures/flrig/flrig-1.4.7-%1.http").arg(name));
    return ReadAll(path);
}

// Read in initTestCase, before any table.
QByteArray kVfo;       // get_vfo: "14070000", untyped
QByteArray kVfo3573;   // get_vfo after rig.set_vfoA(3573000.0)
QByteArray kPttOff;    // get_ptt: <i4>0</i4>
QByteArray kPttOn;     // get_ptt transmitting (made from kPttOff)
QByteArray kFault;     // rig.no_such_method
QByteArray kKeepAlive; // get_vfo, then get_ptt on one connection
QByteArray kEmpty;     // rig.set_vfoA's <value></value>

// Makes a variant of a captured reply by swapping one piece of it. The assertion catches a pattern
// that no longer occurs, which would otherwise leave the bytes as they were and the row testing
// the plain reply. The search minds case: the captures spell "Content-length" with a small l, and
// a pattern must do the same.
QByteArray Replaced(QByteArray bytes, const QByteArray &from, const QByteArray &to)
{
    Q_ASSERT(bytes.contains(from));
    // Each occurrence is replaced, not just the first. The row "line feeds alone" relies on that
    // to turn every line end of a head at once.
    return bytes.replace(from, to);
}

// A response with flrig's head around body, its length exact.
QByteArray Http(const QByteArray &body, const QByteArray &status = "200 OK")
{
    // The length is counted from the body in bytes, so a row built here fails or passes on its XML
    // or status and not on its framing. For the value 14070000, Response makes a body of 118
    // bytes, the same length that the captured get_vfo reply states.
    return "HTTP/1.1 " + status +
           "\r\nServer: XMLRPC++ 0.8\r\nContent-Type: text/xml\r\nContent-length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// A methodResponse holding one value, as flrig lays it out.
QByteArray Response(const QByteArray &value, const QByteArray &prolog = QByteArray())
{
    // The value goes in as raw markup without escaping: "14070000" becomes an untyped value,
    // "<i4>1</i4>" a typed one, and broken XML stays broken. The prolog lands between the XML
    // declaration and the root element, the one place where a DOCTYPE may stand.
    return Http("<?xml version=\"1.0\"?>\r\n" + prolog + "<methodResponse><params><param>\r\n\t<value>" + value +
                "</value>\r\n</param></params></methodResponse>\r\n");
}

// One reply as a short text: "string 14070000", "int 0", "fault: fault -1: ...",
// "status: HTTP 404 Not Found", "body", "framing"; " drop" when the connection is done.
// Reasons of the XML reader vary with Qt and are left out.
QString Show(const TFlrigReply &r)
{
    // Stays empty for an outcome that the switch doesn't list, so such a reply would show as a
    // blank text and match no expected row.
    QString s;
    switch (r.Outcome) {
    case foValue:
        // Dereferencing Value relies on the rule that foValue comes with a value; replies() checks
        // that rule for each reply it gets.
        s = std::visit(
            [](const auto &v) -> QString {
                using T = std::decay_t<decltype(v)>;
                // The argument arrives as a const reference, so T is decayed before it is compared
                // with the plain types. The last branch takes whatever is left and prints it as
                // bool; another alternative in the variant would need its own branch above it, or
                // it would be reported under the wrong type.
                if constexpr (std::is_same_v<T, QString>)
                    return QStringLiteral("string ") + v;
                else if constexpr (std::is_same_v<T, qint32>)
                    return QStringLiteral("int %1").arg(v);
                else if constexpr (std::is_same_v<T, double>)
                    return QStringLiteral("double %1").arg(v, 0, 'f', 3);
                else
                    return QStringLiteral("bool %1").arg(int(v));
            },
            *r.Value);
        break;
    case foFault:
        s = QStringLiteral("fault: ") + r.Why;
        break;
    case foStatus:
        s = QStringLiteral("status: ") + r.Why;
        break;
    // Only the kind is shown here and for foFraming, so a row with such a failure doesn't pin the
    // wording of its reason.
    case foBody:
        s = QStringLiteral("body");
        break;
    case foFraming:
        s = QStringLiteral("framing");
        break;
    }
    // Drop is independent of the outcome: a good value can also be the last one of its connection,
    // as in "string 14070000 drop".
    return r.Drop ? s + QStringLiteral(" drop") : s;
}

// Feeds the pieces in order to one reader and joins the replies of all calls, so a reply may
// complete in a later piece than the one it began in. The reader is passed in so that the caller
// can inspect it afterwards.
QList<TFlrigReply> FeedAll(TFlrigReader &reader, const QByteArrayList &reads)
{
    QList<TFlrigReply> replies;
    for (const QByteArray &read : reads) {
        replies += reader.Feed(read);
        // The bound is checked after each piece, not just at the end, because a later piece could
        // empty the buffer again. qFatal ends the whole run; QVERIFY can't be used here, since it
        // returns without a value and this function has to return a list.
        if (reader.Buffered() > TFlrigReader::kMaxBuffered)
            qFatal("%lld bytes held", qlonglong(reader.Buffered()));
    }
    return replies;
}

QStringList Shown(const QList<TFlrigReply> &replies)
{
    QStringList s;
    for (const TFlrigReply &r : replies)
        s.append(Show(r));
    return s;
}

// The hardest split for the reader: each line end, header name and tag arrives in pieces. An empty
// input gives no reads at all.
QByteArrayList OneByteReads(const QByteArray &bytes)
{
    QByteArrayList reads;
    for (char c : bytes)
        reads.append(QByteArray(1, c));
    return reads;
}

// The billion laughs: ten entities each of ten of the one before.
QByteArray Laughs()
{
    QByteArray dtd = "<!DOCTYPE methodResponse [<!ENTITY lol0 \"lol\">";
    // Each level multiplies by ten: lol1 holds ten lol0, lol9 stands for 10^9 of them, or three
    // billion letters, although the DTD itself stays tiny. A reader that expanded it would run out
    // of time or memory instead of failing the row.
    for (int i = 1; i <= 9; ++i)
        dtd += "<!ENTITY lol" + QByteArray::number(i) + " \"" +
               QByteArray("&lol" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    return dtd + "]>";
}

// A head of exactly size bytes, padded with a header of its own.
QByteArray HeadOf(qsizetype size, qsizetype bodySize)
{
    const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\nX-Pad: ";
    // The 4 is the length of the closing "\r\n\r\n", so start, padding and end add up to size. The
    // size must be larger than start plus those 4 bytes, or there is no room for padding and the
    // head comes out longer than asked.
    return start + QByteArray(size - start.size() - 4, 'x') + "\r\n\r\n";
}

} // namespace

// QtTest calls the private slots by itself: initTestCase once before the others, then each test
// once for every row that the slot of the same name with _data has set up. A helper added as a
// private slot would be run as a test too, so helpers stay in the namespace above.
class TstRadioFlrig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replies_data();
    void replies();
    void bounded_data();
    void bounded();
    void reset();
    void values_data();
    void values();
    void requests_data();
    void requests();
};

void TstRadioFlrig::initTestCase()
{
    kVfo = Captured("get_vfo-14070000");
    kVfo3573 = Captured("get_vfo-3573000");
    kPttOff = Captured("get_ptt-0");
    kFault = Captured("fault-unknown-method");
    kKeepAlive = Captured("keepalive-vfo-ptt");
    kEmpty = Captured("set_vfoA-empty-value");
    // flrig --test cannot transmit (it has no PTT line): its receive reply with the one digit
    // changed, the length unchanged.
    kPttOn = Replaced(kPttOff, "<i4>0</i4>", "<i4>1</i4>");
    // Guards the tables: a capture that is missing its usual first line would make many rows fail
    // for a misleading reason. A failure here keeps QtTest from running the other tests. kPttOn
    // isn't listed because it is kPttOff with one digit changed.
    for (const QByteArray *f : {&kVfo, &kVfo3573, &kPttOff, &kFault, &kKeepAlive, &kEmpty})
        QVERIFY2(f->startsWith("HTTP/1.1 200 OK\r\n"), f->constData());
}

void TstRadioFlrig::replies_data()
{
    // The reads are handed to Feed one after another; the replies are the texts that Show makes of
    // the results. An empty list of replies means that the reader must go on waiting, which
    // differs from reporting a failure.
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("replies");

    // flrig's own replies, whole or in pieces (every split is tried below).
    QTest::newRow("get_vfo without a radio") << QByteArrayList{kVfo} << QStringList{"string 14070000"};
    QTest::newRow("get_vfo after set_vfoA") << QByteArrayList{kVfo3573} << QStringList{"string 3573000"};
    QTest::newRow("get_ptt receiving") << QByteArrayList{kPttOff} << QStringList{"int 0"};
    QTest::newRow("get_ptt transmitting") << QByteArrayList{kPttOn} << QStringList{"int 1"};
    QTest::newRow("unknown method") << QByteArrayList{kFault}
                                    << QStringList{"fault: fault -1: rig.no_such_method: unknown method name"};
    // The text ends in a blank because Show puts "string " before the value and the value is
    // empty. An empty string is still a value here, not a failure.
    QTest::newRow("empty value of a set") << QByteArrayList{kEmpty} << QStringList{"string "};
    QTest::newRow("two replies of one connection in one read")
        << QByteArrayList{kKeepAlive} << QStringList{"string 3573000", "int 0"};
    QTest::newRow("a poll and a fault in one read")
        << QByteArrayList{kVfo + kFault}
        << QStringList{"string 14070000", "fault: fault -1: rig.no_such_method: unknown method name"};
    QTest::newRow("a byte at a time") << OneByteReads(kPttOff + kVfo) << QStringList{"int 0", "string 14070000"};
    QTest::newRow("a reply and part of the next")
        << QByteArrayList{kVfo + kPttOff.left(150)} << QStringList{"string 14070000"};
    // Adding 2 keeps the line end of the last header but not the blank line after it, so the head
    // is complete except for its end.
    QTest::newRow("head without its blank line waits")
        << QByteArrayList{kVfo.left(kVfo.indexOf("\r\n\r\n") + 2)} << QStringList{};
    // One byte is missing. The XML may already be complete by then, but the stated length decides
    // when a body is read, so no reply comes out yet.
    QTest::newRow("body shorter than its length waits") << QByteArrayList{kVfo.chopped(1)} << QStringList{};
    // The surplus starts no response: the connection is lost.
    QTest::newRow("body longer than its length")
        << QByteArrayList{kVfo + "x\r\n" + kPttOff} << QStringList{"string 14070000", "framing drop"};
    // The length runs into the next reply, which then starts in its middle.
    QTest::newRow("length longer than the body")
        << QByteArrayList{Replaced(kVfo, "Content-length: 118", "Content-length: 119") + kPttOff}
        << QStringList{"body", "framing drop"};

    // Heads: names in any case, bare line feeds, interim responses, closing.
    QTest::newRow("header names in capitals")
        << QByteArrayList{Replaced(kVfo, "Content-length", "CONTENT-LENGTH")} << QStringList{"string 14070000"};
    QTest::newRow("header names in small letters")
        << QByteArrayList{Replaced(kVfo, "Content-length", "content-length")} << QStringList{"string 14070000"};
    QTest::newRow("blanks around the length")
        << QByteArrayList{Replaced(kVfo, "Content-length: 118", "Content-length:  118 \t")}
        << QStringList{"string 14070000"};
    // The line ends are changed in the head alone and the body is joined on again untouched,
    // because changing it as well would make it shorter than its stated length.
    QTest::newRow("line feeds alone") << QByteArrayList{Replaced(kVfo.left(kVfo.indexOf("<?xml")), "\r\n", "\n") +
                                                        kVfo.sliced(kVfo.indexOf("<?xml"))}
                                      << QStringList{"string 14070000"};
    // An interim response yields no reply of its own; the caller sees just the final one.
    QTest::newRow("100 Continue first") << QByteArrayList{"HTTP/1.1 100 Continue\r\n\r\n" + kVfo}
                                        << QStringList{"string 14070000"};
    // The PTT reply after the closing one must be ignored: after a drop no further reply is
    // reported, even if complete bytes follow in the same read.
    QTest::newRow("server closes") << QByteArrayList{Replaced(kVfo, "\r\n\r\n", "\r\nConnection: close\r\n\r\n") +
                                                     kPttOff}
                                   << QStringList{"string 14070000 drop"};
    // HTTP/1.0 closes by default, the reverse of 1.1, so the same bytes with another version give
    // the same value plus a drop. The next row shows that Keep-Alive turns this back.
    QTest::newRow("HTTP/1.0 closes") << QByteArrayList{Replaced(kVfo, "HTTP/1.1", "HTTP/1.0")}
                                     << QStringList{"string 14070000 drop"};
    QTest::newRow("HTTP/1.0 kept alive") << QByteArrayList{Replaced(Replaced(kVfo, "HTTP/1.1", "HTTP/1.0"), "\r\n\r\n",
                                                                    "\r\nConnection: Keep-Alive\r\n\r\n") +
                                                           kPttOff}
                                         << QStringList{"string 14070000", "int 0"};

    // Statuses other than 200 fail; with a length the connection goes on.
    QTest::newRow("404") << QByteArrayList{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found" + kVfo}
                         << QStringList{"status: HTTP 404 Not Found", "string 14070000"};
    // The body is a valid methodResponse, yet the status wins and the value in it isn't reported.
    QTest::newRow("500 with a reply in its body")
        << QByteArrayList{Http(kVfo.sliced(kVfo.indexOf("<?xml")), "500 Internal Server Error")}
        << QStringList{"status: HTTP 500 Internal Server Error"};
    // Without a length the end of the body is unknown, so the status is reported but the
    // connection can't go on. The good reply behind it is swallowed.
    QTest::newRow("500 without a length") << QByteArrayList{"HTTP/1.1 500 Internal Server Error\r\n\r\n<html>" + kVfo}
                                          << QStringList{"status: HTTP 500 Internal Server Error drop"};
    // A 204 ends with its head, so it needs no length, and the next reply is read from the very
    // next byte.
    QTest::newRow("204 has no body") << QByteArrayList{"HTTP/1.1 204 No Content\r\n\r\n" + kVfo}
                                     << QStringList{"status: HTTP 204 No Content", "string 14070000"};
    // The reason phrase may be missing; the text is then "HTTP 503" with no blank at its end.
    QTest::newRow("status without a reason") << QByteArrayList{"HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n" + kVfo}
                                             << QStringList{"status: HTTP 503", "string 14070000"};

    // What cannot be framed loses the connection; nothing after it is read.
    QTest::newRow("rigctld on the port") << QByteArrayList{"RPRT -1\n" + kVfo} << QStringList{"framing drop"};
    // At once, without waiting for a blank line.
    QTest::newRow("rigctld's reply alone") << QByteArrayList{"RPRT -1\n"} << QStringList{"framing drop"};
    // A response must start at the first byte; leading line ends are not skipped.
    QTest::newRow("blank line before the reply") << QByteArrayList{"\r\n" + kVfo} << QStringList{"framing drop"};
    // Unlike the 500 without a length above, a 200 without one has no status to report and counts
    // as a framing failure.
    QTest::newRow("no length") << QByteArrayList{Replaced(kVfo, "Content-length: 118\r\n", "")}
                               << QStringList{"framing drop"};
    // The 76 is the chunk size in hex, 118 in decimal, the length of kVfo's body. Chunks aren't
    // decoded: the header alone loses the connection.
    QTest::newRow("chunked") << QByteArrayList{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n76\r\n" + kVfo}
                             << QStringList{"framing drop"};
    // A usable Content-length doesn't help here; the Transfer-Encoding is enough to refuse the
    // response.
    QTest::newRow("chunked beside a length")
        << QByteArrayList{Replaced(kVfo, "\r\n\r\n", "\r\nTransfer-Encoding: chunked\r\n\r\n")}
        << QStringList{"framing drop"};
    // 118 and 117 contradict each other, and a wrong choice would shift the start of the next
    // reply by one byte. The next row repeats the same number, which leaves no doubt and is
    // accepted.
    QTest::newRow("two lengths") << QByteArrayList{Replaced(kVfo, "\r\n\r\n", "\r\nContent-Length: 117\r\n\r\n")}
                                 << QStringList{"framing drop"};
    QTest::newRow("the same length twice")
        << QByteArrayList{Replaced(kVfo, "\r\n\r\n", "\r\nContent-Length: 118\r\n\r\n")}
        << QStringList{"string 14070000"};
    QTest::newRow("negative length") << QByteArrayList{Replaced(kVfo, "Content-length: 118", "Content-length: -1")}
                                     << QStringList{"framing drop"};
    // 0x76 equals 118, the right length, but a length is read as decimal digits alone.
    QTest::newRow("length in hex") << QByteArrayList{Replaced(kVfo, "Content-length: 118", "Content-length: 0x76")}
                                   << QStringList{"framing drop"};
    QTest::newRow("length beyond any number")
        << QByteArrayList{Replaced(kVfo, "Content-length: 118", "Content-length: 99999999999999999999999")}
        << QStringList{"framing drop"};
    QTest::newRow("HTTP/2") << QByteArrayList{Replaced(kVfo, "HTTP/1.1", "HTTP/2.0")} << QStringList{"framing drop"};
    QTest::newRow("status of four digits")
        << QByteArrayList{Replaced(kVfo, "200 OK", "2000 OK")} << QStringList{"framing drop"};
    // The added line starts with a blank, which would make it the continuation of the header
    // before it. Such lines are refused, not joined.
    QTest::newRow("folded header") << QByteArrayList{Replaced(kVfo, "\r\n\r\n", "\r\n continued\r\n\r\n")}
                                   << QStringList{"framing drop"};
    QTest::newRow("blank before a header's colon")
        << QByteArrayList{Replaced(kVfo, "Content-length:", "Content-length :")} << QStringList{"framing drop"};

    // Bodies that are no methodResponse that reads (the connection goes on).
    QTest::newRow("empty body") << QByteArrayList{Http("") + kPttOff} << QStringList{"body", "int 0"};
    // Http counts the shortened body anew, so the framing is right and just the XML is unfinished,
    // inside its last closing tag. Cutting kVfo itself would make the reader wait instead.
    QTest::newRow("cut short") << QByteArrayList{Http(kVfo.sliced(kVfo.indexOf("<?xml")).chopped(10))}
                               << QStringList{"body"};
    QTest::newRow("other root") << QByteArrayList{Http("<methodCall><params/></methodCall>")} << QStringList{"body"};
    QTest::newRow("text after the document")
        << QByteArrayList{Http(kVfo.sliced(kVfo.indexOf("<?xml")) + "x")} << QStringList{"body"};
    // The first document is complete and valid, but the body has to hold exactly one.
    QTest::newRow("second document") << QByteArrayList{Http(kVfo.sliced(kVfo.indexOf("<?xml")).repeated(2))}
                                     << QStringList{"body"};
    QTest::newRow("no param") << QByteArrayList{Http("<methodResponse><params></params></methodResponse>")}
                              << QStringList{"body"};
    QTest::newRow("two params")
        << QByteArrayList{Http("<methodResponse><params><param><value>1</value></param><param><value>2</value></param>"
                               "</params></methodResponse>")}
        << QStringList{"body"};
    QTest::newRow("two values in a param")
        << QByteArrayList{Http("<methodResponse><params><param><value>1</value><value>2</value></param></params>"
                               "</methodResponse>")}
        << QStringList{"body"};
    QTest::newRow("text in params")
        << QByteArrayList{Http("<methodResponse><params>x<param><value>1</value></param></params></methodResponse>")}
        << QStringList{"body"};
    QTest::newRow("struct") << QByteArrayList{Response("<struct></struct>")} << QStringList{"body"};
    QTest::newRow("array") << QByteArrayList{Response("<array><data><value>1</value></data></array>")}
                           << QStringList{"body"};
    QTest::newRow("two typed values") << QByteArrayList{Response("<i4>1</i4><i4>2</i4>")} << QStringList{"body"};
    QTest::newRow("text beside a typed value") << QByteArrayList{Response("1<i4>1</i4>")} << QStringList{"body"};
    QTest::newRow("text after a typed value") << QByteArrayList{Response("<i4>1</i4>1")} << QStringList{"body"};
    QTest::newRow("element inside a string")
        << QByteArrayList{Response("<string>1<b/></string>")} << QStringList{"body"};
    // The local name and the structure are right; the name space alone makes the root a different
    // element.
    QTest::newRow("element in a name space")
        << QByteArrayList{Http("<x:methodResponse xmlns:x=\"urn:x\"><params><param><value>1</value></param></params>"
                               "</x:methodResponse>")}
        << QStringList{"body"};

    // Values of each type flrig may send.
    QTest::newRow("typed string") << QByteArrayList{Response("<string>14074000</string>")}
                                  << QStringList{"string 14074000"};
    // The blank before and the line feed after the digits are part of an untyped string, hence the
    // two blanks after "string". Around a typed value they are dropped, as a row below shows.
    QTest::newRow("untyped keeps its blanks")
        << QByteArrayList{Response(" 14074000\n")} << QStringList{"string  14074000\n"};
    QTest::newRow("empty string") << QByteArrayList{Response("<string/>")} << QStringList{"string "};
    QTest::newRow("CDATA") << QByteArrayList{Response("<string><![CDATA[a<b]]></string>")} << QStringList{"string a<b"};
    QTest::newRow("blanks around a typed value")
        << QByteArrayList{Response("\r\n\t<i4>1</i4>\r\n")} << QStringList{"int 1"};
    QTest::newRow("comment in a value") << QByteArrayList{Response("<!-- x --><i4>1</i4>")} << QStringList{"int 1"};
    QTest::newRow("int") << QByteArrayList{Response("<int>1</int>")} << QStringList{"int 1"};
    QTest::newRow("i4 negative") << QByteArrayList{Response("<i4>-1</i4>")} << QStringList{"int -1"};
    QTest::newRow("int with a plus and blanks") << QByteArrayList{Response("<int> +7 </int>")} << QStringList{"int 7"};
    // 2147483647 is the highest qint32. One more, in the next row, fails the body instead of
    // wrapping round to a negative number.
    QTest::newRow("int highest") << QByteArrayList{Response("<int>2147483647</int>")} << QStringList{"int 2147483647"};
    QTest::newRow("int too high") << QByteArrayList{Response("<int>2147483648</int>")} << QStringList{"body"};
    QTest::newRow("int empty") << QByteArrayList{Response("<int></int>")} << QStringList{"body"};
    QTest::newRow("int in hex") << QByteArrayList{Response("<int>0x10</int>")} << QStringList{"body"};
    // The bytes are outside ASCII. Digits of other scripts don't count as numbers, even where a
    // Unicode-aware test would call them digits.
    QTest::newRow("int of other digits") << QByteArrayList{Response("<int>\xd9\xa1</int>")} << QStringList{"body"};
    QTest::newRow("boolean true") << QByteArrayList{Response("<boolean>1</boolean>")} << QStringList{"bool 1"};
    QTest::newRow("boolean false") << QByteArrayList{Response("<boolean>0</boolean>")} << QStringList{"bool 0"};
    QTest::newRow("boolean as a word") << QByteArrayList{Response("<boolean>true</boolean>")} << QStringList{"body"};
    QTest::newRow("boolean 2") << QByteArrayList{Response("<boolean>2</boolean>")} << QStringList{"body"};
    QTest::newRow("double") << QByteArrayList{Response("<double>3573000.5</double>")}
                            << QStringList{"double 3573000.500"};
    // Digits may be missing after the point, but an exponent, as in the next row, isn't taken.
    QTest::newRow("double without a fraction")
        << QByteArrayList{Response("<double>-7.</double>")} << QStringList{"double -7.000"};
    QTest::newRow("double with an exponent") << QByteArrayList{Response("<double>1e5</double>")} << QStringList{"body"};
    QTest::newRow("double nan") << QByteArrayList{Response("<double>nan</double>")} << QStringList{"body"};
    // A 1 with 400 zeros is beyond the largest double, about 1.8 * 10^308. It has to fail and not
    // come out as infinity.
    QTest::newRow("double beyond any number")
        << QByteArrayList{Response("<double>1" + QByteArray(400, '0') + "</double>")} << QStringList{"body"};
    QTest::newRow("base64") << QByteArrayList{Response("<base64>MTQ=</base64>")} << QStringList{"body"};

    // Entities: XML's five and character references read; nothing is declared or fetched.
    QTest::newRow("character references")
        << QByteArrayList{Response("&#49;4074&#x30;00")} << QStringList{"string 14074000"};
    QTest::newRow("the five entities") << QByteArrayList{Response("<string>&amp;&lt;&gt;&quot;&apos;</string>")}
                                       << QStringList{"string &<>\"'"};
    QTest::newRow("undeclared entity") << QByteArrayList{Response("&vfo;")} << QStringList{"body"};
    // The value is plain and the DOCTYPE declares nothing, but its presence is enough to fail the
    // body. The rows below therefore fail whether or not their entities are used.
    QTest::newRow("DOCTYPE alone") << QByteArrayList{Response("14074000", "<!DOCTYPE methodResponse>")}
                                   << QStringList{"body"};
    QTest::newRow("internal entity") << QByteArrayList{Response(
                                            "&vfo;", "<!DOCTYPE methodResponse [<!ENTITY vfo \"14074000\">]>")}
                                     << QStringList{"body"};
    // QXmlStreamReader would read this value as empty.
    QTest::newRow("external entity")
        << QByteArrayList{Response("&vfo;",
                                   "<!DOCTYPE methodResponse [<!ENTITY vfo SYSTEM \"file:///etc/hostname\">]>")}
        << QStringList{"body"};
    QTest::newRow("external DTD") << QByteArrayList{Response(
                                         "14074000", "<!DOCTYPE methodResponse SYSTEM \"http://127.0.0.1:1/x.dtd\">")}
                                  << QStringList{"body"};
    // The PTT reply behind it must still be read: a refused body has a known length, so the
    // connection goes on after it.
    QTest::newRow("billion laughs") << QByteArrayList{Response("&lol9;", Laughs()) + kPttOff}
                                    << QStringList{"body", "int 0"};
    QTest::newRow("billion laughs unused") << QByteArrayList{Response("14074000", Laughs())} << QStringList{"body"};

    // Faults.
    QTest::newRow("fault in another order")
        << QByteArrayList{Http("<methodResponse><fault><value><struct><member><name>faultString</name><value>"
                               "<string>no &lt;radio&gt;</string></value></member><member><name>faultCode</name>"
                               "<value><int>4</int></value></member></struct></value></fault></methodResponse>")}
        << QStringList{"fault: fault 4: no <radio>"};
    // The first "fault: " is Show's label and the second "fault" is the reason itself; with
    // neither code nor text nothing follows it.
    QTest::newRow("fault without members")
        << QByteArrayList{Http("<methodResponse><fault><value><struct/></value></fault></methodResponse>")}
        << QStringList{"fault: fault"};
    QTest::newRow("fault that is no struct")
        << QByteArrayList{Http("<methodResponse><fault><value>x</value></fault></methodResponse>")}
        << QStringList{"body"};
    QTest::newRow("fault with params")
        << QByteArrayList{Http("<methodResponse><fault><value><struct/></value></fault><params/></methodResponse>")}
        << QStringList{"body"};

    // Bounds: the head and the body each at their limit read, one byte over fails.
    const QByteArray body = kVfo.sliced(kVfo.indexOf("<?xml"));
    // HeadOf counts the status line and the closing blank line, so the limit covers the whole head
    // up to the first byte of the body.
    QTest::newRow("longest head") << QByteArrayList{HeadOf(TFlrigReader::kMaxHead, body.size()) + body}
                                  << QStringList{"string 14070000"};
    QTest::newRow("head one byte too long")
        << QByteArrayList{HeadOf(TFlrigReader::kMaxHead + 1, body.size()) + body} << QStringList{"framing drop"};
    // The comment marks take 4 and 3 bytes and the line feed 1, together the 8 taken off, so the
    // body grows to exactly kMaxBody. Padding inside a comment leaves the value as it was.
    const QByteArray longest =
        Replaced(body, "<methodResponse>",
                 "<!--" + QByteArray(TFlrigReader::kMaxBody - body.size() - 8, 'x') + "-->\n<methodResponse>");
    QTest::newRow("longest body") << QByteArrayList{Http(longest)} << QStringList{"string 14070000"};
    // Refused on its head, before any of the body comes.
    const QByteArray over = Http(longest + " ");
    // The 4 keeps the blank line and cuts off the whole body. The head states kMaxBody + 1, and
    // the reader has to refuse it from that number alone; if it waited for the body, no reply
    // would come.
    QTest::newRow("body one byte too long")
        << QByteArrayList{over.left(over.indexOf("\r\n\r\n") + 4)} << QStringList{"framing drop"};
}

void TstRadioFlrig::replies()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, replies);

    TFlrigReader reader;
    const QList<TFlrigReply> got = FeedAll(reader, reads);
    // The texts are compared first, since a mismatch in them is readable in the test's output. The
    // loop below then checks the rules that hold for every reply.
    QCOMPARE(Shown(got), replies);
    for (const TFlrigReply &r : got) {
        // A value is there exactly when the outcome is foValue, and a reason exactly when it
        // isn't. Show depends on the first of these.
        QCOMPARE(r.Value.has_value(), r.Outcome == foValue);
        QCOMPARE(r.Why.isEmpty(), r.Outcome == foValue);
        // A framing failure implies a drop, but not the other way round: values and statuses can
        // drop too.
        QVERIFY(r.Outcome != foFraming || r.Drop);
    }
    const bool done = !got.isEmpty() && got.last().Drop;
    // A lost or closed connection must keep no bytes, not even those that came after the last
    // reply in the same read.
    if (done)
        QCOMPARE(reader.Buffered(), 0);

    // The same replies however the bytes are split: a byte at a time, and in two at every byte.
    const QByteArray all = reads.join();
    TFlrigReader bytewise;
    // Compares the replies themselves and not their shown texts, so it can also notice differences
    // that Show leaves out.
    QCOMPARE(FeedAll(bytewise, OneByteReads(all)), got);
    // Each split reads the whole input again, so the work grows with the square of its size.
    // Longer inputs are tried whole and a byte at a time.
    if (all.size() <= 4096) {
        // Starts at 1 and stops before the end, so both parts hold at least one byte. Each split
        // gets a new reader, because the state of the one before would carry over.
        for (qsizetype i = 1; i < all.size(); ++i) {
            TFlrigReader split;
            const QList<TFlrigReply> two = FeedAll(split, {all.left(i), all.sliced(i)});
            if (two != got)
                QFAIL(qPrintable(QStringLiteral("split at %1: %2").arg(i).arg(Shown(two).join(" | "))));
        }
    }
}

void TstRadioFlrig::bounded_data()
{
    // The start is fed once and the unit again and again. The units are chosen so that the input
    // never comes to an end of its own.
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("unit");

    QTest::newRow("endless status line") << QByteArray("HTTP/1.1 200 ") << QByteArray("x");
    QTest::newRow("endless headers") << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X-A: b\r\n");
    // An interim response has no body, whatever length it states. A reader that believed the 99999
    // would begin to collect a body that doesn't exist.
    QTest::newRow("interim responses without end")
        << QByteArray() << QByteArray("HTTP/1.1 102 Processing\r\nContent-Length: 99999\r\n\r\n");
    // Complete replies have to leave the buffer as they are read; if they stayed, 20000 of them
    // would pile up.
    QTest::newRow("replies without end") << QByteArray() << kVfo;
}

// A peer that never stops sending holds no more than the bounds, and once lost holds nothing.
void TstRadioFlrig::bounded()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, unit);
    TFlrigReader reader;
    reader.Feed(start);
    qsizetype most = 0;
    for (int i = 0; i < 20000; ++i) {
        reader.Feed(unit);
        // The peak is kept, not the last size, since a reader that has given up holds nothing at
        // the end and would hide an earlier excess. The replies returned by Feed don't matter
        // here.
        most = std::max(most, reader.Buffered());
    }
    QVERIFY2(most <= TFlrigReader::kMaxBuffered, qPrintable(QString::number(most)));
}

void TstRadioFlrig::reset()
{
    // A new connection starts clean: neither a lost one nor half a reply stays.
    TFlrigReader reader;
    // There is no line end in this input: the first bytes already rule out a response, so the
    // failure comes at once.
    QCOMPARE(Shown(reader.Feed("garbage")), QStringList{"framing drop"});
    // After the loss even a complete, valid reply gives nothing until Reset is called.
    QVERIFY(reader.Feed(kVfo).isEmpty());
    reader.Reset();
    QVERIFY(reader.Feed(kVfo.left(100)).isEmpty());
    // Makes sure that half a reply is really held, or the check for 0 after the Reset would prove
    // nothing.
    QVERIFY(reader.Buffered() > 0);
    reader.Reset();
    QCOMPARE(reader.Buffered(), 0);
    // Had some of the 100 bytes stayed, this reply would have been taken as the rest of the
    // earlier one.
    QCOMPARE(Shown(reader.Feed(kPttOn)), QStringList{"int 1"});
}

void TstRadioFlrig::values_data()
{
    QTest::addColumn<QByteArray>("reply");
    // The -1 can stand for none because no row expects a negative frequency. 0 is a real result
    // and has its own row.
    QTest::addColumn<qint64>("hz"); // -1 none
    QTest::addColumn<int>("tx");

    QTest::newRow("flrig's VFO") << kVfo << qint64(14070000) << int(txUnknown);
    QTest::newRow("flrig's VFO after a set") << kVfo3573 << qint64(3573000) << int(txUnknown);
    QTest::newRow("flrig receiving") << kPttOff << qint64(-1) << int(txReceive);
    QTest::newRow("flrig transmitting") << kPttOn << qint64(-1) << int(txTransmit);
    QTest::newRow("a fault") << kFault << qint64(-1) << int(txUnknown);
    QTest::newRow("a 404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") << qint64(-1)
                           << int(txUnknown);
    QTest::newRow("empty") << kEmpty << qint64(-1) << int(txUnknown);
    QTest::newRow("typed string") << Response("<string>14074000</string>") << qint64(14074000) << int(txUnknown);
    QTest::newRow("zero") << Response("0") << qint64(0) << int(txUnknown);
    QTest::newRow("leading zeros") << Response("0014074000") << qint64(14074000) << int(txUnknown);
    // 10368000000 doesn't fit in 32 bits, whose highest unsigned value is 4294967295, so the
    // frequency needs qint64 all the way.
    QTest::newRow("10 GHz") << Response("10368000000") << qint64(10368000000) << int(txUnknown);
    // The limit of 10^12 Hz is itself allowed; the next row is 1 Hz above it and gives none.
    QTest::newRow("1 THz") << Response("1000000000000") << qint64(1000000000000) << int(txUnknown);
    QTest::newRow("over 1 THz") << Response("1000000000001") << qint64(-1) << int(txUnknown);
    QTest::newRow("beyond any number") << Response("99999999999999999999") << qint64(-1) << int(txUnknown);
    // The string is taken as it came, without trimming. This row and those after it down to the
    // other digits hold that plain ASCII digits alone make a frequency.
    QTest::newRow("blank before") << Response(" 14074000") << qint64(-1) << int(txUnknown);
    QTest::newRow("fraction") << Response("14074000.0") << qint64(-1) << int(txUnknown);
    QTest::newRow("sign") << Response("+14074000") << qint64(-1) << int(txUnknown);
    QTest::newRow("negative") << Response("-14074000") << qint64(-1) << int(txUnknown);
    QTest::newRow("exponent") << Response("1.4074e7") << qint64(-1) << int(txUnknown);
    QTest::newRow("other digits") << Response("\xd9\xa1\xd9\xa4") << qint64(-1) << int(txUnknown);
    // The type decides what a number may mean: an int is never a frequency, but as a PTT state any
    // int other than 0, here 14074000, means transmitting. The row with -1 shows the same.
    QTest::newRow("frequency as an int") << Response("<i4>14074000</i4>") << qint64(-1) << int(txTransmit);
    QTest::newRow("frequency as a double") << Response("<double>14074000</double>") << qint64(-1) << int(txUnknown);
    QTest::newRow("transmit state -1") << Response("<int>-1</int>") << qint64(-1) << int(txTransmit);
    QTest::newRow("transmit state as a boolean") << Response("<boolean>1</boolean>") << qint64(-1) << int(txTransmit);
    QTest::newRow("receive state as a boolean") << Response("<boolean>0</boolean>") << qint64(-1) << int(txReceive);
    // The reverse case: an untyped 1 is a string, so it reads as 1 Hz and says nothing about
    // transmitting.
    QTest::newRow("transmit state as a string") << Response("1") << qint64(1) << int(txUnknown);
}

// What rig.get_vfo and rig.get_ptt make of each reply (the poll knows which it asked).
void TstRadioFlrig::values()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, hz);
    QFETCH(int, tx);
    TFlrigReader reader;
    const QList<TFlrigReply> replies = reader.Feed(reply);
    // Has to come before first(), which needs a list that isn't empty. It also shows that each row
    // is exactly one complete reply.
    QCOMPARE(replies.size(), 1);
    // Both converters run on every reply, including those meant for the other one and failures
    // without a value, so a mix-up of the two can't pass unnoticed.
    QCOMPARE(HzOfFlrigVfo(replies.first().Value), hz < 0 ? std::nullopt : std::optional<qint64>(hz));
    QCOMPARE(int(TxStateOfFlrigPtt(replies.first().Value)), tx);
}

void TstRadioFlrig::requests_data()
{
    // Empty bytes mean that FlrigRequest must refuse its arguments and build nothing, not even a
    // head.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("bytes");

    // The bytes flrig 1.4.7 answered with the captured replies.
    QTest::newRow("get_vfo") << QByteArray("rig.get_vfo") << QStringLiteral("127.0.0.1") << 12345
                             << QByteArray("POST /RPC2 HTTP/1.1\r\n"
                                           "Host: 127.0.0.1:12345\r\n"
                                           "Content-Type: text/xml\r\n"
                                           "Content-Length: 82\r\n"
                                           "\r\n"
                                           "<?xml version=\"1.0\"?><methodCall><methodName>rig.get_vfo</methodName>"
                                           "</methodCall>");
    QTest::newRow("get_ptt at a name") << QByteArray("rig.get_ptt") << QStringLiteral("shack.local") << 4532
                                       << QByteArray("POST /RPC2 HTTP/1.1\r\n"
                                                     "Host: shack.local:4532\r\n"
                                                     "Content-Type: text/xml\r\n"
                                                     "Content-Length: 82\r\n"
                                                     "\r\n"
                                                     "<?xml version=\"1.0\"?><methodCall><methodName>rig.get_ptt"
                                                     "</methodName></methodCall>");
    // The address goes in brackets, since its own colons would otherwise run into the one before
    // the port. The method is 16 letters long, 5 more than rig.get_vfo, so the length rises from
    // 82 to 87.
    QTest::newRow("IPv6") << QByteArray("main.get_version") << QStringLiteral("::1") << 12345
                          << QByteArray("POST /RPC2 HTTP/1.1\r\n"
                                        "Host: [::1]:12345\r\n"
                                        "Content-Type: text/xml\r\n"
                                        "Content-Length: 87\r\n"
                                        "\r\n"
                                        "<?xml version=\"1.0\"?><methodCall><methodName>main.get_version</methodName>"
                                        "</methodCall>");
    // Put in as it stands, this name would close its element early and add another. It is refused
    // and not escaped.
    QTest::newRow("method with markup") << QByteArray("rig.get_vfo</methodName><x>") << QStringLiteral("127.0.0.1")
                                        << 12345 << QByteArray();
    QTest::newRow("method with a blank") << QByteArray("rig get_vfo") << QStringLiteral("127.0.0.1") << 12345
                                         << QByteArray();
    QTest::newRow("no method") << QByteArray() << QStringLiteral("127.0.0.1") << 12345 << QByteArray();
    // The line break would end the Host header and start a header of the caller's making, so such
    // a host gives no request.
    QTest::newRow("host with a header in it")
        << QByteArray("rig.get_vfo") << QStringLiteral("127.0.0.1\r\nX-A: b") << 12345 << QByteArray();
    QTest::newRow("no host") << QByteArray("rig.get_vfo") << QString() << 12345 << QByteArray();
    QTest::newRow("port 0") << QByteArray("rig.get_vfo") << QStringLiteral("127.0.0.1") << 0 << QByteArray();
}

void TstRadioFlrig::requests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QByteArray, bytes);
    // The column is an int for the table's sake, and the cast cuts it to 16 bits, so a row's port
    // has to lie within 0 to 65535 to be tested as written.
    QCOMPARE(FlrigRequest(method, host, quint16(port)), bytes);
}

// Makes a main with a QCoreApplication, so the test runs without a display. The moc include has to
// follow because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstRadioFlrig)
#include "tst_radioflrig.moc"
