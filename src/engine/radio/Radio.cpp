/*
 * Joins the radio's readings, the control port and the logger's device to one switch output, and
 * acts as the gate that output asks before it sends. A reading gives its frequency to the band
 * follower and its transmit state to the hold; a band change selects an antenna on the output, and
 * Admit decides whether it goes out or is held. Held selections leave later through
 * ResendSelection. Load comes before Start, because it decides whether the start's selections wait
 * for a first reading; the setters only store their values until Start has run.
 */
#include "radio/Radio.h"

#include "platform/Log.h"
#include "platform/PortList.h"
#include "radio/NetworkParts.h"
#include "switch/Antennas.h"

#include <QFileInfo>

const QString TRadio::kHoldReason = QStringLiteral("held while the radio transmits");
const QString TRadio::kStartReason = QStringLiteral("held until the radio's first reading");
const QString TRadio::kUnknownNote = QStringLiteral("transmit state unknown");
const QString TRadio::kHeldUnknownReason = QStringLiteral("held: transmit state unknown");

TRadio::TRadio(TSwitchOutput &output, QObject *parent) :
    QObject(parent),
    m_output(output),
    m_hold(m_config.HoldInTx)
{
    m_output.SetGate(this);
    m_startWait.setSingleShot(true);
    m_startWait.setInterval(kStartWaitMs);
    connect(&m_startWait, &QTimer::timeout, this, [this] {
        qCDebug(lcRadio) << "no reading within" << kStartWaitMs << "ms of the start";
        EndStartWait(true);
    });
    connect(&m_output.Model(), &TSwitchModel::ShownCountChanged, this, &TRadio::ShownCountChanged);
    connect(&m_output, &TSwitchOutput::DeliveryChanged, this, [this] {
        if (m_server)
            m_server->OnDeliveryChanged();
    });
    // The switch left the OTRSP port, or was put on it: the device follows.
    connect(&m_output.Model(), &TSwitchModel::PortChanged, this, [this] {
        // Restarted only when the answer differs from the one the device was last started with, so
        // that other port changes don't close a working device.
        if (m_started && !m_otrspConfig.Port.isEmpty() && OtrspOnSwitchPort() != m_otrspRefused)
            StartOtrsp();
    });
}

TRadio::~TRadio()
{
    // The output outlives this object, so it must not keep the gate pointer. The connections are
    // cut here because QObject would do so only after the members their handlers use are gone.
    m_output.SetGate(nullptr);
    m_output.disconnect(this);
    m_output.Model().disconnect(this);
}

void TRadio::Load(const TRadioConfig &config, const TBandAntennas &bands, const TControlConfig &control)
{
    m_config = config;
    m_hold.SetEnabled(config.HoldInTx);
    // Both are needed: without a source no reading will come, and without the hold there is
    // nothing to protect the first selection from.
    m_awaitingFirst = config.Source != rsNone && config.HoldInTx;
    for (int b = 0; b < kBandCount; ++b)
        m_follower.SetBandAntenna(b, bands[b]);
    m_control = control;
}

void TRadio::Start()
{
    m_started = true;
    StartSource();
    StartServer();
    StartOtrsp();
}

void TRadio::StopInput()
{
    // Cleared directly, since EndStartWait(true) would send the waiting selection while the
    // program closes.
    m_awaitingFirst = false;
    m_startWait.stop();
    m_source.reset();
    if (m_server)
        m_server->StopReading();
    if (m_otrsp)
        m_otrsp->StopReading();
}

void TRadio::Stop()
{
    StopInput();
    m_started = false;
    m_server.reset();
    // Released, not reset: Retire frees the object from the event loop, and the pointer must not
    // delete it as well.
    if (m_otrsp)
        m_otrsp.release()->Retire();
}

void TRadio::StartSource()
{
    // The old source can't report its own end once it is destroyed, so its band and transmit state
    // are dropped by hand first. The hold's last known state goes too, as it came from that
    // source.
    if (m_source)
        OnOffline();
    m_source.reset();
    m_hold.ForgetLastKnown();
    if (auto source = MakeRadioSource(m_config)) {
        Follow(std::move(source));
        return;
    }
    UpdateMark();
    emit StatusChanged();
}

