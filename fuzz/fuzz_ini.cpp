// libFuzzer target for the settings file layer: any bytes are a settings file.
// Built and run by fuzz/run.

#include "FuzzCheck.h"
#include "settings/IniFile.h"
#include "switch/LptTable.h"
#include "switch/PortValue.h"

#include <QList>
#include <QStringDecoder>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

namespace {


// As the settings layer decodes: a leading U+FEFF is kept.
QString Decode(const QByteArray &bytes)
{
    // One invalid sequence anywhere makes the whole text Latin-1, in which every byte is a
    // character, so nothing is lost or replaced.
    if (!QByteArrayView(bytes).isValidUtf8())
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8(bytes);
}

bool IsBlank(QChar c)
{
    // Line feed is missing here because WritableName refuses it anywhere in a name, not only at
    // the ends.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Names the program could use: no line break, no blanks around, nothing that makes the
// line something else.
bool WritableName(const QString &name, bool section)
{
    if (name.isEmpty() || IsBlank(name.front()) || IsBlank(name.back()) || name.contains(u'\n'))
        return false;
    if (section)
        return !name.contains(u']');
    return !name.contains(u'=') && name.front() != u'[' && name.front() != u';' && name.front() != u'#';
}

struct TKey {
    QString Section;
    QString Key;
};

// What one key gives under each kind of reading. The integer and Boolean are read twice with
// different defaults: "7" gives 7 and 7, while "abc" gives 1 and 2, so equal results show that the
// value itself was read.
struct TRead {
    bool Has;
    QString Text;
    int Int1;
    int Int2;
    bool Bool1;
    bool Bool2;
    bool operator==(const TRead &) const = default;
};

TRead ReadAll(const TIniFile &ini, const TKey &k)
{
    // The default text is a control character rather than an empty string, so that an absent key
    // differs from one with an empty value.
    return {ini.HasKey(k.Section, k.Key),          ini.ReadString(k.Section, k.Key, QStringLiteral("\x01")),
            ini.ReadInteger(k.Section, k.Key, 1),  ini.ReadInteger(k.Section, k.Key, 2),
            ini.ReadBool(k.Section, k.Key, false), ini.ReadBool(k.Section, k.Key, true)};
}

bool SameKey(const TKey &a, const TKey &b)
{
    return a.Section.compare(b.Section, Qt::CaseInsensitive) == 0 && a.Key.compare(b.Key, Qt::CaseInsensitive) == 0;
}

// What ends a line: LF, or CR in a file without LF.
char LineBreakOf(const QByteArray &bytes)
{
    // A file with neither character counts as one of LF lines.
    return (bytes.contains('\n') || !bytes.contains('\r')) ? '\n' : '\r';
}

// The program's own keys, and some names that the input itself uses.
QList<TKey> KeysOf(const QByteArray &bytes)
{
    // The program's 16 keys go in whatever the input holds, so the list is never empty and a key
    // can be picked from it. Up to 8 of the input's own follow, which may repeat earlier ones.
    QList<TKey> keys;
    for (int i = 1; i <= 8; ++i)
        keys.append(TKey{"Antenna Setup", QStringLiteral("Antenna %1").arg(i)});
    for (const char *k : {"Antenna number", "Default Antenna"})
        keys.append(TKey{"Antenna Setup", k});
    for (const char *k : {"AlwaysOnTop", "Top", "Left"})
        keys.append(TKey{"Program", k});
    for (const char *k : {"Port", "Code", "Strobe"})
        keys.append(TKey{"Port Setup", k});

    QString section;
    int found = 0;
    for (const QByteArray &line : bytes.split(LineBreakOf(bytes))) {
        if (found >= 8)
            break;
        const QString text = Decode(line).trimmed();
        if (text.startsWith(u'[') && text.contains(u']')) {
            // In "[Port]" the bracket is at index 5, so 4 characters are taken. Text after the
            // bracket is ignored.
            section = text.mid(1, text.indexOf(u']') - 1).trimmed();
        } else if (text.contains(u'=') && WritableName(section, true)) {
            // The key ends at the first equals sign. Lines before any section do not get here, as
            // an empty section name is not writable.
            const QString key = text.left(text.indexOf(u'=')).trimmed();
            if (WritableName(key, false)) {
                keys.append(TKey{section, key});
                ++found;
            }
        }
    }
    return keys;
}

// Appends one reading per key in the order of keys, so that the lists from before and after a
// write can be compared by index.
void CheckReads(const TIniFile &ini, const QList<TKey> &keys, QList<TRead> &reads)
{
    for (const TKey &k : keys) {
        const TRead r = ReadAll(ini, k);
        Check(r.Has || r.Text == QStringLiteral("\x01"), "absent key gives the default text");
        Check(r.Text.size() <= TIniFile::kMaxValueBytes, "text longer than the limit");
        Check((r.Int1 == r.Int2) == (r.Bool1 == r.Bool2), "Boolean and integer readings disagree");
        if (r.Int1 == r.Int2)
            Check(r.Bool1 == (r.Int1 != 0), "Boolean is not the integer's truth");
        if (r.Has) {
            int v = 0;
            const bool isInt = IniParseInteger(r.Text, &v);
            Check(isInt == (r.Int1 == r.Int2), "integer reading differs from the text's");
            if (isInt)
                Check(v == r.Int1, "integer value differs from the text's");
        }
        reads.append(r);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TIniFile ini = TIniFile::FromBytes(bytes);
    Check(ini.ToBytes() == bytes, "an unchanged document gives other bytes");

    const QList<TKey> keys = KeysOf(bytes);
    QList<TRead> before;
    CheckReads(ini, keys, before);

    const QString port = ini.ReadString("Port Setup", "Port", "");
    const TPortValueKind kind = ClassifyPortValue(port);
    Check(kind == pvNone || kind == pvSerial || kind == pvParallel || kind == pvUnknown, "unknown port kind");
    Check((kind == pvParallel) == (FindPortEntry(LptEntries(), port) >= 0), "parallel without an LPT entry");
    // Device paths match exactly, other names without regard to case.
    const Qt::CaseSensitivity cs = port.startsWith(u'/') ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The lower-case form stands before the value itself to test the two ways of matching: "COM3"
    // is found at index 3 as "com3", while "/dev/ttyS0" must pass over "/dev/ttys0" and be found
    // at 4.
    const QStringList entries{"LPT1", "LPT2", "LPT3", port.toLower(), port};
    const int index = FindPortEntry(entries, port);
    Check(index >= 0 && index < entries.size(), "a value does not find itself");
    Check(entries[index].compare(port, cs) == 0, "found entry differs");
    for (int i = 0; i < index; ++i)
        Check(entries[i].compare(port, cs) != 0, "found entry is not the first");

    // One write, its parameters taken from the input's tail.
    FuzzedDataProvider fdp(data, size);
    const TKey target = keys[fdp.ConsumeIntegralInRange<qsizetype>(0, keys.size() - 1)];
    // A key that is probably new, in the target's section or in one of its own, so writes that
    // replace a line and writes that add one are both tried.
    const TKey fresh{fdp.ConsumeBool() ? target.Section : QStringLiteral("Fresh"), QStringLiteral("New Key")};
    const TKey written = fdp.ConsumeBool() ? target : fresh;
    const int number = fdp.ConsumeIntegral<int>();
    // The provider takes strings from the front of the data, so line breaks and section heads of
    // the file can turn up inside the value.
    const QString value = Decode(QByteArray::fromStdString(fdp.ConsumeRandomLengthString(3000)));

    TIniFile changed = ini;
    changed.WriteString(written.Section, written.Key, value);
    const QByteArray out = changed.ToBytes();
    QByteArray stored = value.toUtf8();
    // A line break inside a value would split its line in two, so each is stored as a blank:
    // "a\nb" becomes "a b". IniValueText then gives what a reader makes of the stored bytes.
    stored.replace('\r', ' ').replace('\n', ' ');
    const QString expected = IniValueText(stored);
    Check(changed.ReadString(written.Section, written.Key, "\x01") == expected, "written text not read back");
    const TIniFile reread = TIniFile::FromBytes(out);
    Check(reread.ReadString(written.Section, written.Key, "\x01") == expected,
          "written text not read back after parsing");

    // Every other key reads as before.
    QList<TRead> after;
    CheckReads(reread, keys, after);
    // The list may hold the written key more than once or in another case, and all of these change
    // with it; SameKey leaves them out.
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (!SameKey(keys[i], written))
            Check(after[i] == before[i], "a write changed another key");

    // The bytes changed in one place: at most one line's content left, no line ending lost.
    const qsizetype n = bytes.size();
    const qsizetype m = out.size();
    qsizetype p = 0;
    // Finds the common start, then the common end of what remains, so the two never overlap. For
    // "aa" turned into "aaa" p is 2 and q is 0, and the change is the one added "a".
    while (p < n && p < m && bytes[p] == out[p])
        ++p;
    qsizetype q = 0;
    while (q < n - p && q < m - p && bytes[n - 1 - q] == out[m - 1 - q])
        ++q;
    const char br = LineBreakOf(bytes);
    // A single LF written into a file of CR lines would make every CR an ordinary character and
    // join the lines into one.
    Check(LineBreakOf(out) == br, "a write changed what ends a line");
    Check(!bytes.mid(p, n - p - q).contains(br), "a write removed a line ending");
    Check(out.mid(p, m - p - q).count(br) <= 4, "a write added too many lines");

    // The same write again changes nothing.
    TIniFile again = reread;
    again.WriteString(written.Section, written.Key, value);
    // Writing a value that is already there must find its line and leave it alone, not add a
    // second one.
    Check(again.ToBytes() == out, "a repeated write changed the file");

    again.WriteInteger(fresh.Section, fresh.Key, number);
    // The default ~number never equals number, so a key that was not found cannot pass for a
    // correct reading. The Boolean below uses the opposite value in the same way.
    Check(TIniFile::FromBytes(again.ToBytes()).ReadInteger(fresh.Section, fresh.Key, ~number) == number,
          "written integer not read back");
    again.WriteBool(target.Section, target.Key, number & 1);
    Check(TIniFile::FromBytes(again.ToBytes()).ReadBool(target.Section, target.Key, !(number & 1)) == bool(number & 1),
          "written Boolean not read back");
    return 0;
}
