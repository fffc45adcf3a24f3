/*
 * Decides whether an antenna selection goes out, waits or is already in place; Select stores a
 * waiting one in m_held, and a receive reading or switching off hands it out once and clears it.
 */
#include "radio/TransmitHold.h"

#include <utility>

TTxState TxStateOfPtt(std::optional<int> ptt)
{
    if (!ptt)
        return txUnknown;
    return *ptt == 0 ? txReceive : txTransmit;
}

TTxState TxStateOfFlag(std::optional<bool> transmitting)
{
    if (!transmitting)
        return txUnknown;
    return *transmitting ? txTransmit : txReceive;
}

int TTransmitHold::SetEnabled(bool on)
{
    m_enabled = on;
    return on ? 0 : std::exchange(m_held, 0);
}

TGateVerdict TTransmitHold::Select(int antenna)
{
    if (!m_enabled || m_state != txTransmit) {
        m_held = 0;
        return gvSend;
    }
    if (antenna == m_delivered) {
        m_held = 0;
        return gvAlready;
    }
    // An earlier hold is overwritten: 3, then 5 releases just 5.
    m_held = antenna;
    return gvHold;
}

int TTransmitHold::OnState(TTxState state)
{
    m_state = state;
    if (state != txUnknown)
        m_lastKnown = state;
    return state == txReceive ? std::exchange(m_held, 0) : 0;
}
