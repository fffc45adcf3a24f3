#pragma once

#include "dialogs/Placement.h"
#include "radio/Bands.h"

#include <QDialog>
#include <QPoint>
#include <QTimer>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TPortChoices;
class TRadio;

// The radio dialog: where the radio's readings come from, the control port, the hold and
// learning, the antenna for each band, and a live status line. Every change applies at
// once; changes made from code (filling the controls) apply nothing. The fields of the
// source not chosen stay editable, kept for when it is.
class TFRadioSetup : public QDialog {
    Q_OBJECT
public:
    // The band table shows the antennas' names as applied, from the radio's switch model.
    // The OTRSP port field offers the serial ports of ports (none without).
    explicit TFRadioSetup(TRadio &radio, TPortChoices *ports = nullptr, QWidget *parent = nullptr);
    ~TFRadioSetup() override;

    // Sets every control from the radio's values and the names as applied now.
    void FillFromRadio();

    void setVisible(bool visible) override;

    QComboBox *SourceBox;       // none / rigctld / udp / flrig / wsjtx
    QGroupBox *RigctldGroup;    // rigctld's address and poll
    QLineEdit *HostEdit;        // Host
    QSpinBox *RigctldPortSpin;  // RigctldPort
    QSpinBox *PollSpin;         // Poll, ms
    QGroupBox *UdpGroup;        // RadioInfo datagrams
    QLineEdit *ListenEdit;      // Listen
    QSpinBox *UdpPortSpin;      // UdpPort
    QSpinBox *RadioNrSpin;      // Radio
    QGroupBox *FlrigGroup;      // flrig's address and poll
    QLineEdit *FlrigHostEdit;   // Host, the same key as HostEdit's
    QSpinBox *FlrigPortSpin;    // FlrigPort
    QSpinBox *FlrigPollSpin;    // Poll, the same key as PollSpin's
    QGroupBox *WsjtxGroup;      // WSJT-X's datagrams
    QLineEdit *WsjtxListenEdit; // Listen, the same key as ListenEdit's
    QSpinBox *WsjtxPortSpin;    // WsjtxPort
    QLineEdit *WsjtxIdEdit;     // WsjtxId, empty for any
    QSpinBox *ControlPortSpin;  // [Control] Port, 0 = off
    QCheckBox *HoldCheck;       // HoldInTx
    QLabel *HoldNote;           // what the hold knows
    QCheckBox *LearnCheck;      // Learn
    QGroupBox *BandGroup;       // each band with its antenna
    std::array<QComboBox *, kBandCount> BandAntennaBoxes;
    QLabel *StatusLabel;  // the source's state
    QLabel *ControlLabel; // the control port's state

    QGroupBox *OtrspGroup;    // a contest logger's OTRSP device
    QComboBox *OtrspPortBox;  // [OTRSP] Port: the listed ports but the switch's, or typed; "" for none
    QComboBox *OtrspRadioBox; // [OTRSP] Radio: 1 or 2
    QLabel *OtrspLabel;       // the OTRSP port's state

    QPushButton *OkButton;

protected:
    bool event(QEvent *event) override;

private:
    void ApplyRadio();
    void ApplyControl();
    void ApplyBand(int band);
    void FillBandBox(int band);
    void UpdateStatus();
    void FillOtrsp();
    void FillOtrspPorts();
    void ApplyOtrsp();

    TRadio &m_radio;
    TPortChoices *m_ports;
    QTimer m_tick; // the status line's countdown, only while shown
    bool m_placed = false;
    QPoint m_lastPos;
    TScreenFit m_fit{*this};
};
