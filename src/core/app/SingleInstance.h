#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLockFile;

// One running copy per settings file. The first copy on a settings file holds a lock and a
// local server in the user's runtime directory, both named from the file's path; a later
// copy on the same file finds the lock, asks the first one to come forward and is to end
// without touching anything. A lock left by a copy that was killed is taken over. Where no
// lock can be made at all, the copy runs unlocked and says so in the log.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString &settingsFile, const QString &runtimeDir = RuntimeDirectory(),
                             QObject *parent = nullptr);
    ~TSingleInstance() override;

    // False when another copy runs on this settings file (it has been asked to come forward).
    bool IsFirst() const { return m_first; }

    // The user's runtime directory ($XDG_RUNTIME_DIR).
    static QString RuntimeDirectory();
    // The name of the lock and the server of a settings file: "tolvane-" and a hash of its
    // canonical path (its absolute path while it does not exist).
    static QString KeyFor(const QString &settingsFile);

signals:
    // Another copy was started on this settings file.
    void ComeForward();

private:
    // The system's part: a socket of our own on Unix, Qt's local server (a named pipe) on
    // Windows. Connecting is the whole request, so either side can be the other's peer.
    void Listen(const QString &serverName);
    static bool AskFirstCopy(const QString &serverName, int ms);

    bool m_first = true;
    std::unique_ptr<QLockFile> m_lock;
    // The listening end; it goes before the lock does, so that no later copy's server is
    // removed in its place.
    QObject *m_server = nullptr;
};
