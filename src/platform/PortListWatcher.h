#pragma once

#include "platform/PortList.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QTimer>

// Follows the serial ports while the program runs: when a port appears, vanishes, is taken
// or released, or its access changes, Changed() is emitted with Entries() up to date.
// Unix: watches devDir, lockDir and udevDataDir; a burst of changes (an adapter plugged in,
// then given its group by udev) is listed once, 200 ms after its first change, and
// Changed() follows only when the list differs. Windows: the list is taken once and never
// changes.
class TPortListWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 200;

    explicit TPortListWatcher(const TPortListSources &sources = {}, QObject *parent = nullptr);

    QList<TPortEntry> Entries() const { return m_entries; }

signals:
    void Changed();

private:
    void Relist();

    TPortListSources m_sources;
    QList<TPortEntry> m_entries;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
