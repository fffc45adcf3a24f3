#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Where the settings file lives.
//
// A program in a bin directory that an install or the package put it in (the build's own
// prefix, the package's, or any prefix whose share/applications holds tolvane.desktop beside
// that bin) keeps its settings per user, in the user's configuration directory, unless a tolvane.ini that the user may
// write already lies beside it: an installed copy run once as root never plants a file
// beside the executable for every user. Anywhere else (a build tree, a portable copy) the
// tolvane.ini beside the executable is used when it exists or the user may create it, the
// user's file otherwise.
struct TSettingsPlaces {
    QString ExeDir;             // the executable's directory, canonical
    QStringList InstallBinDirs; // where installs put the executable, canonical
    QString ConfigDir;          // the user's configuration directory (XDG_CONFIG_HOME)
};

// What the choice asks of the file system.
struct TSettingsProbes {
    std::function<bool(const QString &file)> Exists; // a file or a link is there
    std::function<bool(const QString &file)> FileWritable;
    std::function<bool(const QString &dir)> DirWritable;
};

QString ChooseSettingsFile(const TSettingsPlaces &places, const TSettingsProbes &probes);

// The places of this executable and this user, and the probes of the real file system.
TSettingsPlaces SystemSettingsPlaces();
TSettingsProbes SystemSettingsProbes();

// The settings file of this program when none is named on the command line. Needs the
// application object (for the executable's directory).
QString DefaultSettingsFilePath();

// Creates the directory the settings file goes in when it is missing (the user's
// configuration folder on the first save). False, logged, when it cannot be made.
bool MakeSettingsDirectory(const QString &settingsFile);
