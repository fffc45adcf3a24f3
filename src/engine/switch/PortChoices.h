#pragma once

#include "platform/PortList.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>

class TPortListWatcher;
class TSwitchModel;

// The serial ports the switch may be put on: the system's list, followed while the program
// runs, or a list given (tests). Port setup shows it; the settings check a stored port
// against it. A disabled entry is listed but cannot be chosen (a port in use elsewhere or
// without permission).
class TPortChoices : public QObject {
    Q_OBJECT
public:
    using Enumerator = std::function<QList<TPortEntry>()>;
    // An enumerator offering these ports, all of them enabled.
    static Enumerator Fixed(const QStringList &ports);

    // Without an enumerator the system's list is used, taken at once in the background, and
    // followed from Follow() on.
    explicit TPortChoices(Enumerator enumerate = {}, QObject *parent = nullptr);
    ~TPortChoices() override;

    // The system's list is watched from now on (once the start is over: no one looks at it
    // before, and watching /dev costs time). Nothing for a list given.
    void Follow();

    // The list as last taken; empty until the first Refresh().
    QList<TPortEntry> Entries() const { return m_entries; }
    // Takes the list again now; Changed() follows.
    void Refresh();
    // Who holds a port may have changed without a trace in /dev: the system's list is taken
    // again, Changed() following when it differs.
    void Relist();

    // The name to use for text: the entry that names the same port (device paths exactly,
    // other names ignoring case) when it may be chosen; a path the list does not hold that
    // leads to such an entry (a /dev/serial/by-id/... link), as typed; "" otherwise.
    QString Pick(const QString &text) const;
    // Whether text names an entry of the list, enabled or not.
    bool Lists(const QString &text) const;
    // The first entry that may be chosen, "" when none.
    QString FirstEnabled() const;

    // A port the program itself holds for something other than the switch (the logger's
    // OTRSP port), under any of its names: listed from now on, not to be chosen, with
    // reason. "" for none.
    void SetReserved(const QString &path, const QString &reason);
    QString Reserved() const { return m_reserved; }

    // The start's first look at the ports: the list taken, a rest, then the first entry that
    // may be chosen becomes the model's serial port (nothing is opened). The rest gives an
    // adapter that was just plugged in, and so listed, time to settle before the stored port
    // is opened right after; its length is the program's since its first version.
    // beforeRestEnds is called leadMs before the rest ends.
    void TakeFirstLook(TSwitchModel &model, const std::function<void()> &beforeRestEnds = {}, int leadMs = 0);
    static constexpr int kRestAfterListMs = 100;

signals:
    void Changed();

private:
    Enumerator m_enumerate;
    bool m_system = false;                       // the system's list, not one given
    std::future<QList<TPortEntry>> m_systemList; // its first taking, until read
    TPortListWatcher *m_watcher = nullptr;
    QList<TPortEntry> m_listed;  // as last taken
    QList<TPortEntry> m_entries; // as offered: with the reserved port disabled, in order
    QString m_reserved;
    QString m_reservedReason;
    bool m_taken = false; // the list has been taken at least once
};
