#include "settings/Settings.h"

#include "dialogs/AntSetup.h"
#include "dialogs/Boxes.h"
#include "dialogs/MainWindowLink.h"
#include "dialogs/PortSetup.h"
#include "platform/ComPort.h"
#include "platform/Pause.h"
#include "settings/IniFile.h"
#include "settings/PortValue.h"
#include "switch/LptTable.h"
#include "switch/SwitchOutput.h"


namespace {
const QString kAntennaSetup = QStringLiteral("Antenna Setup");
const QString kProgram = QStringLiteral("Program");
const QString kPortSetup = QStringLiteral("Port Setup");
const QString kPort = QStringLiteral("Port");

QString AntennaKey(int r)
{
    return QStringLiteral("Antenna %1").arg(r);
}

void ShowPortInUse(const QString &name)
{
    ShowBox(QStringLiteral("Error"), QStringLiteral("No  ") + name + QStringLiteral("\n port or it is in use !"),
            QMessageBox::Critical);
}

// The name to open for a stored serial port: the list's own entry where it matched one
// (device paths are case-sensitive), the stored text otherwise.
QString PortNameFor(const TFPortSetup &ps, const QString &stored)
{
    const QString entry = ps.SelectedComEntry();
    return entry.isEmpty() ? stored : entry;
}
} // namespace

TSettings::TSettings(QString path, TSelectionView &view, TMainWindowLink &mainWindow) :
    m_path(std::move(path)),
    m_view(view),
    m_mainWindow(mainWindow)
{
}

void TSettings::LoadingStep1(TFPortSetup &ps)
{
    m_portSetup = &ps;
    bool exists = false;
    const TIniFile ini = TIniFile::Load(m_path, &exists);
    if (!exists)
        return;

    const QString port = ini.ReadString(kPortSetup, kPort, QString());
    switch (ClassifyPortValue(port)) {
    case pvNone:
        ps.SetControlsForKind(pkNone);
        ps.SetKind(pkNone);
        break;
    case pvSerial:
        ps.SetKind(pkCom);
        ps.SetControlsForKind(pkCom);
        if (ps.SelectComEntry(port)) {
            ps.ComPort().SetPort(PortNameFor(ps, port));
        } else {
            ps.ComPort().SetPort(port);
            ps.SetControlsForKind(pkNone);
            ps.SetKind(pkNone);
            m_unappliedPort = port;
            ShowBox(QStringLiteral("Error"), QStringLiteral("Port COM is not active !"), QMessageBox::Critical);
        }
        break;
    case pvParallel:
        ps.SetKind(pkLpt);
        ps.SetControlsForKind(pkLpt);
        if (ps.SelectLptEntry(port))
            ps.SetLptBase(LptBaseForEntry(ps.SelectedLptEntry()));
        else
            m_unappliedPort = port;
        break;
    }
    // Read whatever the kind, so that a run on a serial port or "brak" does not reset them.
    ps.SetOutputCode(ini.ReadBool(kPortSetup, QStringLiteral("Code"), ps.OutputCode() == ocBCD) ? ocBCD : ocBinary);
    ps.SetStrobe(ini.ReadBool(kPortSetup, QStringLiteral("Strobe"), ps.Strobe()));

    if (ps.Kind() == pkCom) {
        try {
            ps.ComPort().Open();
        } catch (const EComError &) {
            ShowPortInUse(port);
        }
    }
    ps.Switch().ResendSelection();
    m_choicesAtLoad = ps.OperatorChoices();
}

