/*
 * Moves the program's known keys between a TIniFile and a TStoredSettings, one optional field per
 * key. A field stays empty when its key is absent or its number does not parse, and the write
 * skips empty fields, so it leaves those keys alone. The port is held both as text and as raw
 * bytes, which lets an unedited value go back exactly as it was read.
 */
#include "settings/StoredSettings.h"

#include "settings/IniFile.h"

namespace {
const QString kAntennaSetup = QStringLiteral("Antenna Setup");
const QString kProgram = QStringLiteral("Program");
const QString kPortSetup = QStringLiteral("Port Setup");

QString NameKey(int n)
{
    return QStringLiteral("Antenna %1").arg(n);
}

// A key that is there gives a value even when its text is empty; only an absent key gives nullopt.
std::optional<QString> ReadText(const TIniFile &ini, const QString &section, const QString &key)
{
    if (!ini.HasKey(section, key))
        return std::nullopt;
    return ini.ReadString(section, key, QString());
}

std::optional<int> ReadNumber(const TIniFile &ini, const QString &section, const QString &key)
{
    int value = 0;
    // Text that is not a number counts as absent rather than as 0, so writing the result back does
    // not replace it.
    if (!ini.HasKey(section, key) || !IniParseInteger(ini.ReadString(section, key, QString()), &value))
        return std::nullopt;
    return value;
}

std::optional<bool> ReadFlag(const TIniFile &ini, const QString &section, const QString &key)
{
    const std::optional<int> n = ReadNumber(ini, section, key);
    // Any number but 0 is true: 2 reads as true, and a later write passes on only the bool, not
    // the 2.
    return n ? std::optional<bool>(*n != 0) : std::nullopt;
}
} // namespace

bool TStoredSettings::PortUnchanged() const
{
    // Once Port is edited it no longer matches the decoded bytes, so stale bytes are not used.
    return Port && !PortBytes.isEmpty() && IniDecode(PortBytes) == *Port;
}

TStoredSettings ReadStoredSettings(const TIniFile &ini)
{
    TStoredSettings s;
    // Keys count from 1, Names from 0: "Antenna 1" goes to Names[0].
    for (int n = 1; n <= kAntennaCount; ++n)
        s.Names[n - 1] = ReadText(ini, kAntennaSetup, NameKey(n));
    s.AntennaCount = ReadNumber(ini, kAntennaSetup, QStringLiteral("Antenna number"));
    s.DefaultAntenna = ReadNumber(ini, kAntennaSetup, QStringLiteral("Default Antenna"));
    s.AlwaysOnTop = ReadFlag(ini, kProgram, QStringLiteral("AlwaysOnTop"));
    s.Top = ReadNumber(ini, kProgram, QStringLiteral("Top"));
    s.Left = ReadNumber(ini, kProgram, QStringLiteral("Left"));
    s.Port = ReadText(ini, kPortSetup, QStringLiteral("Port"));
    s.PortBytes = ini.ReadBytes(kPortSetup, QStringLiteral("Port")).value_or(QByteArray());
    s.Bcd = ReadFlag(ini, kPortSetup, QStringLiteral("Code"));
    s.Strobe = ReadFlag(ini, kPortSetup, QStringLiteral("Strobe"));
    return s;
}

void WriteStoredSettings(TIniFile &ini, const TStoredSettings &s)
{
    // The order decides where keys new to a file go: keep it.
    for (int n = 1; n <= kAntennaCount; ++n)
        if (s.Names[n - 1])
            ini.WriteString(kAntennaSetup, NameKey(n), *s.Names[n - 1]);
    if (s.AntennaCount)
        ini.WriteInteger(kAntennaSetup, QStringLiteral("Antenna number"), *s.AntennaCount);
    if (s.AlwaysOnTop)
        ini.WriteBool(kProgram, QStringLiteral("AlwaysOnTop"), *s.AlwaysOnTop);
    if (s.Top)
        ini.WriteInteger(kProgram, QStringLiteral("Top"), *s.Top);
    if (s.Left)
        ini.WriteInteger(kProgram, QStringLiteral("Left"), *s.Left);
    // WriteString would encode the text anew; the raw bytes avoid that while the value is
    // unedited.
    if (s.Port && s.PortUnchanged())
        ini.WriteBytes(kPortSetup, QStringLiteral("Port"), s.PortBytes);
    else if (s.Port)
        ini.WriteString(kPortSetup, QStringLiteral("Port"), *s.Port);
    if (s.DefaultAntenna)
        ini.WriteInteger(kAntennaSetup, QStringLiteral("Default Antenna"), *s.DefaultAntenna);
    if (s.Bcd)
        ini.WriteBool(kPortSetup, QStringLiteral("Code"), *s.Bcd);
    if (s.Strobe)
        ini.WriteBool(kPortSetup, QStringLiteral("Strobe"), *s.Strobe);
}
