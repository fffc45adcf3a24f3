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
    // A line more in indicator n's hint that changes nothing of its look ("" for none).
    virtual void SetNote(int n, const QString &note) = 0;
    // The hint of the text under the indicators ("" for none).
    virtual void SetNameHint(const QString &hint) = 0;
};

// What a gate in front of the port says of a selection about to go out.
enum TGateVerdict {
    gvSend,    // goes out now
    gvHold,    // lights but waits, undelivered, until the gate lets it go (ResendSelection)
    gvAlready, // the switch has it already: shown delivered, nothing sent
};

// Why a selection is about to go out.
enum TAdmitCause {
    acChoice, // chosen: a click, a key, the control port, a band change
    acRetry,  // the lit, undelivered antenna chosen again
    acResend, // sent again or for the first time without a choice: the default antenna at
              // start, a port change, an adapter's return, a release
};

// A gate in front of the port (the radio's transmit hold): every selection passes it, the
// clicked, keyed or resent ones alike.
class TOutputGate {
public:
    virtual ~TOutputGate() = default;
    // n is about to go out, for this cause.
    virtual TGateVerdict Admit(int n, TAdmitCause cause) = 0;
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
    // then it is tried again. An antenna the window does not show (above the count) is
    // refused: nothing lights, nothing is sent, and false comes back.
    bool SelectAntenna(int n);
    // The default antenna, at start or when a stored port is taken up: lit afresh and sent
    // whatever was lit before, refused as above.
    bool SelectDefault(int n);
    void ClearIndicators();
    void ResendSelection();
    void ResetLptOutputs();

    // Why the lit selection has not reached the switch (the hint's second line); none when
    // it has, when nothing is lit or when there is nothing to deliver.
    std::optional<QString> Undelivered() const { return m_undelivered; }
    // The lit antenna, 0 when none.
    int LitAntenna() const;

    // How many indicators the window shows (4..8); a selection above it is refused. A lit
    // antenna that the count now hides stays selected but is never sent, and the name line
    // says so.
    void SetShownCount(int count);
    int ShownCount() const { return m_shownCount; }
    static constexpr int kInitialShownCount = 4;

    // A line for the lit indicator's hint that changes nothing else ("" for none); it moves
    // with the selection.
    void SetNote(const QString &note);
    QString Note() const { return m_note; }

    // The gate every selection passes before the port; none by default.
    void SetGate(TOutputGate *gate) { m_gate = gate; }
    // The antenna the port layer last took on the port configured now; 0 when none has
    // since the port was chosen.
    int LastDelivered() const;

    // A stored serial port that was missing at start, watched until it appears; "" stops.
    // Meanwhile the kind is "brak" and a lit selection is undelivered.
    // With the adapter's identity, the port is that adapter under whatever name it appears.
    void AwaitPort(const QString &path, const QString &adapter = {});
    QString AwaitedPort() const { return m_awaited; }

    // The switch's adapter was found under another name: the lit indicator's hint says so
    // while the port is that name.
    void NoteAdapterMoved(const QString &from, const QString &to);

    // How often a missing or gone port is looked for, and a busy one tried again.
    static constexpr int kLookForPortMs = 500;
    static constexpr int kRetryBusyMs = 2000;

signals:
    // The awaited port exists now; whoever set it decides what to do.
    void AwaitedPortAppeared(const QString &path);
    // The lit antenna, or whether it reached the switch, changed.
    void DeliveryChanged();
    void ShownCountChanged(int count);

private:
    bool Shown(int n) const { return n <= m_shownCount; }
    bool Refused(int n) const;
    void Light(int n);
    void Deliver(int n, const TPortConfig &cfg, TAdmitCause cause = acResend);
    // The port may have lost or never had what it was sent: a hold no longer counts on it.
    void ForgetDelivered();
    static QString NotShownText(int n);
    static QString Destination(const TPortConfig &cfg);
    void SetUndelivered(int n, std::optional<QString> reason);
    void UpdateWatch();
    void OnWatch();
    // Why the awaited port cannot be taken up now ("... is missing", "... is in use by ...");
    // empty when it is there and free.
    QString AwaitedObstacle() const;
    // Where the awaited port is now: its name, or the name its adapter is found under; ""
    // when the adapter is not there.
    QString AwaitedAt() const;
    // The hint's extra lines: the note, and where the adapter was found.
    QString NoteText() const;
    bool LookingFor();

    TSelectionView &m_view;
    TComPort &m_com;
    TPortIO &m_io;
    ConfigSource m_config;
    std::optional<QString> m_undelivered;
    TOutputGate *m_gate = nullptr;
    int m_shownCount = kInitialShownCount;
    QString m_note;
    int m_lastDelivered = 0;
    QString m_deliveredTo; // the port configuration it went to
    bool m_waitingForDrain = false;
    QString m_awaited;
    QString m_awaitedAdapter;
    QString m_movedNote;
    QString m_movedTo;    // the name the note is about
    QString m_lookingFor; // a serial port that went or was missing, until it opens
    QTimer m_watch;
};
