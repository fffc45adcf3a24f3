/*
 * Edits a running TRadio through a dialog whose changes take effect at once: there is no Cancel,
 * and OK only hides the window. Control signals lead to the Apply methods, which read the controls
 * and hand the result to the radio. The Fill methods go the other way, copying the radio's state
 * into the controls with signals blocked, so that filling never counts as an edit. The radio's own
 * signals, the port list and a timer that runs while the dialog is shown keep labels and lists
 * current. Because ApplyRadio reads its whole group of controls at once, fields that share one
 * setting must agree before it runs.
 */
#include "dialogs/RadioSetup.h"

#include "controls/Fonts.h"
#include "dialogs/Placement.h"
#include "radio/Radio.h"
#include "switch/Antennas.h"
#include "switch/PortChoices.h"
#include "switch/SwitchOutput.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// Both bounds are included, and Qt clamps a value set from code to them. A stored number outside
// the range therefore shows as the nearest bound, and the next Apply method that reads the field
// passes on that bound.
QSpinBox *NewSpin(int lo, int hi, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setRange(lo, hi);
    // Typed digits apply once the number is complete (Enter or leaving the field), not one
    // by one: each would reconnect.
    s->setKeyboardTracking(false);
    return s;
}

} // namespace

TFRadioSetup::TFRadioSetup(TRadio &radio, TPortChoices *ports, QWidget *parent) :
    QDialog(parent),
    m_radio(radio),
    m_ports(ports)
{
    setWindowTitle(QStringLiteral("Radio"));
    // With CustomizeWindowHint the window gets just the decorations named here: title, system menu
    // and close button, with no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());

    auto *top = new QVBoxLayout(this);

    auto *sourceRow = new QFormLayout;
    SourceBox = new QComboBox(this);
    // Each entry carries its source kind as item data. ApplyRadio and FillFromRadio go by that
    // data and not by the row, so entries can be reordered or inserted without changing what is
    // stored.
    SourceBox->addItem(QStringLiteral("none"), int(rsNone));
    SourceBox->addItem(QStringLiteral("rigctld (Hamlib)"), int(rsRigctld));
    SourceBox->addItem(QStringLiteral("RadioInfo datagrams (UDP)"), int(rsUdp));
    SourceBox->addItem(QStringLiteral("flrig (XML-RPC)"), int(rsFlrig));
    SourceBox->addItem(QStringLiteral("WSJT-X (its UDP server)"), int(rsWsjtx));
    sourceRow->addRow(QStringLiteral("Follow the radio through"), SourceBox);
    top->addLayout(sourceRow);

    // Two sources a row.
    auto *sources = new QGridLayout;
    RigctldGroup = new QGroupBox(QStringLiteral("rigctld"), this);
    auto *rig = new QFormLayout(RigctldGroup);
    HostEdit = new QLineEdit(RigctldGroup);
    RigctldPortSpin = NewSpin(1, 65535, RigctldGroup);
    PollSpin = NewSpin(TRadioConfig::kMinPollMs, TRadioConfig::kMaxPollMs, RigctldGroup);
    PollSpin->setSuffix(QStringLiteral(" ms"));
    PollSpin->setSingleStep(100);
    rig->addRow(QStringLiteral("Host"), HostEdit);
    rig->addRow(QStringLiteral("Port"), RigctldPortSpin);
    rig->addRow(QStringLiteral("Poll every"), PollSpin);
    sources->addWidget(RigctldGroup, 0, 0);

    UdpGroup = new QGroupBox(QStringLiteral("RadioInfo datagrams"), this);
    auto *udp = new QFormLayout(UdpGroup);
    ListenEdit = new QLineEdit(UdpGroup);
    ListenEdit->setToolTip(QStringLiteral("127.0.0.1 for a logger on this machine, 0.0.0.0 for any"));
    UdpPortSpin = NewSpin(1, 65535, UdpGroup);
    RadioNrSpin = NewSpin(1, 99, UdpGroup);
    udp->addRow(QStringLiteral("Listen on"), ListenEdit);
    udp->addRow(QStringLiteral("Port"), UdpPortSpin);
    udp->addRow(QStringLiteral("Radio number"), RadioNrSpin);
    sources->addWidget(UdpGroup, 0, 1);

    WsjtxGroup = new QGroupBox(QStringLiteral("WSJT-X"), this);
    auto *wsjtx = new QFormLayout(WsjtxGroup);
    WsjtxListenEdit = new QLineEdit(WsjtxGroup);
    WsjtxListenEdit->setToolTip(QStringLiteral("WSJT-X's UDP server: 127.0.0.1, or a multicast group such as "
                                               "224.0.0.1 that other programs hear too. The same address as "
                                               "for RadioInfo"));
    WsjtxPortSpin = NewSpin(1, 65535, WsjtxGroup);
    WsjtxIdEdit = new QLineEdit(WsjtxGroup);
    WsjtxIdEdit->setPlaceholderText(QStringLiteral("any"));
    WsjtxIdEdit->setToolTip(QStringLiteral("Only the instance with exactly this id: WSJT-X, or \"WSJT-X - name\" "
                                           "when started with --rig-name=name. Empty follows any"));
    wsjtx->addRow(QStringLiteral("Listen on"), WsjtxListenEdit);
    wsjtx->addRow(QStringLiteral("Port"), WsjtxPortSpin);
    wsjtx->addRow(QStringLiteral("Instance id"), WsjtxIdEdit);
    sources->addWidget(WsjtxGroup, 1, 0);

    // Host and Poll are the keys rigctld's fields edit: each field shows what the other was given.
    FlrigGroup = new QGroupBox(QStringLiteral("flrig"), this);
    auto *flrig = new QFormLayout(FlrigGroup);
    FlrigHostEdit = new QLineEdit(FlrigGroup);
    FlrigHostEdit->setToolTip(QStringLiteral("Where flrig runs; the same host as for rigctld"));
    FlrigPortSpin = NewSpin(1, 65535, FlrigGroup);
    FlrigPollSpin = NewSpin(TRadioConfig::kMinPollMs, TRadioConfig::kMaxPollMs, FlrigGroup);
    FlrigPollSpin->setSuffix(QStringLiteral(" ms"));
    FlrigPollSpin->setSingleStep(100);
    flrig->addRow(QStringLiteral("Host"), FlrigHostEdit);
    flrig->addRow(QStringLiteral("Port"), FlrigPortSpin);
    flrig->addRow(QStringLiteral("Poll every"), FlrigPollSpin);
    sources->addWidget(FlrigGroup, 1, 1);
    top->addLayout(sources);

    HoldCheck = new QCheckBox(QStringLiteral("Do not switch while the radio transmits"), this);
    top->addWidget(HoldCheck);
    HoldNote = new QLabel(QStringLiteral("The hold knows only the transmit states the source reports: a footswitch "
                                         "that Hamlib, flrig, the logger or WSJT-X does not see is not one of them."),
                          this);
    HoldNote->setWordWrap(true);
    HoldNote->setContentsMargins(20, 0, 0, 0);
    top->addWidget(HoldNote);
    LearnCheck =
        new QCheckBox(QStringLiteral("Learn: an antenna clicked or keyed on a band becomes its antenna"), this);
    top->addWidget(LearnCheck);

    // Two columns of bands, low to high, each with its antenna.
    BandGroup = new QGroupBox(QStringLiteral("Antenna for each band"), this);
    auto *bands = new QGridLayout(BandGroup);
    // Rounded up, so an odd band goes to the left column. With 11 bands, for example, rows is (11
    // + 1) / 2 = 6: bands 0 to 5 fill the left half and 6 to 10 the right.
    const int rows = (kBandCount + 1) / 2;
    for (int b = 0; b < kBandCount; ++b) {
        auto *label = new QLabel(BandKey(b), BandGroup);
        auto *box = new QComboBox(BandGroup);
        box->setAccessibleName(QStringLiteral("Antenna for %1").arg(BandKey(b)));
        label->setBuddy(box);
        BandAntennaBoxes[b] = box;
        // Each half takes two grid columns, label then box. With 6 rows, band 7 gives 2 * (7 / 6)
        // = 2 and 7 % 6 = 1: its label is in row 1, column 2, and its box in column 3.
        const int column = 2 * (b / rows);
        bands->addWidget(label, b % rows, column);
        bands->addWidget(box, b % rows, column + 1);
        // The activated signal comes from the operator's choice only, not from setCurrentIndex, so
        // refilling a box does not write back to the radio. The band index is captured by value
        // because the loop variable is gone by the time the signal arrives.
        connect(box, &QComboBox::activated, this, [this, b] { ApplyBand(b); });
    }
    // Columns 1 and 3 hold the boxes: they share the spare width and the labels stay narrow.
    bands->setColumnStretch(1, 1);
    bands->setColumnStretch(3, 1);
    top->addWidget(BandGroup);

    auto *controlRow = new QFormLayout;
    // The range starts at 0 because the special text replaces the number at the minimum: 0 reads
    // as "off" and is handed to SetControl as 0.
    ControlPortSpin = NewSpin(0, 65535, this);
    ControlPortSpin->setSpecialValueText(QStringLiteral("off"));
    ControlPortSpin->setToolTip(QStringLiteral("A TCP port on 127.0.0.1 for loggers and scripts; no password"));
    controlRow->addRow(QStringLiteral("Control port"), ControlPortSpin);
    top->addLayout(controlRow);

    OtrspGroup = new QGroupBox(QStringLiteral("OTRSP (a contest logger's serial port)"), this);
    auto *otrsp = new QFormLayout(OtrspGroup);
    OtrspPortBox = new QComboBox(OtrspGroup);
    OtrspPortBox->setEditable(true);
    // Without this, Return would add the typed text to the list as an entry of its own, though the
    // list is meant to mirror the ports. Typed text stays in the edit field alone.
    OtrspPortBox->setInsertPolicy(QComboBox::NoInsert);
    OtrspPortBox->lineEdit()->setPlaceholderText(QStringLiteral("none"));
    OtrspPortBox->setToolTip(QStringLiteral("This program's end of the logger's port pair; its AUX commands select"));
    OtrspRadioBox = new QComboBox(OtrspGroup);
    // The data is the radio number that goes into TOtrspConfig, 1 or 2, and not the row, which is
    // one less.
    OtrspRadioBox->addItem(QStringLiteral("1 (AUX1)"), 1);
    OtrspRadioBox->addItem(QStringLiteral("2 (AUX2)"), 2);
    otrsp->addRow(QStringLiteral("Port"), OtrspPortBox);
    otrsp->addRow(QStringLiteral("Radio"), OtrspRadioBox);
    top->addWidget(OtrspGroup);

    StatusLabel = new QLabel(this);
    StatusLabel->setWordWrap(true);
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(StatusLabel);
    ControlLabel = new QLabel(this);
    ControlLabel->setWordWrap(true);
    ControlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(ControlLabel);
    OtrspLabel = new QLabel(this);
    OtrspLabel->setWordWrap(true);
    OtrspLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(OtrspLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return in a field would
    // also press OK and hide the dialog. Here Return has to finish an edit and leave the dialog
    // open.
    OkButton->setAutoDefault(false);
    buttons->addWidget(OkButton);
    top->addLayout(buttons);

    connect(SourceBox, &QComboBox::activated, this, &TFRadioSetup::ApplyRadio);
    // FlrigHostEdit and the two listen fields are left out of this loop: they must first copy
    // their text to the field they share a setting with, and have handlers of their own below.
    for (QLineEdit *e : {HostEdit, WsjtxIdEdit})
        connect(e, &QLineEdit::editingFinished, this, &TFRadioSetup::ApplyRadio);
    // One key, two fields: each shows what the other was given.
    for (auto [from, to] : {std::pair{ListenEdit, WsjtxListenEdit}, std::pair{WsjtxListenEdit, ListenEdit}})
        connect(from, &QLineEdit::editingFinished, this, [this, from, to] {
            const QSignalBlocker block(to);
            // The copy has to come before ApplyRadio, which reads ListenEdit only: an address
            // typed in the WSJT-X field would otherwise be dropped in favour of the old one.
            to->setText(from->text());
            ApplyRadio();
        });
    // Unlike activated or clicked, valueChanged is also emitted when code sets a new value. Code
    // that fills these boxes must block their signals, or it would run ApplyRadio.
    for (QSpinBox *s : {RigctldPortSpin, PollSpin, UdpPortSpin, RadioNrSpin, WsjtxPortSpin})
        connect(s, &QSpinBox::valueChanged, this, &TFRadioSetup::ApplyRadio);
    for (QCheckBox *c : {HoldCheck, LearnCheck})
        connect(c, &QCheckBox::clicked, this, &TFRadioSetup::ApplyRadio);
    // flrig's Host and Poll are rigctld's keys: each pair of fields shows the one value.
    connect(HostEdit, &QLineEdit::editingFinished, this, [this] { FlrigHostEdit->setText(HostEdit->text()); });
    connect(FlrigHostEdit, &QLineEdit::editingFinished, this, [this] {
        // ApplyRadio takes the host from HostEdit, so that field is set first. No blocker is
        // needed: setText does not emit editingFinished, so the two handlers cannot set each other
        // off.
        HostEdit->setText(FlrigHostEdit->text());
        ApplyRadio();
    });
    connect(PollSpin, &QSpinBox::valueChanged, this, [this](int ms) {
        // PollSpin has its own connection to ApplyRadio. Without the blocker the copy would emit
        // FlrigPollSpin's valueChanged and apply the same change a second time.
        const QSignalBlocker block(FlrigPollSpin);
        FlrigPollSpin->setValue(ms);
    });
    connect(FlrigPollSpin, &QSpinBox::valueChanged, this, [this](int ms) {
        {
            // Blocked for the copy only, so that ApplyRadio runs once, from the call below, when
            // PollSpin already holds the new interval.
            const QSignalBlocker block(PollSpin);
            PollSpin->setValue(ms);
        }
        ApplyRadio();
    });
    connect(FlrigPortSpin, &QSpinBox::valueChanged, this, &TFRadioSetup::ApplyRadio);
    connect(ControlPortSpin, &QSpinBox::valueChanged, this, &TFRadioSetup::ApplyControl);
    connect(OkButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(OtrspPortBox, &QComboBox::activated, this, &TFRadioSetup::ApplyOtrsp);
    connect(OtrspPortBox->lineEdit(), &QLineEdit::editingFinished, this, &TFRadioSetup::ApplyOtrsp);
    connect(OtrspRadioBox, &QComboBox::activated, this, &TFRadioSetup::ApplyOtrsp);
    // The list follows the ports, and never offers the one the switch is on.
    if (m_ports)
        connect(m_ports, &TPortChoices::Changed, this, &TFRadioSetup::FillOtrspPorts);
    // A change of the switch's own port alters which entry is left out of the OTRSP list, even
    // when the set of ports stays the same.
    connect(&m_radio.Model(), &TSwitchModel::PortChanged, this, &TFRadioSetup::FillOtrspPorts);

    connect(&m_radio, &TRadio::StatusChanged, this, &TFRadioSetup::UpdateStatus);
    // The signal carries the index of the band, so only that box is built again. A change of the
    // shown count, handled next, affects the greying and marks in every box.
    connect(&m_radio, &TRadio::BandMapChanged, this, &TFRadioSetup::FillBandBox);
    connect(&m_radio, &TRadio::ShownCountChanged, this, [this] {
        for (int b = 0; b < kBandCount; ++b)
            FillBandBox(b);
    });
    // The timer is only set up here; setVisible starts and stops it, so a hidden dialog does not
    // poll the status texts.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &TFRadioSetup::UpdateStatus);

    // Comes last, since it touches controls made throughout the constructor. It runs again at each
    // showing.
    FillFromRadio();
}

TFRadioSetup::~TFRadioSetup() = default;

void TFRadioSetup::FillFromRadio()
{
    const TRadioConfig &c = m_radio.Config();
    // The blockers last until the end of the method. Without them the first spin box to change
    // would run ApplyRadio while later controls still held old values, and those would overwrite
    // the configuration being shown. A new control whose signal leads to an Apply method belongs
    // in one of these two arrays.
    const QSignalBlocker blocks[] = {
        QSignalBlocker(SourceBox),       QSignalBlocker(HostEdit),        QSignalBlocker(RigctldPortSpin),
        QSignalBlocker(PollSpin),        QSignalBlocker(ListenEdit),      QSignalBlocker(UdpPortSpin),
        QSignalBlocker(RadioNrSpin),     QSignalBlocker(HoldCheck),       QSignalBlocker(LearnCheck),
        QSignalBlocker(ControlPortSpin), QSignalBlocker(WsjtxListenEdit), QSignalBlocker(WsjtxPortSpin),
        QSignalBlocker(WsjtxIdEdit),
    };
    const QSignalBlocker flrigBlocks[] = {QSignalBlocker(FlrigHostEdit), QSignalBlocker(FlrigPortSpin),
                                          QSignalBlocker(FlrigPollSpin)};
    SourceBox->setCurrentIndex(SourceBox->findData(int(c.Source)));
    HostEdit->setText(c.Host);
    RigctldPortSpin->setValue(c.RigctldPort);
    PollSpin->setValue(c.PollMs);
    ListenEdit->setText(c.Listen);
    UdpPortSpin->setValue(c.UdpPort);
    RadioNrSpin->setValue(c.RadioNr);
    FlrigHostEdit->setText(c.Host);
    // Shows the default while no port is set. ApplyRadio compares against that same default, so
    // merely showing it does not count as setting it.
    FlrigPortSpin->setValue(c.FlrigPortOrDefault());
    FlrigPollSpin->setValue(c.PollMs);
    WsjtxListenEdit->setText(c.Listen);
    WsjtxPortSpin->setValue(c.WsjtxPortOrDefault());
    WsjtxIdEdit->setText(c.WsjtxIdOrAny());
    HoldCheck->setChecked(c.HoldInTx);
    LearnCheck->setChecked(c.Learn);
    ControlPortSpin->setValue(m_radio.Control().Port);
    for (int b = 0; b < kBandCount; ++b)
        FillBandBox(b);
    FillOtrsp();
    UpdateStatus();
}

// Builds one band's list afresh: names, the shown count and the selection may each have changed.
// The item data is the antenna number, with 0 for leaving the antenna alone, and the selection is
// found by that number. The band must be from 0 to kBandCount - 1, as it indexes the array of
// boxes.
void TFRadioSetup::FillBandBox(int band)
{
    QComboBox *box = BandAntennaBoxes[band];
    const QSignalBlocker block(box);
    box->clear();
    box->addItem(QStringLiteral("- (leave the antenna alone)"), 0);
    const int shown = m_radio.ShownCount();
    for (int n = 1; n <= kAntennaCount; ++n) {
        const QString name = m_radio.Model().AppliedName(n);
        // Antenna 5 named "Yagi" reads "5  Yagi", and "5  Yagi (not shown)" while only 4 are
        // shown; without a name it is just "5".
        QString text = name.isEmpty() ? QString::number(n) : QStringLiteral("%1  %2").arg(n).arg(name);
        // Still to be chosen, for when the count grows; until then the band selects nothing.
        if (n > shown)
            text += QStringLiteral(" (not shown)");
        box->addItem(text, n);
        if (n > shown)
            box->setItemData(box->count() - 1, palette().color(QPalette::Disabled, QPalette::Text), Qt::ForegroundRole);
    }
    const int antenna = m_radio.BandAntennas()[band];
    box->setCurrentIndex(box->findData(antenna));
    // The band's stored choice is kept and stays selected when the count drops below it. Choice 5
    // with 4 shown is inactive, and becomes active again once 5 are shown; choice 0 never is
    // inactive.
    const bool inactive = antenna > shown;
    box->setToolTip(inactive ? QStringLiteral("Antenna %1 is not shown: this band selects nothing until the "
                                              "antenna count is %1 or more")
                                   .arg(antenna)
                             : QString());
    // Starts from the dialog's palette each time and not from the box's own, so the grey goes away
    // once the antenna is shown again.
    QPalette pal = palette();
    if (inactive)
        pal.setColor(QPalette::ButtonText, pal.color(QPalette::Disabled, QPalette::ButtonText));
    box->setPalette(pal);
}

void TFRadioSetup::ApplyRadio()
{
    // Works on a copy of the current configuration, so that whatever the controls do not cover,
    // and the unset state of the optional keys, is carried over.
    TRadioConfig c = m_radio.Config();
    c.Source = TRadioSourceKind(SourceBox->currentData().toInt());
    // A blank or all-space field stands for the default host, taken from a freshly made
    // TRadioConfig. The listen address below is treated the same way.
    c.Host = HostEdit->text().trimmed().isEmpty() ? TRadioConfig().Host : HostEdit->text().trimmed();
    c.RigctldPort = RigctldPortSpin->value();
    c.PollMs = PollSpin->value();
    c.Listen = ListenEdit->text().trimmed().isEmpty() ? TRadioConfig().Listen : ListenEdit->text().trimmed();
    c.UdpPort = UdpPortSpin->value();
    c.RadioNr = RadioNrSpin->value();
    // Set once changed: the key is then written, and not before.
    if (c.FlrigPort || FlrigPortSpin->value() != c.FlrigPortOrDefault())
        c.FlrigPort = FlrigPortSpin->value();
    // Set once they are changed: the keys are then written, and not before.
    if (c.WsjtxPort || WsjtxPortSpin->value() != c.WsjtxPortOrDefault())
        c.WsjtxPort = WsjtxPortSpin->value();
    // An id already set stays set: clearing the field later stores an empty id and does not return
    // the key to its unset state. The two ports above likewise remain set when the operator goes
    // back to the default number.
    if (const QString id = WsjtxIdEdit->text().trimmed(); c.WsjtxId || id != c.WsjtxIdOrAny())
        c.WsjtxId = id;
    c.HoldInTx = HoldCheck->isChecked();
    c.Learn = LearnCheck->isChecked();
    m_radio.SetConfig(c);
    UpdateStatus();
}

void TFRadioSetup::ApplyControl()
{
    m_radio.SetControl(TControlConfig{ControlPortSpin->value()});
    UpdateStatus();
}

// Stores the chosen item's antenna number, or 0 for the entry that leaves the antenna alone. The
// other bands and the radio's configuration are not touched.
void TFRadioSetup::ApplyBand(int band)
{
    m_radio.SetBandAntenna(band, BandAntennaBoxes[band]->currentData().toInt());
}

void TFRadioSetup::UpdateStatus()
{
    StatusLabel->setText(m_radio.StatusText());
    ControlLabel->setText(m_radio.ControlStatusText());
    OtrspLabel->setText(m_radio.OtrspStatusText());
}

void TFRadioSetup::FillOtrsp()
{
    const QSignalBlocker block(OtrspRadioBox);
    OtrspRadioBox->setCurrentIndex(OtrspRadioBox->findData(m_radio.Otrsp().Radio));
    FillOtrspPorts();
}

// Rebuilds the port list while keeping what the field shows. It leaves out the port the switch
// uses, disables those held elsewhere, and still shows a chosen port that is not in the list, such
// as an unplugged adapter or a typed path. Without port choices the list has just its blank entry,
// and a name can still be typed.
void TFRadioSetup::FillOtrspPorts()
{
    // Never under the operator's hand: while the drop-down is open, later.
    if (OtrspPortBox->view()->isVisible()) {
        // Tries again every 300 ms until the list is closed. The dialog is the timer's context
        // object, so a pending retry is dropped if the dialog is destroyed.
        QTimer::singleShot(300, this, &TFRadioSetup::FillOtrspPorts);
        return;
    }
    const QSignalBlocker block(OtrspPortBox);
    // The line edit is an object of its own: blocking the combo box does not silence it.
    const QSignalBlocker blockEdit(OtrspPortBox->lineEdit());
    const QString chosen = m_radio.Otrsp().Port;
    // The text being typed stays while the list changes under it.
    const QString shown = OtrspPortBox->lineEdit()->hasFocus() ? OtrspPortBox->currentText() : chosen;
    const TPortConfig &sw = m_radio.Model().Port();
    // Compares ports by device and not by spelling: a /dev/serial/by-id link and the /dev/ttyUSB0
    // it points to give the same path. canonicalFilePath is empty for a name that does not exist
    // as a file, and then the name itself is compared.
    const auto device = [](const QString &name) {
        const QString real = QFileInfo(name).canonicalFilePath();
        return real.isEmpty() ? name : real;
    };
    OtrspPortBox->clear();
    // The blank entry lets the operator choose no port; the field then shows its "none"
    // placeholder.
    OtrspPortBox->addItem(QString());
    auto *model = qobject_cast<QStandardItemModel *>(OtrspPortBox->model());
    for (const TPortEntry &e : m_ports ? m_ports->Entries() : QList<TPortEntry>()) {
        if (sw.Kind == pkCom && !sw.ComName.isEmpty() && device(e.path) == device(sw.ComName))
            continue;
        OtrspPortBox->addItem(e.path);
        // Held elsewhere: listed, not to be chosen. The one chosen here is ours.
        const bool ours = !chosen.isEmpty() && device(e.path) == device(chosen);
        QStringList hint;
        if (!e.description.isEmpty())
            hint << e.description;
        if (!e.enabled && !ours) {
            if (!e.reason.isEmpty())
                hint << e.reason;
            if (model)
                model->item(OtrspPortBox->count() - 1)->setEnabled(false);
        }
        if (!hint.isEmpty())
            OtrspPortBox->setItemData(OtrspPortBox->count() - 1, hint.join(QLatin1Char('\n')), Qt::ToolTipRole);
    }
    const int i = OtrspPortBox->findText(shown);
    // This must come before setEditText: an index of -1 clears the edit field, which would wipe
    // out the text put there for a port that is not in the list.
    OtrspPortBox->setCurrentIndex(i);
    if (i < 0)
        OtrspPortBox->setEditText(shown);
}

void TFRadioSetup::ApplyOtrsp()
{
    // Reads the text and not the selected entry, so a path typed by hand counts as well as a
    // listed one. Port and radio always go together, whichever of the two was changed.
    m_radio.SetOtrsp(TOtrspConfig{OtrspPortBox->currentText().trimmed(), OtrspRadioBox->currentData().toInt()});
    UpdateStatus();
}

// Acts only on a real change between hidden and shown, so a repeated call neither refills the
// controls nor moves the window. Placing and fitting come before QDialog::setVisible, so the
// window appears where it belongs.
void TFRadioSetup::setVisible(bool visible)
{
    // Centred on the screen the first time; afterwards where it was when last hidden. Either
    // way wholly on the screen, and scrolling where it is taller than the screen.
    if (visible && !isVisible()) {
        FillFromRadio(); // names may have changed meanwhile
        if (!m_placed) {
            // The size has to be settled first, since centring depends on it.
            adjustSize();
            CentreOnScreen(*this);
            m_placed = true;
        } else {
            move(m_lastPos);
        }
        m_fit.Fit();
        m_tick.start();
    } else if (!visible && isVisible()) {
        // Taken before QDialog hides the window, while the position is still the one the operator
        // left it at.
        m_lastPos = pos();
        m_tick.stop();
    }
    QDialog::setVisible(visible);
}

bool TFRadioSetup::event(QEvent *event)
{
    // QDialog handles the event first, so m_fit sees the dialog as it is afterwards. The result
    // returned is QDialog's own.
    const bool result = QDialog::event(event);
    m_fit.Event(event);
    return result;
}