void TRadio::Follow(std::unique_ptr<TRadioSource> source)
{
    if (m_source)
        OnOffline();
    m_source = std::move(source);
    // Connected before Start, so that a signal sent from within Start is not missed.
    connect(m_source.get(), &TRadioSource::Reading, this, &TRadio::OnReading);
    connect(m_source.get(), &TRadioSource::Offline, this, &TRadio::OnOffline);
    connect(m_source.get(), &TRadioSource::StatusChanged, this, &TRadio::StatusChanged);
    connect(m_source.get(), &TRadioSource::StatusChanged, this, &TRadio::UpdateMark);
    m_source->Start();
    UpdateMark();
    // A source replaced during the wait does not start it anew: replaced after 1500 ms, the new
    // one has 500 ms left.
    if (m_awaitingFirst && !m_startWait.isActive())
        m_startWait.start();
    emit StatusChanged();
}

// With release the waiting selection is sent from here; without it the caller is already handling
// a newer one. Calls after the wait has ended do nothing.
void TRadio::EndStartWait(bool release)
{
    if (!m_awaitingFirst)
        return;
    // Must be cleared before ResendSelection, or Admit would hold the resend for the start again.
    m_awaitingFirst = false;
    m_startWait.stop();
    if (m_hold.State() == txUnknown)
        m_output.SetNote(kUnknownNote);
    if (release && m_output.LitAntenna() != 0 && m_output.Undelivered())
        m_output.ResendSelection();
}

void TRadio::StartServer()
{
    // The old server goes before the new one is made, so that it no longer occupies a port number
    // the new one may want. Port 0 means no server.
    m_server.reset();
    if (m_control.Port != 0) {
        m_server = MakeControlPort(*this, m_control.Port);
        connect(m_server.get(), &TControlPort::StatusChanged, this, &TRadio::StatusChanged);
        m_server->Start();
    }
    emit StatusChanged();
}

void TRadio::SetConfig(const TRadioConfig &config)
{
    if (config == m_config)
        return;
    // The new values are in place before any signal or resend below, so that whatever these call
    // sees them; the old ones serve only the comparisons.
    const TRadioConfig was = std::exchange(m_config, config);
    m_radioChanged = true;
    emit SettingsChanged();
    // No source or no hold any more: nothing to wait for, and no transmit state to know.
    if (config.Source == rsNone || !config.HoldInTx)
        EndStartWait(true);
    if (config.Source == rsNone)
        m_output.SetNote(QString());
    if (was.HoldInTx != config.HoldInTx) {
        // Turned off: what it held goes out now.
        if (m_hold.SetEnabled(config.HoldInTx))
            m_output.ResendSelection();
    }
    if (!m_started)
        return;
    // Another source means a restart, which forgets band and transmit state. A new poll interval
    // alone is handed to the running source and loses nothing.
    if (!was.SameSource(config))
        StartSource();
    else if (m_source && was.PollMs != config.PollMs)
        m_source->SetPollMs(config.PollMs);
    emit StatusChanged();
}

void TRadio::StartOtrsp()
{
    // Not deleted here: this may run inside the device's own handling of a line.
    if (m_otrsp)
        m_otrsp.release()->Retire();
    // Kept beside the device as the last answer of OtrspOnSwitchPort: the PortChanged handler
    // compares against it and the status text reports it.
    m_otrspRefused = false;
    if (!m_otrspConfig.Port.isEmpty()) {
        m_otrspRefused = OtrspOnSwitchPort();
        if (m_otrspRefused) {
            qCWarning(lcRadio).noquote() << "OTRSP" << m_otrspConfig.Port << "not opened: the switch is on it";
        } else {
            // A child, so that one retired after the event loop's end is freed with the radio.
            m_otrsp = std::make_unique<TOtrspPort>(*this, m_otrspConfig, this);
            connect(m_otrsp.get(), &TOtrspPort::StatusChanged, this, &TRadio::StatusChanged);
            m_otrsp->Start();
        }
    }
    emit StatusChanged();
}

bool TRadio::OtrspOnSwitchPort() const
{
    const TPortConfig &port = m_output.Config();
    if (port.Kind != pkCom || port.ComName.isEmpty())
        return false;
    // The same device under two names (a /dev/serial/by-id/... link and its ttyUSB) is one port.
    const auto device = [](const QString &name) {
        // The canonical path is empty for a name that does not exist; the plain name is compared
        // then, so two missing ports are not taken for the same one.
        const QString real = QFileInfo(name).canonicalFilePath();
        return real.isEmpty() ? name : real;
    };
    if (device(port.ComName) == device(m_otrspConfig.Port))
        return true;
    // Its adapter back under the OTRSP port's name, before the switch has looked for it.
    const TComPort &com = m_output.ComPort();
    // An empty identity is ruled out first, otherwise two unknown adapters would count as equal.
    return !com.Adapter().isEmpty() && AdapterIdentity(m_otrspConfig.Port, com.PortSources()) == com.Adapter();
}

