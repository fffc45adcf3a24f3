#include "app/Program.h"

#include "app/MainWindow.h"
#include "dialogs/AntSetup.h"
#include "dialogs/Boxes.h"
#include "dialogs/RadioSetup.h"
#include "platform/ComPort.h"
#include "platform/Log.h"
#include "platform/TerminationSignals.h"
#include "radio/Radio.h"
#include "settings/Settings.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <exception>

void RunGuarded(const std::function<void()> &step)
{
    QString message;
    try {
        step();
        return;
    } catch (const EComError &e) {
        message = e.Message();
    } catch (const std::exception &e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown failure");
    }
    try {
        ShowDefaultErrorBox(message);
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "a failure could not be shown:" << message << "then" << e.what();
    }
}

void RunCreationStep(const std::function<void()> &step)
{
    RunGuarded(step);
}

TProgram::TProgram(TPortIO &portIO, const QString &settingsPath, TFPortSetup::ComPortEnumerator enumerate,
                   const std::optional<TPortListSources> &sources)
{
    Form1 = std::make_unique<TForm1>(portIO);
    if (sources)
        Form1->ComPort1->SetPortSources(*sources);
    Form1->show();
    // From here on a signal ends the run, even while a start-up box waits. Before the start
    // is over nothing is saved: nothing can have changed yet, and what is not loaded yet
    // would overwrite the file's values with defaults.
    CloseOnSessionEnd(*Form1);
    Settings = std::make_unique<TSettings>(settingsPath, *Form1, *Form1, *Form1->ComPort1, Form1->Switch());
    // The radio's settings before the loading steps: with a source to follow, their selection
    // waits for its first reading. The source itself starts once the steps are over.
    Radio = std::make_unique<TRadio>(Form1->Switch(), *Form1);
    RunGuarded([this] { Settings->LoadRadio(*Radio); });

    FPortSetup = std::make_unique<TFPortSetup>(*Form1->ComPort1, Form1->Switch(), std::move(enumerate));
    FPortSetup->SetLoadingStep([this](TFPortSetup &ps) { Settings->LoadingStep1(ps); });
    RunCreationStep([this] { FPortSetup->FormCreate(); });

    FAntSetup = std::make_unique<TFAntSetup>(*Form1, *Form1);
    FAntSetup->SetLoadingStep([this](TFAntSetup &as) { Settings->LoadingStep2(as); });
    // Closed while the first step's box waited: the second would open the port and send.
    if (!Form1->HasClosed())
        RunCreationStep([this] { FAntSetup->FormCreate(); });

    Form1->SetDialogs(FAntSetup.get(), FPortSetup.get());

    RunGuarded([this] {
        if (!Form1->HasClosed()) // closed while a start-up box waited
            Radio->Start();
    });
    QObject::connect(Form1.get(), &TForm1::AntennaChosen, Radio.get(), &TRadio::OnOperatorChoice);
    // From the close on, no reading or client selects anything: not during the save (a
    // signal in a flood of commands, the box of a failed save), not after the outputs reset.
    QObject::connect(Form1.get(), &TForm1::Closing, Radio.get(), &TRadio::StopInput);
    QObject::connect(Form1.get(), &TForm1::Closed, Radio.get(), &TRadio::Stop);
    Form1->SetRadioDialog([this] { return &RadioSetup(); });
    if (Form1->HasClosed())
        qCDebug(lcSettings) << "closed during the start: the settings file is left as it was";
    Form1->SetSaveStep([this] {
        const bool saved = Settings->SaveSettings(Form1->ClosingUnattended());
        // Asked afterwards too: a signal may have come while the failed save's box waited.
        if (!saved && Form1->ClosingUnattended())
            m_exitCode = 1;
    });
}

TFRadioSetup &TProgram::RadioSetup()
{
    if (!FRadioSetup)
        FRadioSetup = std::make_unique<TFRadioSetup>(*Radio, *Form1);
    return *FRadioSetup;
}

TProgram::~TProgram()
{
    // The dialogs and the radio hold references into the main window: they go first.
    if (Form1)
        Form1->SetRadioDialog({});
    FRadioSetup.reset();
    Radio.reset();
    FAntSetup.reset();
    FPortSetup.reset();
    Settings.reset();
    Form1.reset();
}

void CloseOnSessionEnd(TForm1 &window)
{
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager &) { window.CloseUnattended(); });
    auto *watch = new TTerminationSignals(&window);
    QObject::connect(watch, &TTerminationSignals::Received, &window, [&window] { window.CloseUnattended(); });
}
