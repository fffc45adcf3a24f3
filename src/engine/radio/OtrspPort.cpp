/*
 * Keeps a serial port open for a logger and turns the logger's lines into antenna selections and
 * answers. Start runs Look, which opens the port or arms the single-shot timer that runs Look
 * again; a lost port enters the same loop through OnLost and Failed. While the port is open, bytes
 * go from OnReadyRead through the device's Feed, and the resulting actions are carried out in
 * order. m_stopped ends both paths and is not cleared again, so a stopped object is replaced, not
 * restarted.
 */
#include "radio/OtrspPort.h"

#include "platform/Log.h"

#include <QFileInfo>

#include <utility>

TOtrspPort::TOtrspPort(TOtrspHost &host, const TOtrspConfig &config, QObject *parent) :
    QObject(parent),
    m_host(host),
    m_config(config),
    m_device(config.Radio)
{
    // Read back from the device, so that the texts and the Aux index in StatusText use the number
    // the device works with.
    m_config.Radio = m_device.State().Radio;
    m_com.SetPort(m_config.Port);
    m_look.setSingleShot(true);
    connect(&m_look, &QTimer::timeout, this, &TOtrspPort::Look);
    connect(&m_com, &TComPort::ReadyRead, this, &TOtrspPort::OnReadyRead);
    connect(&m_com, &TComPort::Lost, this, &TOtrspPort::OnLost);
}

TOtrspPort::~TOtrspPort()
{
    // m_look and m_device are destroyed before m_com, so a signal from m_com while it goes down
    // must no longer reach this object.
    m_com.disconnect(this);
}

void TOtrspPort::Start()
{
    Look();
}

void TOtrspPort::StopReading()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_look.stop();
    qCDebug(lcRadio).noquote() << "OTRSP" << m_config.Port << ": nothing more is taken";
}

void TOtrspPort::Retire()
{
    // The caller must have given up ownership first, because deleteLater frees the object. An
    // OnReadyRead loop still on the stack sees m_stopped and leaves; disconnect() keeps its last
    // StatusChanged from reaching anyone.
    m_stopped = true;
    m_look.stop();
    m_com.Close();
    disconnect();
    deleteLater();
}

QString TOtrspPort::FailureText() const
{
    // With the switch on the name no open was tried, so m_com's own text would be about something
    // earlier.
    return m_onSwitch ? QStringLiteral("the switch's adapter is on it") : m_com.FailureText();
}

QString TOtrspPort::StatusText() const
{
    QString text = QStringLiteral("OTRSP %1, radio %2: ").arg(m_config.Port).arg(m_config.Radio);
    if (!m_com.Connected()) {
        const QString why = FailureText();
        return text + (why.isEmpty() ? QStringLiteral("not open") : why);
    }
    text += QStringLiteral("open");
    // Aux counts from zero: radio 1 reads Aux[0]. A value of 0 is not shown.
    if (const int v = State().Aux[m_config.Radio - 1])
        text += QStringLiteral(", AUX%1 %2").arg(m_config.Radio).arg(v);
    return text;
}

void TOtrspPort::Look()
{
    if (m_stopped || m_com.Connected())
        return;
    // Nothing there is worth no open: the name comes back when the device does.
    const TComFailure was = m_com.Failure();
    if ((was == cfMissing || was == cfGone) && !QFileInfo::exists(m_config.Port)) {
        // With the name gone, the switch can no longer be the reason, so the status falls back to
        // the port's own failure.
        if (std::exchange(m_onSwitch, false))
            emit StatusChanged();
        m_look.start(kLookForPortMs);
        return;
    }
    // The switch's adapter may come back under this very name: asked before every open.
    m_onSwitch = m_host.OtrspOnSwitchPort();
    // The host's answer comes first: when it is true, TryOpen is not called at all.
    if (m_onSwitch || !m_com.TryOpen()) {
        Failed();
        return;
    }
    // What came before the port went away is no part of what comes now.
    m_device.ClearLine();
    if (m_reported.isEmpty())
        qCDebug(lcRadio).noquote() << "OTRSP" << m_config.Port << "open, radio" << m_config.Radio;
    else
        qCWarning(lcRadio).noquote() << "OTRSP" << m_config.Port << "is back";
    // Cleared only after the log line above has used it to tell a first open from a return. The
    // next failure is then logged even if its text is the same as before.
    m_reported.clear();
    emit StatusChanged();
}

void TOtrspPort::Failed()
{
    const QString why = FailureText();
    if (why != m_reported)
        qCWarning(lcRadio).noquote() << "OTRSP" << m_config.Port + QLatin1Char(':') << why
                                     << (m_onSwitch ? "- not opened" : "- looked for until it opens");
    m_reported = why;
    const TComFailure f = m_com.Failure();
    // A device that may be plugged in again is looked for every 500 ms; any other failure waits
    // 2000 ms.
    m_look.start(m_onSwitch || f == cfMissing || f == cfGone || f == cfNoAdapter ? kLookForPortMs : kRetryMs);
    emit StatusChanged();
}

void TOtrspPort::OnLost()
{
    m_onSwitch = false;
    m_device.ClearLine();
    Failed();
}

void TOtrspPort::OnReadyRead()
{
    // Read even when stopped, so that the bytes are taken from the port and dropped.
    const QByteArray bytes = m_com.ReadAll();
    if (m_stopped)
        return;
    using A = TOtrspAction;
    bool changed = false;
    for (const A &a : m_device.Feed(bytes, m_host.OtrspAntennas())) {
        switch (a.Kind) {
        case A::okSelect:
            // Set even when the host refuses, since StatusText shows the AUX value and not the
            // antenna selected.
            changed = true;
            if (m_host.SelectFromOtrsp(a.Antenna))
                qCDebug(lcRadio).noquote() << "OTRSP" << a.Line << ": antenna" << a.Antenna;
            else
                qCDebug(lcRadio).noquote() << "OTRSP" << a.Line << ": antenna" << a.Antenna << "refused";
            break;
        case A::okNoAntenna:
            changed = true;
            qCDebug(lcRadio).noquote() << "OTRSP" << a.Line << ": no antenna of the" << m_host.OtrspAntennas()
                                       << "shown; nothing selected";
            break;
        case A::okOtherAux:
            changed = true;
            qCDebug(lcRadio).noquote() << "OTRSP" << a.Line << ": not radio" << m_config.Radio << "'s; kept";
            break;
        case A::okAnswer:
            if (m_com.Write(a.Answer) == cwDropped)
                qCWarning(lcRadio).noquote() << "OTRSP" << m_config.Port + QStringLiteral(": the answer to") << a.Line
                                             << "was not sent: the port did not take it";
            break;
        case A::okTooLong:
            qCWarning(lcRadio).noquote() << "OTRSP" << m_config.Port + QStringLiteral(": a line over")
                                         << TOtrspLineSplitter::kMaxLine << "bytes dropped";
            break;
        case A::okUnknown:
            // Spaces and question marks stay readable, other unusual bytes are escaped: a byte of
            // value 7 is logged as %07.
            qCDebug(lcRadio).noquote() << "OTRSP" << m_config.Port + QStringLiteral(": ignored")
                                       << a.Line.toPercentEncoding(" ?");
            break;
        case A::okEmpty:
        case A::okRouting:
            break;
        }
        // A selection may have ended the run (the last window closed meanwhile).
        if (m_stopped)
            break;
    }
    if (changed)
        emit StatusChanged();
}
