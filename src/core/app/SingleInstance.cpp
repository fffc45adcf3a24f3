#include "app/SingleInstance.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {
// How long a second copy tries to reach the first, which may hold the lock but not yet listen.
constexpr int kAskMs = 1000;

// The file's path with every link resolved, also before the file or its folder exists:
// the deepest folder that exists is resolved and the rest appended.
QString ResolvedPath(const QString &file)
{
    const QFileInfo info(file);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    QString rest = info.fileName();
    QDir dir = info.absoluteDir();
    while (!dir.exists() && !dir.isRoot()) {
        rest = dir.dirName() + QLatin1Char('/') + rest;
        dir.setPath(QFileInfo(dir.absolutePath()).absolutePath());
    }
    const QString base = dir.canonicalPath();
    return QDir::cleanPath((base.isEmpty() ? dir.absolutePath() : base) + QLatin1Char('/') + rest);
}
} // namespace

QString TSingleInstance::RuntimeDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString TSingleInstance::KeyFor(const QString &settingsFile)
{
    const QByteArray hash =
        QCryptographicHash::hash(ResolvedPath(settingsFile).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tolvane-") + QString::fromLatin1(hash.left(16));
}

TSingleInstance::TSingleInstance(const QString &settingsFile, const QString &runtimeDir, QObject *parent) :
    QObject(parent)
{
    if (runtimeDir.isEmpty()) {
        qCWarning(lcApp).noquote() << "no runtime directory: running without the one-copy lock on" << settingsFile;
        return;
    }
    const QString base = QDir(runtimeDir).filePath(KeyFor(settingsFile));
#ifdef Q_OS_WIN
    // A pipe name, not a path; the user's access is set on the pipe itself.
    const QString server = KeyFor(settingsFile);
#else
    const QString server = base;
#endif
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // Stale is a lock whose holder is gone, however old it is; a running holder keeps it.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        Listen(server);
        return;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        m_first = false;
        m_lock.reset();
        if (AskFirstCopy(server, kAskMs))
            qCDebug(lcApp).noquote() << "another copy runs on" << settingsFile << "and was asked to come forward";
        else
            qCWarning(lcApp).noquote() << "another copy runs on" << settingsFile << "but does not answer at" << server;
        return;
    }
    qCWarning(lcApp).noquote() << "cannot create the lock" << m_lock->fileName()
                               << "- running without the one-copy lock on" << settingsFile;
    m_lock.reset();
}

TSingleInstance::~TSingleInstance()
{
    delete m_server;
}
