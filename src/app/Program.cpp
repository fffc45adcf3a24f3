#include "app/Program.h"

#include "app/MainWindow.h"
#include "dialogs/AntSetup.h"
#include "dialogs/Boxes.h"
#include "platform/ComPort.h"
#include "settings/Settings.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <exception>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    // Only the pipe is touched here; the window is closed from the event loop.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
#endif

} // namespace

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
    Settings = std::make_unique<TSettings>(settingsPath, *Form1, *Form1);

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
#ifdef Q_OS_UNIX
    if (g_signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
            return;
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char buf[16];
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
        window.close();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &sa, nullptr);
#endif
}
