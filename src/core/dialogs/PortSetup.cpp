#include "dialogs/PortSetup.h"

#include "controls/Fonts.h"
#include "dialogs/Boxes.h"
#include "dialogs/Placement.h"
#include "layout/Layout.h"
#include "platform/ComPort.h"
#include "platform/PortList.h"
#include "switch/LptTable.h"
#include "switch/PortValue.h"
#include "switch/SwitchModel.h"
#include "switch/SwitchOutput.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {
// The COM drop-down shows each port's adapter beside its path, so that two adapters can be
// told apart; the field and the entry's text stay the path alone.
class TComEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QString Text(const QModelIndex &index)
    {
        const QString adapter = index.data(TFPortSetup::AdapterRole).toString();
        const QString path = index.data(Qt::DisplayRole).toString();
        return adapter.isEmpty() ? path : path + QStringLiteral("  ") + adapter;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = Text(index);
    }
};

// The COM list, taken again just before it drops down.
class TPortCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

// Until the operator chooses an LPT entry, the address label has no address to show.
const char kNoAddressText[] = "Add:";

// Where the font that stands in for the requested one is wider, a caption would be cut
// off: its control grows to the right as far as its text needs, up to the right edge given
// (the next control, or the edge of its box). Place and height stay.
void FitCaption(QWidget *control, int rightEdge)
{
    const int want = std::min(control->sizeHint().width(), rightEdge - control->x());
    if (want > control->width())
        control->resize(want, control->height());
}
} // namespace

