#include "settings/Settings.h"

#include "dialogs/AntSetup.h"
#include "dialogs/Boxes.h"
#include "dialogs/MainWindowLink.h"
#include "dialogs/PortSetup.h"
#include "platform/ComPort.h"
#include "platform/Log.h"
#include "platform/Pause.h"
#include "radio/Radio.h"
#include "settings/IniFile.h"
#include "settings/SettingsPath.h"
#include "settings/WindowPlacement.h"
#include "switch/LptTable.h"
#include "switch/PortValue.h"
#include "switch/SwitchOutput.h"

#include <exception>

namespace {
// The name to open for a stored serial port: the list's own entry where it matched one,
// the stored text otherwise.
QString PortNameFor(const TFPortSetup &ps, const QString &stored)
{
    const QString entry = ps.SelectedComEntry();
    return entry.isEmpty() ? stored : entry;
}
} // namespace

TSettings::TSettings(QString path, TSelectionView &view, TMainWindowLink &mainWindow, TComPort &comPort,
                     TSwitchOutput &output) :
    m_path(std::move(path)),
    m_view(view),
    m_mainWindow(mainWindow),
    m_com(comPort),
    m_output(output)
{
    m_appeared = QObject::connect(&m_output, &TSwitchOutput::AwaitedPortAppeared, &m_output,
                                  [this](const QString &path) { AwaitedPortAppeared(path); });
}

TSettings::~TSettings()
{
    QObject::disconnect(m_appeared);
    m_output.AwaitPort(QString());
}

const std::optional<TStoredSettings> &TSettings::Stored()
{
    if (!m_read) {
        m_read = true;
        bool exists = false;
        const TIniFile ini = TIniFile::Load(m_path, &exists);
        if (exists)
            m_stored = ReadStoredSettings(ini);
        qCDebug(lcSettings) << "read" << m_path << (exists ? "" : "(no file)");
    }
    return m_stored;
}

void TSettings::LoadingStep1(TFPortSetup &ps)
{
    m_portSetup = &ps;
    if (!Stored())
        return;
    const TStoredSettings &s = *Stored();

    const QString port = s.Port.value_or(QString());
    switch (ClassifyPortValue(port)) {
    case pvNone:
        ps.SetControlsForKind(pkNone);
        ps.SetKind(pkNone);
        break;
    case pvSerial: {
        ps.SetKind(pkCom);
        ps.SetControlsForKind(pkCom);
        // The name may lead to another adapter now (the system numbers them as it finds
        // them): only the stored one is taken, under whatever name it has.
        const QString adapter = s.Adapter.value_or(QString());
        m_com.SetAdapter(adapter);
        const TAdapterLookup found =
            adapter.isEmpty() ? TAdapterLookup{port, QString()} : FindAdapter(adapter, port, m_com.PortSources());
        if (!found.path.isEmpty() && ps.SelectComEntry(found.path)) {
            m_loadedPort = found.path;
            m_com.SetPort(PortNameFor(ps, found.path));
            if (found.path != port) {
                qCWarning(lcSerial).noquote() << "the switch's adapter" << adapter << "is now" << found.path << "(was"
                                              << port + QStringLiteral("): taken there");
                m_output.NoteAdapterMoved(port, m_com.Port());
            }
        } else {
            if (found.path.isEmpty())
                qCWarning(lcSerial).noquote() << "not opening" << port + QLatin1Char(':') << found.reason;
            m_com.SetPort(port);
            NotActive(ps, port);
            // Kept and watched: an adapter plugged in later is taken up.
            m_output.AwaitPort(port, adapter);
        }
        break;
    }
    case pvParallel:
        ps.SetKind(pkLpt);
        ps.SetControlsForKind(pkLpt);
        ps.SelectLptEntry(port);
        ps.SetLptBase(LptBaseForEntry(ps.SelectedLptEntry()));
        break;
    case pvUnknown:
        // Names no port: said so, kept in the file, nothing driven.
        NotActive(ps, port);
        break;
    }
    // Read whatever the kind, so that a run on a serial port or "brak" does not reset them.
    ps.SetOutputCode(s.Bcd.value_or(ps.OutputCode() == ocBCD) ? ocBCD : ocBinary);
    ps.SetStrobe(s.Strobe.value_or(ps.Strobe()));

    if (ps.Kind() == pkCom) {
        try {
            m_com.Open();
        } catch (const EComError &) {
            ShowPortInUseBox(port);
        }
    }
    m_output.ResendSelection();
    m_choicesAtLoad = ps.OperatorChoices();
}

