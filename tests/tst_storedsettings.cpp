// The settings file as a value: every key read by the file's rules, and written back in the
// program's own order, without any window.
#include "settings/IniFile.h"
#include "settings/StoredSettings.h"

#include <QtTest>

namespace {
// Turns an optional into text for comparison. An unset value gives a bare dash, while a string is
// put in quotes, so a key set to the empty string prints "" and cannot be mistaken for one that is
// unset. A bool goes through QString::number and prints as 1 or 0.
template <typename T> QString Show(const std::optional<T> &v)
{
    if (!v)
        return QStringLiteral("-");
    // The choice has to be made at compile time, because QString::number has no overload for a
    // QString and the other branch would not compile for text values.
    if constexpr (std::is_same_v<T, QString>)
        return QLatin1Char('"') + *v + QLatin1Char('"');
    else
        return QString::number(*v);
}

// One line per key, so that a failing comparison names the key.
QStringList Describe(const TStoredSettings &s)
{
    // read() and roundTrip() compare settings through this list alone, so a new field in
    // TStoredSettings goes unchecked there until it gets a line here.
    QStringList lines;
    for (int n = 1; n <= kAntennaCount; ++n)
        lines << QStringLiteral("Antenna %1: ").arg(n) + Show(s.Names[n - 1]);
    lines << QStringLiteral("AntennaCount: ") + Show(s.AntennaCount)
          << QStringLiteral("DefaultAntenna: ") + Show(s.DefaultAntenna)
          << QStringLiteral("AlwaysOnTop: ") + Show(s.AlwaysOnTop) << QStringLiteral("Top: ") + Show(s.Top)
          << QStringLiteral("Left: ") + Show(s.Left) << QStringLiteral("Port: ") + Show(s.Port)
          << QStringLiteral("Bcd: ") + Show(s.Bcd) << QStringLiteral("Strobe: ") + Show(s.Strobe)
          << QStringLiteral("Adapter: ") + Show(s.Adapter);
    if (s.Radio) {
        const TRadioConfig &r = *s.Radio;
        // The two-argument arg fills %1 and %2 in one pass. Each later call fills the lowest
        // marker still left, so the chain must stay in the order of %3 to %9.
        lines << QStringLiteral("Radio: Source %1 Host \"%2\" RigctldPort %3 Poll %4 Listen \"%5\" UdpPort %6 "
                                "Radio %7 HoldInTx %8 Learn %9")
                     .arg(RadioSourceName(r.Source), r.Host)
                     .arg(r.RigctldPort)
                     .arg(r.PollMs)
                     .arg(r.Listen)
                     .arg(r.UdpPort)
                     .arg(r.RadioNr)
                     .arg(r.HoldInTx)
                     .arg(r.Learn)
              << QStringLiteral("Radio: FlrigPort %1").arg(Show(r.FlrigPort))
              << QStringLiteral("Radio: WsjtxPort %1 WsjtxId %2").arg(Show(r.WsjtxPort), Show(r.WsjtxId));
    } else {
        // A missing section gives this one line instead of the three above, so it differs even
        // from a section whose values are all defaults.
        lines << QStringLiteral("Radio: -");
    }
    // Stays empty when the section is unset, and the line below then prints a dash. A section with
    // all antennas 0 prints each band with =0, which keeps the two cases apart.
    QStringList bands;
    if (s.BandAntennas)
        for (int b = 0; b < kBandCount; ++b)
            bands << BandKey(b) + QLatin1Char('=') + QString::number((*s.BandAntennas)[b]);
    lines << QStringLiteral("Band Antennas: ") + (s.BandAntennas ? bands.join(QLatin1Char(' ')) : QStringLiteral("-"));
    // Port 0 is a set value and prints as 0. The dash is for a file without the section.
    lines << QStringLiteral("Control: ") + (s.Control ? QString::number(s.Control->Port) : QStringLiteral("-"));
    lines << QStringLiteral("OTRSP: ") +
                 (s.Otrsp ? QStringLiteral("Port \"%1\" Radio %2").arg(s.Otrsp->Port).arg(s.Otrsp->Radio)
                          : QStringLiteral("-"));
    return lines;
}

// The radio's sections as a first run that changed them writes them.
const QByteArray kRadioSectionsCrlf = "[Radio]\r\nSource=rigctld\r\nHost=shack.local\r\nRigctldPort=4533\r\n"
                                      "Poll=250\r\nListen=0.0.0.0\r\nUdpPort=12061\r\nRadio=2\r\nHoldInTx=0\r\n"
                                      "Learn=1\r\n\r\n[Band Antennas]\r\n160m=8\r\n80m=0\r\n60m=0\r\n40m=2\r\n"
                                      "30m=0\r\n20m=1\r\n17m=0\r\n15m=0\r\n12m=0\r\n10m=0\r\n6m=0\r\n4m=0\r\n"
                                      "2m=0\r\n70cm=3\r\n\r\n[Control]\r\nPort=4540\r\n";

// The same values as kRadioSectionsCrlf, as a struct. Reading tests go from the text to this and
// writing tests from this to the text, so the two must be changed together. FlrigPort, WsjtxPort
// and WsjtxId stay unset because the text has no such keys.
TStoredSettings RadioSections()
{
    TStoredSettings s;
    TRadioConfig r;
    r.Source = rsRigctld;
    r.Host = QStringLiteral("shack.local");
    r.RigctldPort = 4533;
    r.PollMs = 250;
    r.Listen = QStringLiteral("0.0.0.0");
    r.UdpPort = 12061;
    r.RadioNr = 2;
    r.HoldInTx = false;
    r.Learn = true;
    s.Radio = r;
    // The braces set every band to 0, which is why the text has =0 for the bands not named below.
    TBandAntennas bands{};
    // Bands are picked by a frequency in Hz instead of a fixed index: 1'850'000 finds 160m,
    // 7'100'000 finds 40m, 14'074'000 finds 20m and 432'000'000 finds 70cm, matching 160m=8,
    // 40m=2, 20m=1 and 70cm=3 in the text.
    bands[BandIndexOf(1'850'000)] = 8;
    bands[BandIndexOf(7'100'000)] = 2;
    bands[BandIndexOf(14'074'000)] = 1;
    bands[BandIndexOf(432'000'000)] = 3;
    s.BandAntennas = bands;
    s.Control = TControlConfig{4540};
    return s;
}

// Sets every key of the antenna, program and port sections except Adapter, and leaves the radio,
// band, control and OTRSP sections unset. Both the "every key" row for reading and the "new file"
// row for writing spell out these values, so a change here needs both texts changed.
TStoredSettings Full()
{
    TStoredSettings s;
    for (int n = 1; n <= kAntennaCount; ++n)
        s.Names[n - 1] = QStringLiteral("Ant %1").arg(n);
    s.AntennaCount = 6;
    s.DefaultAntenna = 3;
    s.AlwaysOnTop = true;
    // Negative on purpose of the test data: the sign has to survive both reading and writing.
    s.Top = -20;
    s.Left = 300;
    s.Port = QStringLiteral("/dev/ttyUSB0");
    // False is not the same as unset. It must appear in the file as Code=0.
    s.Bcd = false;
    s.Strobe = true;
    return s;
}
} // namespace