TFPortSetup::TFPortSetup(TSwitchOutput &Switch, TPortChoices &choices, QWidget *parent) :
    QDialog(parent),
    m_com(Switch.ComPort()),
    m_switch(Switch),
    m_model(Switch.Model()),
    m_choices(choices)
{
    setWindowTitle(QStringLiteral("Port Setup"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Layout::PortSetup::Window);
    setFont(FormFont());

    GroupBox2 = new QGroupBox(QStringLiteral(" Port "), this);
    GroupBox2->setGeometry(Layout::PortSetup::GroupBox2);
    RadioButton3 = new QRadioButton(QStringLiteral("brak"), GroupBox2);
    RadioButton3->setGeometry(Layout::PortSetup::RadioButton3);
    RadioButton4 = new QRadioButton(QStringLiteral("COM"), GroupBox2);
    RadioButton4->setGeometry(Layout::PortSetup::RadioButton4);
    RadioButton5 = new QRadioButton(QStringLiteral("LPT"), GroupBox2);
    RadioButton5->setGeometry(Layout::PortSetup::RadioButton5);

    Label1 = new QLabel(QStringLiteral("Port COM"), this);
    Label1->setGeometry(Layout::PortSetup::Label1);
    Label1->setEnabled(false);
    Label18 = new QLabel(QStringLiteral("Port LPT"), this);
    Label18->setGeometry(Layout::PortSetup::Label18);
    Label18->setEnabled(false);

    // Editable lists: the typed text is never added as an entry and is never completed,
    // so what the operator types is exactly what the change handler sees.
    auto *portCombo = new TPortCombo(this);
    // Who holds a port may have changed without a trace in /dev: looked at again.
    portCombo->beforePopup = [this] { m_choices.Relist(); };
    ComboBox1 = portCombo;
    ComboBox2 = new QComboBox(this);
    for (QComboBox **list : {&ComboBox1, &ComboBox2}) {
        (*list)->setEditable(true);
        (*list)->setInsertPolicy(QComboBox::NoInsert);
        (*list)->setCompleter(nullptr);
        (*list)->setEnabled(false);
    }
    ComboBox1->setGeometry(Layout::PortSetup::ComboBox1);
    ComboBox2->setGeometry(Layout::PortSetup::ComboBox2);
    ComboBox2->addItems(LptEntries());
    ComboBox2->setCurrentIndex(-1);

    GroupBox1 = new QGroupBox(QStringLiteral("LPT port output code"), this);
    GroupBox1->setGeometry(Layout::PortSetup::GroupBox1);
    RadioButton1 = new QRadioButton(QStringLiteral("BCD"), GroupBox1);
    RadioButton1->setGeometry(Layout::PortSetup::RadioButton1);
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("binary"), GroupBox1);
    RadioButton2->setGeometry(Layout::PortSetup::RadioButton2);

    CheckBox2 = new QCheckBox(QStringLiteral("Use pin 1 (STROBE) of LPT "), this);
    CheckBox2->setGeometry(Layout::PortSetup::CheckBox2);

    Label2 = new QLabel(QString::fromLatin1(kNoAddressText), this);
    Label2->setFont(NameFont(false));
    Label2->move(Layout::PortSetup::Label2);
    Label2->adjustSize();
    Label2->hide();

    const std::pair<QWidget *, int> captions[] = {
        {RadioButton3, Layout::PortSetup::RadioButton3RightEdge},
        {RadioButton4, Layout::PortSetup::RadioButton4RightEdge},
        {RadioButton5, Layout::PortSetup::RadioButton5RightEdge},
        {Label1, Layout::PortSetup::Label1RightEdge},
        {Label18, Layout::PortSetup::Label18RightEdge},
        {RadioButton1, Layout::PortSetup::RadioButton1RightEdge},
        {RadioButton2, Layout::PortSetup::RadioButton2RightEdge},
        {CheckBox2, Layout::PortSetup::CheckBox2RightEdge},
    };
    for (const auto &[control, rightEdge] : captions)
        FitCaption(control, rightEdge);

    Button4 = new QPushButton(QStringLiteral("OK"), this);
    Button4->setGeometry(Layout::PortSetup::Button4);
    // "OK" is pressed only by a click (or Space on it), never by Enter elsewhere.
    Button4->setAutoDefault(false);

    // A kind's handler runs when the operator's click checks it; a click on the kind that is
    // already checked does nothing. "pressed" comes before the state changes, for the mouse
    // and the keyboard alike; setChecked from code emits neither signal.
    const std::pair<QRadioButton *, void (TFPortSetup::*)()> kinds[] = {
        {RadioButton3, &TFPortSetup::RadioButton3Click},
        {RadioButton4, &TFPortSetup::RadioButton4Click},
        {RadioButton5, &TFPortSetup::RadioButton5Click},
    };
    for (const auto &[button, handler] : kinds) {
        auto wasChecked = std::make_shared<bool>(false);
        connect(button, &QAbstractButton::pressed, this, [button, wasChecked] { *wasChecked = button->isChecked(); });
        connect(button, &QAbstractButton::clicked, this, [this, button, handler, wasChecked] {
            if (!*wasChecked && button->isChecked()) {
                m_model.CountOperatorPortChoice();
                const TPortKind kind = button == RadioButton3 ? pkNone : button == RadioButton4 ? pkCom : pkLpt;
                m_handling = true;
                m_model.SetPortKind(kind);
                (this->*handler)();
                m_handling = false;
            }
        });
    }

    // A list's handler runs when the operator chooses an entry or edits the typed text.
    connect(ComboBox1, &QComboBox::activated, this, [this] {
        m_model.CountOperatorPortChoice();
        m_comTyped = false;
        m_typedPort.clear();
        m_model.SetComName(SelectedComEntry());
        ComboBox1Change();
    });
    connect(ComboBox2, &QComboBox::activated, this, [this] {
        m_model.CountOperatorPortChoice();
        m_model.SetLptEntry(SelectedLptEntry());
        ComboBox2Change();
    });
    // The output code and STROBE are read at the next output; nothing is sent for them.
    connect(RadioButton1, &QAbstractButton::toggled, this,
            [this] { m_model.SetOutputCode(RadioButton1->isChecked() ? ocBCD : ocBinary); });
    connect(CheckBox2, &QAbstractButton::toggled, this, [this](bool on) { m_model.SetStrobe(on); });
    // A path is typed one key at a time: it is applied once the operator is done with it,
    // not at every key (each would try a port that is not there yet).
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { m_comTyped = true; });
    // The field's keys and focus reach the list first (it is the field's focus proxy), and
    // the field itself only when sent to it directly.
    ComboBox1->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);
    ComboBox1->setItemDelegate(new TComEntryDelegate(ComboBox1));
    connect(ComboBox2->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString &text) { OnListEdited(ComboBox2, text, &TFPortSetup::ComboBox2Change); });

    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

    FillComList(m_choices.Entries());
    ShowModel();
    connect(&m_model, &TSwitchModel::PortChanged, this, &TFPortSetup::ShowModel);
    connect(&m_choices, &TPortChoices::Changed, this, &TFPortSetup::RefreshComList);
    // The switch's adapter found under another name: the list shows it chosen there.
    connect(&m_com, &TComPort::Moved, this, [this] {
        RefreshComList();
        ShowComName(m_model.Port().ComName);
    });
}

