#pragma once

#include "switch/Antennas.h"
#include "switch/PortConfig.h"

#include <QObject>
#include <QString>

// The switch as the program knows it, in one place: the selection and whether it reached the
// switch, where selections go (the port configuration), the antennas (names, count, default)
// and the window's options. The main window shows it, the dialogs edit it, the settings load
// and save it, the switch output delivers it; none of them keeps a copy.
//
// Setters change only what they name and say so by a signal, only when the value changes.
// What a change means for the switch (sending, holding, retrying) is the switch output's.
class TSwitchModel : public QObject {
    Q_OBJECT
public:
    explicit TSwitchModel(QObject *parent = nullptr);

    // --- the selection (written by the switch output) --------------------------------------
    // The lit antenna, 0 when none; at most one is lit.
    int Lit() const { return m_lit; }
    bool IsLit(int n) const { return n != 0 && n == m_lit; }
    // Lighting n puts out the one lit before; putting out n drops why it was not sent.
    void SetLit(int n, bool lit);
    // Why lit indicator n did not reach the switch ("not sent: ...", or why it is held); ""
    // when it did. Held: it waits on purpose (the radio transmits), it did not fail.
    QString Undelivered(int n) const { return Valid(n) ? m_reasons[n - 1] : QString(); }
    bool Held(int n) const { return Valid(n) && m_held[n - 1]; }
    void SetUndelivered(int n, const QString &reason, bool held = false);
    // A line more in indicator n's hint that changes nothing of its look ("" for none).
    QString Note(int n) const { return Valid(n) ? m_notes[n - 1] : QString(); }
    void SetNote(int n, const QString &note);
    // The text under the indicators, and its hint.
    QString NameText() const { return m_nameText; }
    void SetNameText(const QString &text);
    QString NameHint() const { return m_nameHint; }
    void SetNameHint(const QString &hint);
    // What the radio says beside the name: its band, "TX", "offline"; "" when no radio is
    // followed or it says nothing.
    QString RadioMark() const { return m_radioMark; }
    void SetRadioMark(const QString &mark);

    // --- the antennas ----------------------------------------------------------------------
    // The names the window uses ("OK" in antenna setup applies the edited ones). The lit
    // antenna's name under the indicators follows its new name.
    QString AppliedName(int n) const { return Valid(n) ? m_applied[n - 1] : QString(); }
    void SetAppliedName(int n, const QString &name);
    // The names as typed in antenna setup, kept by "Cancel" and saved.
    QString EditedName(int n) const { return Valid(n) ? m_edited[n - 1] : QString(); }
    void SetEditedName(int n, const QString &name);
    // The antenna count as the count field reads it (saved as such, "9" included), and the
    // count the window shows: the last one of 4..8. A selection above the shown count is
    // refused.
    int AntennaCount() const { return m_count; }
    void SetAntennaCount(int count);
    int ShownCount() const { return m_shown ? m_shown : kInitialCount; }
    // Whether a count has been applied to the window yet: until then it has its first width.
    bool CountApplied() const { return m_shown != 0; }
    static constexpr int kMinCount = 4;
    static constexpr int kInitialCount = 4;
    // The default antenna as its field reads it (1..8 when set from code).
    int DefaultAntenna() const { return m_default; }
    void SetDefaultAntenna(int n);

    // --- where selections go -----------------------------------------------------------------
    const TPortConfig &Port() const { return m_port; }
    void SetPort(const TPortConfig &port);
    void SetPortKind(TPortKind kind);
    // The chosen serial port: a listed entry, or a path typed in that leads to one.
    void SetComName(const QString &name);
    void SetLptEntry(const QString &entry);
    // The base address of the LPT entry last applied; kept while the entry names none.
    void SetLptBase(std::optional<std::uint16_t> base);
    void SetOutputCode(TOutputCode code);
    void SetStrobe(bool on);
    // How many times the operator has chosen a kind or a port in port setup: a stored port
    // that could not be applied stays in the file only while nobody chose another.
    int OperatorPortChoices() const { return m_portChoices; }
    void CountOperatorPortChoice() { ++m_portChoices; }

    // --- the window ------------------------------------------------------------------------
    bool AlwaysOnTop() const { return m_onTop; }
    void SetAlwaysOnTop(bool on);

signals:
    void LitChanged(int n, bool lit);
    void UndeliveredChanged(int n, const QString &reason);
    void NoteChanged(int n, const QString &note);
    void NameTextChanged(const QString &text);
    void NameHintChanged(const QString &hint);
    void RadioMarkChanged(const QString &mark);
    void AppliedNameChanged(int n, const QString &name);
    void EditedNameChanged(int n, const QString &name);
    void AntennaCountChanged(int count);
    void ShownCountChanged(int count);
    void DefaultAntennaChanged(int n);
    void PortChanged();
    void AlwaysOnTopChanged(bool on);

private:
    static bool Valid(int n) { return IsAntennaNumber(n); }

    int m_lit = 0;
    QString m_reasons[kAntennaCount];
    bool m_held[kAntennaCount] = {};
    QString m_notes[kAntennaCount];
    QString m_nameText;
    QString m_nameHint;
    QString m_radioMark;
    QString m_applied[kAntennaCount];
    QString m_edited[kAntennaCount];
    int m_count = kInitialCount;
    int m_shown = 0; // none applied yet: the window's first four
    int m_default = 1;
    TPortConfig m_port;
    int m_portChoices = 0;
    bool m_onTop = false;
};
