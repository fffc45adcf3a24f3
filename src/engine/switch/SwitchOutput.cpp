#include "switch/SwitchOutput.h"

#include "platform/ComPort.h"
#include "platform/DeviceFacts.h"
#include "platform/Log.h"
#include "platform/Pause.h"
#include "platform/PortIO.h"
#include "platform/TerminationSignals.h"
#include "switch/Antennas.h"
#include "switch/SwitchModel.h"

#include <QFileInfo>
#include <QStringList>

namespace {
const QString kNotSent = QStringLiteral("not sent: ");
}

const QString TSwitchOutput::kNothingSent = QStringLiteral("the port is \"brak\": nothing is sent");

QString TSwitchOutput::Destination(const TPortConfig &cfg)
{
    switch (cfg.Kind) {
    case pkCom:
        return QStringLiteral("com:") + cfg.ComName;
    case pkLpt:
        return cfg.LptBase ? QStringLiteral("lpt:%1:%2").arg(*cfg.LptBase).arg(int(cfg.Code)) : QString();
    case pkNone:
    case pkUnset:
        break;
    }
    return QString();
}

int TSwitchOutput::LastDelivered() const
{
    return m_deliveredTo == Destination(Config()) ? m_lastDelivered : 0;
}

TSwitchOutput::TSwitchOutput(TSwitchModel &model, TComPort &comPort, TPortIO &portIO, QObject *parent) :
    QObject(parent),
    m_model(model),
    m_com(comPort),
    m_io(portIO)
{
    m_watch.setSingleShot(false);
    connect(&m_watch, &QTimer::timeout, this, &TSwitchOutput::OnWatch);
    connect(&m_com, &TComPort::Drained, this, [this] {
        const int n = LitAntenna();
        if (!m_waitingForDrain || n == 0 || Config().Kind != pkCom)
            return;
        m_waitingForDrain = false;
        m_lastDelivered = n;
        m_deliveredTo = Destination(Config());
        SetUndelivered(n, std::nullopt);
    });
    // What the switch has stays lit and true; what comes next waits for the port's return.
    // The adapter that comes back may be another switch, or one that lost its state: it is
    // sent the lit antenna even when a hold would have taken it for the one it has.
    connect(&m_com, &TComPort::Lost, this, [this] {
        ForgetDelivered();
        UpdateWatch();
    });
    connect(&m_com, &TComPort::Moved, this, &TSwitchOutput::NoteAdapterMoved);
    // The adapter found under another name is the switch's choice there.
    connect(&m_com, &TComPort::Moved, this, [this](const QString &, const QString &to) { m_model.SetComName(to); });
    connect(&m_model, &TSwitchModel::ShownCountChanged, this, &TSwitchOutput::OnShownCountChanged);
    // Another kind chosen: the lit indicator's hint says what becomes of selections now.
    connect(&m_model, &TSwitchModel::PortChanged, this, [this] {
        if (const int n = LitAntenna())
            m_model.SetNote(n, NoteText());
    });
}

void TSwitchOutput::SetSerialPort(const QString &name, int restMs, bool chosen)
{
    if (restMs != kNoRest) {
        m_com.Close();
        // During the start the window paints meanwhile; the port watch waits for its end.
        // The open that follows finds who holds the port looked for already.
        if (m_starting)
            PauseWhileStarting(
                restMs, [this, name] { m_com.LookAhead(name); }, m_com.LookAheadLeadMs());
        else
            Pause(restMs);
    }
    m_model.SetComName(name);
    m_com.SetPort(name);
    // Chosen: the adapter behind it now is the switch's, even one that replaced it.
    if (chosen)
        m_com.AdoptAdapter();
}

int TSwitchOutput::ShownCount() const
{
    return m_model.ShownCount();
}

void TSwitchOutput::NoteAdapterMoved(const QString &from, const QString &to)
{
    m_movedNote =
        QStringLiteral("the switch's adapter is now ") + to + QStringLiteral(" (was ") + from + QLatin1Char(')');
    m_movedTo = to;
    if (const int n = LitAntenna())
        m_model.SetNote(n, NoteText());
}

