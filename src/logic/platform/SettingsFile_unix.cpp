#include "platform/SettingsFile.h"

#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
        .arg(kMaxSettingsFileBytes);
}

} // namespace

// For an exception caught at the boundary; must not throw again.
void NoteSettingsFileException(QString *why, const QString &path, const std::exception *e) noexcept
{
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

namespace {

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file's bytes, read through fd, which stat says is a regular file within the cap.
bool ReadBytes(int fd, const QString &path, const struct stat &st, QByteArray *bytes, TSettingsFileFound &found)
{
    // One byte of room beyond the size, to see a file that grows while it is read.
    QByteArray buffer(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == buffer.size()) {
            if (have > kMaxSettingsFileBytes) {
                found.TooBig = true;
                found.Error = TooBig(path, have);
                return false;
            }
            buffer.resize(qMin<qsizetype>(2 * have + 4096, kMaxSettingsFileBytes + 1));
        }
        const ssize_t got = ::read(fd, buffer.data() + have, size_t(buffer.size() - have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            found.Error = Failure("reading", path, errno);
            return false;
        }
        if (got == 0)
            break;
        have += got;
    }
    if (have > kMaxSettingsFileBytes) {
        found.TooBig = true;
        found.Error = TooBig(path, have);
        return false;
    }
    buffer.truncate(have);
    *bytes = buffer;
    return true;
}

} // namespace

// Fills found; the bytes only when the whole file was read.
bool ReadSettingsFile(const QString &path, QByteArray *bytes, TSettingsFileFound &found)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device or a pipe can block or act.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno != ENOENT)
            found.Error = Failure("looking up", path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        found.Error = NotRegular(path);
        return false;
    }
    found.Exists = true;
    found.Size = st.st_size;
    if (st.st_size > kMaxSettingsFileBytes) {
        found.TooBig = true;
        found.Error = TooBig(path, st.st_size);
        return false;
    }

    const TFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        found.Error = Failure("opening", path, errno);
        return false;
    }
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
    if (opened.st_size > kMaxSettingsFileBytes) {
        found.TooBig = true;
        found.Error = TooBig(path, opened.st_size);
        return false;
    }
    found.Read = ReadBytes(fd.Get(), path, opened, bytes, found);
    return found.Read;
}

