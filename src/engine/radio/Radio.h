#pragma once

#include "radio/BandFollower.h"
#include "radio/ControlPort.h"
#include "radio/OtrspPort.h"
#include "radio/RadioConfig.h"
#include "radio/RadioSource.h"
#include "radio/TransmitHold.h"
#include "switch/SwitchModel.h"
#include "switch/SwitchOutput.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// Following the radio: the source of its readings, the antenna for each band, the hold
// while it transmits (the gate in front of the switch output) and the control port.
//
// Nothing runs until Start(), and then only what is configured: with no source and no
// control port there is no socket and no timer. Every change applies at once.
class TRadio : public QObject, public TOutputGate, public TControlHost, public TOtrspHost {
    Q_OBJECT
public:
    explicit TRadio(TSwitchOutput &output, QObject *parent = nullptr);
    ~TRadio() override;

    // The values at start, from the settings file; not counted as changes. With a source and
    // the hold on, the selections of the start wait for the source's first reading (at most
    // kStartWaitMs from the source's start), so that nothing goes out while the radio
    // transmits and a band's antenna is not preceded by the default one:
    // - a reading that says transmit holds them, one that says receive sends the band's
    //   antenna, or the default one when the band has none;
    // - a reading without a transmit state, or none in time, sends the default antenna and
    //   notes that the transmit state is unknown;
    // - a choice (a click, a key, the control port) ends the wait and is held or sent as usual.
    void Load(const TRadioConfig &config, const TBandAntennas &bands, const TControlConfig &control);
    // Starts the source and the control port as configured.
    void Start();
    // The program is closing (before it saves): no reading and no client selects anything
    // from now on; the clients stay connected until Stop().
    void StopInput();
    // Ends them, without waiting for anything: the program is closing, and what the switch
    // has now is what it keeps.
    void Stop();

    // Changes made in the dialog: each marks its section as changed.
    const TRadioConfig &Config() const { return m_config; }
    void SetConfig(const TRadioConfig &config);
    TBandAntennas BandAntennas() const;
    void SetBandAntenna(int band, int antenna);
    const TControlConfig &Control() const { return m_control; }
    void SetControl(const TControlConfig &control);

    // The logger's OTRSP device ([OTRSP]): LoadOtrsp gives the start's value, not counted
    // as a change; SetOtrsp is the dialog's, and applies at once once started. No port
    // chosen: nothing is opened. The switch's own port is never opened for it.
    void LoadOtrsp(const TOtrspConfig &otrsp) { m_otrspConfig = otrsp; }
    const TOtrspConfig &Otrsp() const { return m_otrspConfig; }
    void SetOtrsp(const TOtrspConfig &otrsp);
    bool OtrspChanged() const { return m_otrspChanged; }
    TOtrspPort *OtrspDevice() const { return m_otrsp.get(); }
    QString OtrspStatusText() const;

    // Whether the operator (or learning) changed a key of the section during the run.
    bool RadioChanged() const { return m_radioChanged; }
    bool BandAntennasChanged() const { return m_bandsChanged; }
    bool ControlChanged() const { return m_controlChanged; }

    // The operator clicked an indicator or pressed a digit key: learning takes it for the band.
    void OnOperatorChoice(int n);

    // Follows source instead of the configured one (started here).
    void Follow(std::unique_ptr<TRadioSource> source);

    // How many antennas the window shows: a band's antenna above it is kept but not used.
    int ShownCount() const { return m_output.ShownCount(); }
    const TSwitchModel &Model() const { return m_output.Model(); }

    TRadioSource *Source() const { return m_source.get(); }
    TControlPort *Server() const { return m_server.get(); }
    const TBandFollower &Follower() const { return m_follower; }
    const TTransmitHold &Hold() const { return m_hold; }
    // The status lines of the dialog.
    QString StatusText() const;
    QString ControlStatusText() const;

    // The start's selections still wait for the first reading.
    bool AwaitingFirstReading() const { return m_awaitingFirst; }

    // TOutputGate
    TGateVerdict Admit(int n, TAdmitCause cause) override;
    QString HoldReason() const override;
    bool Transmitting() const override { return m_hold.MayTransmit(); }
    // TControlHost
    bool SelectFromControl(int n) override;
    TControlStatus ControlStatus() const override;
    // TOtrspHost
    int OtrspAntennas() const override { return ShownCount(); }
    bool SelectFromOtrsp(int n) override { return SelectFromControl(n); }
    bool OtrspOnSwitchPort() const override;

    static const QString kHoldReason;
    static const QString kStartReason;
    static const QString kUnknownNote;
    static const QString kHeldUnknownReason;
    static constexpr int kStartWaitMs = 2000;

signals:
    void StatusChanged();
    // Learning gave a band another antenna.
    void BandMapChanged(int band);
    void ShownCountChanged();
    // A key of [Radio], [Band Antennas], [Control] or [OTRSP] changed (the dialog, learning).
    void SettingsChanged();

private:
    void StartSource();
    void StartServer();
    void StartOtrsp();
    void OnReading(const TRadioReading &reading);
    void OnReadingTaken(const TRadioReading &reading);
    // The band and transmit marks beside the name, as the source says them now.
    void UpdateMark();
    void TakeReading(const TRadioReading &reading);
    void OnOffline();
    void OnTxState(TTxState state);
    void OnFrequency(const std::optional<qint64> &hz);
    // The start is over: what it held goes out (or is held by the transmit hold) now.
    void EndStartWait(bool release);

    TSwitchOutput &m_output;
    TRadioConfig m_config;
    TControlConfig m_control;
    TBandFollower m_follower;
    TTransmitHold m_hold;
    std::unique_ptr<TRadioSource> m_source;
    std::unique_ptr<TControlPort> m_server;
    bool m_awaitingFirst = false;
    QTimer m_startWait;
    bool m_started = false;
    bool m_radioChanged = false;
    bool m_bandsChanged = false;
    bool m_controlChanged = false;
    std::unique_ptr<TOtrspPort> m_otrsp;
    TOtrspConfig m_otrspConfig;
    bool m_otrspChanged = false;
    bool m_otrspRefused = false; // not opened: the switch is on that port
};
