/*
 * Compares each frequency's band with the last band seen and looks up the antenna only when they
 * differ.
 */
#include "radio/BandFollower.h"

namespace {

bool IsAntenna(int n)
{
    return n >= 1 && n <= 8;
}

} // namespace

void TBandFollower::SetBandAntenna(int band, int antenna)
{
    if (band >= 0 && band < kBandCount)
        m_map[band] = IsAntenna(antenna) ? antenna : 0;
}

int TBandFollower::BandAntenna(int band) const
{
    return band >= 0 && band < kBandCount ? m_map[band] : 0;
}

TBandStep TBandFollower::OnFrequency(qint64 hz)
{
    m_current = BandIndexOf(hz);
    if (m_current < 0 || m_current == m_last)
        return {};
    // Remembered even when the band maps to 0: the step then says Changed with Antenna 0, and
    // later readings there say nothing.
    m_last = m_current;
    return {true, m_map[m_current]};
}

int TBandFollower::Learn(int antenna)
{
    if (m_current < 0 || !IsAntenna(antenna))
        return -1;
    m_map[m_current] = antenna;
    return m_current;
}