void TSettings::LoadingStep2(TFAntSetup &as)
{
    m_antSetup = &as;
    if (!Stored())
        return;
    const TStoredSettings &s = *Stored();

    for (int r = 1; r <= kAntennaCount; ++r)
        as.SetEditedName(r, s.Names[r - 1].value_or(as.EditedName(r)));
    for (int r = 1; r <= kAntennaCount; ++r)
        m_view.SetAppliedName(r, as.EditedName(r));

    as.SetAntennaCount(s.AntennaCount.value_or(as.AntennaCount()));
    m_mainWindow.WindowWidthForCount(as.AntennaCount());

    if (s.AlwaysOnTop.value_or(m_mainWindow.AlwaysOnTop()))
        m_mainWindow.SetAlwaysOnTop(true);

    // A position saved with another set of screens may be off every screen now.
    const QPoint at =
        ReachablePosition(QPoint(s.Left.value_or(m_mainWindow.WindowLeft()), s.Top.value_or(m_mainWindow.WindowTop())),
                          m_mainWindow.WindowSize(), m_mainWindow.ScreenAreas());
    m_mainWindow.SetWindowTop(at.y());
    m_mainWindow.SetWindowLeft(at.x());

    // Read whatever the kind, so that a run on "brak" does not reset it at exit.
    as.SetDefaultAntenna(s.DefaultAntenna.value_or(as.DefaultAntenna()));

    if (!m_portSetup)
        return;
    TFPortSetup &ps = *m_portSetup;
    const QString port = ps.Kind() == pkCom && !m_loadedPort.isEmpty() ? m_loadedPort : s.Port.value_or(QString());
    if (ps.Kind() == pkCom) {
        ps.SelectComEntry(port);
        m_com.SetPort(PortNameFor(ps, port));
        m_com.Close();
        Pause(100);
        m_com.SetPort(ps.SelectedComEntry());
        try {
            m_com.Open();
        } catch (const EComError &) {
            // A second try, without a message: step 1 has reported it already.
        }
    } else if (ps.Kind() == pkLpt) {
        ps.SelectLptEntry(port);
        ps.ApplyLptEntry();
    }

    if (ps.Kind() == pkCom || ps.Kind() == pkLpt)
        m_output.SelectDefault(as.DefaultAntenna());
    m_choicesAtLoad = ps.OperatorChoices();
}

void TSettings::NotActive(TFPortSetup &ps, const QString &port)
{
    ps.SetControlsForKind(pkNone);
    ps.SetKind(pkNone);
    m_unappliedPort = port;
    ShowBox(QStringLiteral("Error"), QStringLiteral("Port COM is not active !"), QMessageBox::Critical);
}

