#include "settings/Settings.h"

#include "dialogs/Boxes.h"
#include "dialogs/MainWindowLink.h"
#include "platform/ComPort.h"
#include "platform/Log.h"
#include "radio/Radio.h"
#include "settings/IniFile.h"
#include "settings/SettingsPath.h"
#include "settings/WindowPlacement.h"
#include "switch/LptTable.h"
#include "switch/PortChoices.h"
#include "switch/PortValue.h"
#include "switch/SwitchModel.h"
#include "switch/SwitchOutput.h"

#include <algorithm>
#include <exception>

TSettings::TSettings(QString path, TSwitchOutput &output, TPortChoices &choices, TMainWindowLink &mainWindow) :
    m_path(std::move(path)),
    m_output(output),
    m_model(output.Model()),
    m_com(output.ComPort()),
    m_choices(choices),
    m_mainWindow(mainWindow)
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
        TIniFile::TLoadResult found;
        const TIniFile ini = TIniFile::Load(m_path, nullptr, &found);
        if (found.Exists)
            m_stored = ReadStoredSettings(ini);
        // The defaults are used; a save would put them in place of what the file holds.
        m_notRead = found.Error;
        qCDebug(lcSettings) << "read" << m_path << (found.Exists ? "" : "(no file)");
    }
    return m_stored;
}

void TSettings::LoadingStep1()
{
    m_portLoaded = true;
    // The stored port is opened right after the first rest: who holds it is looked for
    // in its last moments.
    const auto lookAhead = [this] {
        if (Stored() && ClassifyPortValue(Stored()->Port.value_or(QString())) == pvSerial)
            m_com.LookAhead(*Stored()->Port);
    };
    m_choices.TakeFirstLook(m_model, lookAhead, m_com.LookAheadLeadMs());
    if (!Stored())
        return;
    const TStoredSettings &s = *Stored();

    const QString port = s.Port.value_or(QString());
    switch (ClassifyPortValue(port)) {
    case pvNone:
        m_model.SetPortKind(pkNone);
        break;
    case pvSerial: {
        m_model.SetPortKind(pkCom);
        // The name may lead to another adapter now (the system numbers them as it finds
        // them): only the stored one is taken, under whatever name it has.
        const QString adapter = s.Adapter.value_or(QString());
        m_com.SetAdapter(adapter);
        const TAdapterLookup found =
            adapter.isEmpty() ? TAdapterLookup{port, QString()} : FindAdapter(adapter, port, m_com.PortSources());
        const QString name = found.path.isEmpty() ? QString() : m_choices.Pick(found.path);
        if (!name.isEmpty()) {
            m_loadedPort = found.path;
            m_output.SetSerialPort(name);
            if (found.path != port) {
                qCWarning(lcSerial).noquote() << "the switch's adapter" << adapter << "is now" << found.path << "(was"
                                              << port + QStringLiteral("): taken there");
                m_output.NoteAdapterMoved(port, m_com.Port());
            }
        } else {
            if (found.path.isEmpty())
                qCWarning(lcSerial).noquote() << "not opening" << port + QLatin1Char(':') << found.reason;
            else
                m_model.SetComName(QString()); // not to be chosen now: no entry shows chosen
            // Which port, or which adapter, and that nothing needs doing: it is watched for.
            QString why = m_output.ObstacleFor(port, adapter);
            if (why.isEmpty())
                why = port + QStringLiteral(" cannot be chosen now");
            why[0] = why[0].toUpper();
            NotActive(port, why + QStringLiteral("; it is taken up when it appears."));
            // Kept and watched: an adapter plugged in later is taken up.
            m_output.AwaitPort(port, adapter);
        }
        break;
    }
    case pvParallel: {
        m_model.SetPortKind(pkLpt);
        const QStringList entries = LptEntries();
        const int i = FindPortEntry(entries, port);
        m_model.SetLptEntry(i >= 0 ? entries[i] : QString());
        m_model.SetLptBase(LptBaseForEntry(m_model.Port().LptEntry));
        break;
    }
    case pvUnknown:
        // Names no port: said so, kept in the file, nothing driven.
        NotActive(port);
        break;
    }
    // Read whatever the kind, so that a run on a serial port or "brak" does not reset them.
    m_model.SetOutputCode(s.Bcd.value_or(m_model.Port().Code == ocBCD) ? ocBCD : ocBinary);
    m_model.SetStrobe(s.Strobe.value_or(m_model.Port().Strobe));

    if (m_model.Port().Kind == pkCom) {
        try {
            m_com.Open();
        } catch (const EComError &) {
            ShowPortInUseBox(port);
        }
    }
    m_output.ResendSelection();
    m_choicesAtLoad = m_model.OperatorPortChoices();
}

