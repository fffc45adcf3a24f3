#pragma once

#include "radio/BandFollower.h"
#include "radio/ControlServer.h"
#include "radio/RadioConfig.h"
#include "radio/RadioSource.h"
#include "radio/TransmitHold.h"
#include "switch/SwitchOutput.h"

#include <QObject>
#include <QString>

#include <memory>

// Following the radio: the source of its readings, the antenna for each band, the hold
// while it transmits (the gate in front of the switch output) and the control port.
//
// Nothing runs until Start(), and then only what is configured: with no source and no
// control port there is no socket and no timer. Every change applies at once.
class TRadio : public QObject, public TOutputGate, public TControlHost {
    Q_OBJECT
public:
    TRadio(TSwitchOutput &output, TSelectionView &view, QObject *parent = nullptr);
    ~TRadio() override;

    // The values at start, from the settings file; not counted as changes.
    void Load(const TRadioConfig &config, const TBandAntennas &bands, const TControlConfig &control);
    // Starts the source and the control port as configured.
    void Start();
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

    // Whether the operator (or learning) changed a key of the section during the run.
    bool RadioChanged() const { return m_radioChanged; }
    bool BandAntennasChanged() const { return m_bandsChanged; }
    bool ControlChanged() const { return m_controlChanged; }

    // The operator clicked an indicator or pressed a digit key: learning takes it for the band.
    void OnOperatorChoice(int n);

    // Follows source instead of the configured one (started here).
    void Follow(std::unique_ptr<TRadioSource> source);

    TRadioSource *Source() const { return m_source.get(); }
    TControlServer *Server() const { return m_server.get(); }
    const TBandFollower &Follower() const { return m_follower; }
    const TTransmitHold &Hold() const { return m_hold; }
    // The status lines of the dialog.
    QString StatusText() const;
    QString ControlStatusText() const;

    // TOutputGate
    TGateVerdict Admit(int n, bool retry) override;
    QString HoldReason() const override;
    // TControlHost
    bool SelectFromControl(int n) override;
    TControlStatus ControlStatus() const override;

    static const QString kHoldReason;

signals:
    void StatusChanged();
    // Learning gave a band another antenna.
    void BandMapChanged(int band);

private:
    void StartSource();
    void StartServer();
    void OnReading(const TRadioReading &reading);
    void OnOffline();
    void OnTxState(TTxState state);
    void OnFrequency(const std::optional<qint64> &hz);

    TSwitchOutput &m_output;
    TSelectionView &m_view;
    TRadioConfig m_config;
    TControlConfig m_control;
    TBandFollower m_follower;
    TTransmitHold m_hold;
    std::unique_ptr<TRadioSource> m_source;
    std::unique_ptr<TControlServer> m_server;
    bool m_started = false;
    bool m_radioChanged = false;
    bool m_bandsChanged = false;
    bool m_controlChanged = false;
};
