#include "settings/SettingsPath.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString kFileName = QStringLiteral("tolvane.ini");

QString InstalledMenuEntry(const QString &exeDir)
{
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/applications/tolvane.desktop"));
}

QString Canonical(const QString &dir)
{
    return QFileInfo(dir).canonicalFilePath();
}
} // namespace

QString ChooseSettingsFile(const TSettingsPlaces &places, const TSettingsProbes &probes)
{
    const QString beside = QDir(places.ExeDir).filePath(kFileName);
    // The user's own file; without a configuration directory there is only the one beside.
    if (places.ConfigDir.isEmpty())
        return beside;
    const QString own = QDir(places.ConfigDir).filePath(QStringLiteral("tolvane/") + kFileName);

    const QString exeDir = QDir::cleanPath(places.ExeDir);
    bool installed = false;
    for (const QString &bin : places.InstallBinDirs)
        installed = installed || (!bin.isEmpty() && QDir::cleanPath(bin) == exeDir);
    // Installed under any prefix (~/.local, /opt/...): the install put the menu entry there.
    installed = installed || probes.Exists(InstalledMenuEntry(exeDir));

    if (installed)
        return probes.Exists(beside) && probes.FileWritable(beside) ? beside : own;
    return probes.Exists(beside) || probes.DirWritable(places.ExeDir) ? beside : own;
}

TSettingsPlaces SystemSettingsPlaces()
{
    TSettingsPlaces places;
    places.ExeDir = Canonical(QCoreApplication::applicationDirPath());
    // The bin directory of the install prefix, and the one the package installs into.
    for (const char *dir : {TOLVANE_INSTALL_BINDIR, TOLVANE_PACKAGE_BINDIR}) {
        const QString canonical = Canonical(QString::fromUtf8(dir));
        if (!canonical.isEmpty() && !places.InstallBinDirs.contains(canonical))
            places.InstallBinDirs << canonical;
    }
    // The generic location: the application's name would add a folder of its own.
    places.ConfigDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return places;
}

TSettingsProbes SystemSettingsProbes()
{
    TSettingsProbes probes;
    // A link to a file yet to be created counts: the save writes its target.
    probes.Exists = [](const QString &file) {
        const QFileInfo info(file);
        return info.exists() || info.isSymLink();
    };
    probes.FileWritable = [](const QString &file) { return QFileInfo(file).isWritable(); };
    probes.DirWritable = [](const QString &dir) {
        const QFileInfo info(dir);
        return info.isDir() && info.isWritable();
    };
    return probes;
}

QString DefaultSettingsFilePath()
{
    const QString path = ChooseSettingsFile(SystemSettingsPlaces(), SystemSettingsProbes());
    qCDebug(lcSettings) << "settings file" << path;
    return path;
}

bool MakeSettingsDirectory(const QString &settingsFile)
{
    const QString dir = QFileInfo(settingsFile).absolutePath();
    if (QDir(dir).exists())
        return true;
    if (QDir().mkpath(dir))
        return true;
    qCWarning(lcSettings) << "cannot create the settings directory" << dir;
    return false;
}
