/*
 * Keeps the switch's state and announces each change after storing it, so a slot that reads the
 * changed value back gets the new one. Setters for one antenna's state ignore numbers outside the
 * valid range, while the count and the default are stored as given. Changes to single port fields
 * all pass through SetPort, which compares the whole configuration.
 */
#include "switch/SwitchModel.h"

#include <utility>

TSwitchModel::TSwitchModel(QObject *parent) :
    QObject(parent)
{
}

void TSwitchModel::SetLit(int n, bool lit)
{
    if (!Valid(n) || IsLit(n) == lit)
        return;
    if (lit) {
        // With 3 lit, lighting 5 first announces 3 as out, with Lit() at 0 meanwhile, then 5 as
        // lit.
        if (m_lit != 0)
            SetLit(m_lit, false);
        m_lit = n;
    } else {
        m_lit = 0;
        SetUndelivered(n, QString());
    }
    emit LitChanged(n, lit);
}

void TSwitchModel::SetUndelivered(int n, const QString &reason, bool held)
{
    // Without a reason nothing is held, so clearing the reason clears the flag too.
    held = held && !reason.isEmpty();
    if (!Valid(n) || (m_reasons[n - 1] == reason && m_held[n - 1] == held))
        return;
    m_reasons[n - 1] = reason;
    m_held[n - 1] = held;
    // Also sent when only the held flag changed, with the same reason as before.
    emit UndeliveredChanged(n, reason);
}

void TSwitchModel::SetNote(int n, const QString &note)
{
    if (!Valid(n) || m_notes[n - 1] == note)
        return;
    m_notes[n - 1] = note;
    emit NoteChanged(n, note);
}

void TSwitchModel::SetNameText(const QString &text)
{
    if (text == m_nameText)
        return;
    m_nameText = text;
    emit NameTextChanged(text);
}

void TSwitchModel::SetNameHint(const QString &hint)
{
    if (hint == m_nameHint)
        return;
    m_nameHint = hint;
    emit NameHintChanged(hint);
}

void TSwitchModel::SetAppliedName(int n, const QString &name)
{
    if (!Valid(n) || m_applied[n - 1] == name)
        return;
    const QString was = std::exchange(m_applied[n - 1], name);
    emit AppliedNameChanged(n, name);
    // Renamed while lit: the line under the indicators says the new name at once, unless it
    // says something else about it (an antenna the window does not show).
    if (n == m_lit && m_nameText == was)
        SetNameText(name);
}

void TSwitchModel::SetRadioMark(const QString &mark)
{
    if (mark == m_radioMark)
        return;
    m_radioMark = mark;
    emit RadioMarkChanged(mark);
}

void TSwitchModel::SetEditedName(int n, const QString &name)
{
    if (!Valid(n) || m_edited[n - 1] == name)
        return;
    m_edited[n - 1] = name;
    emit EditedNameChanged(n, name);
}

void TSwitchModel::SetAntennaCount(int count)
{
    // A count of 9 is stored and announced, but the shown count stays. Slots called here still
    // read the old shown count.
    if (count != m_count) {
        m_count = count;
        emit AntennaCountChanged(count);
    }
    // A count the window cannot show leaves the window as it is. The first one applied is
    // told even when it is the four the window starts with: it sets the window's width.
    if (count >= kMinCount && count <= kAntennaCount && count != m_shown) {
        m_shown = count;
        emit ShownCountChanged(count);
    }
}

void TSwitchModel::SetDefaultAntenna(int n)
{
    if (n == m_default)
        return;
    m_default = n;
    emit DefaultAntennaChanged(n);
}

void TSwitchModel::SetPort(const TPortConfig &port)
{
    if (port == m_port)
        return;
    m_port = port;
    emit PortChanged();
}

void TSwitchModel::SetPortKind(TPortKind kind)
{
    // Edits a copy, so SetPort can still compare it with the stored configuration and stay silent
    // when they are equal.
    TPortConfig p = m_port;
    p.Kind = kind;
    SetPort(p);
}

void TSwitchModel::SetComName(const QString &name)
{
    TPortConfig p = m_port;
    p.ComName = name;
    SetPort(p);
}

void TSwitchModel::SetLptEntry(const QString &entry)
{
    // The base address stays as it was; changing both takes two calls and can announce two
    // changes.
    TPortConfig p = m_port;
    p.LptEntry = entry;
    SetPort(p);
}

void TSwitchModel::SetLptBase(std::optional<std::uint16_t> base)
{
    TPortConfig p = m_port;
    p.LptBase = base;
    SetPort(p);
}

void TSwitchModel::SetOutputCode(TOutputCode code)
{
    TPortConfig p = m_port;
    p.Code = code;
    SetPort(p);
}

void TSwitchModel::SetStrobe(bool on)
{
    TPortConfig p = m_port;
    p.Strobe = on;
    SetPort(p);
}

void TSwitchModel::SetAlwaysOnTop(bool on)
{
    if (on == m_onTop)
        return;
    m_onTop = on;
    emit AlwaysOnTopChanged(on);
}
