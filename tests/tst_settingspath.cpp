/*
 * Checks which settings file ChooseSettingsFile() picks, the one beside the program or the one in
 * the user's configuration directory, and how MakeSettingsDirectory() prepares the latter. The
 * choice takes two inputs: the places (program directory, install directories, configuration
 * directory) and a set of probes that answer what exists and what is writable. The table test
 * feeds it lambdas over sets of paths, so it touches no disk, while the later tests use the system
 * probes on temporary directories. The tests share no state, apart from an environment variable
 * that one of them changes and writes back.
 */
#include "settings/SettingsPath.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Where the settings file lives: the rule on a file system described by a table, then on
// real directories.
class TstSettingsPath : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with rule() by the _data suffix: it fills the table first, then rule()
    // runs once per row.
    void rule_data();
    void rule();
    void realDirectories();
    void readOnlyDirectoryUsesTheUsersFile();
    void systemPlaces();
    void directoryMadeAtSave();
};

namespace {
// kBeside is kExe plus the file name, and kOwn is kConfig plus a subdirectory and the file name.
// They are spelled out, so a change to one path must be made in its partner too.
const QString kExe = QStringLiteral("/opt/tolvane/bin");
const QString kBeside = QStringLiteral("/opt/tolvane/bin/tolvane.ini");
const QString kConfig = QStringLiteral("/home/op/.config");
const QString kOwn = QStringLiteral("/home/op/.config/tolvane/tolvane.ini");

// A file system of paths that exist and paths the user may write.
TSettingsProbes Probes(QSet<QString> existing, QSet<QString> writable)
{
    TSettingsProbes p;
    // The lambdas hold copies of the sets because the parameters are gone once the function
    // returns.
    p.Exists = [existing](const QString &f) { return existing.contains(f); };
    // A file must be in both sets to count as writable. A directory below needs only the writable
    // set, so rows can list kExe there without listing it as existing.
    p.FileWritable = [existing, writable](const QString &f) { return existing.contains(f) && writable.contains(f); };
    p.DirWritable = [writable](const QString &d) { return writable.contains(d); };
    return p;
}
} // namespace

void TstSettingsPath::rule_data()
{
    // Each row must stream its values in this order and with these types, and rule() fetches them
    // by these names.
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<QStringList>("binDirs");
    QTest::addColumn<QString>("configDir");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("writable");
    QTest::addColumn<QString>("expected");

    // Only the first list contains kExe, and that alone makes a row "installed" unless a menu
    // entry does.
    const QStringList installed{QStringLiteral("/usr/local/bin"), kExe};
    const QStringList elsewhere{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
    // Installed: the user's file unless a writable one already lies beside the program.
    QTest::newRow("installed, nothing beside")
        << kExe << installed << kConfig << QStringList{} << QStringList{} << kOwn;
    QTest::newRow("installed, run as root: the directory is writable")
        << kExe << installed << kConfig << QStringList{} << QStringList{kExe} << kOwn;
    QTest::newRow("installed, writable file beside")
        << kExe << installed << kConfig << QStringList{kBeside} << QStringList{kBeside} << kBeside;
    // kBeside exists but is not in the writable set, so FileWritable is false. The writable
    // directory kExe does not help an installed program, and the answer is kOwn.
    QTest::newRow("installed, read-only file beside")
        << kExe << installed << kConfig << QStringList{kBeside} << QStringList{kExe} << kOwn;
    // The loose spelling has to be recognised as kExe. If it were not, the writable directory
    // would make the answer kBeside.
    QTest::newRow("installed, bin directory spelled loosely")
        << kExe << QStringList{QStringLiteral("/opt/tolvane/./bin/")} << kConfig << QStringList{} << QStringList{kExe}
        << kOwn;
    // Installed under a prefix the build did not know (cmake --install --prefix ~/.local): the
    // menu entry the install put beside its bin tells.
    const QString entry = QStringLiteral("/opt/tolvane/share/applications/tolvane.desktop");
    QTest::newRow("installed elsewhere, its menu entry there")
        << kExe << elsewhere << kConfig << QStringList{entry} << QStringList{kExe} << kOwn;
    QTest::newRow("installed elsewhere, writable file beside")
        << kExe << elsewhere << kConfig << QStringList{entry, kBeside} << QStringList{kExe, kBeside} << kBeside;
    QTest::newRow("a menu entry of another program's name")
        << kExe << elsewhere << kConfig << QStringList{QStringLiteral("/opt/tolvane/share/applications/other.desktop")}
        << QStringList{kExe} << kBeside;
    // Anywhere else: beside the program when the file is there or can be made.
    QTest::newRow("build tree, no file yet")
        << kExe << elsewhere << kConfig << QStringList{} << QStringList{kExe} << kBeside;
    QTest::newRow("build tree, file beside")
        << kExe << elsewhere << kConfig << QStringList{kBeside} << QStringList{kExe, kBeside} << kBeside;
    // Outside an install an existing file wins even when it is read-only, unlike the installed row
    // above with a read-only file.
    QTest::newRow("read-only copy, file beside")
        << kExe << elsewhere << kConfig << QStringList{kBeside} << QStringList{} << kBeside;
    QTest::newRow("read-only copy, no file") << kExe << elsewhere << kConfig << QStringList{} << QStringList{} << kOwn;
    QTest::newRow("no install directory known")
        << kExe << QStringList{QString()} << kConfig << QStringList{} << QStringList{} << kOwn;
    // With no configuration directory there is no user's file to fall back on, so the path beside
    // the program is returned even though nothing there is writable.
    QTest::newRow("read-only copy, no configuration directory")
        << kExe << elsewhere << QString() << QStringList{} << QStringList{} << kBeside;
    QTest::newRow("installed, no configuration directory")
        << kExe << installed << QString() << QStringList{} << QStringList{} << kBeside;
}

void TstSettingsPath::rule()
{
    QFETCH(QString, exeDir);
    QFETCH(QStringList, binDirs);
    QFETCH(QString, configDir);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, writable);
    QFETCH(QString, expected);
    const TSettingsPlaces places{exeDir, binDirs, configDir};
    QCOMPARE(ChooseSettingsFile(places, Probes(QSet<QString>(existing.begin(), existing.end()),
                                               QSet<QString>(writable.begin(), writable.end()))),
             expected);
}

