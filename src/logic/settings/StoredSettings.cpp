/*
 * Carries settings between a TIniFile document and the plain value TStoredSettings. Reading asks
 * for a key through ReadText, ReadNumber or ReadFlag, which give nothing for an absent key, and
 * builds the radio, band, control and OTRSP parts only where their section stands. Writing goes
 * the other way and touches only what is set, so the document gains no section that the value
 * lacks. The file itself is not touched here: the caller loads the document before and saves it
 * after.
 */
#include "settings/StoredSettings.h"

#include "settings/IniFile.h"

namespace {
// Names as they stand in users' files: renaming one would orphan the values stored under it. The
// keys "Port" and "Radio" occur in more than one section, so a key means something only together
// with its section.
const QString kAntennaSetup = QStringLiteral("Antenna Setup");
const QString kProgram = QStringLiteral("Program");
const QString kPortSetup = QStringLiteral("Port Setup");
const QString kRadio = QStringLiteral("Radio");
const QString kBandAntennas = QStringLiteral("Band Antennas");
const QString kControl = QStringLiteral("Control");
const QString kOtrsp = QStringLiteral("OTRSP");

QString NameKey(int n)
{
    return QStringLiteral("Antenna %1").arg(n);
}

// The HasKey test keeps "Key=" (an empty text) apart from a missing key (unset).
std::optional<QString> ReadText(const TIniFile &ini, const QString &section, const QString &key)
{
    if (!ini.HasKey(section, key))
        return std::nullopt;
    return ini.ReadString(section, key, QString());
}

// Unset for a missing key and for text that is no integer: "$10" gives 16, "12a" gives nothing.
// ReadInteger would not do, as its default could not be told from the same number stored in the
// file.
std::optional<int> ReadNumber(const TIniFile &ini, const QString &section, const QString &key)
{
    int value = 0;
    if (!ini.HasKey(section, key) || !IniParseInteger(ini.ReadString(section, key, QString()), &value))
        return std::nullopt;
    return value;
}

// Any non-zero number is true, so "2" and "-1" are; a word such as "yes" is unset, not false.
std::optional<bool> ReadFlag(const TIniFile &ini, const QString &section, const QString &key)
{
    const std::optional<int> n = ReadNumber(ini, section, key);
    return n ? std::optional<bool>(*n != 0) : std::nullopt;
}

TRadioConfig ReadRadio(const TIniFile &ini)
{
    // The fallbacks come from a default-constructed configuration, so they are defined with the
    // type and not repeated here.
    const TRadioConfig def;
    TRadioConfig r;
    r.Source = RadioSourceOf(ReadText(ini, kRadio, QStringLiteral("Source")));
    r.Host = HostOr(ReadText(ini, kRadio, QStringLiteral("Host")), def.Host);
    r.RigctldPort = TcpUdpPortOr(ReadNumber(ini, kRadio, QStringLiteral("RigctldPort")), def.RigctldPort);
    r.PollMs = PollMsOf(ReadNumber(ini, kRadio, QStringLiteral("Poll")));
    r.Listen = HostOr(ReadText(ini, kRadio, QStringLiteral("Listen")), def.Listen);
    r.UdpPort = TcpUdpPortOr(ReadNumber(ini, kRadio, QStringLiteral("UdpPort")), def.UdpPort);
    r.RadioNr = RadioNrOf(ReadNumber(ini, kRadio, QStringLiteral("Radio")));
    r.HoldInTx = ReadFlag(ini, kRadio, QStringLiteral("HoldInTx")).value_or(def.HoldInTx);
    r.Learn = ReadFlag(ini, kRadio, QStringLiteral("Learn")).value_or(def.Learn);
    // Set whenever the file has the key, readable or not, so that it is written back in its place.
    if (ini.HasKey(kRadio, QStringLiteral("FlrigPort")))
        r.FlrigPort =
            TcpUdpPortOr(ReadNumber(ini, kRadio, QStringLiteral("FlrigPort")), TRadioConfig::kDefaultFlrigPort);
    if (ini.HasKey(kRadio, QStringLiteral("WsjtxPort")))
        r.WsjtxPort =
            TcpUdpPortOr(ReadNumber(ini, kRadio, QStringLiteral("WsjtxPort")), TRadioConfig::kDefaultWsjtxPort);
    // Stays unset without the key, while an empty "WsjtxId=" is kept as empty text and written
    // back.
    r.WsjtxId = ReadText(ini, kRadio, QStringLiteral("WsjtxId"));
    return r;
}

void WriteRadio(TIniFile &ini, const TRadioConfig &r)
{
    ini.WriteString(kRadio, QStringLiteral("Source"), RadioSourceName(r.Source));
    ini.WriteString(kRadio, QStringLiteral("Host"), r.Host);
    ini.WriteInteger(kRadio, QStringLiteral("RigctldPort"), r.RigctldPort);
    ini.WriteInteger(kRadio, QStringLiteral("Poll"), r.PollMs);
    ini.WriteString(kRadio, QStringLiteral("Listen"), r.Listen);
    ini.WriteInteger(kRadio, QStringLiteral("UdpPort"), r.UdpPort);
    ini.WriteInteger(kRadio, QStringLiteral("Radio"), r.RadioNr);
    ini.WriteBool(kRadio, QStringLiteral("HoldInTx"), r.HoldInTx);
    ini.WriteBool(kRadio, QStringLiteral("Learn"), r.Learn);
    // These last three keys are written only when set, so a [Radio] section without them does not
    // gain them.
    if (r.FlrigPort)
        ini.WriteInteger(kRadio, QStringLiteral("FlrigPort"), *r.FlrigPort);
    if (r.WsjtxPort)
        ini.WriteInteger(kRadio, QStringLiteral("WsjtxPort"), *r.WsjtxPort);
    if (r.WsjtxId)
        ini.WriteString(kRadio, QStringLiteral("WsjtxId"), *r.WsjtxId);
}
} // namespace