// Lets these types be columns of a test data table, stored by addColumn and fetched again by
// QFETCH. The macro has to stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(TStoredSettings)
Q_DECLARE_METATYPE(std::optional<TOtrspConfig>)

class TstStoredSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls each private slot as a test, and runs the slot of the same name with _data
    // first to fill its table. The names must therefore stay in pairs.
    void read_data();
    void read();
    void readOtrsp_data();
    void readOtrsp();
    void writeOtrsp_data();
    void writeOtrsp();
    void write_data();
    void write();
    void roundTrip_data();
    void roundTrip();
};

void TstStoredSettings::read_data()
{
    // QFETCH looks columns up by these names and types, and each row must stream its values in the
    // order the columns are added.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TStoredSettings>("expected");

    QTest::newRow("empty file: nothing set") << QByteArray() << TStoredSettings{};

    TStoredSettings all = Full();
    QTest::newRow("every key") << QByteArray(
                                      "[Antenna Setup]\r\nAntenna 1=Ant 1\r\nAntenna 2=Ant 2\r\nAntenna 3=Ant 3\r\n"
                                      "Antenna 4=Ant 4\r\nAntenna 5=Ant 5\r\nAntenna 6=Ant 6\r\n"
                                      "Antenna 7=Ant 7\r\nAntenna 8=Ant 8\r\nAntenna number=6\r\n"
                                      "Default Antenna=3\r\n\r\n[Program]\r\nAlwaysOnTop=1\r\nTop=-20\r\n"
                                      "Left=300\r\n\r\n[Port Setup]\r\nPort=/dev/ttyUSB0\r\nCode=0\r\n"
                                      "Strobe=1\r\n")
                               << all;

    // The headings and keys here differ in case from the ones the program writes, and the lines
    // end in LF instead of CRLF. Both must read the same.
    TStoredSettings cased;
    cased.AntennaCount = 5;
    cased.Port = QStringLiteral("LPT2");
    cased.Names[0] = QStringLiteral("Dipole");
    QTest::newRow("names without regard to case")
        << QByteArray("[antenna setup]\nANTENNA NUMBER=5\nantenna 1=Dipole\n[Port setup]\nport=LPT2\n") << cased;

    // $10 is hexadecimal and gives 16, -$1 gives -1, and 0x0 is the other hexadecimal form. Flags
    // are read as numbers, so 2 is true and 0x0 is false.
    TStoredSettings numbers;
    numbers.Top = 16;
    numbers.Left = -1;
    numbers.AlwaysOnTop = true;
    numbers.Bcd = false;
    QTest::newRow("hex, negative hex, non-zero is true")
        << QByteArray("[Program]\nTop=$10\nLeft=-$1\nAlwaysOnTop=2\n[Port Setup]\nCode=0x0\n") << numbers;

    // Blanks outside the quotes go, blanks inside stay: ' Loop ' keeps one on each side. A key
    // with nothing after the equals sign is set to an empty string, which Show prints as "" and
    // not as a dash.
    TStoredSettings text;
    text.Names[0] = QStringLiteral("Beam NE");
    text.Names[1] = QStringLiteral(" Loop ");
    text.Names[2] = QString();
    text.Port = QString();
    QTest::newRow("text trimmed, one pair of quotes, empty values are set")
        << QByteArray("[Antenna Setup]\nAntenna 1=  \"Beam NE\"  \nAntenna 2=' Loop '\nAntenna 3=\n"
                      "[Port Setup]\nPort=\n")
        << text;

    // A number must fill the whole value, so 3x and 1.5 are refused rather than cut to 3 and 1,
    // and a lone $ has no digits. These keys come back unset, not as 0 or false.
    QTest::newRow("no number where one is wanted: unset")
        << QByteArray("[Antenna Setup]\nAntenna number=four\nDefault Antenna=3x\n[Program]\nTop=\nLeft=1.5\n"
                      "AlwaysOnTop=yes\n[Port Setup]\nCode=true\nStrobe=$\n")
        << TStoredSettings{};

    // Top is 1 because the first copy of a key wins. Left=9 is not read at all, since it stands in
    // a second [Program], and [port setup] counts as a repeat of [Port Setup] despite its case.
    TStoredSettings first;
    first.Top = 1;
    first.Port = QStringLiteral("COM1");
    QTest::newRow("first section and first key count")
        << QByteArray("[Program]\nTop=1\nTop=2\n[Port Setup]\nPort=COM1\n[Program]\nLeft=9\n[port setup]\nPort=COM2\n")
        << first;

    QTest::newRow("keys in the wrong section or before any: unset")
        << QByteArray("Top=1\n[Program]\nPort=COM1\nAntenna 1=x\n[Other]\nLeft=3\n") << TStoredSettings{};

    TStoredSettings adapter;
    adapter.Port = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_SW4711AB-if00-port0");
    adapter.Adapter = QStringLiteral("usb:0403:6001:SW4711AB");
    QTest::newRow("the port's adapter")
        << QByteArray("[Port Setup]\nPort=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_SW4711AB-if00-port0\n"
                      "Adapter=usb:0403:6001:SW4711AB\n")
        << adapter;
    QTest::newRow("radio sections, every key") << kRadioSectionsCrlf << RadioSections();

    // For these three sections the heading alone is enough to set the optional, and the missing
    // keys take their defaults. A file without the heading leaves the optional unset.
    TStoredSettings defaults;
    defaults.Radio = TRadioConfig{};
    defaults.BandAntennas = TBandAntennas{};
    defaults.Control = TControlConfig{};
    QTest::newRow("radio sections without keys: every default")
        << QByteArray("[radio]\n; later\n[BAND ANTENNAS]\n[Control]\n") << defaults;

    // Poll is clamped, so 5 becomes 100, but other numbers out of range fall back to the default:
    // RigctldPort 70000 to 4532, UdpPort 0 to 12060, Radio 100 to 1. HoldInTx=yes and Learn=x are
    // no numbers and give the defaults too, and so does the empty Host.
    TStoredSettings odd = defaults;
    odd.Radio->Source = rsUdp;
    odd.Radio->PollMs = 100;
    odd.Radio->HoldInTx = true;
    // Antennas run up to 8, and $8 shows that hexadecimal works here too. The bands given 9, -1
    // and x stay at 0.
    odd.BandAntennas->at(BandIndexOf(14'074'000)) = 8;
    odd.BandAntennas->at(BandIndexOf(3'600'000)) = 1;
    QTest::newRow("radio values: source case ignored, poll pulled in, out of range is the default")
        << QByteArray("[Radio]\nSource=UDP\nPoll=5\nHost=\nRigctldPort=70000\nUdpPort=0\nRadio=100\n"
                      "HoldInTx=yes\nLearn=x\n[Band Antennas]\n20m=$8\n80m=1\n40m=9\n15m=-1\n2M=x\n"
                      "[Control]\nPort=65536\n")
        << odd;

    // The upper end of the clamp: 60000 becomes 5000. Port 65535 is still accepted, one below the
    // 65536 refused in the row before.
    TStoredSettings pulled = defaults;
    pulled.Radio->PollMs = 5000;
    pulled.Radio->Learn = true;
    pulled.Control->Port = 65535;
    // The text has no [Band Antennas] heading, so the expected value must be unset rather than a
    // table of zeros.
    pulled.BandAntennas.reset();
    QTest::newRow("radio values: unknown source is none, long poll pulled in, highest port")
        << QByteArray("[Radio]\nSource=hamlib\nPoll=60000\nLearn=2\n[Control]\nPort=65535\n") << pulled;

    TStoredSettings flrig = defaults;
    flrig.Radio->Source = rsFlrig;
    flrig.Radio->Host = QStringLiteral("shack.local");
    flrig.Radio->FlrigPort = 12346;
    flrig.BandAntennas.reset();
    flrig.Control.reset();
    QTest::newRow("flrig: its port") << QByteArray("[Radio]\nSource=FLRIG\nHost=shack.local\nFlrigPort=12346\n")
                                     << flrig;
    // FlrigPort differs from the other ports in that its absence is kept. With the key present, a
    // bad or empty value is set to the default; with the key missing, the field stays unset.
    // Writing depends on this, as it adds the key only when the field is set.
    TStoredSettings flrigOdd = flrig;
    flrigOdd.Radio->Host = TRadioConfig().Host;
    flrigOdd.Radio->FlrigPort = TRadioConfig::kDefaultFlrigPort;
    QTest::newRow("flrig's port out of range: set, to the default")
        << QByteArray("[Radio]\nSource=flrig\nFlrigPort=0\n") << flrigOdd;
    QTest::newRow("flrig's port empty: set, to the default")
        << QByteArray("[Radio]\nSource=flrig\nFlrigPort=\n") << flrigOdd;
    TStoredSettings flrigNone = flrigOdd;
    flrigNone.Radio->FlrigPort.reset();
    QTest::newRow("flrig without its port: unset") << QByteArray("[Radio]\nSource=flrig\n") << flrigNone;
    // The outer blanks of the id are trimmed, but the equals sign and the semicolon inside it
    // stay. A value is thus split from its key at the first equals sign and is not cut at a
    // semicolon.
    TStoredSettings wsjtx = defaults;
    wsjtx.Radio->Source = rsWsjtx;
    wsjtx.Radio->Listen = QStringLiteral("239.255.0.1");
    wsjtx.Radio->WsjtxPort = 2238;
    wsjtx.Radio->WsjtxId = QStringLiteral("WSJT-X - IC-7300 = main; 2");
    wsjtx.BandAntennas.reset();
    wsjtx.Control.reset();
    QTest::newRow("WSJT-X: its port and the whole id, separators and all")
        << QByteArray("[Radio]\nSource=WSJTX\nListen=239.255.0.1\nWsjtxPort=2238\n"
                      "WsjtxId= WSJT-X - IC-7300 = main; 2 \n")
        << wsjtx;
    // Port 65536 is one too high and gives the default, while an empty WsjtxId is set to an empty
    // string. The next row drops both keys and expects both fields unset.
    TStoredSettings wsjtxOdd = wsjtx;
    wsjtxOdd.Radio->Listen = QStringLiteral("127.0.0.1");
    wsjtxOdd.Radio->WsjtxPort = TRadioConfig::kDefaultWsjtxPort;
    wsjtxOdd.Radio->WsjtxId = QString();
    QTest::newRow("WSJT-X keys present but empty or out of range: set, to the default and any")
        << QByteArray("[Radio]\nSource=wsjtx\nWsjtxPort=65536\nWsjtxId=\n") << wsjtxOdd;
    TStoredSettings wsjtxNone = wsjtxOdd;
    wsjtxNone.Radio->WsjtxPort.reset();
    wsjtxNone.Radio->WsjtxId.reset();
    QTest::newRow("WSJT-X without its keys: unset") << QByteArray("[Radio]\nSource=wsjtx\n") << wsjtxNone;

    TStoredSettings one;
    one.Control = TControlConfig{0};
    QTest::newRow("one radio section, a negative port is off")
        << QByteArray("[Port Setup]\nPort=brak\n[Control]\nPort=-4532\n") << [] {
               // The heading is there, so Control is set, and the negative port reads as 0.
               TStoredSettings s;
               s.Port = QStringLiteral("brak");
               s.Control = TControlConfig{0};
               return s;
           }();
}