TFPortSetup::~TFPortSetup() = default;

int TFPortSetup::OperatorChoices() const
{
    return m_model.OperatorPortChoices();
}

void TFPortSetup::ShowModel()
{
    const TPortConfig &cfg = m_model.Port();
    if (!m_handling && cfg.Kind != Kind()) {
        ShowKind(cfg.Kind);
        SetControlsForKind(cfg.Kind);
    }
    if (cfg.ComName != SelectedComEntry())
        ShowComName(cfg.ComName);
    if (cfg.LptEntry != SelectedLptEntry())
        SelectEntry(ComboBox2, cfg.LptEntry);
    if (cfg.Code != OutputCode())
        (cfg.Code == ocBCD ? RadioButton1 : RadioButton2)->setChecked(true);
    if (cfg.Strobe != Strobe())
        CheckBox2->setChecked(cfg.Strobe);
    // The address of the LPT entry last applied; none until one is.
    QString address;
    if (cfg.LptBase)
        for (const QString &entry : LptEntries())
            if (LptBaseForEntry(entry) == cfg.LptBase)
                address = LptAddressText(entry);
    const QString label = address.isEmpty() ? QString::fromLatin1(kNoAddressText) : address;
    if (Label2->text() != label) {
        Label2->setText(label);
        Label2->adjustSize();
    }
}

void TFPortSetup::ShowComName(const QString &name)
{
    m_typedPort.clear();
    if (SelectEntry(ComboBox1, name) || name.isEmpty())
        return;
    if (FindEntry(ComboBox1, name) >= 0)
        return; // listed but not to be chosen now: shown as none
    // A path the list does not hold, taken as typed.
    m_typedPort = name;
    ComboBox1->setEditText(name);
}

TPortConfig TFPortSetup::PortConfig() const
{
    return m_model.Port();
}

TPortKind TFPortSetup::Kind() const
{
    if (RadioButton3->isChecked())
        return pkNone;
    if (RadioButton4->isChecked())
        return pkCom;
    if (RadioButton5->isChecked())
        return pkLpt;
    return pkUnset;
}

void TFPortSetup::ShowKind(TPortKind kind)
{
    switch (kind) {
    case pkNone:
        RadioButton3->setChecked(true);
        break;
    case pkCom:
        RadioButton4->setChecked(true);
        break;
    case pkLpt:
        RadioButton5->setChecked(true);
        break;
    case pkUnset:
        // Exclusive buttons cannot be unchecked one by one.
        for (QRadioButton *b : {RadioButton3, RadioButton4, RadioButton5}) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
        break;
    }
}

void TFPortSetup::SetControlsForKind(TPortKind kind)
{
    EnableComControls(kind == pkCom);
    EnableLptControls(kind == pkLpt);
    Label2->setVisible(kind == pkLpt);
}

QString TFPortSetup::SelectedEntry(const QComboBox *list)
{
    const int i = list->currentIndex();
    return i >= 0 ? list->itemText(i) : QString();
}

QString TFPortSetup::SelectedComEntry() const
{
    const QString entry = SelectedEntry(ComboBox1);
    return entry.isEmpty() ? m_typedPort : entry;
}

QString TFPortSetup::SelectedLptEntry() const
{
    return SelectedEntry(ComboBox2);
}

int TFPortSetup::FindEntry(const QComboBox *list, const QString &text)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return FindPortEntry(entries, text);
}

