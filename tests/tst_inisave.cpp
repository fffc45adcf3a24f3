/*
 * Runs two tables of rows and one low-memory case against TIniFile, checking both what it reports
 * and what it leaves on disk. Each row names a setup as a string, which the test turns into real
 * files, nodes and mounts inside its own TScratch. A row then holds a TWatch over the name while
 * TIniFile works, and compares the result with the expected flags and error text. The save rows
 * also compare TNode snapshots taken before and after, so a refused save must leave the name
 * exactly as it was. The rows need root and the private mount namespace that main sets up before
 * the tests run; without it init skips them.
 */
#include "FileBytes.h"

#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Saving and loading the settings file on real file systems: a small tmpfs of each test's
// own, made full, read-only or holding device nodes, pipes and sockets, inside a mount
// namespace of this process alone (entered in main), so nothing shows outside it.

namespace {

// Set once in main and read by init before each test; false means a mount made here could reach
// the rest of the system.
bool g_isolated = false;

const QByteArray kZero("\0", 1);

// Expected system errors are built from the same errno text Qt gives, not spelled out, so the
// comparison does not depend on the language of the messages.
QString Reason(int code)
{
    return qt_error_string(code);
}

// A settings file of about size bytes, in the program's own form.
QByteArray Settings(int size, char fill)
{
    // The load test reads "Antenna number" back and expects 5, so this header and that check must
    // change together.
    QByteArray bytes = "[Antenna Setup]\r\nAntenna 1=Beam\r\nAntenna number=5\r\n\r\n[Logger]\r\n";
    // Only whole lines are added, so the result can pass size by part of a line. The header alone
    // is 63 bytes, so even size 0 gives 63; a caller that needs an exact length cuts the result.
    for (int i = 0; bytes.size() < size; ++i)
        bytes += "Line " + QByteArray::number(i) + '=' + QByteArray(60, fill) + "\r\n";
    return bytes;
}

QStringList Entries(const QString &dir)
{
    // System brings in pipes, sockets and device nodes, and Hidden brings in dot files, so a
    // leftover temporary file shows whatever its name. Sorting by name lets two listings be
    // compared directly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

// What stands at a name, found without opening anything but a regular file.
struct TNode {
    // Follows the link: a link to nothing has Link set but Exists false.
    bool Exists = false;
    QString Link; // where the name points, when it is a symbolic link
    mode_t Type = 0;
    dev_t Rdev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    // Space really allocated, which tells a file still made of holes from one that was filled with
    // zeros.
    blkcnt_t Blocks = 0;
    QByteArray Bytes; // of a regular file up to 2 MiB

    // Ino takes part, so a file replaced by an identical copy does not compare equal.
    bool operator==(const TNode &) const = default;
};

// Reading a regular file opens it, so this must not run while a TWatch on the same name is still
// to be asked what it saw.
TNode Look(const QString &path)
{
    TNode node;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat describes the link itself; the stat that follows refills the same st with what the
    // link leads to, and the remaining fields come from that.
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        node.Link = QFile::symLinkTarget(path);
    if (::stat(name.constData(), &st) != 0)
        return node;
    node.Exists = true;
    node.Type = st.st_mode & S_IFMT;
    node.Rdev = st.st_rdev;
    node.Ino = st.st_ino;
    node.Size = st.st_size;
    node.Blocks = st.st_blocks;
    // The limit keeps the sparse 3 GiB file out of memory, while a file one byte over the 1 MiB
    // cap is still compared byte for byte.
    if (S_ISREG(st.st_mode) && st.st_size <= 2 * 1024 * 1024)
        node.Bytes = ReadAll(path);
    return node;
}

QString Describe(const TNode &n)
{
    // The type is printed in octal, as mode bits are usually written, and the content only by its
    // length.
    return QStringLiteral("exists %1 link '%2' type %3 rdev %4 ino %5 size %6 blocks %7 bytes %8")
        .arg(n.Exists)
        .arg(n.Link)
        .arg(n.Type, 0, 8)
        .arg(n.Rdev)
        .arg(n.Ino)
        .arg(n.Size)
        .arg(n.Blocks)
        .arg(n.Bytes.size());
}

// Who opened, read or changed a node while it was watched (the link followed).
class TWatch {
public:
    // A name that leads nowhere cannot be watched, so the object becomes invalid; save() uses this
    // to confirm that the watch matches the snapshot.
    explicit TWatch(const QString &path) :
        m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 &&
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS | IN_MODIFY) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~TWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsValid() const { return m_fd >= 0; }

    // The events seen since the watch began, ORed together.
    uint32_t Seen() const
    {
        uint32_t mask = 0;
        // The kernel writes inotify_event records straight into this buffer, so it needs their
        // alignment for the cast below.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor does not block, so an empty queue ends the loop with an error instead
            // of waiting. Reading also removes the events, so a second call reports only later
            // ones.
            if (n <= 0)
                return mask;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                mask |= event->mask;
                // Records vary in length: len counts the name bytes after the fixed part, and
                // skipping both leads to the next record.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

// A small tmpfs mounted over a temporary directory; unmounted, with all mounts made
// under it, when it goes.
class TScratch {
public:
    TScratch()
    {
        // The small size lets Fill use up the space quickly. Mode 0755 lets kUser pass through to
        // the file, which the private directory underneath would not allow, yet gives that user no
        // right to create anything here.
        m_ok = m_dir.isValid() && ::mount("tolvane-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                                          MS_NOSUID, "size=4m,mode=0755") == 0;
    }
    ~TScratch()
    {
        // Detaching works even while something inside is in use and takes the mounts below along.
        // It must come before m_dir is destroyed, since a directory with a mount on it cannot be
        // removed.
        if (m_ok)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool IsValid() const { return m_ok; }
    QString Path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// A plain bind leaves out mounts lying below from; pass MS_REC to carry them along.
bool Bind(const QString &from, const QString &to, unsigned long flags = 0)
{
    return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr, MS_BIND | flags,
                   nullptr) == 0;
}

// mountPoint must already be a mount, for example one made by Bind. Only that view turns
// read-only; the tmpfs stays writable through its other paths.
bool MakeReadOnly(const QString &mountPoint)
{
    return ::mount(nullptr, QFile::encodeName(mountPoint).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                   nullptr) == 0;
}

// Writes zeros into a new file until the file system has no room left.
bool Fill(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char zeros[4096] = {};
    // A short write still counts as progress, so the last partial piece of room is used up before
    // write fails.
    while (::write(fd, zeros, sizeof zeros) > 0) {
    }
    // Kept before close, which may change errno.
    const int code = errno;
    ::close(fd);
    // Stopping for another reason, such as a file size limit, would not prove the file system
    // full.
    return code == ENOSPC;
}

const uid_t kUser = 65534; // nobody

// Saves as that user: in a child process that gives up root first.
bool SaveAs(uid_t user, const TIniFile &ini, const QString &path, QString *reason)
{
    // Root needs no child, so the save runs in this process and fills reason directly.
    if (user == 0)
        return ini.Save(path, reason);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        // Groups go first and the user last: once the user id is given up, the process may no
        // longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
            _exit(2);
        QString error;
        const bool ok = ini.Save(path, &error);
        const QByteArray text = error.toUtf8();
        // The child's memory is a copy, so the reason has to travel back through the pipe. Exit
        // codes 0 and 1 carry the result of Save; 2 and 3 mean the child could not do its part.
        if (::write(fds[1], text.constData(), size_t(text.size())) != text.size())
            _exit(3);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, so test
        // output is not written twice.
        _exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    // Read before waiting: a child with more text than the pipe holds would block in write while
    // the parent blocked in waitpid.
    const QByteArray text = ReadPipeToEnd(fds[0]);
    int status = 0;
    // The fork result is tested first, because waitpid with -1 would wait for some other child.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        *reason = QStringLiteral("the child saving as user %1 failed").arg(user);
        return false;
    }
    *reason = QString::fromUtf8(text);
    return WEXITSTATUS(status) == 0;
}

} // namespace

// Qt Test runs each private slot as a test, with a _data slot filling the table for its namesake
// and init called before each row.
class TstIniSave : public QObject {
    Q_OBJECT
private slots:
    void init();
    void save_data();
    void save();
    void load_data();
    void load();
    void outOfMemoryFailsLoadAndSave();
};

void TstIniSave::init()
{
    if (!g_isolated)
        QSKIP("needs a mount namespace of its own (run as root)");
}

void TstIniSave::save_data()
{
    // save() takes this string apart: a leading "full" fills the tmpfs, an ending ", in place"
    // builds the read-only directory, ", no proc" hides /proc, and "user" anywhere saves as kUser.
    // A new row must keep to these spellings.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("before"); // the old file, where there is one
    QTest::addColumn<QByteArray>("after");  // the document saved
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error"); // a part of the reason given
    QTest::addColumn<bool>("opened");   // what stands at the name may be opened

    // The sizes matter on a full tmpfs: bigger needs more blocks than old holds, while smaller
    // fits in those old already has.
    const QByteArray old = Settings(8 * 1024, 'o');
    const QByteArray bigger = Settings(40 * 1024, 'n');
    const QByteArray smaller = Settings(3 * 1024, 's');
    const QString full = Reason(ENOSPC);
    const QString notRegular = QStringLiteral(": not a regular file");
    // The expected messages below spell out 1048576, so a change of the cap means changing them
    // too.
    const qint64 cap = TIniFile::kMaxFileBytes;

    // Rows that succeed show that the setup leaves a save possible where there is room.
    QTest::newRow("room, beside and renamed") << "room" << old << bigger << true << QString() << false;
    QTest::newRow("room, new file") << "room" << QByteArray() << bigger << true << QString() << false;
    // Without /proc a file made without a name cannot be named: the save goes by a named file.
    QTest::newRow("room, no /proc") << "room, no proc" << old << bigger << true << QString() << false;
    QTest::newRow("room, new file, no /proc")
        << "room, no proc" << QByteArray() << bigger << true << QString() << false;
    QTest::newRow("full tmpfs, no /proc") << "full, no proc" << old << bigger << false << full << false;
    QTest::newRow("room, in place, longer") << "room, in place" << old << bigger << true << QString() << true;
    QTest::newRow("room, in place, shorter") << "room, in place" << old << smaller << true << QString() << true;
    QTest::newRow("full, in place, fits in the old blocks")
        << "full, in place" << old << smaller << true << QString() << true;

    QTest::newRow("full tmpfs, beside and renamed") << "full" << old << bigger << false << full << false;
    // The document is smaller than the old file, yet the save fails: a new file needs blocks of
    // its own while the old one still holds its blocks.
    QTest::newRow("full tmpfs, beside and renamed, within one buffer")
        << "full" << old << smaller << false << full << false;
    // The file may be opened here, but save() still demands that it was not modified, so the lack
    // of room has to show before the first byte is written.
    QTest::newRow("full tmpfs, in place") << "full, in place" << old << bigger << false << full << true;
    // The file is the operator's, the directory is not: as on a shared installation.
    QTest::newRow("another user's directory, in place")
        << "room, user's file in place" << old << bigger << true << QString() << true;
    QTest::newRow("another user's directory, full, in place")
        << "full, user's file in place" << old << bigger << false << full << true;
    // The directory belongs to root, so with no file of the user's own to write into, nothing can
    // be created.
    QTest::newRow("another user's directory, new file")
        << "room, user" << QByteArray() << bigger << false << Reason(EACCES) << false;
    QTest::newRow("read-only bind mount") << "read-only" << old << bigger << false << Reason(EROFS) << false;
    QTest::newRow("link to a device node")
        << "link to device" << QByteArray() << bigger << false << notRegular << false;
    QTest::newRow("device node") << "device" << QByteArray() << bigger << false << notRegular << false;
    QTest::newRow("link to a directory") << "link to directory" << QByteArray() << bigger << false << notRegular
                                         << false;
    QTest::newRow("FIFO") << "fifo" << QByteArray() << bigger << false << notRegular << false;
    QTest::newRow("link to a FIFO") << "link to fifo" << QByteArray() << bigger << false << notRegular << false;
    QTest::newRow("socket") << "socket" << QByteArray() << bigger << false << notRegular << false;
    QTest::newRow("sparse 3 GiB file") << "sparse" << QByteArray() << bigger << false
                                       << QStringLiteral(": 3221225472 bytes, more than the 1048576") << false;
    // The document would fit; it is the file already at the name that is too large, and it has to
    // stay.
    QTest::newRow("one byte over the cap") << "room" << QByteArray(cap + 1, 'x') << bigger << false
                                           << QStringLiteral(": 1048577 bytes, more than the 1048576") << false;
    QTest::newRow("document over the cap")
        << "room" << old << QByteArray(cap + 1, 'y') << false
        << QStringLiteral("the settings would take 1048577 bytes, more than the 1048576") << false;
    // The cap itself is allowed: 1048576 bytes are saved and 1048577 are refused in the row above.
    QTest::newRow("document of the cap") << "room" << old << QByteArray(cap, 'y') << true << QString() << false;
}

// The scene is built in a fixed order: the node or link, its owner, the mounts, the filler, and
// /proc last. A read-only directory or a full tmpfs would make the earlier steps impossible.
void TstIniSave::save()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(bool, opened);

    TScratch scratch;
    QVERIFY(scratch.IsValid());
    // A directory below the scratch root can turn read-only while link targets and the filler stay
    // outside it, where they do not disturb its listing.
    const QString dir = scratch.Path("d");
    const QString path = dir + "/tolvane.ini";
    QVERIFY(QDir().mkdir(dir));
    if (!before.isEmpty())
        QVERIFY(WriteAll(path, before));

    int socketFd = -1;
    auto closeSocket = qScopeGuard([&] {
        if (socketFd >= 0)
            ::close(socketFd);
    });
    const QByteArray name = QFile::encodeName(path);
    if (setup == "link to device" || setup == "device") {
        // For the link row the node lies outside the directory, and the link made further down
        // points to it.
        const QString node = setup == "device" ? path : scratch.Path("zero");
        QCOMPARE(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 5)), 0);
    } else if (setup == "fifo" || setup == "link to fifo") {
        QCOMPARE(
            ::mkfifo(setup == "fifo" ? name.constData() : QFile::encodeName(scratch.Path("pipe")).constData(), 0666),
            0);
    } else if (setup == "link to directory") {
        QVERIFY(QDir().mkpath(scratch.Path("sub/inner")));
    } else if (setup == "socket") {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so the terminating zero fits as well.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, name.constData());
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else if (setup == "sparse") {
        QVERIFY(WriteAll(path, QByteArray()));
        // Lengthening by truncate allocates no blocks, so 3 GiB fits on a 4 MiB tmpfs.
        QCOMPARE(::truncate(name.constData(), 3LL << 30), 0);
    }
    if (setup.startsWith("link to ")) {
        // Relative targets are resolved from the link's own directory d, hence the "../".
        const QString target = setup.endsWith("device") ? "../zero" : setup.endsWith("fifo") ? "../pipe" : "../sub";
        QVERIFY(QFile::link(target, path));
    }

