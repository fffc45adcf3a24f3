#pragma once

#include "switch/GateVerdict.h"
#include "switch/PortConfig.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class TComPort;
class TPortIO;
class TSwitchModel;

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
    // Nothing may reach the switch now, not even the exit's reset: the radio transmits.
    virtual bool Transmitting() const { return false; }
};

// Turns the choice of an antenna into the signal the switch reads, and knows whether the
// lit selection got there. The selection and the port configuration are the model's; the
// configuration is read afresh at each output.
//
// Delivered means the port layer took it: the system accepted the byte on an open serial
// port, or a parallel port device answered for the base address. With "brak" or no kind
// there is nothing to deliver. While a serial port is missing, gone or busy it is watched
// and reopened, and the lit antenna is sent again; no timer runs while all is well.
class TSwitchOutput : public QObject {
    Q_OBJECT
public:
    TSwitchOutput(TSwitchModel &model, TComPort &comPort, TPortIO &portIO, QObject *parent = nullptr);

    TSwitchModel &Model() const { return m_model; }
    TComPort &ComPort() const { return m_com; }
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
    // The exit's reset of a parallel port with STROBE: data and control 0, unless the radio
    // transmits (the switch then keeps the antenna it has).
    void ResetLptOutputs();

    // Why the lit selection has not reached the switch (the hint's second line); none when
    // it has, when nothing is lit or when there is nothing to deliver.
    std::optional<QString> Undelivered() const { return m_undelivered; }
    // The lit antenna, 0 when none.
    int LitAntenna() const;

    // A selection above the count the window shows is refused. A lit antenna that the count
    // now hides stays selected but is never sent, and the name line says so.
    int ShownCount() const;

    // Points the switch's serial port at name: the one place where it changes, the model's
    // choice with it. With a rest, what is open is closed first and rests that long before
    // the name changes; without, an open port stays open. Chosen by the operator, the
    // adapter behind the name is the switch's from now on. Nothing is opened here.
    //
    // Why the rest: an adapter's driver is still letting go of the device right after a
    // close (lowering DTR and RTS, releasing it), and an open at once can find it busy or
    // give the switch no clean break between the two ports. The lengths are the program's
    // since its first version, and the order of closes, rests and opens is what the switch
    // and the operator see at start.
    void SetSerialPort(const QString &name, int restMs = kNoRest, bool chosen = false);
    static constexpr int kNoRest = -1;
    static constexpr int kRestAfterCloseMs = 100;  // the start's second look at the port
    static constexpr int kRestOnListChangeMs = 50; // another entry chosen in the COM list

    // The start's loading steps run: the port watch waits for their end (their rests run the
    // event loop), so that nothing but the steps selects or opens meanwhile.
    void SetStarting(bool on) { m_starting = on; }
    // The program is closing: nothing is sent from now on (what the switch has, it keeps);
    // the outputs can still be reset.
    void StopSelecting() { m_stopped = true; }

    // A line for the lit indicator's hint that changes nothing else ("" for none); it moves
    // with the selection.
    void SetNote(const QString &note);
    QString Note() const { return m_note; }

    // The held selection's hint says the gate's reason as it is now (the radio went offline).
    void RefreshHoldReason();
    // The hint's line for a lit antenna with "brak" chosen.
    static const QString kNothingSent;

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

    // Why the serial port path (with the adapter's identity: that adapter) cannot be taken up
    // now ("... is missing", "... is in use by ...", the adapter is not connected); "" when
    // it is there and free.
    QString ObstacleFor(const QString &path, const QString &adapter = {}) const;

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

private:
    bool Shown(int n) const { return n <= ShownCount(); }
    void OnShownCountChanged();
    bool Refused(int n) const;
    void Light(int n);
    // What sending antenna n came to: why it was not sent (none: it was), whether it is held
    // on purpose, whether the byte waits in the output queue; nothing to record when the
    // program is ending.
    struct TSent {
        std::optional<QString> reason;
        bool held = false;
        bool queued = false;
        bool record = true;
    };
    void Deliver(int n, const TPortConfig &cfg, TAdmitCause cause = acResend);
    // The two halves of Deliver: the code goes out, then the model says what became of it.
    TSent Send(int n, const TPortConfig &cfg, TAdmitCause cause);
    void Record(int n, const TSent &sent);
    // The port may have lost or never had what it was sent: a hold no longer counts on it.
    void ForgetDelivered();
    static QString NotShownText(int n);
    static QString Destination(const TPortConfig &cfg);
    void SetUndelivered(int n, std::optional<QString> reason, bool held = false);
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

    TSwitchModel &m_model;
    TComPort &m_com;
    TPortIO &m_io;
    std::optional<QString> m_undelivered;
    TOutputGate *m_gate = nullptr;
    QString m_note;
    int m_lastDelivered = 0;
    QString m_deliveredTo; // the port configuration it went to
    bool m_waitingForDrain = false;
    bool m_starting = false;
    bool m_stopped = false;
    QString m_awaited;
    QString m_awaitedAdapter;
    QString m_movedNote;
    QString m_movedTo;    // the name the note is about
    QString m_lookingFor; // a serial port that went or was missing, until it opens
    QTimer m_watch;
};
