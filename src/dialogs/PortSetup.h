#pragma once

#include "switch/PortConfig.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TComPort;
class TSwitchOutput;

// The port setup dialog. Its radio buttons, lists, check box and LPT address are the port
// configuration the switch output reads at every output. Handlers run on the operator's
// actions only: checking a button or selecting an entry from code never runs one.
class TFPortSetup : public QDialog {
    Q_OBJECT
public:
    using ComPortEnumerator = std::function<QStringList()>;
    using LoadingStep = std::function<void(TFPortSetup &)>;

    // Builds the controls and makes this dialog the switch output's configuration source.
    // Without an enumerator the system's port list is used.
    TFPortSetup(TComPort &ComPort1, TSwitchOutput &Switch, ComPortEnumerator enumerate = {}, QWidget *parent = nullptr);
    ~TFPortSetup() override;

    // Run by FormCreate once the COM list is built; by default nothing.
    void SetLoadingStep(LoadingStep step) { m_loadingStep = std::move(step); }

    // The configuration as the controls hold it now.
    TPortConfig PortConfig() const;

    // Reading and setting the configuration without running any handler.
    TPortKind Kind() const;
    void SetKind(TPortKind kind);            // checks the button; pkUnset unchecks all three
    void SetControlsForKind(TPortKind kind); // list, list label and address label states
    QString SelectedComEntry() const;        // "" when none is selected
    QString SelectedLptEntry() const;
    // Selects the entry that names the same port as text (device paths exactly, other
    // names ignoring case); none when there is no such entry. Returns whether one was found.
    bool SelectComEntry(const QString &text);
    bool SelectLptEntry(const QString &text);
    std::optional<std::uint16_t> LptBase() const { return m_lptBase; }
    void SetLptBase(std::optional<std::uint16_t> base) { m_lptBase = base; }
    TOutputCode OutputCode() const;
    void SetOutputCode(TOutputCode code);
    bool Strobe() const;
    void SetStrobe(bool on);
    // How many times the operator has run a kind or list handler.
    int OperatorChoices() const { return m_operatorChoices; }

    // Builds the COM list again from the system's ports, keeping the selected entry.
    void RefreshComList();

    // Event handlers.
    void FormCreate();
    void RadioButton3Click();
    void RadioButton4Click();
    void RadioButton5Click();
    void ComboBox1Change();
    void ComboBox2Change();
    void ApplyLptEntry();
    void Button4Click();

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

public:
    QGroupBox *GroupBox2;       // " Port ": the kind
    QRadioButton *RadioButton3; // "brak": no output
    QRadioButton *RadioButton4; // "COM"
    QRadioButton *RadioButton5; // "LPT"
    QLabel *Label1;             // "Port COM", above the COM list
    QLabel *Label18;            // "Port LPT", above the LPT list
    QComboBox *ComboBox1;       // COM list: the serial ports
    QComboBox *ComboBox2;       // LPT list: LPT1..LPT3
    QGroupBox *GroupBox1;       // "LPT port output code"
    QRadioButton *RadioButton1; // "BCD"
    QRadioButton *RadioButton2; // "binary": one pin per antenna
    QCheckBox *CheckBox2;       // "Use pin 1 (STROBE) of LPT "
    QLabel *Label2;             // "Add: $378": the LPT entry's base address
    QPushButton *Button4;       // "OK"

private:
    void OnKindClicked(QRadioButton *button, void (TFPortSetup::*handler)());
    void OnListEdited(QComboBox *list, const QString &text, void (TFPortSetup::*handler)());
    static int FindEntry(const QComboBox *list, const QString &text);
    static bool SelectEntry(QComboBox *list, const QString &text);
    static QString SelectedEntry(const QComboBox *list);
    void EnableComControls(bool on);
    void EnableLptControls(bool on);

    TComPort &m_com;
    TSwitchOutput &m_switch;
    ComPortEnumerator m_enumerate;
    LoadingStep m_loadingStep;
    std::optional<std::uint16_t> m_lptBase;
    int m_operatorChoices = 0;
    bool m_placed = false;
    QPoint m_lastPos;
};
