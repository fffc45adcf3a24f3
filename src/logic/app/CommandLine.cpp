#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace {
// What the application object takes from the command line (Qt's widgets and the X11
// platform), so that the parser lets it through; a leading "--" works as "-" for Qt too.
const char *const kQtOptionsWithValue[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "display",
    "geometry",
    "qwindowgeometry",
    "qwindowtitle",
    "title",
    "qwindowicon",
    "icon",
    "name",
    "visual",
    "session",
    "style",
    "stylesheet",
    "qmljsdebugger",
};
const char *const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "testability", "qdevel"};

void AddHidden(QCommandLineParser &parser, const char *name, bool takesValue)
{
    // The value name is what makes the parser take the next argument as the value. Without it
    // "-platform xcb" would leave "xcb" as a positional argument, which ParseCommandLine refuses.
    QCommandLineOption option(QString::fromLatin1(name));
    if (takesValue)
        option.setValueName(QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
}
} // namespace

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    const QString program = arguments.isEmpty() ? QStringLiteral("tolvane") : QFileInfo(arguments.first()).fileName();

    QCommandLineParser parser;
    // Qt's options are single-dash words: "-platform" is no bundle of "-p -l -a ...".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Tells an external antenna switch which of up to eight antennas to connect.\n"
                       "Qt's own options (-platform, -display, -style, ...) work as in every Qt program."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print the options and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Keep the settings in <file> instead of the default place."),
                                      QStringLiteral("file"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(settings);
    for (const char *name : kQtOptionsWithValue)
        AddHidden(parser, name, true);
    for (const char *name : kQtFlags)
        AddHidden(parser, name, false);

    TCommandLine line;
    // Fills the shared result and returns a copy of it, so each failure can leave in one statement
    // with exit code 2.
    auto fail = [&](const QString &message) {
        line.Run = false;
        line.ExitCode = 2;
        line.Error = program + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + program +
                     QStringLiteral(" --help' for the options.\n");
        return line;
    };
    // parse() only reports failure, while process() would print and exit by itself. It skips the
    // first entry as the program's name, so an empty list is given one.
    if (!parser.parse(arguments.isEmpty() ? QStringList{program} : arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    // Errors were handled above, so "--help stray" still fails with 2. Help comes before version:
    // "-h -v" prints the help alone.
    if (parser.isSet(help)) {
        line.Run = false;
        // The usage line with the name the program was started by: the parser would take it
        // from an application object, and there is none yet.
        const QString text = parser.helpText();
        // Everything before the first line break, the parser's own usage line, is replaced; the
        // rest is kept with its break.
        line.Output = QStringLiteral("Usage: %1 [options]").arg(program) + text.mid(text.indexOf(QLatin1Char('\n')));
        return line;
    }
    if (parser.isSet(version)) {
        line.Run = false;
        line.Output = QStringLiteral("tolvane " TOLVANE_VERSION "\n");
        return line;
    }
    if (parser.isSet(settings)) {
        const QString file = parser.value(settings);
        // "--settings=" counts as set but carries an empty value.
        if (file.isEmpty())
            return fail(QStringLiteral("the settings file name is empty."));
        // Made absolute against the directory of the start, so a later change of directory cannot
        // move the file.
        line.SettingsFile = QFileInfo(file).absoluteFilePath();
    }
    return line;
}

QStringList CommandLineArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int ReportCommandLine(const TCommandLine &line)
{
    // An empty text prints nothing, so both streams can be written unconditionally.
    std::fputs(line.Output.toLocal8Bit().constData(), stdout);
    std::fputs(line.Error.toLocal8Bit().constData(), stderr);
    std::fflush(stdout);
    return line.ExitCode;
}