QString TSwitchOutput::NoteText() const
{
    QStringList lines;
    if (!m_note.isEmpty())
        lines << m_note;
    if (!m_movedNote.isEmpty() && m_com.Port() == m_movedTo)
        lines << m_movedNote;
    // "brak" chosen on purpose: lit and steady, and the hint says that the switch hears nothing.
    if (Config().Kind == pkNone && m_awaited.isEmpty())
        lines << kNothingSent;
    return lines.join(QLatin1Char('\n'));
}

void TSwitchOutput::RefreshHoldReason()
{
    const int n = LitAntenna();
    if (n != 0 && m_gate && m_model.Held(n))
        SetUndelivered(n, m_gate->HoldReason(), true);
}

TPortConfig TSwitchOutput::Config() const
{
    return m_model.Port();
}

int TSwitchOutput::LitAntenna() const
{
    return m_model.Lit();
}

bool TSwitchOutput::Refused(int n) const
{
    if (!IsAntennaNumber(n))
        return true;
    if (Shown(n))
        return false;
    // A code for an antenna the window does not show may drive a switch port that is not there.
    qCDebug(lcApp) << "antenna" << n << "refused: the window shows" << ShownCount() << "antennas";
    return true;
}

bool TSwitchOutput::SelectAntenna(int n)
{
    if (Refused(n))
        return false;
    if (m_model.IsLit(n)) {
        // Choosing the selected antenna again never resends, unless the switch lacks it.
        if (!m_undelivered)
            return true;
        const TPortConfig cfg = Config();
        if (cfg.Kind == pkCom && !m_com.Connected() && !m_com.Port().isEmpty())
            m_com.TryOpen();
        Deliver(n, cfg, acRetry);
        return true;
    }
    // The switch first, the window after: a key is answered on the wire before the
    // indicators and the name line are redrawn.
    const TSent sent = Send(n, Config(), acChoice);
    Light(n);
    Record(n, sent);
    return true;
}

bool TSwitchOutput::SelectDefault(int n)
{
    if (Refused(n))
        return false;
    Light(n);
    Deliver(n, Config(), acResend);
    return true;
}

void TSwitchOutput::Light(int n)
{
    ClearIndicators();
    m_model.SetLit(n, true);
    m_model.SetNameText(m_model.AppliedName(n));
    m_model.SetNameHint(QString());
    if (const QString note = NoteText(); !note.isEmpty())
        m_model.SetNote(n, note);
}

QString TSwitchOutput::NotShownText(int n)
{
    return QStringLiteral("antenna %1 (not shown)").arg(n);
}

void TSwitchOutput::OnShownCountChanged()
{
    if (const int n = LitAntenna()) {
        const QString hidden = NotShownText(n);
        if (!Shown(n)) {
            m_model.SetNameText(hidden);
            m_model.SetNameHint(hidden);
        } else if (m_model.NameText() == hidden) {
            m_model.SetNameText(m_model.AppliedName(n));
            m_model.SetNameHint(QString());
        }
    }
}

void TSwitchOutput::SetNote(const QString &note)
{
    if (note == m_note)
        return;
    m_note = note;
    if (const int n = LitAntenna())
        m_model.SetNote(n, NoteText());
}

void TSwitchOutput::ForgetDelivered()
{
    m_lastDelivered = 0;
    m_deliveredTo.clear();
}

void TSwitchOutput::Deliver(int n, const TPortConfig &cfg, TAdmitCause cause)
{
    Record(n, Send(n, cfg, cause));
}