void TRadio::SetOtrsp(const TOtrspConfig &otrsp)
{
    if (otrsp == m_otrspConfig)
        return;
    m_otrspConfig = otrsp;
    m_otrspChanged = true;
    emit SettingsChanged();
    if (m_started)
        StartOtrsp();
}

QString TRadio::OtrspStatusText() const
{
    if (m_otrspConfig.Port.isEmpty())
        return QStringLiteral("OTRSP off");
    if (m_otrspRefused)
        return QStringLiteral("OTRSP %1: not opened, the switch is on it").arg(m_otrspConfig.Port);
    if (!m_otrsp)
        return QStringLiteral("OTRSP %1: not started").arg(m_otrspConfig.Port);
    return m_otrsp->StatusText();
}

TBandAntennas TRadio::BandAntennas() const
{
    TBandAntennas bands{};
    for (int b = 0; b < kBandCount; ++b)
        bands[b] = m_follower.BandAntenna(b);
    return bands;
}

void TRadio::SetBandAntenna(int band, int antenna)
{
    // The range is checked before the band is used to look anything up. Setting what the band
    // already has does not mark the section as changed.
    if (band < 0 || band >= kBandCount || m_follower.BandAntenna(band) == BandAntennaOf(antenna))
        return;
    m_follower.SetBandAntenna(band, antenna);
    m_bandsChanged = true;
    emit SettingsChanged();
}

void TRadio::SetControl(const TControlConfig &control)
{
    if (control == m_control)
        return;
    m_control = control;
    m_controlChanged = true;
    emit SettingsChanged();
    if (m_started)
        StartServer();
}

void TRadio::OnOperatorChoice(int n)
{
    // Learning needs a known band to store the choice under. With antenna 2 on the current band, a
    // choice of 3 stores 3; choosing 3 again stops at the check below and signals nothing.
    if (!m_config.Learn || !IsAntennaNumber(n) || m_follower.CurrentBand() < 0)
        return;
    const int band = m_follower.CurrentBand();
    if (m_follower.BandAntenna(band) == n)
        return;
    m_follower.Learn(n);
    m_bandsChanged = true;
    emit SettingsChanged();
    qCDebug(lcRadio).noquote() << "learned antenna" << n << "for" << BandKey(band);
    emit BandMapChanged(band);
}

void TRadio::OnReading(const TRadioReading &r)
{
    // The mark is refreshed out here because OnReadingTaken has an early return, and both ways may
    // change the band or the transmit state.
    OnReadingTaken(r);
    UpdateMark();
}

void TRadio::OnReadingTaken(const TRadioReading &r)
{
    if (m_awaitingFirst) {
        if (r.Tx == txUnknown) {
            // Nothing says it is safe to wait for: the default goes out, as without a source.
            EndStartWait(true);
        } else {
            // Held or sent by this reading's own rules below, the band's antenna first.
            m_awaitingFirst = false;
            // The wait is already over when TakeReading runs, so its selections meet the usual
            // hold. The resend afterwards covers a band without an antenna: the default one is
            // still lit and undelivered, and goes out or is held now.
            m_startWait.stop();
            TakeReading(r);
            if (m_output.LitAntenna() != 0 && m_output.Undelivered())
                m_output.ResendSelection();
            return;
        }
    }
    TakeReading(r);
}

void TRadio::TakeReading(const TRadioReading &r)
{
    // A reading that says transmit holds its own band change; one that says receive lets
    // a band change made while transmitting be held first, so that only the newest goes out.
    if (r.Tx == txTransmit) {
        OnTxState(r.Tx);
        OnFrequency(r.Hz);
    } else {
        // Say antenna 2 is held and the radio returns to receive on a band that uses 5: the
        // frequency makes 5 the held one, then the receive state sends 5, and 2 never goes out.
        OnFrequency(r.Hz);
        OnTxState(r.Tx);
    }
}