void TSettings::LoadingStep2()
{
    m_antennasLoaded = true;
    if (!Stored())
        return;
    const TStoredSettings &s = *Stored();

    for (int r = 1; r <= kAntennaCount; ++r)
        m_model.SetEditedName(r, s.Names[r - 1].value_or(m_model.EditedName(r)));
    for (int r = 1; r <= kAntennaCount; ++r)
        m_model.SetAppliedName(r, m_model.EditedName(r));

    ApplyWindow(s);

    // Read whatever the kind, so that a run on "brak" does not reset it at exit. As the
    // default field takes it: pulled into 1..8.
    m_model.SetDefaultAntenna(std::clamp(s.DefaultAntenna.value_or(m_model.DefaultAntenna()), 1, kAntennaCount));

    if (!m_portLoaded)
        return;
    const TPortKind kind = m_model.Port().Kind;
    const QString port = kind == pkCom && !m_loadedPort.isEmpty() ? m_loadedPort : s.Port.value_or(QString());
    if (kind == pkCom) {
        m_output.SetSerialPort(m_choices.Pick(port), TSwitchOutput::kRestAfterCloseMs);
        try {
            m_com.Open();
        } catch (const EComError &) {
            // A second try, without a message: step 1 has reported it already.
        }
    } else if (kind == pkLpt) {
        const QStringList entries = LptEntries();
        const int i = FindPortEntry(entries, port);
        m_model.SetLptEntry(i >= 0 ? entries[i] : QString());
        if (const auto base = LptBaseForEntry(m_model.Port().LptEntry))
            m_model.SetLptBase(base);
        m_output.ResendSelection();
    }

    if (kind == pkCom || kind == pkLpt)
        m_output.SelectDefault(m_model.DefaultAntenna());
    m_choicesAtLoad = m_model.OperatorPortChoices();
}

void TSettings::PlaceWindow()
{
    if (Stored())
        ApplyWindow(*Stored());
}

void TSettings::ApplyWindow(const TStoredSettings &s)
{
    // As the count field takes it: pulled into its range.
    m_model.SetAntennaCount(
        std::clamp(s.AntennaCount.value_or(m_model.AntennaCount()), TSwitchModel::kMinCount, kAntennaCount));

    if (s.AlwaysOnTop.value_or(m_model.AlwaysOnTop()))
        m_model.SetAlwaysOnTop(true);

    // A position saved with another set of screens may be off every screen now.
    const QPoint at =
        ReachablePosition(QPoint(s.Left.value_or(m_mainWindow.WindowLeft()), s.Top.value_or(m_mainWindow.WindowTop())),
                          m_mainWindow.WindowSize(), m_mainWindow.ScreenAreas());
    m_mainWindow.SetWindowTop(at.y());
    m_mainWindow.SetWindowLeft(at.x());
}

void TSettings::NotActive(const QString &port, const QString &detail)
{
    m_model.SetPortKind(pkNone);
    m_unappliedPort = port;
    ShowBox(QStringLiteral("Error"), QStringLiteral("Port COM is not active !"), QMessageBox::Critical, nullptr,
            detail);
}

void TSettings::AwaitedPortAppeared(const QString &path)
{
    // The operator has chosen something else meanwhile: that stands.
    if (!m_portLoaded || !m_antennasLoaded || m_model.OperatorPortChoices() != m_choicesAtLoad ||
        m_model.Port().Kind != pkNone) {
        m_output.AwaitPort(QString());
        return;
    }
    m_choices.Refresh();
    // Not listed yet, or listed but not to be chosen now: still watched.
    const QString name = m_choices.Pick(path);
    if (name.isEmpty())
        return;
    m_output.AwaitPort(QString());
    const bool moved = !m_com.Adapter().isEmpty() && m_unappliedPort && path != *m_unappliedPort;
    if (moved)
        qCWarning(lcSerial).noquote() << "the switch's adapter" << m_com.Adapter() << "has appeared as" << path
                                      << "(was" << *m_unappliedPort + QStringLiteral("): taken up there");
    else
        qCDebug(lcSerial).noquote() << path << "has appeared; taken up";
    m_output.SetSerialPort(name);
    m_model.SetPortKind(pkCom);
    if (moved)
        m_output.NoteAdapterMoved(*m_unappliedPort, m_com.Port());
    m_com.TryOpen(); // a busy port is retried while the selection waits
    m_unappliedPort.reset();
    m_choicesAtLoad = m_model.OperatorPortChoices();
    if (m_output.LitAntenna() != 0) {
        m_output.ResendSelection();
        return;
    }
    // Nothing lit yet: as the second loading step would have done.
    m_output.SelectDefault(m_model.DefaultAntenna());
}

