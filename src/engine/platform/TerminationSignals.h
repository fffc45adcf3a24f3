#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGHUP and SIGINT (logout, shutdown, a closed terminal, Ctrl+C) into a Qt
// signal delivered by the event loop, so that the program can end the normal way. One
// instance at a time; it restores the previous handlers when it goes. Nothing on Windows.
class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject *parent = nullptr);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals &) = delete;
    TTerminationSignals &operator=(const TTerminationSignals &) = delete;

    // False when the handlers could not be set up (logged).
    bool Active() const { return m_active; }

    // True from the moment a signal arrives, before the event loop has come to Received(),
    // until the watch goes: what is still in the loop's queue then (a burst of commands) must
    // send nothing more.
    static bool Pending();

signals:
    void Received(int signal);

private:
    void Drain();

    int m_fds[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
};