void TstStoredSettings::readOtrsp_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<std::optional<TOtrspConfig>>("otrsp");

    QTest::newRow("no section: none") << QByteArray("[Port Setup]\nPort=brak\n[Control]\nPort=4540\n")
                                      << std::optional<TOtrspConfig>();
    // The heading alone sets the optional here as well, with an empty port name and radio 1.
    QTest::newRow("an empty section: no port, radio 1")
        << QByteArray("[otrsp]\n; later\n") << std::optional<TOtrspConfig>(TOtrspConfig{});
    QTest::newRow("every key") << QByteArray("[OTRSP]\r\nPort=/dev/ttyS1\r\nRadio=2\r\n")
                               << std::optional<TOtrspConfig>(TOtrspConfig{QStringLiteral("/dev/ttyS1"), 2});
    QTest::newRow("names without regard to case, a Windows name")
        << QByteArray("[Otrsp]\nport=COM7\nRADIO=2\n") << std::optional<TOtrspConfig>(TOtrspConfig{"COM7", 2});
    // Radio can be 1 or 2. Numbers outside that, text and an empty value all give 1, and the port
    // beside it must still be read.
    for (const char *radio : {"0", "3", "-2", "x", "", "12"})
        QTest::addRow("radio %s is 1", radio) << "[OTRSP]\nPort=/dev/pts/4\nRadio=" + QByteArray(radio) + "\n"
                                              << std::optional<TOtrspConfig>(TOtrspConfig{"/dev/pts/4", 1});
    QTest::newRow("radio in hex") << QByteArray("[OTRSP]\nRadio=$2\n")
                                  << std::optional<TOtrspConfig>(TOtrspConfig{QString(), 2});
}

