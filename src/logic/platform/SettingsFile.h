#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The settings file on the disk: read within a size cap, and written so that no failure
// (a full disk, a kill, a signal) can cut it or replace anything but a regular file.

// A settings file holds a few hundred bytes; anything above this is not one.
inline constexpr qint64 kMaxSettingsFileBytes = 1048576;

// What a read found at the path.
struct TSettingsFileFound {
    bool Exists = false; // a regular file (a link followed)
    bool Read = false;   // its bytes were read
    bool TooBig = false; // it holds more than kMaxSettingsFileBytes: not read, and a save refuses it
    qint64 Size = -1;    // its size in bytes when it exists
    QString Error;       // why what stands at the path was not read; empty when read or absent
};

// Reads the file's bytes. False when there is nothing to read (found says why).
bool ReadSettingsFile(const QString &path, QByteArray *bytes, TSettingsFileFound &found);

// Writes bytes to path: beside it, flushed to the disk, then renamed over it; or, when the
// directory is not writable but the file is, into the file with its space reserved first
// (*inPlace then). False with the reason in *why when the file cannot be written whole.
bool WriteSettingsFile(const QString &path, const QByteArray &bytes, QString *why, bool *inPlace);

// The reason for an exception caught at a boundary; never throws.
void NoteSettingsFileException(QString *why, const QString &path, const std::exception *e) noexcept;