void TSettings::AwaitedPortAppeared(const QString &path)
{
    // The operator has chosen something else meanwhile: that stands.
    if (!m_portSetup || !m_antSetup || m_portSetup->OperatorChoices() != m_choicesAtLoad ||
        m_portSetup->Kind() != pkNone) {
        m_output.AwaitPort(QString());
        return;
    }
    TFPortSetup &ps = *m_portSetup;
    ps.RefreshComList();
    // Not listed yet, or listed but not to be chosen now: still watched.
    if (!ps.SelectComEntry(path))
        return;
    m_output.AwaitPort(QString());
    const bool moved = !m_com.Adapter().isEmpty() && m_unappliedPort && path != *m_unappliedPort;
    if (moved)
        qCWarning(lcSerial).noquote() << "the switch's adapter" << m_com.Adapter() << "has appeared as" << path
                                      << "(was" << *m_unappliedPort + QStringLiteral("): taken up there");
    else
        qCDebug(lcSerial).noquote() << path << "has appeared; taken up";
    ps.SetKind(pkCom);
    ps.SetControlsForKind(pkCom);
    m_com.SetPort(PortNameFor(ps, path));
    if (moved)
        m_output.NoteAdapterMoved(*m_unappliedPort, m_com.Port());
    m_com.TryOpen(); // a busy port is retried while the selection waits
    m_unappliedPort.reset();
    m_choicesAtLoad = ps.OperatorChoices();
    if (m_output.LitAntenna() != 0) {
        m_output.ResendSelection();
        return;
    }
    // Nothing lit yet: as the second loading step would have done.
    m_output.SelectDefault(m_antSetup->DefaultAntenna());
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

TStoredSettings TSettings::Current() const
{
    TStoredSettings s;
    if (m_antSetup) {
        for (int r = 1; r <= kAntennaCount; ++r)
            s.Names[r - 1] = m_antSetup->EditedName(r);
        s.AntennaCount = m_antSetup->AntennaCount();
        s.DefaultAntenna = m_antSetup->DefaultAntenna();
    }
    s.AlwaysOnTop = m_mainWindow.AlwaysOnTop();
    s.Top = m_mainWindow.WindowTop();
    s.Left = m_mainWindow.WindowLeft();
    if (m_portSetup) {
        // Before the first run there is no kind to write.
        if (m_portSetup->Kind() != pkUnset)
            s.Port = PortValueToWrite();
        // Unapplied, it goes back as the bytes it came from.
        if (m_stored && s.Port && m_unappliedPort && *s.Port == *m_unappliedPort)
            s.PortBytes = m_stored->PortBytes;
        // The adapter goes with the port: a port written back unapplied keeps the file's line
        // as it is; otherwise the one chosen (none for a port without one, or another kind).
        const bool unapplied = s.Port && m_unappliedPort && *s.Port == *m_unappliedPort &&
                               m_portSetup->OperatorChoices() == m_choicesAtLoad;
        if (s.Port && !unapplied)
            s.Adapter = m_portSetup->Kind() == pkCom ? m_com.Adapter() : QString();
        s.Bcd = m_portSetup->OutputCode() == ocBCD;
        s.Strobe = m_portSetup->Strobe();
    }
    AddRadioSections(s);
    return s;
}

bool TSettings::SaveSettings(bool unattended)
{
    bool saved = false;
    try {
        TIniFile ini = TIniFile::Load(m_path);
        WriteStoredSettings(ini, Current());
        MakeSettingsDirectory(m_path);
        saved = ini.Save(m_path);
    } catch (const std::exception &e) {
        // The file layer logs its own failures; this one came from around it.
        qCWarning(lcSettings).noquote() << "Settings not saved:" << m_path + QLatin1Char(':') << e.what();
    }
    if (!saved) {
        if (!unattended)
            ShowDefaultErrorBox(QStringLiteral("Unable to write to ") + m_path);
        return false;
    }
    qCDebug(lcSettings) << "saved" << m_path;
    m_output.ResetLptOutputs();
    return true;
}

// --- following the radio -------------------------------------------------------------------

void TSettings::LoadRadio(TRadio &radio)
{
    m_radio = &radio;
    const std::optional<TStoredSettings> &stored = Stored();
    const TStoredSettings none;
    const TStoredSettings &s = stored ? *stored : none;
    m_heldRadio = s.Radio.has_value();
    m_heldBandAntennas = s.BandAntennas.has_value();
    m_heldControl = s.Control.has_value();
    radio.Load(s.Radio.value_or(TRadioConfig{}), s.BandAntennas.value_or(TBandAntennas{}),
               s.Control.value_or(TControlConfig{}));
}

void TSettings::AddRadioSections(TStoredSettings &s) const
{
    if (!m_radio)
        return;
    if (m_heldRadio || m_radio->RadioChanged())
        s.Radio = m_radio->Config();
    if (m_heldBandAntennas || m_radio->BandAntennasChanged())
        s.BandAntennas = m_radio->BandAntennas();
    if (m_heldControl || m_radio->ControlChanged())
        s.Control = m_radio->Control();
}