void TstStoredSettings::readOtrsp()
{
    QFETCH(QByteArray, file);
    QFETCH(std::optional<TOtrspConfig>, otrsp);
    const TStoredSettings s = ReadStoredSettings(TIniFile::FromBytes(file));
    // QCOMPARE returns from the function when it fails, so the lines below reach into s.Otrsp only
    // when both sides have a value.
    QCOMPARE(s.Otrsp.has_value(), otrsp.has_value());
    if (otrsp) {
        QCOMPARE(s.Otrsp->Port, otrsp->Port);
        QCOMPARE(s.Otrsp->Radio, otrsp->Radio);
    }
}

void TstStoredSettings::writeOtrsp_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<TStoredSettings>("settings");
    QTest::addColumn<QByteArray>("after");

    // A new section goes at the end with a blank line before it, using the CRLF the file already
    // has.
    TStoredSettings otrsp;
    otrsp.Otrsp = TOtrspConfig{QStringLiteral("/dev/ttyUSB1"), 2};
    QTest::newRow("OTRSP new to the file: in full, after the others")
        << QByteArray("[Port Setup]\r\nPort=brak\r\n\r\n[Control]\r\nPort=4540\r\n") << otrsp
        << QByteArray("[Port Setup]\r\nPort=brak\r\n\r\n[Control]\r\nPort=4540\r\n\r\n"
                      "[OTRSP]\r\nPort=/dev/ttyUSB1\r\nRadio=2\r\n");
    // A default TOtrspConfig is still a set section, so its values overwrite the old ones:
    // Port=COM3 becomes an empty Port=. The key takes the program's spelling, Radio for radio, and
    // the remark behind the old value goes with it, while the heading keeps its own case and the
    // comment line stays.
    TStoredSettings otrspOff;
    otrspOff.Otrsp = TOtrspConfig{};
    QTest::newRow("OTRSP in a hand-edited file: its keys in their places, the others kept")
        << QByteArray("[otrsp]\nradio=7 ; mine\n; notes\nPort=COM3\n\n[Other]\nx=1\n") << otrspOff
        << QByteArray("[otrsp]\nRadio=1\n; notes\nPort=\n\n[Other]\nx=1\n");
    // An unset optional means "leave alone", not "remove". Even Radio=$2 keeps its hexadecimal
    // form, while Control in the same file is updated.
    TStoredSettings control;
    control.Control = TControlConfig{4532};
    QTest::newRow("without OTRSP a file that has it is left alone")
        << QByteArray("[OTRSP]\nPort=/dev/ttyS0\nRadio=$2\n[Control]\nPort=1\n") << control
        << QByteArray("[OTRSP]\nPort=/dev/ttyS0\nRadio=$2\n[Control]\nPort=4532\n");
    // The name is written without quotes or escapes, which works because reading splits only at
    // the first equals sign. An empty file gets CRLF line ends.
    TStoredSettings separators;
    separators.Otrsp = TOtrspConfig{QStringLiteral("/dev/serial/by-id/usb-FTDI = x; y"), 2};
    QTest::newRow("a port name with separators: as it is, and read back so")
        << QByteArray() << separators << QByteArray("[OTRSP]\r\nPort=/dev/serial/by-id/usb-FTDI = x; y\r\nRadio=2\r\n");
}

