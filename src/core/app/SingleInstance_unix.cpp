#include "app/SingleInstance.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A Unix domain socket at a path in the runtime directory, as Qt's local server makes it,
// without Qt Network: the same path, the same user-only access, and a later copy needs no
// more than a connection. A copy of an earlier build and one of this build reach each other.
namespace {

// Qt's local server listens with the same backlog.
constexpr int kBacklog = 50;

QString Failure(const char *step, int error = errno)
{
    return QString::fromLatin1(step) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool AddressOf(const QByteArray &path, sockaddr_un &addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

int NewSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// A socket listening at `path`. It is bound in a folder of its own, given the user's access
// only and then renamed into place, so that no other user can ever reach it and a later copy
// finds it only once it listens.
int Listening(const QString &path, QString &error)
{
    const QTemporaryDir dir(QFileInfo(path).absolutePath() + QStringLiteral("/XXXXXX"));
    if (!dir.isValid()) {
        error = QStringLiteral("cannot make a folder beside it: ") + dir.errorString();
        return -1;
    }
    const QByteArray bound = QFile::encodeName(dir.filePath(QStringLiteral("s")));
    const QByteArray target = QFile::encodeName(path);
    sockaddr_un addr;
    if (!AddressOf(bound, addr) || target.size() >= qsizetype(sizeof addr.sun_path)) {
        error = QStringLiteral("the path is too long for a socket");
        return -1;
    }
    const int fd = NewSocket();
    if (fd < 0) {
        error = Failure("socket");
        return -1;
    }
    const char *step = nullptr;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        step = "bind";
    else if (::listen(fd, kBacklog) != 0)
        step = "listen";
    else if (::chmod(bound.constData(), S_IRWXU) != 0)
        step = "chmod";
    else if (::rename(bound.constData(), target.constData()) != 0)
        step = "rename";
    if (step) {
        error = Failure(step);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first copy's end: each connection is one request to come forward. The socket's path
// goes with it.
class TListener : public QObject {
public:
    TListener(int fd, QByteArray path, std::function<void()> onRequest, QObject *parent) :
        QObject(parent),
        m_fd(fd),
        m_path(std::move(path)),
        m_onRequest(std::move(onRequest)),
        m_notifier(fd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &TListener::Accept);
    }
    ~TListener() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
        ::unlink(m_path.constData());
    }

private:
    void Accept()
    {
        for (;;) {
            const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    // Left enabled, a socket that cannot accept would wake the loop at once again.
                    const QString failure = Failure("accept");
                    qCWarning(lcApp).noquote()
                        << "the one-copy socket" << QFile::decodeName(m_path) << "fails:" << failure
                        << "- a second copy cannot bring this one forward";
                    m_notifier.setEnabled(false);
                }
                return;
            }
            // Nothing is read: the connection itself is the request.
            ::close(peer);
            m_onRequest();
        }
    }

    int m_fd;
    QByteArray m_path;
    std::function<void()> m_onRequest;
    QSocketNotifier m_notifier;
};

} // namespace

void TSingleInstance::Listen(const QString &serverName)
{
    // The lock is ours: a socket still there, left by a copy that was killed, is replaced by
    // the rename.
    QString error;
    const int fd = Listening(serverName, error);
    if (fd < 0) {
        qCWarning(lcApp).noquote() << "cannot listen at" << serverName + QStringLiteral(":") << error
                                   << "- a second copy cannot bring this one forward";
        return;
    }
    const auto request = [this] { emit ComeForward(); };
    m_server = new TListener(fd, QFile::encodeName(serverName), request, this);
}

bool TSingleInstance::AskFirstCopy(const QString &serverName, int ms)
{
    sockaddr_un addr;
    if (!AddressOf(QFile::encodeName(serverName), addr))
        return false;
    const QDeadlineTimer deadline(ms);
    for (;;) {
        // Connecting is the request; nothing needs to be said. A first copy that holds the
        // lock but does not listen yet refuses, or has no socket there; one whose backlog is
        // full says to try again.
        const int fd = NewSocket();
        if (fd < 0)
            return false;
        const bool reached = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (reached)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}
