#pragma once

#include "dialogs/PortSetup.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class TComPort;
class TFAntSetup;
class TFRadioSetup;
class TForm1;
class TPortIO;
class TRadio;
class TSettings;
class TSwitchModel;
class TSwitchOutput;

// A run: the switch model with its output and ports, the main window (shown at once), the
// settings' two loading steps, then the radio, which starts only what its settings ask for.
// The dialogs are made when they are first opened, as views of the model as it is then.
class TProgram {
public:
    // sources: where the serial port looks for its adapter (tests give a tree of their own).
    TProgram(TPortIO &portIO, const QString &settingsPath, TFPortSetup::ComPortEnumerator enumerate = {},
             const std::optional<TPortListSources> &sources = std::nullopt);
    ~TProgram();

    std::unique_ptr<TSwitchModel> Model;
    std::unique_ptr<TComPort> ComPort;
    std::unique_ptr<TSwitchOutput> Switch;
    std::unique_ptr<TPortChoices> PortChoices;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TRadio> Radio;
    // The dialogs, each made on first use.
    TFPortSetup &PortSetup();
    TFAntSetup &AntSetup();
    TFRadioSetup &RadioSetup();

    // The program's exit code once the window has closed: non-zero when an unattended close
    // could not save the settings, so that the session sees the failure.
    int ExitCode() const { return m_exitCode; }

    // What a power cut must not lose is saved during the run as well: at once when port setup
    // closes or antenna setup's "OK" applies the names; this long after the radio's settings,
    // learning, a drag of the window or "Always on top" changed something.
    static constexpr int kSaveAfterChangeMs = 1000;
    // Port setup's reason for the OTRSP port.
    static const QString kOtrspPortInUse;

private:
    std::unique_ptr<TFPortSetup> FPortSetup;
    std::unique_ptr<TFAntSetup> FAntSetup;
    std::unique_ptr<TFRadioSetup> FRadioSetup;
    // Saves during the run, once the start is over and until the window closes.
    void SaveNow();
    void SaveSoon();

    int m_exitCode = 0;
    bool m_saving = false; // the start is over and the window has not closed
    QTimer m_saveSoon;
};

// Runs a step. A failure that escapes it is shown in the default error box and the program
// goes on; where even the box fails (no memory left), the failure is logged.
void RunGuarded(const std::function<void()> &step);

// Runs a window's creation step guarded, so that start-up goes on with the next window.
void RunCreationStep(const std::function<void()> &step);

// Closes the window the normal way (so that it saves), as an unattended close, when the
// session ends or the process is asked to terminate (SIGTERM, SIGHUP, SIGINT).
void CloseOnSessionEnd(TForm1 &window);
