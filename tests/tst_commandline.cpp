/*
 * Checks how a list of arguments becomes a decision to run, or to stop with an exit code and a
 * text. Each table row makes one call to ParseCommandLine(), which returns its answer as a value,
 * so nothing has to be started to test it. In the table, a row that runs has no text at all, while
 * one that stops has either output with code 0 or an error with code 2. The help text is tested
 * apart from the table because it is matched by its parts and not word for word.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QtTest>

// The command line as the program reads it before anything is opened.
class TstCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void helpText();
};

void TstCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("args"); // after the program's name
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("exitCode");
    // An empty entry means that no file was named, which parse() expects as an empty string and
    // not as the working directory.
    QTest::addColumn<QString>("settings"); // relative to the working directory
    QTest::addColumn<QString>("output");   // stdout, exactly
    QTest::addColumn<QString>("error");    // the first line of stderr

    // The literals are joined by the compiler, so TOLVANE_VERSION must be a quoted string for this
    // to build.
    const QString version = QStringLiteral("tolvane " TOLVANE_VERSION "\n");
    QTest::newRow("nothing") << QStringList{} << true << 0 << ""
                             << ""
                             << "";
    QTest::newRow("--settings FILE") << QStringList{"--settings", "station.ini"} << true << 0 << "station.ini"
                                     << ""
                                     << "";
    QTest::newRow("--settings=FILE") << QStringList{"--settings=a/b.ini"} << true << 0 << "a/b.ini"
                                     << ""
                                     << "";
    // A single dash before a whole word must count as the long option, not as a run of one-letter
    // options. The absolute path has to come back unchanged.
    QTest::newRow("-settings FILE") << QStringList{"-settings", "/tmp/x.ini"} << true << 0 << "/tmp/x.ini"
                                    << ""
                                    << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << "" << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << false << 0 << "" << version << "";
    // The parser sees Qt's own options too and must know which of them take a value. Otherwise
    // "offscreen" or ":5" would be refused as an unexpected argument.
    QTest::newRow("Qt's options before --version")
        << QStringList{"-platform", "offscreen", "-display", ":5", "--version"} << false << 0 << "" << version << "";
    // Mixes the accepted forms: a value as the next word, a value after an equals sign, an option
    // without a value, and one or two dashes.
    QTest::newRow("Qt's options, run") << QStringList{"-platform", "xcb",   "--display", ":0",        "-style=fusion",
                                                      "-reverse",  "-name", "shack",     "-geometry", "+0+0"}
                                       << true << 0 << ""
                                       << ""
                                       << "";
    QTest::newRow("Qt's options with the settings")
        << QStringList{"-platform", "offscreen", "--settings", "s.ini", "-qwindowtitle", "x"} << true << 0 << "s.ini"
        << ""
        << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << false << 2 << ""
                                    << ""
                                    << "tolvane: Unknown option 'bogus'.";
    QTest::newRow("unknown single-dash word") << QStringList{"-settingz", "x"} << false << 2 << ""
                                              << ""
                                              << "tolvane: Unknown option 'settingz'.";
    QTest::newRow("an option Qt does not take either") << QStringList{"-sync"} << false << 2 << ""
                                                       << ""
                                                       << "tolvane: Unknown option 'sync'.";
    QTest::newRow("positional argument") << QStringList{"station.ini"} << false << 2 << ""
                                         << ""
                                         << "tolvane: unexpected argument 'station.ini'.";
    // After a bare "--" nothing counts as an option, so "--help" is a plain argument here and is
    // refused, not answered.
    QTest::newRow("after --") << QStringList{"--", "--help"} << false << 2 << ""
                              << ""
                              << "tolvane: unexpected argument '--help'.";
    QTest::newRow("--settings without its file") << QStringList{"--settings"} << false << 2 << ""
                                                 << ""
                                                 << "tolvane: Missing value after '--settings'.";
    // The equals sign does supply a value, though an empty one, so this is not the missing value
    // of the row above and has its own message.
    QTest::newRow("--settings with an empty name") << QStringList{"--settings="} << false << 2 << ""
                                                   << ""
                                                   << "tolvane: the settings file name is empty.";
    // The whole line is checked before help or version is answered, so the order of the options
    // does not matter: "--help" comes first here and still loses.
    QTest::newRow("a wrong option wins over --help") << QStringList{"--help", "--bogus"} << false << 2 << ""
                                                     << ""
                                                     << "tolvane: Unknown option 'bogus'.";
    QTest::newRow("a positional argument wins over --version") << QStringList{"--version", "x"} << false << 2 << ""
                                                               << ""
                                                               << "tolvane: unexpected argument 'x'.";
}

void TstCommandLine::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, run);
    QFETCH(int, exitCode);
    QFETCH(QString, settings);
    QFETCH(QString, output);
    QFETCH(QString, error);
    // The first entry is the program's path and is not read as an argument. The messages start
    // with "tolvane" whatever that path is.
    const TCommandLine line = ParseCommandLine(QStringList{"/usr/bin/tolvane"} + args);
    QCOMPARE(line.Run, run);
    QCOMPARE(line.ExitCode, exitCode);
    // A relative name is resolved against the working directory: in /work, "s.ini" becomes
    // /work/s.ini.
    QCOMPARE(line.SettingsFile, settings.isEmpty() ? QString() : QDir::current().absoluteFilePath(settings));
    QCOMPARE(line.Output, output);
    // The error is split at its first line break. The first part must match the table, and all the
    // rest must be exactly the one hint line with its closing line break.
    QCOMPARE(line.Error.section('\n', 0, 0), error);
    if (!error.isEmpty())
        QCOMPARE(line.Error.section('\n', 1), QStringLiteral("Try 'tolvane --help' for the options.\n"));
}

void TstCommandLine::helpText()
{
    // The three spellings must give the same result. The program is called as ./build/tolvane
    // here, yet the usage line has to say just "tolvane".
    for (const char *option : {"--help", "-h", "-help"}) {
        const TCommandLine line = ParseCommandLine({"./build/tolvane", "-platform", "offscreen", option});
        QVERIFY(!line.Run);
        QCOMPARE(line.ExitCode, 0);
        QCOMPARE(line.Error, QString());
        const QString &t = line.Output;
        QVERIFY2(t.startsWith("Usage: tolvane [options]\n"), qPrintable(t));
        for (const char *shown : {"--help", "--version", "--settings <file>"})
            QVERIFY2(t.contains(shown), shown);
        // Qt's options are taken but not offered, and there is no Qt help to ask for.
        for (const char *hidden : {"--platform", "-platform <", "--display", "--help-all"})
            QVERIFY2(!t.contains(hidden), hidden);
    }
    // Refused with code 2 like other wrong usage, although Qt's own parser can offer this option.
    QCOMPARE(ParseCommandLine({"tolvane", "--help-all"}).ExitCode, 2);
}

// Only a QCoreApplication is created, so the parser has to work without a display.
QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
