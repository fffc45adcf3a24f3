#include "app/Program.h"

#include "app/MainWindow.h"
#include "dialogs/AntSetup.h"
#include "dialogs/Boxes.h"
#include "platform/ComPort.h"
#include "platform/TerminationSignals.h"
#include "settings/Settings.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <exception>

void RunCreationStep(const std::function<void()> &step)
{
    try {
        step();
    } catch (const EComError &e) {
        ShowDefaultErrorBox(e.Message());
    } catch (const std::exception &e) {
        ShowDefaultErrorBox(QString::fromLocal8Bit(e.what()));
    }
}

TProgram::TProgram(TPortIO &portIO, const QString &settingsPath, TFPortSetup::ComPortEnumerator enumerate)
{
    Form1 = std::make_unique<TForm1>(portIO);
    Form1->show();
    Settings = std::make_unique<TSettings>(settingsPath, *Form1, *Form1, *Form1->ComPort1, Form1->Switch());

    FPortSetup = std::make_unique<TFPortSetup>(*Form1->ComPort1, Form1->Switch(), std::move(enumerate));
    FPortSetup->SetLoadingStep([this](TFPortSetup &ps) { Settings->LoadingStep1(ps); });
    RunCreationStep([this] { FPortSetup->FormCreate(); });

    FAntSetup = std::make_unique<TFAntSetup>(*Form1, *Form1);
    FAntSetup->SetLoadingStep([this](TFAntSetup &as) { Settings->LoadingStep2(as); });
    RunCreationStep([this] { FAntSetup->FormCreate(); });

    Form1->SetDialogs(FAntSetup.get(), FPortSetup.get());
    Form1->SetSaveStep([this] { Settings->SaveSettings(); });
}

TProgram::~TProgram()
{
    // The dialogs hold references into the main window: they go first.
    FAntSetup.reset();
    FPortSetup.reset();
    Settings.reset();
    Form1.reset();
}

void CloseOnSessionEnd(TForm1 &window)
{
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager &) { window.close(); });
    auto *watch = new TTerminationSignals(&window);
    QObject::connect(watch, &TTerminationSignals::Received, &window, [&window] { window.close(); });
}
