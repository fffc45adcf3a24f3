/*
 * Builds the radio settings dialog and keeps its controls and the radio object in step. Values
 * travel two ways: FillFromRadio and FillBandBox copy the radio's state into the controls, while
 * the Apply methods send what the operator entered back to the radio. Signals from the radio
 * refresh the status labels and the band table even when something other than this dialog caused
 * the change. Showing the dialog refills it and starts a one-second status timer; hiding it stops
 * the timer and remembers the position. The radio and the name view are held by reference, so both
 * must outlive the dialog.
 */
#include "dialogs/RadioSetup.h"

#include "controls/Fonts.h"
#include "dialogs/Placement.h"
#include "radio/Radio.h"
#include "switch/Antennas.h"
#include "switch/SwitchOutput.h"

#include <QCheckBox>
#include <QComboBox>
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
#include <QVBoxLayout>

namespace {

QSpinBox *NewSpin(int lo, int hi, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    // The range also clamps setValue: with limits 1 and 99, a stored 120 would be displayed as 99.
    s->setRange(lo, hi);
    // Typed digits apply once the number is complete (Enter or leaving the field), not one
    // by one: each would reconnect.
    s->setKeyboardTracking(false);
    return s;
}

} // namespace

TFRadioSetup::TFRadioSetup(TRadio &radio, const TSelectionView &names, QWidget *parent) :
    QDialog(parent),
    m_radio(radio),
    m_names(names)
{
    setWindowTitle(QStringLiteral("Radio"));
    // CustomizeWindowHint drops the default title bar set, so only the hints listed here remain:
    // title, system menu and close, with no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());

    auto *top = new QVBoxLayout(this);

    auto *sourceRow = new QFormLayout;
    SourceBox = new QComboBox(this);
    // Each entry carries its source kind as item data, and both filling and applying go through
    // that data, so entries can be reordered without changing their meaning.
    SourceBox->addItem(QStringLiteral("none"), int(rsNone));
    SourceBox->addItem(QStringLiteral("rigctld (Hamlib)"), int(rsRigctld));
    SourceBox->addItem(QStringLiteral("RadioInfo datagrams (UDP)"), int(rsUdp));
    sourceRow->addRow(QStringLiteral("Follow the radio through"), SourceBox);
    top->addLayout(sourceRow);

    auto *sources = new QHBoxLayout;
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
    sources->addWidget(RigctldGroup);

    UdpGroup = new QGroupBox(QStringLiteral("RadioInfo datagrams"), this);
    auto *udp = new QFormLayout(UdpGroup);
    ListenEdit = new QLineEdit(UdpGroup);
    ListenEdit->setToolTip(QStringLiteral("127.0.0.1 for a logger on this machine, 0.0.0.0 for any"));
    UdpPortSpin = NewSpin(1, 65535, UdpGroup);
    RadioNrSpin = NewSpin(1, 99, UdpGroup);
    udp->addRow(QStringLiteral("Listen on"), ListenEdit);
    udp->addRow(QStringLiteral("Port"), UdpPortSpin);
    udp->addRow(QStringLiteral("Radio number"), RadioNrSpin);
    sources->addWidget(UdpGroup);
    top->addLayout(sources);

    HoldCheck = new QCheckBox(QStringLiteral("Do not switch while the radio transmits"), this);
    top->addWidget(HoldCheck);
    HoldNote = new QLabel(QStringLiteral("The hold knows only the transmit states the source reports: a footswitch "
                                         "that Hamlib or the logger does not see is not one of them."),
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
    // Rounds up, so with an odd count the left column gets the extra band. With 5 bands rows is 3:
    // band 4 has 4 / 3 = 1 and 4 % 3 = 1, which puts its label in grid column 2, row 1, and its
    // box in column 3.
    const int rows = (kBandCount + 1) / 2;
    for (int b = 0; b < kBandCount; ++b) {
        auto *label = new QLabel(BandKey(b), BandGroup);
        auto *box = new QComboBox(BandGroup);
        box->setAccessibleName(QStringLiteral("Antenna for %1").arg(BandKey(b)));
        label->setBuddy(box);
        BandAntennaBoxes[b] = box;
        const int column = 2 * (b / rows);
        bands->addWidget(label, b % rows, column);
        bands->addWidget(box, b % rows, column + 1);
        // The activated signal comes from the operator's choice only, so refilling a box never
        // writes the band map back. The band index is captured by value because the loop variable
        // is gone when the handler runs.
        connect(box, &QComboBox::activated, this, [this, b] { ApplyBand(b); });
    }
    bands->setColumnStretch(1, 1);
    bands->setColumnStretch(3, 1);
    top->addWidget(BandGroup);

    auto *controlRow = new QFormLayout;
    // Zero is in the range because the special value text replaces the minimum: 0 reads as "off".
    ControlPortSpin = NewSpin(0, 65535, this);
    ControlPortSpin->setSpecialValueText(QStringLiteral("off"));
    ControlPortSpin->setToolTip(QStringLiteral("A TCP port on 127.0.0.1 for loggers and scripts; no password"));
    controlRow->addRow(QStringLiteral("Control port"), ControlPortSpin);
    top->addLayout(controlRow);

    StatusLabel = new QLabel(this);
    StatusLabel->setWordWrap(true);
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(StatusLabel);
    ControlLabel = new QLabel(this);
    ControlLabel->setWordWrap(true);
    ControlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(ControlLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    // Push buttons in a QDialog are auto-default, so Enter in a field would also press OK and hide
    // the dialog. Without it, Enter only completes the entry.
    OkButton->setAutoDefault(false);
    buttons->addWidget(OkButton);
    top->addLayout(buttons);

    connect(SourceBox, &QComboBox::activated, this, &TFRadioSetup::ApplyRadio);
    for (QLineEdit *e : {HostEdit, ListenEdit})
        connect(e, &QLineEdit::editingFinished, this, &TFRadioSetup::ApplyRadio);
    // valueChanged also fires when code sets a new value, unlike activated and clicked;
    // FillFromRadio has to block it.
    for (QSpinBox *s : {RigctldPortSpin, PollSpin, UdpPortSpin, RadioNrSpin})
        connect(s, &QSpinBox::valueChanged, this, &TFRadioSetup::ApplyRadio);
    for (QCheckBox *c : {HoldCheck, LearnCheck})
        connect(c, &QCheckBox::clicked, this, &TFRadioSetup::ApplyRadio);
    connect(ControlPortSpin, &QSpinBox::valueChanged, this, &TFRadioSetup::ApplyControl);
    // Hiding is enough because edits have already been applied. It passes through setVisible,
    // which saves the position and stops the timer.
    connect(OkButton, &QPushButton::clicked, this, &QWidget::hide);

    connect(&m_radio, &TRadio::StatusChanged, this, &TFRadioSetup::UpdateStatus);
    connect(&m_radio, &TRadio::BandMapChanged, this, &TFRadioSetup::FillBandBox);
    // The count decides which entries are marked and greyed in every band's list, so all of them
    // are rebuilt.
    connect(&m_radio, &TRadio::ShownCountChanged, this, [this] {
        for (int b = 0; b < kBandCount; ++b)
            FillBandBox(b);
    });
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &TFRadioSetup::UpdateStatus);

    FillFromRadio();
}

TFRadioSetup::~TFRadioSetup() = default;

void TFRadioSetup::FillFromRadio()
{
    const TRadioConfig &c = m_radio.Config();
    // Held until the function returns. Otherwise the first spin box to change would run ApplyRadio
    // while later controls still hold old values, sending a half-filled configuration to the
    // radio.
    const QSignalBlocker blocks[] = {
        QSignalBlocker(SourceBox),       QSignalBlocker(HostEdit),   QSignalBlocker(RigctldPortSpin),
        QSignalBlocker(PollSpin),        QSignalBlocker(ListenEdit), QSignalBlocker(UdpPortSpin),
        QSignalBlocker(RadioNrSpin),     QSignalBlocker(HoldCheck),  QSignalBlocker(LearnCheck),
        QSignalBlocker(ControlPortSpin),
    };
    SourceBox->setCurrentIndex(SourceBox->findData(int(c.Source)));
    HostEdit->setText(c.Host);
    RigctldPortSpin->setValue(c.RigctldPort);
    PollSpin->setValue(c.PollMs);
    ListenEdit->setText(c.Listen);
    UdpPortSpin->setValue(c.UdpPort);
    RadioNrSpin->setValue(c.RadioNr);
    HoldCheck->setChecked(c.HoldInTx);
    LearnCheck->setChecked(c.Learn);
    ControlPortSpin->setValue(m_radio.Control().Port);
    for (int b = 0; b < kBandCount; ++b)
        FillBandBox(b);
    UpdateStatus();
}

void TFRadioSetup::FillBandBox(int band)
{
    QComboBox *box = BandAntennaBoxes[band];
    const QSignalBlocker block(box);
    box->clear();
    box->addItem(QStringLiteral("- (leave the antenna alone)"), 0);
    const int shown = m_radio.ShownCount();
    for (int n = 1; n <= kAntennaCount; ++n) {
        const QString name = m_names.AppliedName(n);
        // Antenna 3 named "Yagi" becomes "3  Yagi", and plain "3" without a name; if only 2 are
        // shown, " (not shown)" follows.
        QString text = name.isEmpty() ? QString::number(n) : QStringLiteral("%1  %2").arg(n).arg(name);
        // Still to be chosen, for when the count grows; until then the band selects nothing.
        if (n > shown)
            text += QStringLiteral(" (not shown)");
        box->addItem(text, n);
        if (n > shown)
            box->setItemData(box->count() - 1, palette().color(QPalette::Disabled, QPalette::Text), Qt::ForegroundRole);
    }
    const int antenna = m_radio.BandAntennas()[band];
    // Looks up by antenna number, not position; 0 finds the leave-alone entry, and a number
    // outside the list leaves the box with no selection.
    box->setCurrentIndex(box->findData(antenna));
    const bool inactive = antenna > shown;
    box->setToolTip(inactive ? QStringLiteral("Antenna %1 is not shown: this band selects nothing until the "
                                              "antenna count is %1 or more")
                                   .arg(antenna)
                             : QString());
    // Starts from the dialog's own palette each time, so the grey disappears once the antenna is
    // shown again.
    QPalette pal = palette();
    if (inactive)
        pal.setColor(QPalette::ButtonText, pal.color(QPalette::Disabled, QPalette::ButtonText));
    box->setPalette(pal);
}

void TFRadioSetup::ApplyRadio()
{
    // Starts from the current configuration so that settings without a control here keep their
    // values.
    TRadioConfig c = m_radio.Config();
    c.Source = TRadioSourceKind(SourceBox->currentData().toInt());
    // A blank host, or one of spaces only, is sent as the default from a fresh TRadioConfig; the
    // listen address below works the same way.
    c.Host = HostEdit->text().trimmed().isEmpty() ? TRadioConfig().Host : HostEdit->text().trimmed();
    c.RigctldPort = RigctldPortSpin->value();
    c.PollMs = PollSpin->value();
    c.Listen = ListenEdit->text().trimmed().isEmpty() ? TRadioConfig().Listen : ListenEdit->text().trimmed();
    c.UdpPort = UdpPortSpin->value();
    c.RadioNr = RadioNrSpin->value();
    c.HoldInTx = HoldCheck->isChecked();
    c.Learn = LearnCheck->isChecked();
    m_radio.SetConfig(c);
    // Updates the labels now instead of at the next tick, up to a second later.
    UpdateStatus();
}

void TFRadioSetup::ApplyControl()
{
    // Sent separately from the source settings, so changing this port does not resubmit the
    // radio's configuration.
    m_radio.SetControl(TControlConfig{ControlPortSpin->value()});
    UpdateStatus();
}

void TFRadioSetup::ApplyBand(int band)
{
    m_radio.SetBandAntenna(band, BandAntennaBoxes[band]->currentData().toInt());
}

void TFRadioSetup::UpdateStatus()
{
    StatusLabel->setText(m_radio.StatusText());
    ControlLabel->setText(m_radio.ControlStatusText());
}

void TFRadioSetup::setVisible(bool visible)
{
    // Centred on the screen the first time; afterwards where it was when last hidden.
    if (visible && !isVisible()) {
        FillFromRadio(); // names may have changed meanwhile
        if (!m_placed) {
            // Sized after filling and before centring, since the antenna names affect the width
            // and the centre depends on the final size.
            adjustSize();
            CentreOnScreen(*this);
            m_placed = true;
        } else {
            move(m_lastPos);
        }
        m_tick.start();
    } else if (!visible && isVisible()) {
        // Read before the base class hides the window, while the position is still the one on
        // screen.
        m_lastPos = pos();
        m_tick.stop();
    }
    QDialog::setVisible(visible);
}