bool TFPortSetup::SelectEntry(QComboBox *list, const QString &text)
{
    int i = FindEntry(list, text);
    const auto *model = qobject_cast<const QStandardItemModel *>(list->model());
    if (i >= 0 && model && !model->item(i)->isEnabled())
        i = -1;
    list->setCurrentIndex(i);
    return i >= 0;
}

TOutputCode TFPortSetup::OutputCode() const
{
    return RadioButton1->isChecked() ? ocBCD : ocBinary;
}

bool TFPortSetup::Strobe() const
{
    return CheckBox2->isChecked();
}

void TFPortSetup::EnableComControls(bool on)
{
    ComboBox1->setEnabled(on);
    Label1->setEnabled(on);
}

void TFPortSetup::EnableLptControls(bool on)
{
    ComboBox2->setEnabled(on);
    Label18->setEnabled(on);
}

void TFPortSetup::OnListEdited(QComboBox *list, const QString &text, void (TFPortSetup::*handler)())
{
    // The selected entry is the list's current index. An editable QComboBox keeps its index
    // while the text is edited, so it is set here: the entry equal to the typed text
    // (device paths exactly, other names ignoring case), or none. Setting the index
    // rewrites the field, so the operator's text and cursor are put back.
    const int match = FindEntry(list, text);
    if (match != list->currentIndex()) {
        QLineEdit *edit = list->lineEdit();
        const int cursor = edit->cursorPosition();
        list->setCurrentIndex(match);
        if (edit->text() != text) {
            edit->setText(text);
            edit->setCursorPosition(cursor);
        }
    }
    m_model.CountOperatorPortChoice();
    if (list == ComboBox2)
        m_model.SetLptEntry(SelectedLptEntry());
    (this->*handler)();
}