QString TSettings::PortValueToWrite() const
{
    if (m_unappliedPort && m_model.OperatorPortChoices() == m_choicesAtLoad)
        return *m_unappliedPort;
    switch (m_model.Port().Kind) {
    case pkNone:
        return QString();
    case pkCom:
        return m_model.Port().ComName;
    case pkLpt:
        return m_model.Port().LptEntry;
    case pkUnset:
        break;
    }
    return QString();
}

TStoredSettings TSettings::Current() const
{
    TStoredSettings s;
    if (m_antennasLoaded) {
        for (int r = 1; r <= kAntennaCount; ++r)
            s.Names[r - 1] = m_model.EditedName(r);
        s.AntennaCount = m_model.AntennaCount();
        s.DefaultAntenna = m_model.DefaultAntenna();
    }
    s.AlwaysOnTop = m_model.AlwaysOnTop();
    s.Top = m_mainWindow.WindowTop();
    s.Left = m_mainWindow.WindowLeft();
    if (m_portLoaded) {
        const TPortConfig &port = m_model.Port();
        // Before the first run there is no kind to write.
        if (port.Kind != pkUnset)
            s.Port = PortValueToWrite();
        // Unapplied, it goes back as the bytes it came from.
        if (m_stored && s.Port && m_unappliedPort && *s.Port == *m_unappliedPort)
            s.PortBytes = m_stored->PortBytes;
        // The adapter goes with the port: a port written back unapplied keeps the file's line
        // as it is; otherwise the one chosen (none for a port without one, or another kind).
        const bool unapplied = s.Port && m_unappliedPort && *s.Port == *m_unappliedPort &&
                               m_model.OperatorPortChoices() == m_choicesAtLoad;
        if (s.Port && !unapplied)
            s.Adapter = port.Kind == pkCom ? m_com.Adapter() : QString();
        s.Bcd = port.Code == ocBCD;
        s.Strobe = port.Strobe;
    }
    AddRadioSections(s);
    return s;
}

bool TSettings::WriteFile(bool duringRun)
{
    Stored();
    if (KeptUnread())
        return false;
    try {
        TIniFile::TLoadResult found;
        TIniFile ini = TIniFile::Load(m_path, nullptr, &found);
        // Unread now, its own lines (comments, other programs' keys) would be lost.
        if (!found.Error.isEmpty()) {
            qCWarning(lcSettings).noquote() << "Settings not saved:" << found.Error;
            return false;
        }
        const QByteArray before = ini.ToBytes();
        WriteStoredSettings(ini, Current());
        // During the run a file that already says it all is left as it is.
        if (duringRun && found.Exists && ini.ToBytes() == before)
            return true;
        MakeSettingsDirectory(m_path);
        return ini.Save(m_path);
    } catch (const std::exception &e) {
        // The file layer logs its own failures; this one came from around it.
        qCWarning(lcSettings).noquote() << "Settings not saved:" << m_path + QLatin1Char(':') << e.what();
    }
    return false;
}

bool TSettings::KeptUnread() const
{
    if (m_notRead.isEmpty())
        return false;
    qCWarning(lcSettings).noquote() << "Settings not saved:" << m_path
                                    << "could not be read at start, so it is left as it is until the next start (" +
                                           m_notRead + QLatin1Char(')');
    return true;
}

bool TSettings::SaveDuringRun()
{
    if (!WriteFile(true)) {
        qCWarning(lcSettings).noquote() << "Settings not saved during the run:" << m_path
                                        << "(tried again at the next change and at exit)";
        return false;
    }
    qCDebug(lcSettings) << "saved during the run" << m_path;
    return true;
}

bool TSettings::SaveSettings(bool unattended)
{
    const bool saved = WriteFile(false);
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
    m_heldOtrsp = s.Otrsp.has_value();
    radio.LoadOtrsp(s.Otrsp.value_or(TOtrspConfig{}));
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
    if (m_heldOtrsp || m_radio->OtrspChanged())
        s.Otrsp = m_radio->Otrsp();
}
