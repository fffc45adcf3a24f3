/*
 * Holds an INI file as its raw bytes and changes only the line a write concerns, so comments,
 * order, encoding and line endings elsewhere stay as they were. Find() is the one parser: each
 * read and write scans the bytes again and works from the offsets it returns. Load() turns every
 * failure into an empty object, on which reads give their defaults. Save() writes a temporary file
 * beside the target and renames it over the old one, or overwrites the file in place when the
 * directory takes no new files. Exceptions stop at Load() and Save(), which report them as error
 * text.
 */
#include "settings/IniFile.h"

#include "settings/SettingsLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QByteArray kDefaultEol("\r\n");

// LF is left out, but CR counts as blank: in a file whose lines end in LF, a stray CR at the edge
// of a line is trimmed like a space.
bool IsBlank(char c)
{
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

// Decided for each name or value by itself, so one file may mix encodings: the bytes C3 A9 read as
// "é", and a lone E9, which is not valid UTF-8, reads as "é" through Latin-1.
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
        // When both sides are ASCII the bytes are compared directly, without building a QString
        // for each line scanned. Otherwise the file's bytes must be decoded first, since the same
        // name may stand there in UTF-8 or in Latin-1.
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
    // Must stay declared before Bytes: members are initialized in declaration order, and the
    // initializer of Bytes reads this one.
    bool Ascii;
    QByteArray Bytes;
};

// Scanning starts behind a byte order mark; otherwise a header on the first line would not begin
// with "[" and its section would not be found.
qsizetype ContentStart(const QByteArray &bytes)
{
    return bytes.startsWith(kBom) ? kBom.size() : 0;
}

// What ends a line: LF, or CR in a file that holds no LF at all.
char LineBreakOf(const QByteArray &bytes)
{
    // Bytes with neither CR nor LF, the empty file among them, count as LF.
    return (bytes.contains('\n') || !bytes.contains('\r')) ? '\n' : '\r';
}

// The line ending new lines get: the file's own when all its lines agree.
QByteArray EolOf(const QByteArray &bytes)
{
    if (LineBreakOf(bytes) == '\r')
        return QByteArray("\r");
    bool lf = false;
    bool crlf = false;
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    // Stops as soon as both kinds are seen. "a\nb\n" gives LF, while "a\nb\r\n" is mixed and gets
    // the default, as does a file without a line break.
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

// A line break inside a value would start a new line in the file and could pass for a key or a
// section, so each CR and each LF becomes a space: "a\r\nb" is stored with two spaces between the
// letters.
QByteArray Sanitized(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    return bytes;
}

} // namespace

// Where a key stands, or where it would go.
struct TIniFile::TSpot {
    // Offsets count from the start of m_bytes, byte order mark included, and hold only until
    // m_bytes is changed. LineStart, LineEnd and ValueStart mean something only when KeyFound is
    // set.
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
    // Settled once from the loaded bytes; later writes use this ending and do not look again.
    file.m_eol = EolOf(bytes);
    return file;
}

