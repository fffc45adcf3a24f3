/*
 * Holds an INI file as its raw bytes and edits those in place, so the comments, blank lines and
 * order around a changed line stay as they were. Lookups and edits start with Find, which scans
 * the bytes anew and gives offsets into them; there is no index to keep in step. A value read is
 * trimmed, unquoted and cut to length before any decoding or parsing. A write builds one line that
 * WriteLine puts over the old one or inserts, ending new lines with m_eol. Load and Save turn
 * exceptions into a result for the caller.
 */
#include "settings/IniFile.h"

#include "platform/Log.h"
#include "platform/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <exception>


namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QByteArray kDefaultEol("\r\n");

bool IsBlank(char c)
{
    // CR counts as blank, so one left at the end of a last line without LF does not become part of
    // a value.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// [begin, end) without the blanks around it.
void Trim(const char *d, qsizetype &begin, qsizetype &end)
{
    while (begin < end && IsBlank(d[begin]))
        ++begin;
    while (end > begin && IsBlank(d[end - 1]))
        --end;
}

bool IsAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// QString::fromUtf8 would drop a leading U+FEFF; inside the file it is part of the text.
QString FromUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8(bytes);
}

QString Decode(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? FromUtf8(bytes) : QString::fromLatin1(bytes);
}

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// A name as the caller spells it, prepared for many comparisons against the file's bytes.
struct TName {
    explicit TName(const QString &name) :
        Text(name),
        Ascii(IsAscii(name.toUtf8())),
        Bytes(Ascii ? name.toLatin1() : QByteArray())
    {
    }

    bool Matches(QByteArrayView raw) const
    {
        // Bytes is filled only for an ASCII name, so both sides must be ASCII to be compared
        // bytewise; anything else takes the decoded comparison, which also folds the case of
        // letters such as Ä.
        if (Ascii && IsAscii(raw)) {
            if (raw.size() != Bytes.size())
                return false;
            for (qsizetype i = 0; i < raw.size(); ++i)
                if (AsciiLower(raw[i]) != AsciiLower(Bytes[i]))
                    return false;
            return true;
        }
        return QString::compare(Decode(raw), Text, Qt::CaseInsensitive) == 0;
    }

    QString Text;
    bool Ascii;
    QByteArray Bytes;
};

qsizetype ContentStart(const QByteArray &bytes)
{
    // The mark stays in m_bytes and is only stepped over; otherwise a "[" right behind it would
    // not be the first character of its line.
    return bytes.startsWith(kBom) ? kBom.size() : 0;
}

// What ends a line: LF, or CR in a file that holds no LF at all.
char LineBreakOf(const QByteArray &bytes)
{
    return (bytes.contains('\n') || !bytes.contains('\r')) ? '\n' : '\r';
}

// The line ending new lines get: the file's own when all its lines agree.
QByteArray EolOf(const QByteArray &bytes)
{
    if (LineBreakOf(bytes) == '\r')
        return QByteArray("\r");
    // A file with both kinds, or with no line break at all, gets CRLF; the scan stops once both
    // were seen.
    bool lf = false;
    bool crlf = false;
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    for (qsizetype pos = 0; pos < n && !(lf && crlf);) {
        const void *hit = std::memchr(d + pos, '\n', size_t(n - pos));
        if (!hit)
            break;
        const qsizetype nl = static_cast<const char *>(hit) - d;
        if (nl > 0 && d[nl - 1] == '\r')
            crlf = true;
        else
            lf = true;
        pos = nl + 1;
    }
    if (lf && !crlf)
        return QByteArray("\n");
    return kDefaultEol;
}

QByteArray Sanitized(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    // A line break inside a value would start a new line of the file; "a\r\nb" is stored as a, two
    // spaces, b.
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    return bytes;
}

} // namespace

// Where a key stands, or where it would go.
struct TIniFile::TSpot {
    bool SectionFound = false;
    qsizetype InsertAt = 0;      // start of the line after the section's last key line
    bool InsertNeedsEol = false; // that line is the last one and has no line ending

