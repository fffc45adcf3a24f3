#include "switch/PortChoices.h"

#include "platform/Log.h"
#include "platform/Pause.h"
#include "platform/PortListWatcher.h"
#include "platform/PortNameOrder.h"
#include "switch/PortValue.h"
#include "switch/SwitchModel.h"

#include <QFileInfo>

#include <algorithm>

TPortChoices::Enumerator TPortChoices::Fixed(const QStringList &ports)
{
    QList<TPortEntry> entries;
    for (const QString &p : ports) {
        TPortEntry e;
        e.path = p;
        entries << e;
    }
    return [entries] { return entries; };
}

TPortChoices::TPortChoices(Enumerator enumerate, QObject *parent) :
    QObject(parent),
    m_enumerate(std::move(enumerate))
{
    if (!m_enumerate) {
        // Taken beside the making of the window, which needs none of it: the start's first
        // look is the first to read it.
        m_system = true;
        m_systemList = std::async(std::launch::async, [] { return ListSerialPorts(); });
        m_enumerate = [this] {
            if (m_watcher)
                return m_watcher->Entries();
            if (m_systemList.valid())
                return m_systemList.get();
            return ListSerialPorts();
        };
    }
}

void TPortChoices::Follow()
{
    if (!m_system || m_watcher)
        return;
    // From now on the list follows /dev: an adapter plugged in can be chosen at once. The
    // watcher keeps the system's list, so it is built once, not again for each refresh.
    m_watcher = new TPortListWatcher(TPortListSources{}, this);
    connect(m_watcher, &TPortListWatcher::Changed, this, &TPortChoices::Refresh);
    // Nothing watched while the start ran: what changed meanwhile shows now.
    if (m_taken && m_watcher->Entries() != m_listed)
        Refresh();
}

TPortChoices::~TPortChoices() = default;

void TPortChoices::SetReserved(const QString &path, const QString &reason)
{
    if (path == m_reserved && reason == m_reservedReason)
        return;
    m_reserved = path;
    m_reservedReason = reason;
    if (m_taken)
        Refresh();
}

void TPortChoices::Refresh()
{
    m_taken = true;
    m_listed = m_enumerate();
    m_entries = m_listed;
    if (!m_reserved.isEmpty()) {
        const QString real = QFileInfo(m_reserved).canonicalFilePath();
        for (TPortEntry &e : m_entries) {
            if (FindPortEntry({e.path}, m_reserved) == 0 ||
                (!real.isEmpty() && QFileInfo(e.path).canonicalFilePath() == real)) {
                e.enabled = false;
                e.reason = m_reservedReason;
            }
        }
    }
    // In the order the operator reads them: numbers as numbers.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const TPortEntry &a, const TPortEntry &b) { return PortNameLess(a.path, b.path); });
    emit Changed();
}

void TPortChoices::Relist()
{
    if (m_watcher)
        m_watcher->Relist();
}

bool TPortChoices::Lists(const QString &text) const
{
    QStringList paths;
    for (const TPortEntry &e : m_entries)
        paths << e.path;
    return FindPortEntry(paths, text) >= 0;
}

QString TPortChoices::Pick(const QString &text) const
{
    QStringList paths;
    for (const TPortEntry &e : m_entries)
        paths << e.path;
    if (const int i = FindPortEntry(paths, text); i >= 0)
        return m_entries[i].enabled ? m_entries[i].path : QString();
    // Another name of a listed port that may be chosen, such as a /dev/serial/by-id/... link
    // to /dev/ttyUSB0: its locks and holders are those of the device behind it, as listed.
    // Any other device (a console, /dev/null) stays refused, as it is not in the list.
    const QString real = QFileInfo(text).canonicalFilePath();
    if (real.isEmpty())
        return QString();
    for (const TPortEntry &e : m_entries)
        if (e.enabled && QFileInfo(e.path).canonicalFilePath() == real)
            return text;
    return QString();
}

QString TPortChoices::FirstEnabled() const
{
    for (const TPortEntry &e : m_entries)
        if (e.enabled)
            return e.path;
    return QString();
}

void TPortChoices::TakeFirstLook(TSwitchModel &model, const std::function<void()> &beforeRestEnds, int leadMs)
{
    Refresh();
    PauseWhileStarting(kRestAfterListMs, beforeRestEnds, leadMs);
    qCDebug(lcApp) << "the start's first rest is over";
    model.SetComName(FirstEnabled());
}
