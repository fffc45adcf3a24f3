/*
 * Sends the chosen antenna to the configured port: a single byte on a serial port, or a code on a
 * parallel port, with 1 on the control address when Strobe is set. The view holds which antenna is
 * lit, and the port configuration is fetched at each output, so ResendSelection can repeat the
 * selection on a port that has changed since.
 */
#include "switch/SwitchOutput.h"

#include "platform/ComPort.h"
#include "platform/PortIO.h"
#include "switch/Antennas.h"

TSwitchOutput::TSwitchOutput(TSelectionView &view, TComPort &comPort, TPortIO &portIO) :
    m_view(view),
    m_com(comPort),
    m_io(portIO)
{
}

TPortConfig TSwitchOutput::Config() const
{
    return m_config ? m_config() : TPortConfig{};
}

void TSwitchOutput::SelectAntenna(int n)
{
    if (!IsAntennaNumber(n))
        return;
    // Choosing the selected antenna again never resends.
    if (m_view.IsLit(n))
        return;
    // Clearing first keeps one indicator lit at most; ResendSelection sends for each lit one.
    ClearIndicators();
    m_view.SetLit(n, true);
    m_view.SetNameText(m_view.AppliedName(n));

    const TPortConfig cfg = Config();
    switch (cfg.Kind) {
    case pkCom:
        // The byte is the number itself, not its digit: antenna 3 goes out as 0x03, not '3'.
        m_com.Write(QByteArray(1, static_cast<char>(n)));
        break;
    case pkLpt:
        if (cfg.LptBase) {
            // The code is written before the strobe, so the data is already there when the control
            // address gets 1.
            m_io.Out32(*cfg.LptBase, AntennaCode(n, cfg.Code));
            if (cfg.Strobe)
                m_io.Out32(LptControlAddress(*cfg.LptBase), 1);
        }
        break;
    case pkNone:
    case pkUnset:
        break;
    }
}

void TSwitchOutput::ClearIndicators()
{
    for (int n = 1; n <= kAntennaCount; ++n)
        m_view.SetLit(n, false);
}

void TSwitchOutput::ResendSelection()
{
    const TPortConfig cfg = Config();
    if (cfg.Kind == pkLpt) {
        if (!cfg.LptBase)
            return;
        for (int n = 1; n <= kAntennaCount; ++n)
            if (m_view.IsLit(n))
                m_io.Out32(*cfg.LptBase, AntennaCode(n, cfg.Code));
        // STROBE is held even when nothing is lit yet.
        if (cfg.Strobe)
            m_io.Out32(LptControlAddress(*cfg.LptBase), 1);
    } else if (cfg.Kind == pkCom) {
        for (int n = 1; n <= kAntennaCount; ++n)
            if (m_view.IsLit(n))
                m_com.Write(QByteArray(1, static_cast<char>(n)));
    }
}

void TSwitchOutput::ResetLptOutputs()
{
    const TPortConfig cfg = Config();
    // Without Strobe nothing is written here, and the indicators stay as they are either way.
    if (cfg.Kind == pkLpt && cfg.Strobe && cfg.LptBase) {
        m_io.Out32(*cfg.LptBase, 0);
        m_io.Out32(LptControlAddress(*cfg.LptBase), 0);
    }
}
