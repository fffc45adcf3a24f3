#pragma once

#include "switch/PortConfig.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class TComPort;
class TPortIO;

// The selection as the operator sees it. The main window implements this with its
// indicators Ant1..Ant8 and the name label Label9, so the two can never disagree.
class TSelectionView {
public:
    virtual ~TSelectionView() = default;
    virtual bool IsLit(int n) const = 0; // n = 1..8
    virtual void SetLit(int n, bool lit) = 0;
    virtual QString AppliedName(int n) const = 0; // the antenna's name, as applied
    virtual void SetAppliedName(int n, const QString &name) = 0;
    virtual QString NameText() const = 0; // the text under the indicators
    virtual void SetNameText(const QString &text) = 0;
    // The lit indicator n did not reach the switch, for this reason ("not sent: ..."): it
    // blinks and says why. An empty reason shows it steady again.
    virtual void SetUndelivered(int n, const QString &reason) = 0;
};

// What a gate in front of the port says of a selection about to go out.
enum TGateVerdict {
    gvSend,    // goes out now
    gvHold,    // lights but waits, undelivered, until the gate lets it go (ResendSelection)
    gvAlready, // the switch has it already: shown delivered, nothing sent
};

// A gate in front of the port (the radio's transmit hold): every selection passes it, the
// clicked, keyed or resent ones alike.
class TOutputGate {
public:
    virtual ~TOutputGate() = default;
    // n is about to go out; retry when the operator chose the lit, undelivered one again.
    virtual TGateVerdict Admit(int n, bool retry) = 0;
    // The hint's line for a held selection.
    virtual QString HoldReason() const = 0;
};

// Turns the choice of an antenna into the signal the switch reads, and knows whether the
// lit selection got there. The selection itself is in the view; the port configuration is
// read afresh at each output.
//
// Delivered means the port layer took it: the system accepted the byte on an open serial
// port, or a parallel port device answered for the base address. With "brak" or no kind
// there is nothing to deliver. While a serial port is missing, gone or busy it is watched
// and reopened, and the lit antenna is sent again; no timer runs while all is well.
class TSwitchOutput : public QObject {
    Q_OBJECT
public:
    using ConfigSource = std::function<TPortConfig()>;

    TSwitchOutput(TSelectionView &view, TComPort &comPort, TPortIO &portIO, QObject *parent = nullptr);

    // Until a source is set (the port setup dialog), the kind is pkUnset.
    void SetConfigSource(ConfigSource source) { m_config = std::move(source); }
    TPortConfig Config() const;

    // Lights n and sends it. The antenna already lit sends nothing, unless it is undelivered:
    // then it is tried again.
    void SelectAntenna(int n);
    void ClearIndicators();
    void ResendSelection();
    void ResetLptOutputs();

    // Why the lit selection has not reached the switch (the hint's second line); none when
    // it has, when nothing is lit or when there is nothing to deliver.
    std::optional<QString> Undelivered() const { return m_undelivered; }
    // The lit antenna, 0 when none.
    int LitAntenna() const;

    // The gate every selection passes before the port; none by default.
    void SetGate(TOutputGate *gate) { m_gate = gate; }
    // The antenna the port layer last took on the port configured now; 0 when none has
    // since the port was chosen.
    int LastDelivered() const;

    // A stored serial port that was missing at start, watched until it appears; "" stops.
    // Meanwhile the kind is "brak" and a lit selection is undelivered.
    void AwaitPort(const QString &path);
    QString AwaitedPort() const { return m_awaited; }

    // How often a missing or gone port is looked for, and a busy one tried again.
    static constexpr int kLookForPortMs = 500;
    static constexpr int kRetryBusyMs = 2000;

signals:
    // The awaited port exists now; whoever set it decides what to do.
    void AwaitedPortAppeared(const QString &path);
    // The lit antenna, or whether it reached the switch, changed.
    void DeliveryChanged();

private:
    void Deliver(int n, const TPortConfig &cfg, bool retry = false);
    static QString Destination(const TPortConfig &cfg);
    void SetUndelivered(int n, std::optional<QString> reason);
    void UpdateWatch();
    void OnWatch();
    // Why the awaited port cannot be taken up now ("... is missing", "... is in use by ...");
    // empty when it is there and free.
    QString AwaitedObstacle() const;
    bool LookingFor();

    TSelectionView &m_view;
    TComPort &m_com;
    TPortIO &m_io;
    ConfigSource m_config;
    std::optional<QString> m_undelivered;
    TOutputGate *m_gate = nullptr;
    int m_lastDelivered = 0;
    QString m_deliveredTo; // the port configuration it went to
    bool m_waitingForDrain = false;
    QString m_awaited;
    QString m_lookingFor; // a serial port that went or was missing, until it opens
    QTimer m_watch;
};
