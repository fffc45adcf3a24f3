#pragma once

#include <QString>
#include <QStringList>

// The program's command line, read before anything is opened: help and version need no
// display, and a wrong option ends the program before it touches a port or a file.
struct TCommandLine {
    bool Run = true;      // false: print Output (or Error) and exit with ExitCode
    int ExitCode = 0;     // 0 after help and version, 2 for a command line the program does not take
    QString Output;       // for stdout
    QString Error;        // for stderr
    QString SettingsFile; // absolute; empty for the default place
};

// arguments as argv holds them, the program's name first. Qt's own options (-platform,
// -display, -style and the rest the application object takes) are accepted and left to it.
TCommandLine ParseCommandLine(const QStringList &arguments);

// argv as text.
QStringList CommandLineArguments(int argc, char *argv[]);

// Prints what a command line that does not run the program has to say; returns its exit code.
int ReportCommandLine(const TCommandLine &line);