TSwitchOutput::TSent TSwitchOutput::Send(int n, const TPortConfig &cfg, TAdmitCause cause)
{
    TSent sent;
    const bool somewhere = cfg.Kind == pkCom || cfg.Kind == pkLpt;
    if (!Shown(n)) {
        // Hidden by a lower count since it was chosen: it stays the selection, unsent.
        sent.reason = kNotSent + NotShownText(n);
        return sent;
    }
    if ((TTerminationSignals::Pending() || m_stopped) && somewhere) {
        // The program is ending: a command or reading still queued sends nothing.
        qCDebug(lcSerial) << "antenna" << n << "not sent: the program is ending";
        sent.record = false;
        return sent;
    }
    if (m_gate && somewhere) {
        switch (m_gate->Admit(n, cause)) {
        case gvSend:
            break;
        case gvHold:
            // Only the data waits: a held STROBE line stays held.
            if (cfg.Kind == pkLpt && cfg.LptBase && cfg.Strobe)
                m_io.Out32(LptControlAddress(*cfg.LptBase), 1);
            sent.reason = m_gate->HoldReason();
            sent.held = true;
            return sent;
        case gvAlready:
            return sent;
        }
    }
    std::optional<QString> &reason = sent.reason;
    switch (cfg.Kind) {
    case pkCom:
        if (!m_com.Connected()) {
            const QString why = m_com.FailureText();
            reason = m_com.Port().isEmpty() ? QStringLiteral("no port chosen")
                     : why.isEmpty()        ? m_com.Port() + QStringLiteral(" is not open")
                                            : why;
        } else if (const TComWrite w = m_com.Write(QByteArray(1, static_cast<char>(n))); w != cwSent) {
            // Queued: delivered once the system takes it. Dropped: only a retry sends it.
            sent.queued = w == cwQueued;
            reason = m_com.Port() + QStringLiteral(" is not taking data");
        }
        break;
    case pkLpt:
        if (!cfg.LptBase) {
            reason = QStringLiteral("no port chosen");
            break;
        }
        if (!m_io.Out32(*cfg.LptBase, AntennaCode(n, cfg.Code)))
            reason = QString::fromStdString(m_io.LastFailure());
        if (cfg.Strobe)
            m_io.Out32(LptControlAddress(*cfg.LptBase), 1);
        break;
    case pkNone:
    case pkUnset:
        if (!m_awaited.isEmpty()) {
            const QString why = AwaitedObstacle();
            reason = why.isEmpty() ? m_awaited + QStringLiteral(" is not open") : why;
        } else if (cfg.Kind == pkUnset) {
            // Nobody chose where selections go: the switch has not been told, and says so.
            reason = QStringLiteral("no port chosen");
        }
        break;
    }
    if (reason) {
        reason = kNotSent + *reason;
        if (somewhere)
            ForgetDelivered();
    } else if (somewhere) {
        m_lastDelivered = n;
        m_deliveredTo = Destination(cfg);
    }
    return sent;
}

void TSwitchOutput::Record(int n, const TSent &sent)
{
    m_waitingForDrain = sent.queued;
    if (sent.record)
        SetUndelivered(n, sent.reason, sent.held);
}

void TSwitchOutput::SetUndelivered(int n, std::optional<QString> reason, bool held)
{
    if (reason && reason->isEmpty())
        reason = kNotSent + QStringLiteral("the port did not take it");
    const bool changed = reason != m_undelivered;
    m_undelivered = reason;
    if (n != 0)
        m_model.SetUndelivered(n, reason.value_or(QString()), held);
    if (changed && reason)
        qCDebug(lcSerial).noquote() << "antenna" << n << *reason;
    UpdateWatch();
    emit DeliveryChanged();
}

void TSwitchOutput::ClearIndicators()
{
    if (const int n = m_model.Lit()) {
        if (!NoteText().isEmpty())
            m_model.SetNote(n, QString());
        m_model.SetLit(n, false);
    }
    m_undelivered.reset();
    m_waitingForDrain = false;
    UpdateWatch();
}

void TSwitchOutput::ResendSelection()
{
    const TPortConfig cfg = Config();
    if (const int n = LitAntenna()) {
        Deliver(n, cfg);
        return;
    }
    // STROBE is held even when nothing is lit yet.
    if (cfg.Kind == pkLpt && cfg.LptBase && cfg.Strobe)
        m_io.Out32(LptControlAddress(*cfg.LptBase), 1);
    UpdateWatch();
}

void TSwitchOutput::ResetLptOutputs()
{
    const TPortConfig cfg = Config();
    if (cfg.Kind == pkLpt && cfg.Strobe && cfg.LptBase) {
        // Data 0 would take the antenna away under power: the switch keeps what it has.
        if (m_gate && m_gate->Transmitting()) {
            qCInfo(lcLpt) << "outputs not reset at exit: the radio transmits";
            return;
        }
        m_io.Out32(*cfg.LptBase, 0);
        m_io.Out32(LptControlAddress(*cfg.LptBase), 0);
    }
}

