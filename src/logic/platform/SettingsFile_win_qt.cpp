/*
 * Loads and stores the settings file whole, as one byte array held to kMaxSettingsFileBytes in
 * both directions. Reading records in found how far it got, so that a caller can tell a missing
 * file from one that is there but was refused. Writing goes to a temporary file that takes the
 * target's place only on commit, so a failed write leaves the old settings as they were.
 */
#include "platform/SettingsFile.h"

#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <new>

// Windows: Qt's own file classes. Every write and the flush are checked before the commit,
// which replaces the file in one step.

bool ReadSettingsFile(const QString &path, QByteArray *bytes, TSettingsFileFound &found)
{
    const QFileInfo fi(path);
    // A missing file is no error: found stays as the caller passed it, with no Error text.
    if (!fi.exists())
        return false;
    if (!fi.isFile()) {
        found.Error = path + QStringLiteral(": not a regular file");
        return false;
    }
    found.Exists = true;
    found.Size = fi.size();
    if (found.Size > kMaxSettingsFileBytes) {
        found.TooBig = true;
        found.Error = QStringLiteral("%1: %2 bytes, more than the %3 a settings file may hold")
                          .arg(path)
                          .arg(found.Size)
                          .arg(kMaxSettingsFileBytes);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        found.Error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    *bytes = f.read(kMaxSettingsFileBytes + 1);
    // The read asks for one byte more than the limit, so a file that grew after the size check
    // shows up here instead of being cut off unnoticed.
    if (bytes->size() > kMaxSettingsFileBytes) {
        found.TooBig = true;
        bytes->clear();
        found.Error = path + QStringLiteral(": grew beyond the size a settings file may hold");
        return false;
    }
    found.Read = true;
    return true;
}

// On every path inPlace ends up false, since QSaveFile writes beside the target unless its
// direct-write fallback is turned on.
bool WriteSettingsFile(const QString &path, const QByteArray &bytes, QString *why, bool *inPlace)
{
    *inPlace = false;
    const QFileInfo fi(path);
    if (fi.exists() && !fi.isFile()) {
        *why = path + QStringLiteral(": not a regular file");
        return false;
    }
    // An oversized file stays even if the new bytes would fit: ReadSettingsFile refuses it, so its
    // contents were never loaded.
    if (fi.exists() && fi.size() > kMaxSettingsFileBytes) {
        *why = QStringLiteral("%1: %2 bytes, more than the %3 a settings file may hold")
                   .arg(path)
                   .arg(fi.size())
                   .arg(kMaxSettingsFileBytes);
        return false;
    }
    if (bytes.size() > kMaxSettingsFileBytes) {
        *why = path + QStringLiteral(": the settings would not fit the size a settings file may hold");
        return false;
    }
    QSaveFile f(path);
    // The chain stops at the first step that fails, and a short write counts as a failure.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        *why = path + QStringLiteral(": ") + f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        *why = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

void NoteSettingsFileException(QString *why, const QString &path, const std::exception *e) noexcept
{
    // The cast yields null for a null e too, which is then reported as an internal error.
    const bool memory = dynamic_cast<const std::bad_alloc *>(e) != nullptr;
    // Joining the strings allocates and may throw again when memory is short; the fallback
    // literals are static data, so nothing escapes this noexcept function.
    try {
        *why = path + (memory ? QStringLiteral(": out of memory") : QStringLiteral(": internal error"));
    } catch (...) {
        *why = memory ? QStringLiteral("out of memory") : QStringLiteral("internal error");
    }
}