    const bool asUser = setup.contains("user");
    // Only the file changes hands; the directory stays with root, which leaves writing in place as
    // the one way to save.
    if (asUser && !before.isEmpty())
        QCOMPARE(::chown(name.constData(), kUser, kUser), 0);
    if (setup.endsWith(", in place") && !asUser) {
        // The directory read-only, the file in it writable: the file is a mount of its own,
        // carried into the read-only view of the directory.
        QVERIFY(Bind(path, path));
        // MS_REC carries the file's own mount into the new view. The read-only remount then
        // touches the directory's mount alone, and the file stays writable.
        QVERIFY(Bind(dir, dir, MS_REC));
        QVERIFY(MakeReadOnly(dir));
        // Proves the scene before it is used: a new file is refused, while the existing one can
        // still be written.
        QVERIFY(!WriteAll(dir + "/probe", "x"));
        QVERIFY(WriteAll(path, before));
    } else if (setup == "read-only") {
        // Here the file has no mount of its own, so it turns read-only together with the
        // directory.
        QVERIFY(Bind(dir, dir));
        QVERIFY(MakeReadOnly(dir));
    }
    if (setup.startsWith("full"))
        QVERIFY(Fill(scratch.Path("filler")));
    // Mounted over /proc for the row, in this process's namespace alone.
    auto restoreProc = qScopeGuard([&] {
        if (setup.endsWith(", no proc"))
            ::umount2("/proc", MNT_DETACH);
    });
    if (setup.endsWith(", no proc")) {
        QCOMPARE(::mount("tolvane-test", "/proc", "tmpfs", MS_NOSUID, "size=64k"), 0);
        // Makes sure /proc is really hidden; otherwise the row would pass without testing the
        // other way of saving.
        QVERIFY(!QFile::exists("/proc/self"));
    }