    bool KeyFound = false;
    qsizetype LineStart = 0; // the key line, without its line ending
    qsizetype LineEnd = 0;
    qsizetype ValueStart = 0; // just after the first "="
};

TIniFile::TIniFile() :
    m_eol(kDefaultEol)
{
}

TIniFile TIniFile::FromBytes(const QByteArray &bytes)
{
    TIniFile file;
    file.m_bytes = bytes;
    file.m_eol = EolOf(bytes);
    return file;
}

// Only the first section of the name counts, and in it the first line with the key. In
// "[A]\r\nx=1\r\n\r\n[B]", key x gives LineStart 5, ValueStart 7 and LineEnd 8; a missing key y
// gives InsertAt 10, ahead of the blank line, so a new key joins the others.
TIniFile::TSpot TIniFile::Find(const QString &section, const QString &key) const
{
    const TName sectionName(section);
    const TName keyName(key);
    TSpot spot;
    bool inSection = false;

    const char br = LineBreakOf(m_bytes);
    const char *d = m_bytes.constData();
    const qsizetype n = m_bytes.size();
    for (qsizetype pos = ContentStart(m_bytes); pos < n;) {
        const void *hit = std::memchr(d + pos, br, size_t(n - pos));
        const qsizetype nl = hit ? static_cast<const char *>(hit) - d : -1;
        const qsizetype next = nl < 0 ? n : nl + 1;
        qsizetype lineEnd = nl < 0 ? n : nl;
        // LineEnd stops before the CR, so replacing the line leaves its own ending in place.
        if (br == '\n' && nl >= 0 && lineEnd > pos && d[lineEnd - 1] == '\r')
            --lineEnd;

        qsizetype b = pos;
        qsizetype e = lineEnd;
        Trim(d, b, e);
        // A "[" without "]" is neither header nor key line, even when it holds an "=".
        if (b < e && d[b] == '[') {
            const void *close = std::memchr(d + b + 1, ']', size_t(e - b - 1));
            if (close) {
                if (inSection)
                    break; // the first section of that name has ended
                qsizetype nb = b + 1;
                qsizetype ne = static_cast<const char *>(close) - d;
                Trim(d, nb, ne);
                if (sectionName.Matches(QByteArrayView(d + nb, ne - nb))) {
                    inSection = true;
                    spot.SectionFound = true;
                    spot.InsertAt = next;
                    spot.InsertNeedsEol = nl < 0;
                }
            }
        } else if (inSection && b < e && d[b] != ';' && d[b] != '#') {
            const void *eq = std::memchr(d + b, '=', size_t(e - b));
            if (eq) {
                const qsizetype eqPos = static_cast<const char *>(eq) - d;
                qsizetype kb = b;
                qsizetype ke = eqPos;
                Trim(d, kb, ke);
                // A line with nothing before "=" is no key and does not move the insert position.
                if (kb < ke) {
                    spot.InsertAt = next;
                    spot.InsertNeedsEol = nl < 0;
                    if (keyName.Matches(QByteArrayView(d + kb, ke - kb))) {
                        spot.KeyFound = true;
                        spot.LineStart = pos;
                        spot.LineEnd = lineEnd;
                        spot.ValueStart = eqPos + 1;
                        break;
                    }
                }
            }
        }
        pos = next;
    }
    return spot;
}

bool TIniFile::HasKey(const QString &section, const QString &key) const
{
    return Find(section, key).KeyFound;
}

bool TIniFile::HasSection(const QString &section) const
{
    return Find(section, QString()).SectionFound;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const TSpot spot = Find(section, key);
    if (!spot.KeyFound)
        return def;
    // A key with nothing after "=" gives an empty string, not def; def stands only for a missing
    // key.
    return IniValueText(m_bytes.mid(spot.ValueStart, spot.LineEnd - spot.ValueStart));
}

