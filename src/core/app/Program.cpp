#include "app/Program.h"

#include "app/MainWindow.h"
#include "dialogs/AntSetup.h"
#include "dialogs/Boxes.h"
#include "dialogs/Placement.h"
#include "dialogs/RadioSetup.h"
#include "platform/ComPort.h"
#include "platform/Log.h"
#include "platform/TerminationSignals.h"
#include "radio/Radio.h"
#include "settings/Settings.h"
#include "switch/SwitchModel.h"
#include "switch/SwitchOutput.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <exception>

const QString TProgram::kOtrspPortInUse = QStringLiteral("in use by this program (OTRSP)");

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
    Model = std::make_unique<TSwitchModel>();
    ComPort = std::make_unique<TComPort>();
    if (sources)
        ComPort->SetPortSources(*sources);
    Switch = std::make_unique<TSwitchOutput>(*Model, *ComPort, portIO);
    PortChoices = std::make_unique<TPortChoices>(std::move(enumerate));
    Form1 = std::make_unique<TForm1>(*Switch);
    // From the close on, nothing is sent: not from a step still running after a close in one
    // of the start's waits, not during the save.
    QObject::connect(Form1.get(), &TForm1::Closing, Switch.get(), &TSwitchOutput::StopSelecting);
    Settings = std::make_unique<TSettings>(settingsPath, *Switch, *PortChoices, *Form1);
    RunGuarded([this] { Settings->PlaceWindow(); });
    Form1->show();
    // Dialogs and boxes open on the main window's screen.
    SetHomeWindow(Form1.get());
    // From here on a signal ends the run, even while a start-up box waits. Before the start
    // is over nothing is saved: nothing can have changed yet, and what is not loaded yet
    // would overwrite the file's values with defaults.
    CloseOnSessionEnd(*Form1);
    // The radio's settings before the loading steps: with a source to follow, their selection
    // waits for its first reading. The source itself starts once the steps are over.
    Radio = std::make_unique<TRadio>(*Switch);
    RunGuarded([this] { Settings->LoadRadio(*Radio); });
    // The logger's OTRSP port is the program's own: listed in port setup, never the switch's.
    const auto reserveOtrsp = [this] { PortChoices->SetReserved(Radio->Otrsp().Port, kOtrspPortInUse); };
    reserveOtrsp();
    QObject::connect(Radio.get(), &TRadio::SettingsChanged, PortChoices.get(), reserveOtrsp);

    // Until the steps are over, the waits between them run no port watch: the start's own
    // selections come first, in their order.
    Switch->SetStarting(true);
    RunCreationStep([this] { Settings->LoadingStep1(); });
    // Closed while the first step's box waited: the second would open the port and send.
    if (!Form1->HasClosed())
        RunCreationStep([this] { Settings->LoadingStep2(); });
    Switch->SetStarting(false);
    PortChoices->Follow();
    Form1->SetDialogs([this] { return &AntSetup(); }, [this] { return &PortSetup(); },
                      [this] { return &RadioSetup(); });

    RunGuarded([this] {
        if (!Form1->HasClosed()) // closed while a start-up box waited
            Radio->Start();
    });
    QObject::connect(Form1.get(), &TForm1::AntennaChosen, Radio.get(), &TRadio::OnOperatorChoice);
    // From the close on, no reading or client selects anything: not during the save (a
    // signal in a flood of commands, the box of a failed save), not after the outputs reset.
    QObject::connect(Form1.get(), &TForm1::Closing, Radio.get(), &TRadio::StopInput);
    QObject::connect(Form1.get(), &TForm1::Closed, Radio.get(), &TRadio::Stop);
    if (Form1->HasClosed())
        qCDebug(lcSettings) << "closed during the start: the settings file is left as it was";
    m_saveSoon.setSingleShot(true);
    m_saveSoon.setInterval(kSaveAfterChangeMs);
    QObject::connect(&m_saveSoon, &QTimer::timeout, &m_saveSoon, [this] { SaveNow(); });
    m_saving = !Form1->HasClosed();
    QObject::connect(Form1.get(), &TForm1::Closing, &m_saveSoon, [this] {
        m_saving = false;
        m_saveSoon.stop();
    });
    QObject::connect(Radio.get(), &TRadio::SettingsChanged, &m_saveSoon, [this] { SaveSoon(); });
    QObject::connect(Form1.get(), &TForm1::MovedByOperator, &m_saveSoon, [this] { SaveSoon(); });
    QObject::connect(Model.get(), &TSwitchModel::AlwaysOnTopChanged, &m_saveSoon, [this] { SaveSoon(); });
    Form1->SetSaveStep([this] {
        const bool saved = Settings->SaveSettings(Form1->ClosingUnattended());
        // Asked afterwards too: a signal may have come while the failed save's box waited.
        if (!saved && Form1->ClosingUnattended())
            m_exitCode = 1;
    });
}

TFPortSetup &TProgram::PortSetup()
{
    if (!FPortSetup) {
        FPortSetup = std::make_unique<TFPortSetup>(*Switch, *PortChoices);
        QObject::connect(FPortSetup.get(), &TFPortSetup::Hidden, &m_saveSoon, [this] { SaveNow(); });
    }
    return *FPortSetup;
}

TFAntSetup &TProgram::AntSetup()
{
    if (!FAntSetup) {
        FAntSetup = std::make_unique<TFAntSetup>(*Model);
        QObject::connect(FAntSetup.get(), &TFAntSetup::NamesApplied, &m_saveSoon, [this] { SaveNow(); });
    }
    return *FAntSetup;
}

TFRadioSetup &TProgram::RadioSetup()
{
    if (!FRadioSetup)
        FRadioSetup = std::make_unique<TFRadioSetup>(*Radio, PortChoices.get());
    return *FRadioSetup;
}

void TProgram::SaveNow()
{
    m_saveSoon.stop();
    if (m_saving)
        Settings->SaveDuringRun();
}

void TProgram::SaveSoon()
{
    if (m_saving && !m_saveSoon.isActive())
        m_saveSoon.start();
}

TProgram::~TProgram()
{
    // The dialogs and the radio hold references into the main window: they go first.
    if (Form1)
        Form1->SetDialogs({}, {}, {});
    FRadioSetup.reset();
    Radio.reset();
    FAntSetup.reset();
    FPortSetup.reset();
    Settings.reset();
    Form1.reset();
    Switch.reset();
    PortChoices.reset();
    ComPort.reset();
    Model.reset();
}

void CloseOnSessionEnd(TForm1 &window)
{
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager &) { window.CloseUnattended(); });
    auto *watch = new TTerminationSignals(&window);
    QObject::connect(watch, &TTerminationSignals::Received, &window, [&window] { window.CloseUnattended(); });
}