// Looks only into the first section of that name and takes the first matching key there. In
// "[A]\r\nx=1\r\n", a search for x in A gives LineStart 5, ValueStart 7, LineEnd 8 and InsertAt
// 10.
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
        // The CR of a CRLF belongs to the line ending. Leaving it outside the line lets
        // WriteString() replace the line and keep its ending.
        if (br == '\n' && nl >= 0 && lineEnd > pos && d[lineEnd - 1] == '\r')
            --lineEnd;

        qsizetype b = pos;
        qsizetype e = lineEnd;
        Trim(d, b, e);
        if (b < e && d[b] == '[') {
            // Text after the "]" is ignored. A line that opens with "[" but has no "]" is neither
            // header nor key, even if it holds an "=", and does not end the section.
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
                    // Right under the header for now, which is where the first key of an empty
                    // section goes.
                    spot.InsertAt = next;
                    spot.InsertNeedsEol = nl < 0;
                }
            }
        } else if (inSection && b < e && d[b] != ';' && d[b] != '#') {
            // The first "=" divides the line, so "a=b=c" is key a with the value "b=c".
            const void *eq = std::memchr(d + b, '=', size_t(e - b));
            if (eq) {
                const qsizetype eqPos = static_cast<const char *>(eq) - d;
                qsizetype kb = b;
                qsizetype ke = eqPos;
                Trim(d, kb, ke);
                if (kb < ke) {
                    // Moves on with each line that has a key name, whether or not it matches.
                    // Blank lines and comments do not move it, so a new key lands right behind the
                    // last key and ahead of the comments that lead to the next section.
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

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const TSpot spot = Find(section, key);
    // The default is for a missing key only; a key with nothing after its "=" reads as an empty
    // string.
    if (!spot.KeyFound)
        return def;
    return IniValueText(m_bytes.mid(spot.ValueStart, spot.LineEnd - spot.ValueStart));
}

// Leaves *value alone when it returns false, because IniParseInteger() stores a number only on
// success. A missing key and a text that is no integer look the same to the caller.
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
    // Any integer other than 0 is true. Words such as "yes" or "true" do not parse as integers and
    // give def.
    return FindInteger(section, key, &value) ? value != 0 : def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QByteArray line = key.toUtf8() + '=' + Sanitized(value);
    const TSpot spot = Find(section, key);
    if (spot.KeyFound) {
        // The whole line is rewritten in the caller's spelling, so "port = 1" becomes "Port=2"
        // when Port is written. Blanks around the "=" and quotes around the old value go with it;
        // the line ending stays.
        m_bytes.replace(spot.LineStart, spot.LineEnd - spot.LineStart, line);
        return;
    }
    if (spot.SectionFound) {
        // If the last key line ends the file without a line break, one is added first: writing y=2
        // into "[A]\nx=1" inserts "\ny=2\n". Without it the new key would run on into the value of
        // x.
        m_bytes.insert(spot.InsertAt, (spot.InsertNeedsEol ? m_eol : QByteArray()) + line + m_eol);
        return;
    }

    // A new section at the end, one blank line after whatever the file holds.
    const qsizetype start = ContentStart(m_bytes);
    // An empty file, or one with only a byte order mark, gets its first section without a blank
    // line above it.
    if (m_bytes.size() > start) {
        const char br = LineBreakOf(m_bytes);
        if (!m_bytes.endsWith(br))
            m_bytes += m_eol;
        const qsizetype size = m_bytes.size();
        // The search begins before the final line break and so finds the start of the last line.
        // In "[A]\r\nx=1\r\n", 10 bytes long, it starts at 8, finds the LF at 4 and gives 5; "x=1"
        // is not blank, so an empty line is added. A file that already ends in a blank line gets
        // no second one.
        qsizetype lastLine = size >= 2 ? m_bytes.lastIndexOf(br, size - 2) + 1 : 0;
        // When the last line is also the first, the search gives 0, and the byte order mark would
        // count as text on it.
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

namespace {

// Closes a descriptor on every way out.
class TFd {
public:
    explicit TFd(int fd = -1) :
        m_fd(fd)
    {
    }
    ~TFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;

    int Get() const { return m_fd; }
    // Closes it now: close() is where some file systems report a failed write.
    bool Close()
    {
        // Forgotten before it is closed, so the destructor cannot close the number a second time.
        // EINTR counts as closed because Linux has released the descriptor by then; another try
        // could hit a descriptor opened since.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd;
};

QString Failure(const char *step, const QString &path, int code)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(step), path, qt_error_string(code));
}

QString NotRegular(const QString &path)
{
    return path + QStringLiteral(": not a regular file");
}

QString TooBig(const QString &path, qint64 size)
{
    return QStringLiteral("%1: %2 bytes, more than the %3 a settings file may hold")
        .arg(path)
        .arg(size)
        .arg(TIniFile::kMaxFileBytes);
}

// For an exception caught at the boundary; must not throw again.
void NoteException(QString *why, const QString &path, const std::exception *e) noexcept
{
    // A null e, passed for exceptions not derived from std::exception, casts to null as well and
    // ends up as "internal error".
    const bool memory = dynamic_cast<const std::bad_alloc *>(e) != nullptr;
    try {
        QString what = memory ? QStringLiteral("out of memory") : QStringLiteral("internal error");
        if (e && !memory)
            what += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(e->what()));
        *why = path + QStringLiteral(": ") + what;
    } catch (...) {
        // Static text: nothing to allocate.
        *why = memory ? QStringLiteral("out of memory") : QStringLiteral("internal error");
    }
}

// Device and inode together identify a file whatever its name, so a path that now leads to another
// file is noticed.
bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file's bytes, read through fd, which stat says is a regular file within the cap.
bool ReadBytes(int fd, const QString &path, const struct stat &st, QByteArray *bytes, TIniFile::TLoadResult &found)
{
    // One byte of room beyond the size, to see a file that grows while it is read.
    QByteArray buffer(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == buffer.size()) {
            if (have > TIniFile::kMaxFileBytes) {
                found.TooBig = true;
                found.Error = TooBig(path, have);
                return false;
            }
            // Reached only when the file outgrew its stat size. For 100 bytes the buffer has 101,
            // and the next read finds the end without growing; a full 101 grows to 4298. The limit
            // is one byte above the cap, enough to show that the file is too big.
            buffer.resize(qMin<qsizetype>(2 * have + 4096, TIniFile::kMaxFileBytes + 1));
        }
        const ssize_t got = ::read(fd, buffer.data() + have, size_t(buffer.size() - have));
        if (got < 0) {
            // A signal interrupted the read before any byte came; nothing is lost, so it is tried
            // again.
            if (errno == EINTR)
                continue;
            found.Error = Failure("reading", path, errno);
            return false;
        }
        if (got == 0)
            break;
        have += got;
    }
    if (have > TIniFile::kMaxFileBytes) {
        found.TooBig = true;
        found.Error = TooBig(path, have);
        return false;
    }
    buffer.truncate(have);
    *bytes = buffer;
    return true;
}

// Fills found; the bytes only when the whole file was read.
bool ReadFile(const QString &path, QByteArray *bytes, TIniFile::TLoadResult &found)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device or a pipe can block or act.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        // A file that does not exist is no error: found.Error stays empty and Load() gives
        // defaults without a warning.
        if (errno != ENOENT)
            found.Error = Failure("looking up", path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        found.Error = NotRegular(path);
        return false;
    }
    // Set before the file is opened, so a file that is there but cannot be read is told apart from
    // a missing one.
    found.Exists = true;
    found.Size = st.st_size;
    if (st.st_size > TIniFile::kMaxFileBytes) {
        found.TooBig = true;
        found.Error = TooBig(path, st.st_size);
        return false;
    }

    // The path may have come to name something else since stat(). O_NONBLOCK keeps the opening of
    // a pipe from waiting for a writer, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const TFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        found.Error = Failure("opening", path, errno);
        return false;
    }
    // Looks at what was really opened. Type and size are checked again here, and from now on these
    // values count, not those found by name.
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) {
        found.Error = Failure("looking up", path, errno);
        return false;
    }
    if (!S_ISREG(opened.st_mode)) {
        found.Exists = false;
        found.Size = -1;
        found.Error = NotRegular(path);
        return false;
    }
    found.Size = opened.st_size;
    if (opened.st_size > TIniFile::kMaxFileBytes) {
        found.TooBig = true;
        found.Error = TooBig(path, opened.st_size);
        return false;
    }
    found.Read = ReadBytes(fd.Get(), path, opened, bytes, found);
    return found.Read;
}