// Compares by decoding the bytes again. A lone byte E9 is not valid UTF-8 and reads as "é"; while
// Port is still "é" the byte E9 can go back, where WriteString would store C3 A9. Without bytes
// the answer is false and the text is written.
bool TStoredSettings::PortUnchanged() const
{
    return Port && !PortBytes.isEmpty() && IniDecode(PortBytes) == *Port;
}

TStoredSettings ReadStoredSettings(const TIniFile &ini)
{
    TStoredSettings s;
    for (int n = 1; n <= kAntennaCount; ++n)
        s.Names[n - 1] = ReadText(ini, kAntennaSetup, NameKey(n));
    s.AntennaCount = ReadNumber(ini, kAntennaSetup, QStringLiteral("Antenna number"));
    s.DefaultAntenna = ReadNumber(ini, kAntennaSetup, QStringLiteral("Default Antenna"));
    s.AlwaysOnTop = ReadFlag(ini, kProgram, QStringLiteral("AlwaysOnTop"));
    s.Top = ReadNumber(ini, kProgram, QStringLiteral("Top"));
    s.Left = ReadNumber(ini, kProgram, QStringLiteral("Left"));
    s.Port = ReadText(ini, kPortSetup, QStringLiteral("Port"));
    // Must come from the same key as Port. It also takes part in operator==, so two values with
    // equal Port text but different bytes are unequal.
    s.PortBytes = ini.ReadBytes(kPortSetup, QStringLiteral("Port")).value_or(QByteArray());
    s.Bcd = ReadFlag(ini, kPortSetup, QStringLiteral("Code"));
    s.Strobe = ReadFlag(ini, kPortSetup, QStringLiteral("Strobe"));
    s.Adapter = ReadText(ini, kPortSetup, QStringLiteral("Adapter"));

    // The header line alone is enough: an empty [Radio] gives the defaults, and the next write
    // fills in its keys.
    if (ini.HasSection(kRadio))
        s.Radio = ReadRadio(ini);
    if (ini.HasSection(kBandAntennas)) {
        TBandAntennas bands{};
        for (int b = 0; b < kBandCount; ++b)
            bands[b] = BandAntennaOf(ReadNumber(ini, kBandAntennas, BandKey(b)));
        s.BandAntennas = bands;
    }
    if (ini.HasSection(kControl))
        s.Control = TControlConfig{ControlPortOf(ReadNumber(ini, kControl, QStringLiteral("Port")))};
    // A missing Port becomes empty text here, so a write then adds the line "Port=".
    if (ini.HasSection(kOtrsp))
        s.Otrsp = TOtrspConfig{ReadText(ini, kOtrsp, QStringLiteral("Port")).value_or(QString()),
                               OtrspRadioOf(ReadNumber(ini, kOtrsp, QStringLiteral("Radio")))};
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
    if (s.Port && s.PortUnchanged())
        ini.WriteBytes(kPortSetup, QStringLiteral("Port"), s.PortBytes);
    else if (s.Port)
        ini.WriteString(kPortSetup, QStringLiteral("Port"), *s.Port);
    // Although written after the port, this key still lands in [Antenna Setup]; when new, it
    // follows the last key line there.
    if (s.DefaultAntenna)
        ini.WriteInteger(kAntennaSetup, QStringLiteral("Default Antenna"), *s.DefaultAntenna);
    if (s.Bcd)
        ini.WriteBool(kPortSetup, QStringLiteral("Code"), *s.Bcd);
    if (s.Strobe)
        ini.WriteBool(kPortSetup, QStringLiteral("Strobe"), *s.Strobe);
    // Unset leaves an Adapter line in the document alone, while empty text removes it. An
    // "Adapter=" line in the file reads as empty, so it goes at the next write.
    if (s.Adapter && !s.Adapter->isEmpty())
        ini.WriteString(kPortSetup, QStringLiteral("Adapter"), *s.Adapter);
    else if (s.Adapter)
        ini.RemoveKey(kPortSetup, QStringLiteral("Adapter"));
    if (s.Radio)
        WriteRadio(ini, *s.Radio);
    // Band, control and OTRSP numbers pass through the same functions as on reading, since other
    // code may have set them in between.
    if (s.BandAntennas)
        for (int b = 0; b < kBandCount; ++b)
            ini.WriteInteger(kBandAntennas, BandKey(b), BandAntennaOf((*s.BandAntennas)[b]));
    if (s.Control)
        ini.WriteInteger(kControl, QStringLiteral("Port"), ControlPortOf(s.Control->Port));
    if (s.Otrsp) {
        ini.WriteString(kOtrsp, QStringLiteral("Port"), s.Otrsp->Port);
        ini.WriteInteger(kOtrsp, QStringLiteral("Radio"), OtrspRadioOf(s.Otrsp->Radio));
    }
}
