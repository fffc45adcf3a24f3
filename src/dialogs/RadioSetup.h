#pragma once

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
class TRadio;
class TSelectionView;

// The radio dialog: where the radio's readings come from, the control port, the hold and
// learning, the antenna for each band, and a live status line. Every change applies at
// once; changes made from code (filling the controls) apply nothing. The fields of the
// source not chosen stay editable, kept for when it is.
class TFRadioSetup : public QDialog {
    Q_OBJECT
public:
    // names: the antennas' names as applied, for the band table.
    TFRadioSetup(TRadio &radio, const TSelectionView &names, QWidget *parent = nullptr);
    ~TFRadioSetup() override;

    // Sets every control from the radio's values and the names as applied now.
    void FillFromRadio();

    void setVisible(bool visible) override;

    QComboBox *SourceBox;      // none / rigctld / udp
    QGroupBox *RigctldGroup;   // rigctld's address and poll
    QLineEdit *HostEdit;       // Host
    QSpinBox *RigctldPortSpin; // RigctldPort
    QSpinBox *PollSpin;        // Poll, ms
    QGroupBox *UdpGroup;       // RadioInfo datagrams
    QLineEdit *ListenEdit;     // Listen
    QSpinBox *UdpPortSpin;     // UdpPort
    QSpinBox *RadioNrSpin;     // Radio
    QSpinBox *ControlPortSpin; // [Control] Port, 0 = off
    QCheckBox *HoldCheck;      // HoldInTx
    QLabel *HoldNote;          // what the hold knows
    QCheckBox *LearnCheck;     // Learn
    QGroupBox *BandGroup;      // each band with its antenna
    std::array<QComboBox *, kBandCount> BandAntennaBoxes;
    QLabel *StatusLabel;  // the source's state
    QLabel *ControlLabel; // the control port's state
    QPushButton *OkButton;

private:
    void ApplyRadio();
    void ApplyControl();
    void ApplyBand(int band);
    void FillBandBox(int band);
    void UpdateStatus();

    TRadio &m_radio;
    const TSelectionView &m_names;
    QTimer m_tick; // the status line's countdown, only while shown
    bool m_placed = false;
    QPoint m_lastPos;
};