    // Taken after all the setup and before the watch starts, so neither the setup's writes nor
    // this reading shows up in seen.
    const TNode old = Look(path);
    const QStringList entries = Entries(dir);
    QString reason;
    bool saved;
    uint32_t seen;
    {
        TWatch watch(path);
        QCOMPARE(watch.IsValid(), old.Exists);
        // The watch is on the file, not on a process, so it also sees what the child of SaveAs
        // does.
        saved = SaveAs(asUser ? kUser : 0, TIniFile::FromBytes(after), path, &reason);
        seen = watch.IsValid() ? watch.Seen() : 0;
    }

    QVERIFY2(saved == ok, qPrintable(reason));
    QStringList expected = entries;
    if (ok && !old.Exists) {
        expected << QStringLiteral("tolvane.ini");
        expected.sort();
    }
    QCOMPARE(Entries(dir), expected); // no file left beside it
    if (ok) {
        QVERIFY(reason.isEmpty());
        QCOMPARE(ReadAll(path), after);
        // In place the file stays the same file; otherwise a new one took its name.
        QCOMPARE(Look(path).Ino == old.Ino, setup.endsWith("in place"));
        return;
    }

    QVERIFY2(reason.contains(error), qPrintable(reason));
    const TNode now = Look(path);
    QVERIFY2(now == old, qPrintable(Describe(now)));
    if (!before.isEmpty())
        QCOMPARE(ReadAll(path), before);
    QVERIFY2(!(seen & IN_MODIFY), "the node was written");
    if (!opened)
        QVERIFY2(!(seen & (IN_OPEN | IN_ACCESS)), "the node was opened");
    // No blocks means the file is still one hole, so nothing was written into it.
    if (setup == "sparse")
        QCOMPARE(now.Blocks, blkcnt_t(0));
    if (setup.endsWith("device"))
        QCOMPARE(now.Rdev, makedev(1, 5));
    if (setup == "link to directory")
        QCOMPARE(Entries(scratch.Path("sub")), QStringList{"inner"});
}

