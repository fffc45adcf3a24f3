/*
 * Keeps a port list current: directory changes start a single-shot timer, whose timeout lists the
 * ports again and signals only a difference.
 */
#include "platform/PortListWatcher.h"

#include "platform/Log.h"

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
        // Restarting a running timer would let steady changes postpone the listing indefinitely.
        if (!m_settle.isActive())
            m_settle.start();
    });
#endif
    // Listed after the watches are set, so a change during the listing still triggers another.
    m_entries = ListSerialPorts(m_sources);
}

void TPortListWatcher::Relist()
{
    QList<TPortEntry> entries = ListSerialPorts(m_sources);
    if (entries == m_entries)
        return;
    // Stored before the signal, so that slots calling Entries() see the new list.
    m_entries = std::move(entries);
    qCDebug(lcPorts) << "the port list changed:" << m_entries.size() << "port(s)";
    emit Changed();
}
