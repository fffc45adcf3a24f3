/*
 * Keeps the list of serial ports current by taking it whole again and comparing it with the last
 * one. Directory changes and ended holder processes start a short single-shot timer, while a
 * slower repeating one covers holders that cannot be watched. Both end in Relist, which stores the
 * list, renews the holder watches and then signals a difference.
 */
#include "platform/PortListWatcher.h"

#include "platform/Log.h"

#include <QSet>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>
#endif

TPortListWatcher::TPortListWatcher(const TPortListSources &sources, QObject *parent) :
    QObject(parent),
    m_sources(sources)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &TPortListWatcher::Relist);
#ifndef _WIN32
    for (const QString &dir : {m_sources.devDir, m_sources.lockDir, m_sources.udevDataDir})
        if (!m_watcher.addPath(dir))
            qCDebug(lcPorts).noquote() << "cannot watch" << dir << "for ports that come and go";
    // The first change of a burst starts the wait; later ones fall into it.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Restarting a running timer would let steady changes put the listing off without end; as
        // it is, changes at 0 and 150 ms are both covered by the listing at 200.
        if (!m_settle.isActive())
            m_settle.start();
    });
#endif
    m_holderPoll.setInterval(kHolderPollMs);
    connect(&m_holderPoll, &QTimer::timeout, this, &TPortListWatcher::Relist);
    m_entries = ListSerialPorts(m_sources);
    WatchHolders();
}

TPortListWatcher::~TPortListWatcher()
{
    StopWatchingHolders();
}

void TPortListWatcher::StopWatchingHolders()
{
    for (QSocketNotifier *n : std::as_const(m_holders)) {
        // The notifier goes before its descriptor is closed.
        [[maybe_unused]] const int fd = static_cast<int>(n->socket());
        delete n;
#ifdef Q_OS_LINUX
        ::close(fd);
#endif
    }
    m_holders.clear();
}

void TPortListWatcher::WatchHolders()
{
    StopWatchingHolders();
    QSet<qint64> pids;
    for (const TPortEntry &e : std::as_const(m_entries))
        if (e.holderPid > 0)
            pids.insert(e.holderPid);
    bool poll = false;
    for (const qint64 pid : std::as_const(pids)) {
#ifdef Q_OS_LINUX
        // Readable once the process has ended.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
        if (fd >= 0) {
            auto *n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(n, &QSocketNotifier::activated, this, [this, n] {
                // A pidfd stays readable once its process has ended, so an enabled notifier would
                // fire again on each turn of the event loop. The timer also keeps WatchHolders
                // from deleting the notifier inside its own signal.
                n->setEnabled(false);
                if (!m_settle.isActive())
                    m_settle.start();
            });
            m_holders << n;
            continue;
        }
        if (errno == ESRCH) {
            // Ended since the list was taken.
            if (!m_settle.isActive())
                m_settle.start();
            continue;
        }
        qCDebug(lcPorts).noquote() << "cannot watch process" << pid << "holding a port (" << std::strerror(errno)
                                   << "): the list is taken again each second";
#endif
        poll = true;
    }
    if (!poll)
        m_holderPoll.stop();
    else if (!m_holderPoll.isActive())
        m_holderPoll.start();
}

void TPortListWatcher::Relist()
{
    QList<TPortEntry> entries = ListSerialPorts(m_sources);
    const bool same = entries == m_entries;
    m_entries = std::move(entries);
    // Reads m_entries, so it follows the assignment; it runs for an unchanged list too, since a
    // notifier that has fired stays disabled until it is replaced.
    WatchHolders();
    if (same)
        return;
    qCDebug(lcPorts) << "the port list changed:" << m_entries.size() << "port(s)";
    emit Changed();
}
