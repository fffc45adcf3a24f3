#pragma once

#include "platform/PortList.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

// Follows the serial ports while the program runs: when a port appears, vanishes, is taken
// or released, or its access changes, Changed() is emitted with Entries() up to date.
// Unix: watches devDir, lockDir and udevDataDir; a burst of changes (an adapter plugged in,
// then given its group by udev) is listed once, 200 ms after its first change, and
// Changed() follows only when the list differs. A port's holder that ends (killed, its lock
// left behind) changes nothing there: each holder listed is watched by a pidfd (Linux), or
// where there is none the list is taken again each second while a holder is listed.
// Windows: the list is taken once and never changes.
class TPortListWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 200;

    static constexpr int kHolderPollMs = 1000;

    explicit TPortListWatcher(const TPortListSources &sources = {}, QObject *parent = nullptr);
    ~TPortListWatcher() override;

    QList<TPortEntry> Entries() const { return m_entries; }
    // Takes the list again now, Changed() following when it differs: for the operator's look at
    // it, since a process that opens a port without a lock changes nothing that is watched.
    void Relist();

signals:
    void Changed();

private:
    void WatchHolders();
    void StopWatchingHolders();

    TPortListSources m_sources;
    QList<TPortEntry> m_entries;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QList<QSocketNotifier *> m_holders; // on the pidfds of the processes holding ports
    QTimer m_holderPoll;
};
