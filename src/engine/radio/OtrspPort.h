#pragma once

#include "platform/ComPort.h"
#include "radio/OtrspConfig.h"
#include "radio/OtrspProtocol.h"

#include <QObject>
#include <QString>
#include <QTimer>

// What the OTRSP device does for the logger.
class TOtrspHost {
public:
    virtual ~TOtrspHost() = default;
    // The antennas the window shows: an AUX value above it selects nothing.
    virtual int OtrspAntennas() const = 0;
    // Selects n as the control port does: the count and the transmit hold apply, learning
    // takes nothing from it. False when it is refused.
    virtual bool SelectFromOtrsp(int n) = 0;
    // The switch is on the OTRSP port, by its name or through its adapter: it is not opened.
    virtual bool OtrspOnSwitchPort() const = 0;
};

// The OTRSP device on the program's end of the logger's serial port, opened as the switch's
// is (9600 8N1, DTR and RTS low): each line the logger sends is read, our radio's AUX
// selects, ?NAME and ?AUX are answered on the same port. A port that is missing at the start
// or goes away is looked for and opened again when it is back; while it is open no timer runs.
class TOtrspPort : public QObject {
    Q_OBJECT
public:
    TOtrspPort(TOtrspHost &host, const TOtrspConfig &config, QObject *parent = nullptr);
    ~TOtrspPort() override;

    // Opens the port, or starts looking for it.
    void Start();
    // The program is ending: nothing the logger sends is taken from now on.
    void StopReading();
    // Replaced or no longer wanted: the port is closed at once, the object freed from the
    // event loop, since this may run inside one of its own slots (a selection it made).
    void Retire();

    const TOtrspConfig &Config() const { return m_config; }
    bool Connected() const { return m_com.Connected(); }
    // The AUX values the logger set, kept while the port goes and comes back.
    const TOtrspState &State() const { return m_device.State(); }
    // "OTRSP /dev/ttyS1, radio 1: open, AUX1 3", "OTRSP ... : /dev/ttyS1 is gone".
    QString StatusText() const;

    // How often a missing or gone port is looked for, and one that failed otherwise tried again.
    static constexpr int kLookForPortMs = 500;
    static constexpr int kRetryMs = 2000;

signals:
    void StatusChanged();

private:
    void OnReadyRead();
    void OnLost();
    void Look();
    // Not open: says why once per reason, and looks again later.
    void Failed();
    QString FailureText() const;

    TOtrspHost &m_host;
    TOtrspConfig m_config;
    TComPort m_com;
    TOtrspDevice m_device;
    QTimer m_look;
    QString m_reported; // the failure last logged, so that each look does not repeat it
    bool m_stopped = false;
    bool m_onSwitch = false; // the last look found the switch on the name
};
