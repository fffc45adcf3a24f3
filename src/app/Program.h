#pragma once

#include "dialogs/PortSetup.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TFAntSetup;
class TFRadioSetup;
class TForm1;
class TPortIO;
class TRadio;
class TSettings;

// The windows of a run, created in the order the program starts them: the main window
// (shown at once), the port setup dialog and the antenna setup dialog (hidden, each with
// its creation step run now); then the radio, which starts only what its settings ask
// for. The radio's dialog is made when it is first opened.
class TProgram {
public:
    // sources: where the serial port looks for its adapter (tests give a tree of their own).
    TProgram(TPortIO &portIO, const QString &settingsPath, TFPortSetup::ComPortEnumerator enumerate = {},
             const std::optional<TPortListSources> &sources = std::nullopt);
    ~TProgram();

    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TFPortSetup> FPortSetup;
    std::unique_ptr<TFAntSetup> FAntSetup;
    std::unique_ptr<TRadio> Radio;
    // The radio dialog, made on first use.
    TFRadioSetup &RadioSetup();

    // The program's exit code once the window has closed: non-zero when an unattended close
    // could not save the settings, so that the session sees the failure.
    int ExitCode() const { return m_exitCode; }

private:
    std::unique_ptr<TFRadioSetup> FRadioSetup;
    int m_exitCode = 0;
};

// Runs a step. A failure that escapes it is shown in the default error box and the program
// goes on; where even the box fails (no memory left), the failure is logged.
void RunGuarded(const std::function<void()> &step);

// Runs a window's creation step guarded, so that start-up goes on with the next window.
void RunCreationStep(const std::function<void()> &step);

// Closes the window the normal way (so that it saves), as an unattended close, when the
// session ends or the process is asked to terminate (SIGTERM, SIGHUP, SIGINT).
void CloseOnSessionEnd(TForm1 &window);