void TstIniSave::load_data()
{
    // Something that is not a regular file counts as not existing, with size -1, just like an
    // absent name; only the error text tells the two apart.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("tooBig");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("error");

    const qint64 cap = TIniFile::kMaxFileBytes;
    const QString notRegular = QStringLiteral(": not a regular file");
    QTest::newRow("absent") << "absent" << false << false << false << qint64(-1) << QString();
    QTest::newRow("empty file") << "file 0" << true << true << false << qint64(0) << QString();
    QTest::newRow("file of the cap") << "file cap" << true << true << false << cap << QString();
    QTest::newRow("one byte over the cap")
        << "file cap+1" << true << false << true << cap + 1 << QStringLiteral(": 1048577 bytes, more than the 1048576");
    QTest::newRow("sparse 3 GiB file") << "sparse" << true << false << true << (3LL << 30)
                                       << QStringLiteral(": 3221225472 bytes, more than the 1048576");
    QTest::newRow("FIFO") << "fifo" << false << false << false << qint64(-1) << notRegular;
    QTest::newRow("link to a device node") << "link to device" << false << false << false << qint64(-1) << notRegular;
    QTest::newRow("directory") << "directory" << false << false << false << qint64(-1) << notRegular;
}

void TstIniSave::load()
{
    QFETCH(QString, setup);
    QFETCH(bool, exists);
    QFETCH(bool, read);
    QFETCH(bool, tooBig);
    QFETCH(qint64, size);
    QFETCH(QString, error);

    TScratch scratch;
    QVERIFY(scratch.IsValid());
    const QString path = scratch.Path("tolvane.ini");
    const QByteArray name = QFile::encodeName(path);
    QByteArray content;
    if (setup.startsWith("file ")) {
        // Settings ends on a whole line, so the cut gives the exact size, possibly in the middle
        // of a line. The document must give back even that broken last line unchanged.
        content = Settings(int(size), 'c');
        content.truncate(size);
        QVERIFY(WriteAll(path, content));
    } else if (setup == "sparse") {
        QVERIFY(WriteAll(path, QByteArray()));
        QCOMPARE(::truncate(name.constData(), size), 0);
    } else if (setup == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    } else if (setup == "link to device") {
        QCOMPARE(::mknod(QFile::encodeName(scratch.Path("zero")).constData(), S_IFCHR | 0666, makedev(1, 5)), 0);
        QVERIFY(QFile::link("zero", path));
    } else if (setup == "directory") {
        QVERIFY(QDir().mkdir(path));
    }

    TIniFile::TLoadResult result;
    // Starts as the opposite of the expected value, so the comparison passes only if Load really
    // sets it.
    bool found = !exists;
    TIniFile ini;
    uint32_t seen = 0;
    {
        // An absent name cannot be watched, so in that row the pointer stays empty and seen stays
        // 0.
        std::unique_ptr<TWatch> watch;
        if (setup != "absent") {
            watch = std::make_unique<TWatch>(path);
            QVERIFY(watch->IsValid());
        }
        ini = TIniFile::Load(path, &found, &result);
        if (watch)
            seen = watch->Seen();
    }
    QCOMPARE(found, exists);
    QCOMPARE(result.Exists, exists);
    QCOMPARE(result.Read, read);
    QCOMPARE(result.TooBig, tooBig);
    QCOMPARE(result.Size, size);
    // When nothing was read the document must be empty, not partly filled.
    QCOMPARE(ini.ToBytes(), read ? content : QByteArray());
    if (error.isEmpty())
        QCOMPARE(result.Error, QString());
    else
        QVERIFY2(result.Error.contains(path + error), qPrintable(result.Error));
    // Only what is read is opened: not a file over the cap, not a pipe or a device.
    QCOMPARE(bool(seen & IN_OPEN), read);
    // The empty file has no such key, so the default 0 comes back; the other files that are read
    // keep the header's 5.
    if (read)
        QCOMPARE(ini.ReadInteger("Antenna Setup", "Antenna number", 0), size > 0 ? 5 : 0);
}