void TSettings::LoadingStep2(TFAntSetup &as)
{
    m_antSetup = &as;
    bool exists = false;
    const TIniFile ini = TIniFile::Load(m_path, &exists);
    if (!exists)
        return;

    for (int r = 1; r <= 8; ++r)
        as.SetEditedName(r, ini.ReadString(kAntennaSetup, AntennaKey(r), as.EditedName(r)));
    for (int r = 1; r <= 8; ++r)
        m_view.SetAppliedName(r, as.EditedName(r));

    as.SetAntennaCount(ini.ReadInteger(kAntennaSetup, QStringLiteral("Antenna number"), as.AntennaCount()));
    m_mainWindow.WindowWidthForCount(as.AntennaCount());

    if (ini.ReadBool(kProgram, QStringLiteral("AlwaysOnTop"), m_mainWindow.AlwaysOnTop()))
        m_mainWindow.SetAlwaysOnTop(true);

    m_mainWindow.SetWindowTop(ini.ReadInteger(kProgram, QStringLiteral("Top"), m_mainWindow.WindowTop()));
    m_mainWindow.SetWindowLeft(ini.ReadInteger(kProgram, QStringLiteral("Left"), m_mainWindow.WindowLeft()));

    // Read whatever the kind, so that a run on "brak" does not reset it at exit.
    as.SetDefaultAntenna(ini.ReadInteger(kAntennaSetup, QStringLiteral("Default Antenna"), as.DefaultAntenna()));

    if (!m_portSetup)
        return;
    TFPortSetup &ps = *m_portSetup;
    const QString port = ini.ReadString(QStringLiteral("Port setup"), kPort, QString());
    if (ps.Kind() == pkCom) {
        ps.SelectComEntry(port);
        ps.ComPort().SetPort(PortNameFor(ps, port));
        ps.ComPort().Close();
        Pause(100);
        ps.ComPort().SetPort(ps.SelectedComEntry());
        try {
            ps.ComPort().Open();
        } catch (const EComError &) {
            // A second try, without a message: step 1 has reported it already.
        }
    } else if (ps.Kind() == pkLpt) {
        ps.SelectLptEntry(port);
        ps.ApplyLptEntry();
    }

    if (ps.Kind() == pkCom || ps.Kind() == pkLpt) {
        const int d = as.DefaultAntenna();
        ps.Switch().ClearIndicators();
        m_view.SetLit(d, true);
        m_view.SetNameText(as.EditedName(d));
        ps.Switch().ResendSelection();
    }
    m_choicesAtLoad = ps.OperatorChoices();
}

QString TSettings::PortValueToWrite() const
{
    const TFPortSetup &ps = *m_portSetup;
    if (m_unappliedPort && ps.OperatorChoices() == m_choicesAtLoad)
        return *m_unappliedPort;
    switch (ps.Kind()) {
    case pkNone:
        return QString();
    case pkCom:
        return ps.SelectedComEntry();
    case pkLpt:
        return ps.SelectedLptEntry();
    case pkUnset:
        break;
    }
    return QString();
}

bool TSettings::SaveSettings()
{
    TIniFile ini = TIniFile::Load(m_path);
    if (m_antSetup) {
        for (int r = 1; r <= 8; ++r)
            ini.WriteString(kAntennaSetup, AntennaKey(r), m_antSetup->EditedName(r));
        ini.WriteInteger(kAntennaSetup, QStringLiteral("Antenna number"), m_antSetup->AntennaCount());
    }
    ini.WriteBool(kProgram, QStringLiteral("AlwaysOnTop"), m_mainWindow.AlwaysOnTop());
    ini.WriteInteger(kProgram, QStringLiteral("Top"), m_mainWindow.WindowTop());
    ini.WriteInteger(kProgram, QStringLiteral("Left"), m_mainWindow.WindowLeft());
    if (m_portSetup && m_portSetup->Kind() != pkUnset)
        ini.WriteString(kPortSetup, kPort, PortValueToWrite());
    if (m_antSetup)
        ini.WriteInteger(kAntennaSetup, QStringLiteral("Default Antenna"), m_antSetup->DefaultAntenna());
    if (m_portSetup) {
        ini.WriteBool(kPortSetup, QStringLiteral("Code"), m_portSetup->OutputCode() == ocBCD);
        ini.WriteBool(kPortSetup, QStringLiteral("Strobe"), m_portSetup->Strobe());
    }
    if (!ini.Save(m_path)) {
        ShowDefaultErrorBox(QStringLiteral("Unable to write to ") + m_path);
        return false;
    }
    if (m_portSetup)
        m_portSetup->Switch().ResetLptOutputs();
    return true;
}