namespace {

// The file a save replaces: a symbolic link is followed link by link, so that a link to a
// file yet to be created works too.
QString SaveTarget(const QString &path)
{
    QString target = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            break;
        const QString canonical = info.canonicalFilePath();
        target = canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    return target;
}

bool WriteAll(int fd, const QByteArray &bytes, bool fromStart)
{
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    for (qsizetype done = 0; done < n;) {
        const ssize_t put =
            fromStart ? ::pwrite(fd, d + done, size_t(n - done), off_t(done)) : ::write(fd, d + done, size_t(n - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0) {
            errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

QByteArray DirectoryOf(const QString &target)
{
    return QFile::encodeName(QFileInfo(target).absolutePath());
}

// A free name beside target, named after it: make(name) is tried with new names while it
// fails because the name is taken. False with errno set when no name could be made.
bool NameBeside(const QByteArray &target, QByteArray *tempName, const std::function<bool(const QByteArray &)> &make)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 100; ++tries) {
        QByteArray name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        if (make(name)) {
            *tempName = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// A new file beside target, named after it, with mode for a new file (the umask applies).
int CreateBeside(const QByteArray &target, mode_t mode, QByteArray *tempName)
{
    int fd = -1;
    NameBeside(target, tempName, [&fd, mode](const QByteArray &name) {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
        return fd >= 0;
    });
    return fd;
}

// A file without a name in target's directory, where the file system has them: a save
// killed before it is named leaves nothing behind.
int CreateUnnamedBeside(const QString &target, mode_t mode)
{
    return ::open(DirectoryOf(target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Gives the unnamed file of fd the name; false with errno set when the name is taken or the
// system cannot name it (no /proc).
bool NameUnnamed(int fd, const QByteArray &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

// Beyond RLIMIT_FSIZE a write fails part-way, after the reservation; find that out first.
bool WithinFileSizeLimit(qsizetype size)
{
    rlimit limit{};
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
    if (!S_ISREG(st.st_mode) || !SameFile(st, seen)) {
        *why = NotRegular(target);
        return false;
    }
    if (st.st_size > kMaxSettingsFileBytes) {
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
            if (errno != EOPNOTSUPP && errno != ENOSYS) {
                *why = Failure("reserving space for", target, errno);
                return false;
            }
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

void SyncDirectoryOf(const QString &target)
{
    const TFd fd(::open(DirectoryOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is in place already; a directory that cannot be flushed only costs
    // durability across a power cut.
    if (fd.Get() < 0 || ::fsync(fd.Get()) != 0)
        qCDebug(lcSettings).noquote() << Failure("flushing the directory of", target, errno);
}

// The file a save replaces, as it stood when the save began.
struct TTarget {
    QString Path;
    QByteArray Name;
    struct stat Seen {};
    bool Exists = false;
};

// The new file's bytes, written through fd and flushed, with the owner and mode of the
// file it replaces; shown names the new file in a failure.
bool Fill(int fd, const TTarget &t, const QByteArray &bytes, const QString &shown, QString *why)
{
    if (t.Exists) {
        // The operator's owner and mode survive the replacement (the owner where allowed).
        if (::fchown(fd, t.Seen.st_uid, t.Seen.st_gid) != 0)
            qCDebug(lcSettings).noquote() << Failure("keeping the owner of", t.Path, errno);
        if (::fchmod(fd, t.Seen.st_mode & 07777) != 0) {
            *why = Failure("setting the mode of", shown, errno);
            return false;
        }
    }
    if (!WriteAll(fd, bytes, false)) {
        *why = Failure("writing", shown, errno);
        return false;
    }
    if (::fsync(fd) != 0) {
        *why = Failure("flushing", shown, errno);
        return false;
    }
    return true;
}

// What stands at the target may have changed while the new file was written.
bool TargetUnchanged(const TTarget &t, QString *why)
{
    struct stat now {};
    const bool existsNow = ::lstat(t.Name.constData(), &now) == 0;
    if (existsNow != t.Exists || (t.Exists && (!S_ISREG(now.st_mode) || !SameFile(now, t.Seen)))) {
        *why = t.Path + QStringLiteral(": replaced by something else during the save");
        return false;
    }
    return true;
}

bool RenameOver(const QByteArray &tempName, const TTarget &t, QString *why)
{
    bool renamed;
    if (t.Exists) {
        renamed = ::rename(tempName.constData(), t.Name.constData()) == 0;
    } else {
        // Nothing that appeared at the name meanwhile is replaced.
        renamed = ::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, t.Name.constData(), RENAME_NOREPLACE) == 0;
        if (!renamed && errno == EINVAL) // a file system without that rename
            renamed = ::rename(tempName.constData(), t.Name.constData()) == 0;
    }
    if (!renamed)
        *why = Failure("replacing", t.Path, errno);
    return renamed;
}

enum class TUnnamedSave {
    Saved,
    Failed,
    Unavailable
};

// The save through a file without a name, named only once it is whole: a save killed
// before then leaves nothing beside the settings. Unavailable where the file system or the
// system cannot do it (or the directory is not writable): the named way then says why.
TUnnamedSave SaveUnnamed(const TTarget &t, const QByteArray &bytes, QString *why)
{
    TFd fd(CreateUnnamedBeside(t.Path, t.Exists ? 0600 : 0666));
    if (fd.Get() < 0)
        return TUnnamedSave::Unavailable;
    if (!Fill(fd.Get(), t, bytes, QStringLiteral("a new file beside ") + t.Path, why) || !TargetUnchanged(t, why))
        return TUnnamedSave::Failed;
    if (!t.Exists) {
        // A link never replaces: a file that appeared at the name meanwhile stays.
        if (NameUnnamed(fd.Get(), t.Name))
            return TUnnamedSave::Saved;
        if (errno != EEXIST)
            return TUnnamedSave::Unavailable;
        *why = t.Path + QStringLiteral(": replaced by something else during the save");
        return TUnnamedSave::Failed;
    }
    TTempFile temp;
    if (!NameBeside(t.Name, &temp.Name, [&fd](const QByteArray &name) { return NameUnnamed(fd.Get(), name); }))
        return TUnnamedSave::Unavailable;
    fd.Close(); // flushed already: a close cannot lose the bytes now
    if (!RenameOver(temp.Name, t, why))
        return TUnnamedSave::Failed;
    temp.Name.clear();
    return TUnnamedSave::Saved;
}

} // namespace

bool WriteSettingsFile(const QString &path, const QByteArray &bytes, QString *why, bool *inPlace)
{
    if (bytes.size() > kMaxSettingsFileBytes) {
        *why = QStringLiteral("%1: the settings would take %2 bytes, more than the %3 a settings file may hold")
                   .arg(path)
                   .arg(bytes.size())
                   .arg(kMaxSettingsFileBytes);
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
        if (S_ISLNK(seen.st_mode)) {
            *why = Failure("following", path, ELOOP);
            return false;
        }
        if (!S_ISREG(seen.st_mode)) {
            *why = NotRegular(target);
            return false;
        }
        if (seen.st_size > kMaxSettingsFileBytes) {
            *why = TooBig(target, seen.st_size);
            return false;
        }
        // A file the operator made read-only stays as it is.
        if (::access(name.constData(), W_OK) != 0) {
            *why = Failure("writing", target, errno);
            return false;
        }
    }

    const TTarget t{target, name, seen, exists};
    switch (SaveUnnamed(t, bytes, why)) {
    case TUnnamedSave::Saved:
        SyncDirectoryOf(target);
        return true;
    case TUnnamedSave::Failed:
        return false;
    case TUnnamedSave::Unavailable:
        break;
    }

    TTempFile temp;
    TFd fd(CreateBeside(name, exists ? 0600 : 0666, &temp.Name));
    if (fd.Get() < 0) {
        const int code = errno;
        if (exists && (code == EACCES || code == EPERM || code == EROFS)) {
            *inPlace = true;
            return WriteInPlace(target, seen, bytes, why);
        }
        *why = Failure("creating a file beside", target, code);
        return false;
    }
    const QString tempPath = QFile::decodeName(temp.Name);
    if (!Fill(fd.Get(), t, bytes, tempPath, why))
        return false;
    if (!fd.Close()) {
        *why = Failure("closing", tempPath, errno);
        return false;
    }
    if (!TargetUnchanged(t, why) || !RenameOver(temp.Name, t, why))
        return false;
    temp.Name.clear();
    SyncDirectoryOf(target);
    return true;
}
