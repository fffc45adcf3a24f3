#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/ProgramIcon.h"
#include "app/SingleInstance.h"
#include "dialogs/Boxes.h"
#include "platform/PortIO.h"
#include "settings/SettingsPath.h"

#include <QScopeGuard>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Read before the display is opened: help and version work without one.
    const TCommandLine line = ParseCommandLine(CommandLineArguments(argc, argv));
    if (!line.Run)
        return ReportCommandLine(line);

    TApplication app(argc, argv);
    // The title is the caption of the default error box; it is not handed to Qt as a display
    // name, which would be appended to every window's caption.
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    // Read once the event loop runs, in the start's first rest: decoding it loads Qt's image
    // readers.
    QTimer::singleShot(0, &app, [] { QApplication::setWindowIcon(ProgramIcon()); });
    // Only the main window keeps the program alive; an open dialog does not.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString settings = line.SettingsFile.isEmpty() ? DefaultSettingsFilePath() : line.SettingsFile;
    // A second copy on the same settings file brings the first forward and touches nothing.
    TSingleInstance instance(settings);
    if (!instance.IsFirst())
        return 0;

    // A copy started while this one still starts is answered too: a start-up box waiting for
    // the operator comes forward at once, the window once the start is over.
    const TProgram *running = nullptr;
    bool askedDuringStart = false;
    QObject::connect(&instance, &TSingleInstance::ComeForward, &app, [&running, &askedDuringStart] {
        if (running) {
            running->Form1->ComeForward();
            return;
        }
        askedDuringStart = true;
        BringWaitingBoxForward();
    });
    const auto portIO = CreateSystemPortIO();
    TProgram program(*portIO, settings);
    running = &program;
    const auto forget = qScopeGuard([&running] { running = nullptr; });
    if (askedDuringStart && !program.Form1->HasClosed())
        program.Form1->ComeForward();
    QObject::connect(
        program.Form1.get(), &TForm1::Closed, &app, [&program] { QCoreApplication::exit(program.ExitCode()); },
        Qt::QueuedConnection);
    // A close during start-up (a signal while a box waited) has ended the run already.
    if (program.Form1->HasClosed())
        return program.ExitCode();
    return app.exec();
}
