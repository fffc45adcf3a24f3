#pragma once

#include "switch/PortConfig.h"

#include <QString>

#include <functional>

class TComPort;
class TPortIO;

// The selection as the operator sees it. The main window implements this with its
// indicators Ant1..Ant8 and the name label Label9, so the two can never disagree.
class TSelectionView {
public:
    virtual ~TSelectionView() = default;
    virtual bool IsLit(int n) const = 0; // n = 1..8
    virtual void SetLit(int n, bool lit) = 0;
    virtual QString AppliedName(int n) const = 0; // the indicator's hint text
    virtual void SetAppliedName(int n, const QString &name) = 0;
    virtual QString NameText() const = 0; // the text under the indicators
    virtual void SetNameText(const QString &text) = 0;
};

// Turns the choice of an antenna into the signal the switch reads. Holds no state of its
// own: the selection is in the view, the port configuration is read afresh at each output.
class TSwitchOutput {
public:
    using ConfigSource = std::function<TPortConfig()>;

    TSwitchOutput(TSelectionView &view, TComPort &comPort, TPortIO &portIO);

    // Until a source is set (the port setup dialog), the kind is pkUnset.
    void SetConfigSource(ConfigSource source) { m_config = std::move(source); }
    TPortConfig Config() const;

    void SelectAntenna(int n);
    void ClearIndicators();
    void ResendSelection();
    void ResetLptOutputs();

private:
    TSelectionView &m_view;
    TComPort &m_com;
    TPortIO &m_io;
    ConfigSource m_config;
};