void TstSettingsPath::realDirectories()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("prefix/bin"));
    QVERIFY(QDir(root.path()).mkpath("portable"));
    QVERIFY(QDir(root.path()).mkpath("home/.config"));
    const QString bin = root.filePath("prefix/bin");
    const QString portable = root.filePath("portable");
    const QString config = root.filePath("home/.config");
    const QString own = config + "/tolvane/tolvane.ini";
    const TSettingsProbes probes = SystemSettingsProbes();

    // Installed (reached through a link, as /bin reaches /usr/bin): the user's file.
    QVERIFY(QFile::link(bin, root.filePath("bin-link")));
    // Both paths are canonical, so the link resolves to the same text as the install directory.
    // canonicalFilePath() returns an empty string for a missing path, so the directories and the
    // link have to be made first.
    const TSettingsPlaces installed{
        QFileInfo(root.filePath("bin-link")).canonicalFilePath(), {QFileInfo(bin).canonicalFilePath()}, config};
    QCOMPARE(ChooseSettingsFile(installed, probes), own);
    QFile beside(bin + "/tolvane.ini");
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    QCOMPARE(ChooseSettingsFile(installed, probes), installed.ExeDir + "/tolvane.ini");

    // A portable copy in a writable directory: beside it, as is a link to a file yet to come.
    const TSettingsPlaces copy{portable, {QFileInfo(bin).canonicalFilePath()}, config};
    QCOMPARE(ChooseSettingsFile(copy, probes), portable + "/tolvane.ini");
    // The link's target is never created. QFileInfo::exists() follows links and reports false for
    // a dangling one, so the Exists probe must also notice the link itself.
    QVERIFY(QFile::link(root.filePath("elsewhere/settings.ini"), portable + "/tolvane.ini"));
    QVERIFY(probes.Exists(portable + "/tolvane.ini"));
    QVERIFY(!probes.DirWritable(portable + "/tolvane.ini"));
    QVERIFY(probes.DirWritable(portable));
    QVERIFY(!probes.Exists(portable + "/other.ini"));
}

void TstSettingsPath::readOnlyDirectoryUsesTheUsersFile()
{
    if (geteuid() == 0)
        QSKIP("root may write any directory; the end-to-end test uses a read-only mount");
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("copy"));
    const QString copy = root.filePath("copy");
    QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // With no install directories the program does not count as installed, so the user's file is
    // chosen purely because the copy can't be written. The config directory need not exist for
    // that.
    const TSettingsPlaces places{copy, {}, root.filePath("config")};
    QCOMPARE(ChooseSettingsFile(places, SystemSettingsProbes()), root.filePath("config/tolvane/tolvane.ini"));
    QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TstSettingsPath::systemPlaces()
{
    QTemporaryDir config;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const TSettingsPlaces places = SystemSettingsPlaces();
    const QString chosen = DefaultSettingsFilePath();
    // Written back before the first check, because a failing QCOMPARE or QVERIFY leaves the
    // function at once and would skip it.
    qputenv("XDG_CONFIG_HOME", before);

    QCOMPARE(places.ConfigDir, config.path());
    QCOMPARE(places.ExeDir, QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    QVERIFY(!places.InstallBinDirs.contains(places.ExeDir)); // the build tree is no install
    // Install directories must already be canonical, as ExeDir is, for the two to be comparable.
    for (const QString &dir : places.InstallBinDirs)
        QCOMPARE(QFileInfo(dir).canonicalFilePath(), dir);
    // The build tree is writable: the file beside the test, as for the program built here.
    QCOMPARE(chosen, places.ExeDir + "/tolvane.ini");
}

void TstSettingsPath::directoryMadeAtSave()
{
    QTemporaryDir root;
    const QString file = root.filePath("home/.config/tolvane/tolvane.ini");
    QVERIFY(MakeSettingsDirectory(file));
    QVERIFY(QFileInfo(root.filePath("home/.config/tolvane")).isDir());
    QVERIFY(!QFileInfo::exists(file)); // the directory only; the save writes the file
    // A directory that is already there counts as success.
    QVERIFY(MakeSettingsDirectory(file));

    // A file where the directory should be.
    QFile blocker(root.filePath("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Must come before the call that warns. The test also fails if the expected message never
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot create the settings directory"));
    QVERIFY(!MakeSettingsDirectory(root.filePath("blocked/tolvane/tolvane.ini")));
}

// Creates a QCoreApplication, which applicationDirPath() needs, without requiring a display.
QTEST_GUILESS_MAIN(TstSettingsPath)
#include "tst_settingspath.moc"