void TstStoredSettings::writeOtrsp()
{
    QFETCH(QByteArray, before);
    QFETCH(TStoredSettings, settings);
    QFETCH(QByteArray, after);
    TIniFile ini = TIniFile::FromBytes(before);
    WriteStoredSettings(ini, settings);
    // Compares bytes, so line ends, comments and blank lines count as well as values.
    QCOMPARE(ini.ToBytes(), after);
    // And read back as it was set.
    const std::optional<TOtrspConfig> back = ReadStoredSettings(TIniFile::FromBytes(after)).Otrsp;
    if (settings.Otrsp)
        QCOMPARE(back.value_or(TOtrspConfig{"-", 0}), *settings.Otrsp);
}

void TstStoredSettings::read()
{
    QFETCH(QByteArray, file);
    QFETCH(TStoredSettings, expected);
    // Both sides go through Describe, so a wrong key shows up in the failure as its own line of
    // text.
    QCOMPARE(Describe(ReadStoredSettings(TIniFile::FromBytes(file))), Describe(expected));
}

void TstStoredSettings::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<TStoredSettings>("settings");
    QTest::addColumn<QByteArray>("after");

    // Nothing set means nothing written: no section is added and Top=1 is not reset.
    QTest::newRow("nothing set: file untouched")
        << QByteArray("; notes\n[Program]\nTop=1\n") << TStoredSettings{} << QByteArray("; notes\n[Program]\nTop=1\n");

    // A first run: every key, Default Antenna after the count, sections in the program's order.
    QTest::newRow("new file") << QByteArray() << Full()
                              << QByteArray(
                                     "[Antenna Setup]\r\nAntenna 1=Ant 1\r\nAntenna 2=Ant 2\r\nAntenna 3=Ant 3\r\n"
                                     "Antenna 4=Ant 4\r\nAntenna 5=Ant 5\r\nAntenna 6=Ant 6\r\n"
                                     "Antenna 7=Ant 7\r\nAntenna 8=Ant 8\r\nAntenna number=6\r\n"
                                     "Default Antenna=3\r\n\r\n[Program]\r\nAlwaysOnTop=1\r\nTop=-20\r\n"
                                     "Left=300\r\n\r\n[Port Setup]\r\nPort=/dev/ttyUSB0\r\nCode=0\r\n"
                                     "Strobe=1\r\n");

    // Top=99 is replaced in place together with the remark after it. Antenna 2 goes behind Antenna
    // 1, the last key of its section, and before the blank line if there were more below. [Port
    // Setup] is missing and is added at the end with only the key that is set.
    TStoredSettings some;
    some.Top = 5;
    some.Names[1] = QStringLiteral("Beam");
    some.Port = QStringLiteral("LPT1");
    QTest::newRow("into a hand-edited file: other lines kept, new keys after the section's last key")
        << QByteArray("; station\n[Program]\nTop=99 ; old\nColour=red\n\n[Antenna Setup]\nAntenna 1=Dipole\n") << some
        << QByteArray("; station\n[Program]\nTop=5\nColour=red\n\n[Antenna Setup]\nAntenna 1=Dipole\n"
                      "Antenna 2=Beam\n\n[Port Setup]\nPort=LPT1\n");

    // An empty port is a value to store, so the key stays with nothing after it. Adapter behaves
    // differently, as the rows below show.
    TStoredSettings port;
    port.Port = QString();
    QTest::newRow("empty port written as an empty value")
        << QByteArray("[Port Setup]\r\nPort=COM3\r\n") << port << QByteArray("[Port Setup]\r\nPort=\r\n");

    // The new key goes behind Code, the section's last key, so the blank line and [Radio] after it
    // keep their places.
    TStoredSettings usb;
    usb.Port = QStringLiteral("/dev/ttyUSB1");
    usb.Adapter = QStringLiteral("usb:1a86:7523@1-1.4");
    QTest::newRow("adapter new to the file: after the port's keys")
        << QByteArray("[Port Setup]\r\nPort=/dev/ttyUSB0\r\nCode=0\r\n\r\n[Radio]\r\nPoll=250\r\n") << usb
        << QByteArray("[Port Setup]\r\nPort=/dev/ttyUSB1\r\nCode=0\r\nAdapter=usb:1a86:7523@1-1.4\r\n\r\n"
                      "[Radio]\r\nPoll=250\r\n");
    // An Adapter that is set but empty removes the key, while an unset one leaves the file's line
    // alone. Both copies go with their line ends, one of them spelled adapter and ending in CRLF,
    // but the key of that name in [Other] stays.
    TStoredSettings pty;
    pty.Port = QStringLiteral("/dev/pts/3");
    pty.Adapter = QString();
    QTest::newRow("a port without an adapter removes it, every copy, only in its section")
        << QByteArray("[Port Setup]\nPort=/dev/ttyUSB0\nAdapter=usb:0403:6001:SW4711AB\nStrobe=0\n"
                      "adapter=usb:0403:6001:OLD\r\n\n[Other]\nAdapter=mine\n")
        << pty << QByteArray("[Port Setup]\nPort=/dev/pts/3\nStrobe=0\n\n[Other]\nAdapter=mine\n");
    // The last line has no line end and must not gain one. Writing values the file already holds
    // changes no byte.
    QTest::newRow("a port without an adapter, none in the file: byte for byte")
        << QByteArray("[Port Setup]\r\nPort=/dev/pts/3\r\nCode=1") << pty
        << QByteArray("[Port Setup]\r\nPort=/dev/pts/3\r\nCode=1");
    QTest::newRow("radio sections new to the file, in full, after the others")
        << QByteArray("[Port Setup]\r\nPort=brak\r\n") << RadioSections()
        << QByteArray("[Port Setup]\r\nPort=brak\r\n\r\n") + kRadioSectionsCrlf;

    TStoredSettings control;
    control.Control = TControlConfig{4532};
    QTest::newRow("one radio section: the others are not written")
        << QByteArray("[Control]\nPort=1\n; mine\n") << control << QByteArray("[Control]\nPort=4532\n; mine\n");

    // source is found despite its case and rewritten where it stands. The eight missing keys
    // follow Colour=red, because the last key of the section counts even if the program does not
    // know it.
    TStoredSettings partly;
    partly.Radio = TRadioConfig{};
    QTest::newRow("a section with some keys gets the rest after its last key")
        << QByteArray("[Radio]\nsource=RIGCTLD\nColour=red\n\n[Other]\nx=1\n") << partly
        << QByteArray("[Radio]\nSource=none\nColour=red\nHost=127.0.0.1\nRigctldPort=4532\nPoll=500\n"
                      "Listen=127.0.0.1\nUdpPort=12060\nRadio=1\nHoldInTx=1\nLearn=0\n\n[Other]\nx=1\n");

    // A file without flrig's port stays without it, whatever the source.
    const QByteArray radioWithoutFlrig = "[Radio]\r\nSource=flrig\r\nHost=127.0.0.1\r\nRigctldPort=4532\r\n"
                                         "Poll=500\r\nListen=127.0.0.1\r\nUdpPort=12060\r\nRadio=1\r\nHoldInTx=1\r\n"
                                         "Learn=0\r\n; mine\r\n";
    // The values must equal radioWithoutFlrig key by key, or the byte comparison would fail for
    // another reason than a FlrigPort that was added.
    TStoredSettings flrig;
    flrig.Radio = TRadioConfig{};
    flrig.Radio->Source = rsFlrig;
    QTest::newRow("flrig's port unset: not written, byte for byte") << radioWithoutFlrig << flrig << radioWithoutFlrig;
    TStoredSettings rigctldOnly = RadioSections();
    rigctldOnly.BandAntennas.reset();
    rigctldOnly.Control.reset();
    // Cuts out the [Radio] section. indexOf finds the line end of Learn=1 followed by the blank
    // line, and the 2 keeps that one CRLF while leaving the blank line out.
    const QByteArray rigctldSection = kRadioSectionsCrlf.first(kRadioSectionsCrlf.indexOf("\r\n\r\n") + 2);
    QTest::newRow("another source, flrig's port unset: byte for byte")
        << rigctldSection << rigctldOnly << rigctldSection;
    // Whether the field is set decides, not whether it differs from the default: 12345 is written
    // although it is the default. It goes behind Learn=0 and ahead of the comment line.
    TStoredSettings flrigSet = flrig;
    flrigSet.Radio->FlrigPort = TRadioConfig::kDefaultFlrigPort;
    QTest::newRow("flrig's port set, to its default: after the section's last key")
        << radioWithoutFlrig << flrigSet
        << QByteArray("[Radio]\r\nSource=flrig\r\nHost=127.0.0.1\r\nRigctldPort=4532\r\nPoll=500\r\n"
                      "Listen=127.0.0.1\r\nUdpPort=12060\r\nRadio=1\r\nHoldInTx=1\r\nLearn=0\r\nFlrigPort=12345\r\n"
                      "; mine\r\n");
    // What reading gives for a bad port is the default, so the x is overwritten with 12345 on its
    // own line. The keys the file lacks follow Source, now the last key.
    TStoredSettings flrigRead = flrig;
    flrigRead.Radio->FlrigPort = TRadioConfig::kDefaultFlrigPort;
    QTest::newRow("flrig's port as read, in its place")
        << QByteArray("[Radio]\nFlrigPort=x\nSource=flrig\n") << flrigRead
        << QByteArray("[Radio]\nFlrigPort=12345\nSource=flrig\nHost=127.0.0.1\nRigctldPort=4532\nPoll=500\n"
                      "Listen=127.0.0.1\nUdpPort=12060\nRadio=1\nHoldInTx=1\nLearn=0\n");
    // A file without the WSJT-X keys stays without them, whatever the source.
    const QByteArray radioWithoutWsjtx = "[Radio]\r\nSource=wsjtx\r\nHost=127.0.0.1\r\nRigctldPort=4532\r\n"
                                         "Poll=500\r\nListen=224.0.0.1\r\nUdpPort=12060\r\nRadio=1\r\nHoldInTx=1\r\n"
                                         "Learn=0\r\n; mine\r\n";
    // Listen is set to match the text above, leaving the missing WsjtxPort and WsjtxId as the one
    // thing that could change the file.
    TStoredSettings wsjtx;
    wsjtx.Radio = TRadioConfig{};
    wsjtx.Radio->Source = rsWsjtx;
    wsjtx.Radio->Listen = QStringLiteral("224.0.0.1");
    QTest::newRow("WSJT-X keys unset: none written, byte for byte") << radioWithoutWsjtx << wsjtx << radioWithoutWsjtx;
    TStoredSettings rigctld = RadioSections();
    rigctld.BandAntennas.reset();
    rigctld.Control.reset();
    QTest::newRow("another source, WSJT-X keys unset: byte for byte")
        << kRadioSectionsCrlf.first(kRadioSectionsCrlf.indexOf("\r\n\r\n") + 2) << rigctld
        << kRadioSectionsCrlf.first(kRadioSectionsCrlf.indexOf("\r\n\r\n") + 2);

    // Both keys are new here, and the port goes before the id.
    TStoredSettings set = wsjtx;
    set.Radio->WsjtxPort = 2238;
    set.Radio->WsjtxId = QStringLiteral("WSJT-X - rig");
    QTest::newRow("WSJT-X keys set: after the section's last key")
        << radioWithoutWsjtx << set
        << QByteArray("[Radio]\r\nSource=wsjtx\r\nHost=127.0.0.1\r\nRigctldPort=4532\r\nPoll=500\r\n"
                      "Listen=224.0.0.1\r\nUdpPort=12060\r\nRadio=1\r\nHoldInTx=1\r\nLearn=0\r\nWsjtxPort=2238\r\n"
                      "WsjtxId=WSJT-X - rig\r\n; mine\r\n");
    // An empty WsjtxId is written as an empty value and its line stays, unlike an empty Adapter,
    // whose line is removed.
    QTest::newRow("WSJT-X keys as read, in their places; an empty id stays")
        << QByteArray("[Radio]\nWsjtxId=WSJT-X\nSource=wsjtx\nWsjtxPort=x\n") <<
        [] {
            TStoredSettings s;
            s.Radio = TRadioConfig{};
            s.Radio->Source = rsWsjtx;
            s.Radio->WsjtxPort = TRadioConfig::kDefaultWsjtxPort;
            s.Radio->WsjtxId = QString();
            return s;
        }()
        << QByteArray("[Radio]\nWsjtxId=\nSource=wsjtx\nWsjtxPort=2237\nHost=127.0.0.1\nRigctldPort=4532\n"
                      "Poll=500\nListen=127.0.0.1\nUdpPort=12060\nRadio=1\nHoldInTx=1\nLearn=0\n");
}