void TstIniSave::outOfMemoryFailsLoadAndSave()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than the limit leaves");
#endif
    TScratch scratch;
    QVERIFY(scratch.IsValid());
    const QString path = scratch.Path("tolvane.ini");
    // Exactly the cap, so Load cannot refuse the file for its size and has to ask for a buffer of
    // about a megabyte.
    QVERIFY(WriteAll(path, Settings(int(TIniFile::kMaxFileBytes), 'm').left(TIniFile::kMaxFileBytes)));
    // Built before the fork, while memory is still plentiful; the child then fails only when the
    // path has to be copied or converted.
    const QString longPath = path + QString(4 * 1024 * 1024, u'/');

    // In a child: no more address space than it holds now and a little more, and no free
    // block of half a megabyte left in it, so the file's buffer (and a copy of the long
    // path) cannot be had while small allocations still can.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The first number in statm is the whole address space in pages, the same quantity
        // RLIMIT_AS limits.
        long pages = 0;
        {
            FILE *statm = std::fopen("/proc/self/statm", "r");
            if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
                _exit(10);
            std::fclose(statm);
        }
        const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
        // 256 KiB of headroom serves small allocations but is less than one 512 KiB block.
        const rlimit limit{now + 256 * 1024, now + 256 * 1024};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(11);
        // volatile keeps the compiler from dropping allocations whose results are never used. The
        // blocks are kept on purpose, to use up large free areas the heap already had.
        void *volatile taken = nullptr;
        do
            taken = std::malloc(512 * 1024);
        while (taken);
        TIniFile::TLoadResult result;
        bool exists = false;
        const TIniFile ini = TIniFile::Load(path, &exists, &result);
        // The file must be reported as present but unread, with a reason, so that a caller can
        // tell lack of memory from a missing file.
        if (!exists || result.Read || result.Error.isEmpty() || !ini.ToBytes().isEmpty())
            _exit(12);
        QString error;
        // The long path must make Save return false with a reason, not throw.
        if (ini.Save(longPath, &error) || error.isEmpty())
            _exit(13);
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // An uncaught std::bad_alloc ends the child by abort, which is a signal and not an exit code.
    // Codes 10 and 11 mean the setup failed, 12 the load and 13 the save.
    QVERIFY2(WIFEXITED(status), "the child died of an exception or a signal");
    QCOMPARE(WEXITSTATUS(status), 0);
}

// A new namespace starts with copies of the old mounts, and shared ones still pass new mounts back
// to the original; making the whole tree private stops that. If either call fails the program
// still runs, and init skips the tests.
int main(int argc, char **argv)
{
    // Before any thread starts: a new mount namespace takes the calling thread only.
    g_isolated = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QCoreApplication app(argc, argv);
    TstIniSave test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inisave.moc"
