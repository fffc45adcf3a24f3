#pragma once

#include "platform/SettingsFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The settings file as a document of bytes: read with the program's own rules, and
// edited in place so that every line the program does not write stays byte for byte.
//
// Lines
//   A line ends at LF; a CR just before the LF belongs to the line ending (CRLF). In a file
//   that holds no LF at all, a lone CR ends a line (old Mac files). The last line may lack
//   an ending. A UTF-8 byte order mark at the start is skipped for reading and kept.
//   "Blanks" are space, tab, CR, vertical tab and form feed.
//   - "[name]" (blanks around allowed) opens section "name" (blanks around the name
//     trimmed); anything after the "]" is ignored. A "[" line without "]" is an ordinary line.
//   - A line whose first non-blank character is ";" or "#" is a comment.
//   - Any other line with "=" is a key line: the key is the text before the first "=",
//     the value the text after it, both trimmed of blanks. The key must not be empty.
//   - Everything else (blank lines, lines without "=", key lines before the first
//     section) is kept but never read.
//   Section and key names are compared without regard to case. With duplicate sections
//   only the first one counts; with duplicate keys in it the first one is read and written.
//
// Values
//   Bytes are decoded as UTF-8 when they are valid UTF-8, otherwise byte for byte as
//   Latin-1, so text from older files is never lost. Written text is UTF-8.
//
// Writing
//   A key that exists becomes the line "Key=value" in its place (its line ending kept).
//   A key new to its section goes right after the section's last key line (after the
//   header when it has none), before any blank lines or comments that close the section.
//   A new section goes at the end of the file, after one blank line when the file holds
//   anything. New lines take the file's line ending when all its lines end the same way
//   (CR in a file of CR endings), and CRLF otherwise (new files included): the file is
//   shared with the Windows build and CRLF reads well everywhere.
//
// The file
//   Only a regular file is read or replaced, never a device, a pipe, a socket or a
//   directory of that name; a symbolic link is followed. A file over kMaxFileBytes is not
//   read (every read gives its default) and a save leaves it alone.
class TIniFile {
public:
    // Longest text a read returns, in bytes of the file (never cut inside a UTF-8 character).
    static constexpr int kMaxValueBytes = 2047;
    // Largest settings file read or written, in bytes.
    static constexpr qint64 kMaxFileBytes = kMaxSettingsFileBytes;

    // What Load found at the path.
    using TLoadResult = TSettingsFileFound;

    TIniFile(); // an empty document
    static TIniFile FromBytes(const QByteArray &bytes);
    QByteArray ToBytes() const { return m_bytes; }

    // Reads the file at path. A path that is no regular file (absent, a directory, a device)
    // gives an empty document and *exists = false; a file that cannot be read, or one over
    // kMaxFileBytes, gives an empty document with *exists = true (every read then returns
    // its default). Such a file, and anything at path that is no regular file, is logged as
    // a warning and described in result->Error. Never throws.
    static TIniFile Load(const QString &path, bool *exists = nullptr, TLoadResult *result = nullptr);

    // Writes the document to path: beside it first, flushed to the disk and then renamed
    // over it; or, when the directory is not writable but the file is, straight into the
    // file with its space reserved first, so that a full disk fails before a byte changes.
    // A symbolic link stays a link and its target is written. Returns false when the file
    // cannot be written whole: what stands at path is then untouched (a direct write that
    // fails half-way, after the space was reserved, can leave a mix, never a shorter file)
    // and *error holds the reason. Refused without touching anything: a target that is no
    // regular file, a file over kMaxFileBytes, a document over kMaxFileBytes (it could not
    // be read back), a file that is not writable. A failure is logged as a warning (the
    // tolvane.settings category), each save as a debug line. Never throws.
    bool Save(const QString &path, QString *error = nullptr) const;

    bool HasKey(const QString &section, const QString &key) const;
    // Whether the document has a section of that name, with keys or without.
    bool HasSection(const QString &section) const;

    // The value's text without the blanks around it and without one matching pair of
    // double or single quotes around it, at most kMaxValueBytes bytes.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // The text read as above, when it is an optional sign followed by decimal digits
    // (32-bit signed range) or by one to eight hexadecimal digits after "$", "x", "X",
    // "0x" or "0X" (a 32-bit pattern: "$FFFFFFFF" is -1, "-$1" is -1); otherwise def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // An integer as above, non-zero is true; def when there is no integer.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    // The value is written as it is; a CR or LF in it (which a line cannot hold) is written
    // as a blank. Section and key names are the program's own and hold none of "[]=",
    // no line break and no blanks around them.
    void WriteString(const QString &section, const QString &key, const QString &value);
    // The value's bytes as ReadString reads them, before decoding; none when there is no key.
    std::optional<QByteArray> ReadBytes(const QString &section, const QString &key) const;
    // Writes the bytes as they are (a value read with ReadBytes goes back unchanged).
    void WriteBytes(const QString &section, const QString &key, const QByteArray &value);
    void WriteInteger(const QString &section, const QString &key, int value); // decimal
    void WriteBool(const QString &section, const QString &key, bool value);   // "1" / "0"
    // Removes the key's lines with their line endings; nothing when it is not there.
    void RemoveKey(const QString &section, const QString &key);

private:
    struct TSpot;
    TSpot Find(const QString &section, const QString &key) const;
    bool FindInteger(const QString &section, const QString &key, int *value) const;
    void WriteLine(const QString &section, const QString &key, const QByteArray &line);

    QByteArray m_bytes;
    QByteArray m_eol;
};

// Text and integer reading rules on their own, as the document applies them to a value
// (the part of a key line after the first "=").
QString IniValueText(const QByteArray &raw);
// The same bytes as they stand in the file, before decoding.
QByteArray IniValueBytes(const QByteArray &raw);
// UTF-8 when the bytes are valid UTF-8, Latin-1 otherwise.
QString IniDecode(QByteArrayView bytes);
bool IniParseInteger(const QString &text, int *value);