// The file a save replaces: a symbolic link is followed link by link, so that a link to a
// file yet to be created works too.
QString SaveTarget(const QString &path)
{
    QString target = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        // Empty when the link leads to nothing yet; then a single link is followed and the loop
        // looks again. A ring of links runs out of hops and leaves a link as the target, which
        // SaveFile() refuses with ELOOP.
        const QString canonical = info.canonicalFilePath();
        target = canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    return target;
}

bool WriteAll(int fd, const QByteArray &bytes, bool fromStart)
{
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    // A write may take fewer bytes than asked, so the loop carries on from done. With fromStart
    // the offset is given explicitly and the descriptor's own position plays no part.
    for (qsizetype done = 0; done < n;) {
        const ssize_t put =
            fromStart ? ::pwrite(fd, d + done, size_t(n - done), off_t(done)) : ::write(fd, d + done, size_t(n - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0) {
            // A write that takes nothing sets no errno of its own. EIO gives the caller a reason
            // to report, and returning keeps the loop from running forever.
            errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

// A new file beside target, named after it, with mode for a new file (the umask applies).
int CreateBeside(const QByteArray &target, mode_t mode, QByteArray *tempName)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 100; ++tries) {
        // The new name only adds a dot and six random characters to the target's. Both files thus
        // share a directory, as the later rename() needs, since it cannot cross file systems.
        QByteArray name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        // O_EXCL makes the call fail when the name is taken, even by a link, so nothing already
        // there is opened. Only that failure leads to another name; others go back to the caller
        // with errno set.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) {
            *tempName = name;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Beyond RLIMIT_FSIZE a write fails part-way, after the reservation; find that out first.
bool WithinFileSizeLimit(qsizetype size)
{
    rlimit limit{};
    // A limit that cannot be read counts as no limit. A size equal to the limit still fits: with
    // 4096, a file of 4096 bytes passes and one of 4097 does not.
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || rlim_t(size) <= limit.rlim_cur;
}

// Straight into the file: its space first, then the new bytes over the old ones from the
// start in one write, then the length. A kill or a power cut part-way leaves a mix of the
// two versions, never less than the shorter of them.
bool WriteInPlace(const QString &target, const struct stat &seen, const QByteArray &bytes, QString *why)
{
    const QByteArray name = QFile::encodeName(target);
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    // Read access too, where there is one: posix_fallocate may need it on file systems
    // without fallocate.
    int raw = ::open(name.constData(), O_RDWR | flags);
    if (raw < 0 && errno == EACCES)
        raw = ::open(name.constData(), O_WRONLY | flags);
    const TFd fd(raw);
    if (fd.Get() < 0) {
        *why = Failure("opening", target, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        *why = Failure("looking up", target, errno);
        return false;
    }
    // seen is what SaveFile() looked at and checked; a different file under the same name is not
    // overwritten.
    if (!S_ISREG(st.st_mode) || !SameFile(st, seen)) {
        *why = NotRegular(target);
        return false;
    }
    if (st.st_size > TIniFile::kMaxFileBytes) {
        *why = TooBig(target, st.st_size);
        return false;
    }
    const qsizetype n = bytes.size();
    if (!WithinFileSizeLimit(n)) {
        *why = Failure("writing", target, EFBIG);
        return false;
    }
    if (n > 0) {
        // Reserved without changing the length, so that even a kill right here leaves the
        // old file as it was.
        if (::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, off_t(n)) != 0) {
            // Only a file system that lacks the call goes on to the fallback. A full disk, for
            // one, ends the save here, before any old byte is overwritten.
            if (errno != EOPNOTSUPP && errno != ENOSYS) {
                *why = Failure("reserving space for", target, errno);
                return false;
            }
            // Returns its error code instead of setting errno, hence the separate variable. Unlike
            // the call above it makes a file shorter than n grow to n bytes.
            const int code = ::posix_fallocate(fd.Get(), 0, off_t(n));
            if (code != 0) {
                *why = Failure("reserving space for", target, code);
                return false;
            }
        }
    }
    if (!WriteAll(fd.Get(), bytes, true)) {
        *why = Failure("writing", target, errno);
        return false;
    }
    // Last, so that the old tail stays until the new bytes are written: with 900 old bytes and 700
    // new ones, the file keeps 900 until this call cuts off the final 200.
    if (::ftruncate(fd.Get(), off_t(n)) != 0) {
        *why = Failure("truncating", target, errno);
        return false;
    }
    if (::fsync(fd.Get()) != 0) {
        *why = Failure("flushing", target, errno);
        return false;
    }
    return true;
}

// Removes the file beside the target unless it became the target.
class TTempFile {
public:
    ~TTempFile()
    {
        if (!Name.isEmpty())
            ::unlink(Name.constData());
    }
    QByteArray Name;
};

// The rename changes the directory, not the file, so flushing the file alone does not make the new
// name last through a power cut.
void SyncDirectoryOf(const QString &target)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
    const TFd fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is in place already; a directory that cannot be flushed only costs
    // durability across a power cut.
    if (fd.Get() < 0 || ::fsync(fd.Get()) != 0)
        qCDebug(lcSettings).noquote() << Failure("flushing the directory of", target, errno);
}

// Each return of false leaves its reason in *why. Until the rename the old file is untouched,
// except on the way through WriteInPlace(), which sets *inPlace.
bool SaveFile(const QString &path, const QByteArray &bytes, QString *why, bool *inPlace)
{
    if (bytes.size() > TIniFile::kMaxFileBytes) {
        *why = QStringLiteral("%1: the settings would take %2 bytes, more than the %3 a settings file may hold")
                   .arg(path)
                   .arg(bytes.size())
                   .arg(TIniFile::kMaxFileBytes);
        return false;
    }

    const QString target = SaveTarget(path);
    const QByteArray name = QFile::encodeName(target);
    struct stat seen {};
    bool exists = true;
    if (::lstat(name.constData(), &seen) != 0) {
        if (errno != ENOENT) {
            *why = Failure("looking up", target, errno);
            return false;
        }
        exists = false;
    }
    if (exists) {
        // SaveTarget() has followed the links already, so one still standing here means that it
        // ran out of hops.
        if (S_ISLNK(seen.st_mode)) {
            *why = Failure("following", path, ELOOP);
            return false;
        }
        if (!S_ISREG(seen.st_mode)) {
            *why = NotRegular(target);
            return false;
        }
        if (seen.st_size > TIniFile::kMaxFileBytes) {
            *why = TooBig(target, seen.st_size);
            return false;
        }
        // A file the operator made read-only stays as it is.
        if (::access(name.constData(), W_OK) != 0) {
            *why = Failure("writing", target, errno);
            return false;
        }
    }

    // Declared before fd, so on an early return the descriptor is closed first and the file
    // removed after it.
    TTempFile temp;
    QByteArray tempName;
    // The replacement for an existing file stays private to its owner until the old mode is
    // applied below. A new file asks for 0666 and gets what the umask leaves, 0644 with 022.
    TFd fd(CreateBeside(name, exists ? 0600 : 0666, &tempName));
    if (fd.Get() < 0) {
        const int code = errno;
        // The directory refuses a new file, yet the file itself passed the access() check, so it
        // is overwritten directly. Other failures, such as a full disk, end the save.
        if (exists && (code == EACCES || code == EPERM || code == EROFS)) {
            *inPlace = true;
            return WriteInPlace(target, seen, bytes, why);
        }
        *why = Failure("creating a file beside", target, code);
        return false;
    }
    temp.Name = tempName;
    const QString tempPath = QFile::decodeName(tempName);

    if (exists) {
        // The operator's owner and mode survive the replacement (the owner where allowed).
        if (::fchown(fd.Get(), seen.st_uid, seen.st_gid) != 0)
            qCDebug(lcSettings).noquote() << Failure("keeping the owner of", target, errno);
        // Has to follow fchown(), which can clear the set-user-ID and set-group-ID bits.
        if (::fchmod(fd.Get(), seen.st_mode & 07777) != 0) {
            *why = Failure("setting the mode of", tempPath, errno);
            return false;
        }
    }
    if (!WriteAll(fd.Get(), bytes, false)) {
        *why = Failure("writing", tempPath, errno);
        return false;
    }
    // Before the rename: otherwise a power cut could leave the new name in place with its contents
    // not yet on disk.
    if (::fsync(fd.Get()) != 0) {
        *why = Failure("flushing", tempPath, errno);
        return false;
    }
    if (!fd.Close()) {
        *why = Failure("closing", tempPath, errno);
        return false;
    }

    // What stands at the target may have changed while the new file was written.
    struct stat now {};
    const bool existsNow = ::lstat(name.constData(), &now) == 0;
    // Stops when a file has appeared or vanished, or when another one has taken the place of the
    // file whose owner and mode were copied.
    if (existsNow != exists || (exists && (!S_ISREG(now.st_mode) || !SameFile(now, seen)))) {
        *why = target + QStringLiteral(": replaced by something else during the save");
        return false;
    }
    bool renamed;
    if (exists) {
        renamed = ::rename(tempName.constData(), name.constData()) == 0;
    } else {
        // Nothing that appeared at the name meanwhile is replaced.
        renamed = ::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0;
        if (!renamed && errno == EINVAL) // a file system without that rename
            renamed = ::rename(tempName.constData(), name.constData()) == 0;
    }
    if (!renamed) {
        *why = Failure("replacing", target, errno);
        return false;
    }
    // The temporary name became the target; an empty Name tells the destructor that there is
    // nothing to remove.
    temp.Name.clear();
    SyncDirectoryOf(target);
    return true;
}

} // namespace

TIniFile TIniFile::Load(const QString &path, bool *exists, TLoadResult *result)
{
    TLoadResult found;
    TIniFile file;
    try {
        QByteArray bytes;
        if (ReadFile(path, &bytes, found))
            file = FromBytes(bytes);
    } catch (const std::exception &e) {
        // Begins again from an empty object, so a failure part-way leaves no half-built one, and
        // Read says that nothing was loaded.
        file = TIniFile();
        found.Read = false;
        NoteException(&found.Error, path, &e);
    } catch (...) {
        file = TIniFile();
        found.Read = false;
        NoteException(&found.Error, path, nullptr);
    }
    if (!found.Error.isEmpty()) {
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
        ok = SaveFile(path, m_bytes, &why, &inPlace);
    } catch (const std::exception &e) {
        ok = false;
        NoteException(&why, path, &e);
    } catch (...) {
        ok = false;
        NoteException(&why, path, nullptr);
    }
    // Logging may throw too, for lack of memory for instance; that must not change the result of a
    // save already decided.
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
    const char *d = raw.constData();
    qsizetype b = 0;
    qsizetype e = raw.size();
    Trim(d, b, e);
    // One pair of equal quotes is removed, after the blanks outside it, which is how a value keeps
    // blanks at its ends. A lone quote or two different ones stay as text, and quotes further
    // inside are not touched.
    if (e - b >= 2 && (d[b] == '"' || d[b] == '\'') && d[e - 1] == d[b]) {
        ++b;
        --e;
    }
    QByteArrayView value(d + b, e - b);
    // Judged on the whole value before it is shortened, since a cut through a character would make
    // valid UTF-8 look invalid and turn the value into Latin-1.
    const bool utf8 = value.isValidUtf8();
    if (value.size() > TIniFile::kMaxValueBytes) {
        // value[cut] is the first byte to go. If it continues a character, the cut moves back to
        // that character's first byte: an "é" with one byte on each side of the limit is dropped
        // whole, and the value ends one byte short of the limit.
        qsizetype cut = TIniFile::kMaxValueBytes;
        // Never keep half of a character: back up to the start of the one that straddles.
        if (utf8)
            while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
                --cut;
        value = value.first(cut);
    }
    return utf8 ? FromUtf8(value) : QString::fromLatin1(value);
}

// Takes an optional sign and then decimal digits, or hex after "$", "x" or "0x". Nothing is
// trimmed and nothing may follow the number, and *value is set only on success.
bool IniParseInteger(const QString &text, int *value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    qsizetype hexStart = -1;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X'))
        hexStart = i + 1;
    else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        hexStart = i + 2;

    if (hexStart >= 0) {
        const qsizetype digits = n - hexStart;
        // Eight hex digits fill the 32 bits exactly, so the shift below loses none. Leading zeros
        // count too: "$000000001" has nine digits and is refused.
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
        // Negated as unsigned, where wrapping is defined: "-$10" becomes FFFFFFF0 and so -16.
        // Without a sign, "$FFFFFFFF" is -1.
        if (negative)
            pattern = 0u - pattern;
        *value = static_cast<int>(pattern); // two's complement: the pattern as it stands
        return true;
    }

    // Empty text or a sign alone is not a number.
    if (i == n)
        return false;
    // The negative range reaches one further, so "-2147483648" is accepted and "2147483648" is
    // not.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        // Checked after every digit, so the magnitude stays far inside 64 bits however long the
        // text is.
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            return false;
    }
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

QString SettingsFilePath()
{
    // The settings stand beside the program, wherever it was started from. Qt knows that directory
    // only once the application object exists, so this must not be called earlier.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tolvane.ini");
}