// False covers both a missing key and text that is no integer, and *value then stays untouched;
// ReadInteger and ReadBool fall back to def in both cases.
bool TIniFile::FindInteger(const QString &section, const QString &key, int *value) const
{
    const TSpot spot = Find(section, key);
    return spot.KeyFound &&
           IniParseInteger(IniValueText(m_bytes.mid(spot.ValueStart, spot.LineEnd - spot.ValueStart)), value);
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    int value = 0;
    return FindInteger(section, key, &value) ? value : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    int value = 0;
    return FindInteger(section, key, &value) ? value != 0 : def;
}

std::optional<QByteArray> TIniFile::ReadBytes(const QString &section, const QString &key) const
{
    const TSpot spot = Find(section, key);
    if (!spot.KeyFound)
        return std::nullopt;
    return IniValueBytes(m_bytes.mid(spot.ValueStart, spot.LineEnd - spot.ValueStart));
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    WriteLine(section, key, key.toUtf8() + '=' + Sanitized(value));
}

void TIniFile::WriteBytes(const QString &section, const QString &key, const QByteArray &value)
{
    QByteArray v = value;
    v.replace('\r', ' ').replace('\n', ' ');
    WriteLine(section, key, key.toUtf8() + '=' + v);
}

void TIniFile::RemoveKey(const QString &section, const QString &key)
{
    // Searches again after each removal because the offsets have shifted, and goes on until
    // repeated lines of the key in that section are gone too.
    for (TSpot spot = Find(section, key); spot.KeyFound; spot = Find(section, key)) {
        qsizetype end = spot.LineEnd;
        if (end < m_bytes.size() && m_bytes[end] == '\r')
            ++end;
        if (end < m_bytes.size() && m_bytes[end] == '\n')
            ++end;
        m_bytes.remove(spot.LineStart, end - spot.LineStart);
    }
}

void TIniFile::WriteLine(const QString &section, const QString &key, const QByteArray &line)
{
    const TSpot spot = Find(section, key);
    if (spot.KeyFound) {
        // The whole line goes, with its indentation and the file's spelling of the key.
        m_bytes.replace(spot.LineStart, spot.LineEnd - spot.LineStart, line);
        return;
    }
    if (spot.SectionFound) {
        // With "[A]\nx=1" and no final line break, the break has to come first, or the new line
        // would be glued to x=1.
        m_bytes.insert(spot.InsertAt, (spot.InsertNeedsEol ? m_eol : QByteArray()) + line + m_eol);
        return;
    }

    // A new section at the end, one blank line after whatever the file holds.
    const qsizetype start = ContentStart(m_bytes);
    if (m_bytes.size() > start) {
        const char br = LineBreakOf(m_bytes);
        if (!m_bytes.endsWith(br))
            m_bytes += m_eol;
        const qsizetype size = m_bytes.size();
        // Starting at size - 2 steps over the final break, so the search finds the one before the
        // last line. "x\n" gives -1 + 1 = 0 and the line "x", so a blank line is added; "x\n\n"
        // gives 2, an empty line, and none is. A single byte is kept out, as a negative start
        // would count from the end.
        qsizetype lastLine = size >= 2 ? m_bytes.lastIndexOf(br, size - 2) + 1 : 0;
        if (lastLine < start)
            lastLine = start;
        qsizetype b = lastLine;
        qsizetype e = size - 1;
        Trim(m_bytes.constData(), b, e);
        if (b < e)
            m_bytes += m_eol;
    }
    m_bytes += '[' + section.toUtf8() + ']' + m_eol + line + m_eol;
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}


// Gives a usable object whatever happens: after an exception the file is empty, so reads return
// their defaults, and *result carries the error.
TIniFile TIniFile::Load(const QString &path, bool *exists, TLoadResult *result)
{
    TLoadResult found;
    TIniFile file;
    try {
        QByteArray bytes;
        if (ReadSettingsFile(path, &bytes, found))
            file = FromBytes(bytes);
    } catch (const std::exception &e) {
        file = TIniFile();
        found.Read = false;
        NoteSettingsFileException(&found.Error, path, &e);
    } catch (...) {
        file = TIniFile();
        found.Read = false;
        NoteSettingsFileException(&found.Error, path, nullptr);
    }
    if (!found.Error.isEmpty()) {
        // Logging may throw as well, for instance when memory runs out; that must not cost the
        // caller the result.
        try {
            qCWarning(lcSettings).noquote() << "Settings not read, defaults used:" << found.Error;
        } catch (...) {
        }
    }
    if (exists)
        *exists = found.Exists;
    if (result)
        *result = found;
    return file;
}

