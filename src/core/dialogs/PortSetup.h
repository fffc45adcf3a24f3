#pragma once

#include "dialogs/Placement.h"
#include "platform/PortList.h"
#include "switch/PortChoices.h"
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
class TSwitchModel;
class TSwitchOutput;

// The port setup dialog: an editor of the model's port configuration. Its radio buttons,
// lists, check box and LPT address show the model's; the operator's choices change the
// model and run the handlers, which open ports and send. Handlers run on the operator's
// actions only: a change of the model from elsewhere shows here and runs none.
class TFPortSetup : public QDialog {
    Q_OBJECT
public:
    // The serial ports to offer; a disabled entry is listed but cannot be chosen.
    using ComPortEnumerator = TPortChoices::Enumerator;
    static ComPortEnumerator Fixed(const QStringList &ports) { return TPortChoices::Fixed(ports); }

    // Builds the controls, showing the model as it is.
    TFPortSetup(TSwitchOutput &Switch, TPortChoices &choices, QWidget *parent = nullptr);
    ~TFPortSetup() override;

    // The configuration as the controls hold it now.
    TPortConfig PortConfig() const;

    // Reading the controls.
    TPortKind Kind() const;
    // The chosen serial port: the selected entry, or a path typed in that names a port the
    // list does not hold (a /dev/serial/by-id/... link); "" when none.
    QString SelectedComEntry() const;
    QString SelectedLptEntry() const;
    TOutputCode OutputCode() const;
    bool Strobe() const;
    // How many times the operator has run a kind or list handler.
    int OperatorChoices() const;

    // Builds the COM list again from the port choices, keeping the selected entry (and the
    // typed text while none is selected).
    void RefreshComList();

    // Event handlers.
    void RadioButton3Click();
    void RadioButton4Click();
    void RadioButton5Click();
    void ComboBox1Change();
    void ComboBox2Change();
    void ApplyLptEntry();
    void Button4Click();

    void setVisible(bool visible) override;

signals:
    // Closed: by "OK", the close box or the keyboard.
    void Hidden();

public:
    // The role of a COM entry's adapter ("FT232R USB UART — FTDI — serial A10K1234"), shown
    // beside its path in the drop-down.
    static constexpr int AdapterRole = Qt::UserRole + 1;

protected:
    bool event(QEvent *event) override;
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
    // The controls as the model has them, without running a handler.
    void ShowModel();
    void ShowKind(TPortKind kind);           // checks the button; pkUnset unchecks all three
    void SetControlsForKind(TPortKind kind); // list, list label and address label states
    void ShowComName(const QString &name);
    static bool SelectEntry(QComboBox *list, const QString &text);
    void OnKindClicked(QRadioButton *button, void (TFPortSetup::*handler)());
    void OnListEdited(QComboBox *list, const QString &text, void (TFPortSetup::*handler)());
    // The COM field's typed text, once the operator is done with it (Return, or leaving it).
    void ApplyTypedCom();
    static int FindEntry(const QComboBox *list, const QString &text);
    void FillComList(const QList<TPortEntry> &entries);
    static QString SelectedEntry(const QComboBox *list);
    void EnableComControls(bool on);
    void EnableLptControls(bool on);

    TComPort &m_com;
    TSwitchOutput &m_switch;
    TSwitchModel &m_model;
    TPortChoices &m_choices;
    bool m_handling = false; // an operator's handler runs: it sets the controls itself
    bool m_comTyped = false; // the COM field was typed in since it was last applied
    QString m_typedPort;     // the chosen port when typed in and not an entry
    bool m_placed = false;
    QPoint m_lastPos;
    TScreenFit m_fit{*this};
};
