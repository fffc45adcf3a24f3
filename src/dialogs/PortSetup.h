#pragma once

#include "platform/PortList.h"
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
class TPortListWatcher;
class TSwitchOutput;

// The port setup dialog. Its radio buttons, lists, check box and LPT address are the port
// configuration the switch output reads at every output. Handlers run on the operator's
// actions only: checking a button or selecting an entry from code never runs one.
class TFPortSetup : public QDialog {
    Q_OBJECT
public:
    // The serial ports to offer; a disabled entry is listed but cannot be chosen.
    using ComPortEnumerator = std::function<QList<TPortEntry>()>;
    // An enumerator offering these ports, all of them enabled.
    static ComPortEnumerator Fixed(const QStringList &ports);
    using LoadingStep = std::function<void(TFPortSetup &)>;

    // Builds the controls and makes this dialog the switch output's configuration source.
    // Without an enumerator the system's port list is used, and followed while the program
    // runs.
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
    // The chosen serial port: the selected entry, or a path typed in that names a port the
    // list does not hold (a /dev/serial/by-id/... link); "" when none.
    QString SelectedComEntry() const;
    QString SelectedLptEntry() const;
    // Selects the entry that names the same port as text (device paths exactly, other
    // names ignoring case); none when there is no such entry or it is disabled (a port in
    // use elsewhere or without permission). Returns whether one was selected. A serial
    // port path that the list does not hold but that names a usable port is taken as typed.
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

    // Builds the COM list again from the system's ports, keeping the selected entry (and
    // the typed text while none is selected).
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

    // The role of a COM entry's adapter ("FT232R USB UART — FTDI — serial A10K1234"), shown
    // beside its path in the drop-down.
    static constexpr int AdapterRole = Qt::UserRole + 1;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    // The COM field's typed text, once the operator is done with it (Return, or leaving it).
    void ApplyTypedCom();
    // A path not in the list that leads to a port of the list that may be chosen.
    bool UsableTypedPort(const QString &path) const;
    static int FindEntry(const QComboBox *list, const QString &text);
    void FillComList(const QList<TPortEntry> &entries);
    int FirstEnabledComEntry() const;
    static bool SelectEntry(QComboBox *list, const QString &text);
    static QString SelectedEntry(const QComboBox *list);
    void EnableComControls(bool on);
    void EnableLptControls(bool on);

    TComPort &m_com;
    TSwitchOutput &m_switch;
    ComPortEnumerator m_enumerate;
    TPortListWatcher *m_watcher = nullptr;
    LoadingStep m_loadingStep;
    std::optional<std::uint16_t> m_lptBase;
    int m_operatorChoices = 0;
    bool m_comTyped = false; // the COM field was typed in since it was last applied
    QString m_typedPort;     // the chosen port when typed in and not an entry
    bool m_placed = false;
    QPoint m_lastPos;
};