void TSwitchOutput::AwaitPort(const QString &path, const QString &adapter)
{
    if (path == m_awaited && adapter == m_awaitedAdapter)
        return;
    m_awaited = path;
    m_awaitedAdapter = path.isEmpty() ? QString() : adapter;
    if (const int n = LitAntenna())
        Deliver(n, Config());
    else
        UpdateWatch();
}

void TSwitchOutput::UpdateWatch()
{
    int interval = 0;
    if (!m_awaited.isEmpty())
        interval = kLookForPortMs;
    const TPortConfig cfg = Config();
    if (cfg.Kind == pkCom && !m_com.Connected() && !m_com.Port().isEmpty()) {
        const TComFailure f = m_com.Failure();
        if (LookingFor())
            interval = kLookForPortMs;
        else if (m_undelivered && (f == cfBusy || f == cfNoPermission || f == cfOther) && interval == 0)
            interval = kRetryBusyMs;
    } else {
        m_lookingFor.clear();
    }
    if (interval == 0) {
        m_watch.stop();
    } else if (!m_watch.isActive() || m_watch.interval() != interval) {
        m_watch.start(interval);
    }
}

bool TSwitchOutput::LookingFor()
{
    // A port that went or was missing is looked for until it opens, even when the first
    // tries after its return fail (a device still settling), not only retried as busy.
    const TComFailure f = m_com.Failure();
    if (f == cfMissing || f == cfGone || f == cfNoAdapter)
        m_lookingFor = m_com.Port();
    return !m_lookingFor.isEmpty() && m_lookingFor == m_com.Port();
}

QString TSwitchOutput::AwaitedAt() const
{
    if (m_awaitedAdapter.isEmpty())
        return m_awaited;
    return FindAdapter(m_awaitedAdapter, m_awaited, m_com.PortSources()).path;
}

QString TSwitchOutput::AwaitedObstacle() const
{
    return ObstacleFor(m_awaited, m_awaitedAdapter);
}

QString TSwitchOutput::ObstacleFor(const QString &path, const QString &adapter) const
{
    QString at = path;
    if (!adapter.isEmpty()) {
        const TAdapterLookup found = FindAdapter(adapter, path, m_com.PortSources());
        if (found.path.isEmpty())
            return found.reason;
        at = found.path;
    }
    if (!QFileInfo::exists(at))
        return at + QStringLiteral(" is missing");
    const QString holder = PortHolderText(at);
    if (!holder.isEmpty())
        return at + QStringLiteral(" is in use by ") + holder;
    if (!MayReadWrite(at)) {
        const QString group = DeviceGroup(at);
        return group.isEmpty() || group == QLatin1String("root")
                   ? QStringLiteral("no permission for ") + at
                   : QStringLiteral("no permission for ") + at + QStringLiteral(", join group ") + group;
    }
    return QString();
}

void TSwitchOutput::OnWatch()
{
    // The start's own steps come first; the watch looks again once they are over.
    if (m_starting)
        return;
    if (!m_awaited.isEmpty()) {
        // Only a port that is there and free is worth a look: the handler builds the list.
        const QString why = AwaitedObstacle();
        const TPortKind kind = Config().Kind;
        const int n = LitAntenna();
        if (why.isEmpty())
            emit AwaitedPortAppeared(AwaitedAt()); // a copy: the handler may stop the wait
        else if (n != 0 && (kind == pkNone || kind == pkUnset) && m_undelivered != kNotSent + why)
            Deliver(n, Config()); // there now but held, or gone again: the hint says which
    }

    const TPortConfig cfg = Config();
    if (cfg.Kind == pkCom && !m_com.Connected() && !m_com.Port().isEmpty()) {
        // An adapter looked for by its identity may come back under any name.
        const bool worthATry = !LookingFor() || !m_com.Adapter().isEmpty() || QFileInfo::exists(m_com.Port());
        const int n = LitAntenna();
        if (worthATry && m_com.TryOpen()) {
            qCDebug(lcSerial).noquote() << m_com.Port() << "is back";
            if (n)
                Deliver(n, cfg);
        } else if (worthATry && n && m_com.Failure() == cfNoAdapter &&
                   m_undelivered != kNotSent + m_com.FailureText()) {
            Deliver(n, cfg); // still not open, for another reason now: the hint says which
        }
    }
    UpdateWatch();
}