void TRadio::OnFrequency(const std::optional<qint64> &hz)
{
    if (!hz) {
        m_follower.OnNoReading();
        return;
    }
    const TBandStep step = m_follower.OnFrequency(*hz);
    if (step.Changed) {
        qCDebug(lcRadio).noquote() << "band" << BandKey(m_follower.CurrentBand()) << "antenna" << step.Antenna;
        // The band can change without giving an antenna; 0 leaves the present selection as it is.
        if (step.Antenna != 0)
            m_output.SelectAntenna(step.Antenna);
    }
}

void TRadio::OnTxState(TTxState state)
{
    if (state != txUnknown)
        m_output.SetNote(QString());
    // A result other than 0 means a held selection may go now. Otherwise only the reason is
    // refreshed, since HoldReason depends on the state that may just have changed.
    if (m_hold.OnState(state) != 0)
        m_output.ResendSelection();
    else
        m_output.RefreshHoldReason();
}

// Runs on the source's signal and also before a source is replaced. A held selection is not let go
// by this: the state becomes unknown, not receive.
void TRadio::OnOffline()
{
    m_follower.OnNoReading();
    OnTxState(txUnknown);
    UpdateMark();
}

TGateVerdict TRadio::Admit(int n, TAdmitCause cause)
{
    // The checks go from the start's wait, through a hold whose state was lost, to the ordinary
    // transmit rule; an earlier answer of hold ends the matter.
    if (m_awaitingFirst) {
        if (cause == acResend) {
            qCDebug(lcRadio) << "antenna" << n << "waits for the radio's first reading";
            return gvHold;
        }
        // A choice is the operator's: the usual rule below takes it.
        EndStartWait(false);
    }
    // A held selection sent again (a port change, an adapter's return) stays held while the
    // state is not known: only a receive reading or the operator choosing it lets it go.
    if (cause != acRetry && m_hold.Enabled() && m_hold.Held() == n && m_hold.State() == txUnknown)
        return gvHold;
    // Brought up to date before each Select, so that the verdict rests on what the switch has now
    // and not on an earlier delivery.
    m_hold.SetDelivered(m_output.LastDelivered());
    const TGateVerdict verdict = m_hold.Select(n);
    if (verdict == gvHold)
        qCDebug(lcRadio) << "antenna" << n << "held while the radio transmits";
    return verdict;
}

QString TRadio::HoldReason() const
{
    // The start's wait comes first, because the transmit state is usually unknown then too and
    // would give the wrong reason.
    if (m_awaitingFirst)
        return kStartReason;
    // Held while it transmitted, and nothing is known since (the source went offline).
    return m_hold.State() == txUnknown ? kHeldUnknownReason : kHoldReason;
}

void TRadio::UpdateMark()
{
    QString mark;
    if (m_source && !m_source->Online()) {
        mark = QStringLiteral("offline");
    } else if (m_source) {
        // Joined from a list so that the separator appears only between two parts: a known band
        // while receiving shows the band alone, an unknown band while transmitting shows just TX.
        QStringList parts;
        if (m_follower.CurrentBand() >= 0)
            parts << BandKey(m_follower.CurrentBand());
        if (m_hold.State() == txTransmit)
            parts << QStringLiteral("TX");
        mark = parts.join(QStringLiteral(" \u00b7 "));
    }
    m_output.Model().SetRadioMark(mark);
}

bool TRadio::SelectFromControl(int n)
{
    // The OTRSP device's selections come through here as well, so both kinds of client meet the
    // same rules and get the same refusal.
    return m_output.SelectAntenna(n);
}

TControlStatus TRadio::ControlStatus() const
{
    TControlStatus s;
    s.Antenna = m_output.LitAntenna();
    s.Name = s.Antenna ? m_output.Model().AppliedName(s.Antenna) : QString();
    s.Delivered = !m_output.Undelivered();
    s.Band = BandKey(m_follower.CurrentBand());
    // Set only from a known state, so that an unknown one is not turned into a definite answer
    // here.
    if (m_hold.State() != txUnknown)
        s.Transmitting = m_hold.State() == txTransmit;
    s.Radio = !m_source ? rlNone : m_source->Online() ? rlOnline : rlOffline;
    return s;
}

QString TRadio::StatusText() const
{
    if (!m_source)
        return QStringLiteral("Not following a radio");
    return m_source->StatusText();
}

QString TRadio::ControlStatusText() const
{
    // There is no server before Start, after Stop or with port 0, and all three read as off.
    if (!m_server)
        return QStringLiteral("Control port off");
    return m_server->StatusText();
}