bool TIniFile::Save(const QString &path, QString *error) const
{
    QString why;
    bool ok = false;
    bool inPlace = false;
    try {
        ok = WriteSettingsFile(path, m_bytes, &why, &inPlace);
    } catch (const std::exception &e) {
        ok = false;
        NoteSettingsFileException(&why, path, &e);
    } catch (...) {
        ok = false;
        NoteSettingsFileException(&why, path, nullptr);
    }
    try {
        if (ok)
            qCDebug(lcSettings).noquote()
                << "Saved" << m_bytes.size() << "bytes to" << path
                << (inPlace ? "in place (its directory is not writable)" : "beside it, then renamed over it");
        else
            qCWarning(lcSettings).noquote() << "Settings not saved:" << why;
    } catch (...) {
    }
    if (!ok && error)
        *error = why;
    return ok;
}

QString IniValueText(const QByteArray &raw)
{
    return IniDecode(IniValueBytes(raw));
}

QString IniDecode(QByteArrayView bytes)
{
    return bytes.isValidUtf8() ? FromUtf8(bytes) : QString::fromLatin1(bytes);
}

QByteArray IniValueBytes(const QByteArray &raw)
{
    const char *d = raw.constData();
    qsizetype b = 0;
    qsizetype e = raw.size();
    Trim(d, b, e);
    // Only one matching pair goes, and blanks inside it survive. At least two characters are
    // needed, or a lone quote would be taken as both ends.
    if (e - b >= 2 && (d[b] == '"' || d[b] == '\'') && d[e - 1] == d[b]) {
        ++b;
        --e;
    }
    QByteArrayView value(d + b, e - b);
    // Found out before the cut, because backing up suits only UTF-8: if a two-byte character
    // starts at kMaxValueBytes - 1, value[cut] is its second byte and the cut moves back by one.
    // In Latin-1 the bytes 80 to BF are characters themselves, so the cut stays at the limit.
    const bool utf8 = value.isValidUtf8();
    if (value.size() > TIniFile::kMaxValueBytes) {
        qsizetype cut = TIniFile::kMaxValueBytes;
        // Never keep half of a character: back up to the start of the one that straddles.
        if (utf8)
            while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
                --cut;
        value = value.first(cut);
    }
    return value.toByteArray();
}

// Takes the whole text or nothing: blanks or trailing characters fail, and *value is written only
// on success.
bool IniParseInteger(const QString &text, int *value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    // Index of the first hex digit, -1 for decimal: "$1F" gives 1, "-0x10" gives 3.
    qsizetype hexStart = -1;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X'))
        hexStart = i + 1;
    else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        hexStart = i + 2;

    if (hexStart >= 0) {
        const qsizetype digits = n - hexStart;
        if (digits < 1 || digits > 8)
            return false;
        std::uint32_t pattern = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const char16_t c = text[k].unicode();
            std::uint32_t digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return false;
            pattern = pattern << 4 | digit;
        }
        // Negating the unsigned pattern wraps without overflow: "-$10" becomes FFFFFFF0, which is
        // -16, and "$FFFFFFFF" reads as -1.
        if (negative)
            pattern = 0u - pattern;
        *value = static_cast<int>(pattern); // two's complement: the pattern as it stands
        return true;
    }

    if (i == n)
        return false;
    // Negative numbers reach one further: -2147483648 reads, 2147483648 does not.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        magnitude = magnitude * 10 + (c - u'0');
        // Checked at each digit, so magnitude stays far below the 64-bit limit however long the
        // text is.
        if (magnitude > limit)
            return false;
    }
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}