void TstStoredSettings::write()
{
    QFETCH(QByteArray, before);
    QFETCH(TStoredSettings, settings);
    QFETCH(QByteArray, after);
    TIniFile ini = TIniFile::FromBytes(before);
    WriteStoredSettings(ini, settings);
    // Bytes are compared rather than settings read back, since the point is also what must not
    // change: foreign keys, comments, order and line ends.
    QCOMPARE(ini.ToBytes(), after);
}

void TstStoredSettings::roundTrip_data()
{
    QTest::addColumn<TStoredSettings>("settings");
    QTest::newRow("full") << Full();
    // Only a few fields are set, so the unset ones are tested too: they must come back unset and
    // not as defaults.
    TStoredSettings odd;
    odd.Names[0] = QStringLiteral("Yagi = 5 el; 20m");
    odd.Names[7] = QStringLiteral("Łódź ✓");
    // The lowest int has no positive counterpart, so a reader that took the digits first and
    // negated them as an int would overflow here.
    odd.Top = INT_MIN;
    odd.Left = INT_MAX;
    // The C++ escapes stand for \\.\COM12. The backslashes must come back as they are, with no
    // escaping in the file.
    odd.Port = QStringLiteral("\\\\.\\COM12");
    QTest::newRow("separators, non-ASCII, integer extremes, Windows device name") << odd;
    // The part after the colons may itself hold colons, an at sign and an equals sign, and the
    // value must still come back whole.
    TStoredSettings adapter = Full();
    adapter.Adapter = QStringLiteral("usb:0403:6001:A:B@C = d");
    QTest::newRow("adapter, its serial number with separators") << adapter;
    TStoredSettings radio = RadioSections();
    // An IPv6 address is mostly colons, which must not be taken for a separator.
    radio.Radio->Host = QStringLiteral("::1");
    radio.Radio->Listen = QStringLiteral("192.168.1.20");
    QTest::newRow("radio sections") << radio;
    TStoredSettings flrigRound = RadioSections();
    flrigRound.Radio->Source = rsFlrig;
    // The highest port must pass the range check on reading, or it would come back as the default
    // 12345.
    flrigRound.Radio->FlrigPort = 65535;
    QTest::newRow("flrig's port, the highest") << flrigRound;
    TStoredSettings wsjtx = RadioSections();
    wsjtx.Radio->Source = rsWsjtx;
    wsjtx.Radio->Listen = QStringLiteral("239.255.0.1");
    wsjtx.Radio->WsjtxPort = 65535;
    wsjtx.Radio->WsjtxId = QStringLiteral("WSJT-X - Łódź = 2; #1");
    QTest::newRow("WSJT-X keys, an id with separators and non-ASCII") << wsjtx;
}

void TstStoredSettings::roundTrip()
{
    QFETCH(TStoredSettings, settings);
    // Starts from an empty file, so everything read back was put there by WriteStoredSettings.
    // Going through ToBytes and FromBytes tests the text itself, including its encoding, and not
    // just the object in memory.
    TIniFile ini;
    WriteStoredSettings(ini, settings);
    QCOMPARE(Describe(ReadStoredSettings(TIniFile::FromBytes(ini.ToBytes()))), Describe(settings));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TstStoredSettings)
#include "tst_storedsettings.moc"
