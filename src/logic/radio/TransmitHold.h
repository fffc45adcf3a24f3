#pragma once

#include "switch/GateVerdict.h"

#include <optional>

// What the source says about transmitting.
enum TTxState {
    txUnknown, // no source, a failed reply, a radio without PTT, or offline
    txReceive,
    txTransmit,
};

// rigctld's transmit state 0..3 (unset: not known). Anything but 0 transmits.
TTxState TxStateOfPtt(std::optional<int> ptt);
// RadioInfo's IsTransmitting (unset: not known).
TTxState TxStateOfFlag(std::optional<bool> transmitting);

// Keeps selections from reaching the switch while the radio transmits, so that no relay
// opens under power.
// - While transmitting every selection is held; the newest wins. A selection equal to the
//   antenna last delivered cancels the hold, as the port already has it.
// - The first reading that says receive releases the held selection.
// - An unknown state holds nothing new: a selection then goes out as usual, so a dead
//   source never locks the operator out; one already held stays held until a receive
//   reading or a new selection (the operator's click on the held indicator among them).
class TTransmitHold {
public:
    explicit TTransmitHold(bool enabled = true) :
        m_enabled(enabled)
    {
    }

    // Off lets everything through; turning it off returns the held antenna to send now (0 when none).
    int SetEnabled(bool on);
    bool Enabled() const { return m_enabled; }

    // A selection of antenna 1..8 from anywhere: band change, click, key, control port, or
    // the resend after a port change or an adapter's return: sent, held (shown undelivered,
    // nothing sent) or already there (the port has it: shown delivered, nothing sent).
    TGateVerdict Select(int antenna);
    // A reading's transmit state. Returns the held antenna to send now, or 0.
    int OnState(TTxState state);
    // The antenna the port last received; 0 for none or not known (a port changed).
    void SetDelivered(int antenna) { m_delivered = antenna; }

    int Delivered() const { return m_delivered; }
    int Held() const { return m_held; } // 0 when nothing is held
    TTxState State() const { return m_state; }
    // On, and the radio transmits or did when its state was last known (offline since): not
    // even the exit's reset may reach the switch.
    bool MayTransmit() const { return m_enabled && m_lastKnown == txTransmit; }
    // Another source, or none: what the last one said no longer counts.
    void ForgetLastKnown() { m_lastKnown = txUnknown; }

private:
    bool m_enabled;
    TTxState m_state = txUnknown;
    TTxState m_lastKnown = txUnknown; // the last state that was not unknown
    int m_held = 0;
    int m_delivered = 0;
};