bool TFPortSetup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ComboBox1 || watched == ComboBox1->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ApplyTypedCom();
                return true; // the list's own handling would choose a second time
            }
        } else if (event->type() == QEvent::FocusOut && m_comTyped &&
                   static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            ApplyTypedCom();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFPortSetup::ApplyTypedCom()
{
    m_comTyped = false;
    QLineEdit *edit = ComboBox1->lineEdit();
    const QString text = edit->text();
    const int match = FindEntry(ComboBox1, text);
    m_typedPort = match < 0 && !m_choices.Pick(text).isEmpty() ? text : QString();
    ComboBox1->setCurrentIndex(match);
    if (edit->text() != text)
        edit->setText(text);
    m_model.CountOperatorPortChoice();
    m_model.SetComName(SelectedComEntry());
    ComboBox1Change();
}

void TFPortSetup::keyPressEvent(QKeyEvent *event)
{
    // Every choice took effect when it was made, so there is nothing to cancel: Return and
    // Escape close the dialog as "OK" does, with a path still being typed applied first, as
    // leaving the field for "OK" applies it. In the COM field Return only applies the path.
    const int key = event->key();
    const bool plain = !event->modifiers() || (event->modifiers() == Qt::KeypadModifier && key == Qt::Key_Enter);
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        event->accept();
        if (m_comTyped)
            ApplyTypedCom();
        Button4Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFPortSetup::FillComList(const QList<TPortEntry> &entries)
{
    ComboBox1->clear();
    auto *model = qobject_cast<QStandardItemModel *>(ComboBox1->model());
    for (const TPortEntry &e : entries) {
        ComboBox1->addItem(e.path);
        const int i = ComboBox1->count() - 1;
        // What the system knows of it, and why it cannot be chosen.
        QStringList hint;
        if (!e.description.isEmpty())
            hint << e.description;
        if (!e.enabled && !e.reason.isEmpty())
            hint << e.reason;
        if (!hint.isEmpty())
            ComboBox1->setItemData(i, hint.join(QLatin1Char('\n')), Qt::ToolTipRole);
        if (!e.description.isEmpty())
            ComboBox1->setItemData(i, e.description, AdapterRole);
        if (!e.enabled && model)
            model->item(i)->setEnabled(false);
    }
    // Adding to an empty list makes its first entry current; the selection is made by the caller.
    ComboBox1->setCurrentIndex(-1);
    // The drop-down as wide as its widest entry; the field keeps its size.
    QAbstractItemView *view = ComboBox1->view();
    QStyleOptionViewItem option;
    option.initFrom(view);
    int widest = 0;
    for (int i = 0; i < ComboBox1->count(); ++i)
        widest = std::max(widest, ComboBox1->itemDelegate()->sizeHint(option, ComboBox1->model()->index(i, 0)).width());
    view->setMinimumWidth(widest + 2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void TFPortSetup::RefreshComList()
{
    // Never under the operator's hand: while the drop-down is open, later.
    if (ComboBox1->view()->isVisible()) {
        QTimer::singleShot(300, this, &TFPortSetup::RefreshComList);
        return;
    }
    const QString selected = SelectedEntry(ComboBox1);
    const QString typed = ComboBox1->currentText();
    QList<TPortEntry> entries = m_choices.Entries();
    // The chosen port stays chosen while it is away (an adapter pulled out): listed, not to
    // be chosen anew, until it is back.
    if (!selected.isEmpty() &&
        std::none_of(entries.cbegin(), entries.cend(), [&](const TPortEntry &e) { return e.path == selected; }))
        entries << TPortEntry{selected, false, QStringLiteral("missing"), QString()};
    FillComList(entries);
    if (!selected.isEmpty())
        ComboBox1->setCurrentIndex(FindEntry(ComboBox1, selected));
    if (ComboBox1->currentIndex() < 0 && !typed.isEmpty())
        ComboBox1->setEditText(typed);
}

void TFPortSetup::RadioButton3Click()
{
    EnableComControls(false);
    EnableLptControls(false);
    Label2->hide();
}

void TFPortSetup::RadioButton4Click()
{
    EnableComControls(true);
    EnableLptControls(false);
    m_switch.SetSerialPort(SelectedComEntry(), TSwitchOutput::kNoRest, true);
    try {
        m_com.Open();
    } catch (const EComError &e) {
        ShowDefaultErrorBox(e.Message(), this);
        // The lit antenna was sent elsewhere or nowhere: it shows not sent, and waits for the port.
        m_switch.ResendSelection();
        return;
    }
    Label2->hide();
    m_switch.ResendSelection();
}

void TFPortSetup::RadioButton5Click()
{
    EnableComControls(false);
    EnableLptControls(true);
    if (const auto base = LptBaseForEntry(SelectedLptEntry()))
        m_model.SetLptBase(base);
    m_switch.ResendSelection();
    Label2->show();
}

void TFPortSetup::ComboBox1Change()
{
    const QString name = SelectedComEntry();
    try {
        m_switch.SetSerialPort(name, TSwitchOutput::kRestOnListChangeMs, true);
        m_com.Open();
    } catch (const EComError &) {
        // A typed name that names no port is said as typed.
        ShowPortInUseBox(name.isEmpty() ? ComboBox1->currentText() : name, this);
    }
    m_switch.ResendSelection();
}

void TFPortSetup::ComboBox2Change()
{
    ApplyLptEntry();
}

void TFPortSetup::ApplyLptEntry()
{
    if (const auto base = LptBaseForEntry(m_model.Port().LptEntry))
        m_model.SetLptBase(base);
    m_switch.ResendSelection();
    Label2->show();
}

void TFPortSetup::Button4Click()
{
    hide();
}

void TFPortSetup::setVisible(bool visible)
{
    // Centred on the screen the first time; afterwards where it was when last hidden. Either
    // way wholly on the screen.
    if (visible && !isVisible()) {
        if (!m_placed) {
            CentreOnScreen(*this);
            m_placed = true;
        } else {
            move(m_lastPos);
        }
        m_fit.Fit();
    } else if (!visible && isVisible()) {
        m_lastPos = pos();
        QDialog::setVisible(false);
        emit Hidden();
        return;
    }
    QDialog::setVisible(visible);
}

bool TFPortSetup::event(QEvent *event)
{
    const bool result = QDialog::event(event);
    m_fit.Event(event);
    return result;
}
