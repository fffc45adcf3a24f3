#include "app/MainWindow.h"

#include "controls/ALed.h"
#include "controls/Fonts.h"
#include "dialogs/Boxes.h"
#include "layout/Layout.h"
#include "platform/ComPort.h"
#include "platform/Log.h"
#include "switch/SwitchModel.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <exception>

namespace {
constexpr int kUndeliveredBlinkMs = 250;
const QColor kLitColour{0x00, 0xFF, 0x00};
const QColor kHeldColour{0xFF, 0xB0, 0x00}; // amber
const QString kSetupHint = QStringLiteral("Right-click for setup");

// Panel1 fills the window inside its border.
QRect PanelGeometry(QSize window)
{
    const int border = Layout::Form1::Border;
    return QRect(border, border, window.width() - 2 * border, window.height() - 2 * border);
}

} // namespace

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    const QRect r = rect();
    p.fillRect(r, pal.color(QPalette::Button));
    const QColor hi = pal.color(QPalette::Light), sh = pal.color(QPalette::Dark);
    auto bevel = [&p](const QRect &b, const QColor &topLeft, const QColor &bottomRight) {
        p.setPen(topLeft);
        p.drawLine(b.topLeft(), b.topRight());
        p.drawLine(b.topLeft(), b.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(b.bottomLeft(), b.bottomRight());
        p.drawLine(b.topRight(), b.bottomRight());
    };
    bevel(r, hi, sh);                        // raised outer
    bevel(r.adjusted(1, 1, -1, -1), sh, hi); // lowered inner
}

void TPanel::mousePressEvent(QMouseEvent *event)
{
    // Presses that a label passed on are not background presses.
    if (childAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    emit MouseDown(event);
}

TForm1::TForm1(TSwitchOutput &output, QWidget *parent) :
    QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
    ComPort1(&output.ComPort()),
    m_switch(output),
    m_model(output.Model())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tolvane"));
    setFont(FormFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    resize(Layout::Form1::Window);

    Panel1 = new TPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(PanelGeometry(size()));
    connect(Panel1, &TPanel::MouseDown, this, &TForm1::Panel1MouseDown);

    QLabel **digits[kAntennaCount] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
    ThhALed **ants[kAntennaCount] = {&Ant1, &Ant2, &Ant3, &Ant4, &Ant5, &Ant6, &Ant7, &Ant8};
    QFont bold = FormFont();
    bold.setBold(true);
    for (int i = 0; i < kAntennaCount; ++i) {
        QLabel *l = new QLabel(QString::number(i + 1), Panel1);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        l->setFont(bold);
        l->setGeometry(Layout::Form1::Label1.translated(Layout::Form1::Step * i, 0));
        *digits[i] = l;

        ThhALed *a = new ThhALed(Panel1);
        a->setObjectName(QStringLiteral("Ant%1").arg(i + 1));
        a->SetLEDStyle(LEDLarge);
        a->SetBordered(false);
        a->SetBlink(false);
        a->SetShowHint(true);
        a->move(Layout::Form1::Ant1.topLeft() + QPoint(Layout::Form1::Step * i, 0));
        connect(a, &ThhALed::OnClick, this, [this, i] { AntClick(i + 1); });
        *ants[i] = a;
        m_ant[i] = a;
        UpdateHint(i + 1);
    }

    Label9 = new QLabel(Panel1);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setFont(NameFont(true));
    // Names show as typed, markup included.
    Label9->setTextFormat(Qt::PlainText);
    QPalette navy = Label9->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    Label9->setPalette(navy);
    Label9->move(Layout::Form1::Label9);
    // Sized to its text at the first paint: the fonts are loaded then, in the start's first
    // rest, not before it.
    Label9->resize(0, 0);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Alwaysontop1 = PopupMenu1->addAction(QStringLiteral("Always on top"), this, &TForm1::Alwaysontop1Click);
    Alwaysontop1->setCheckable(true);
    N3 = PopupMenu1->addSeparator();
    Antennasetup1 = PopupMenu1->addAction(QStringLiteral("Antenna setup"), this, &TForm1::Antennasetup1Click);
    PortSetup1 = PopupMenu1->addAction(QStringLiteral("Port setup"), this, &TForm1::PortSetup1Click);
    Radio1 = PopupMenu1->addAction(QStringLiteral("Radio"), this, &TForm1::Radio1Click);
    N2 = PopupMenu1->addSeparator();
    About1 = PopupMenu1->addAction(QStringLiteral("About"), this, &TForm1::About1Click);
    N1 = PopupMenu1->addSeparator();
    Exit1 = PopupMenu1->addAction(QStringLiteral("Exit"), this, &TForm1::Exit1Click);

    connect(&m_model, &TSwitchModel::LitChanged, this, [this](int n) { ShowIndicator(n); });
    connect(&m_model, &TSwitchModel::UndeliveredChanged, this, [this](int n) { ShowIndicator(n); });
    connect(&m_model, &TSwitchModel::NoteChanged, this, [this](int n) { UpdateHint(n); });
    connect(&m_model, &TSwitchModel::AppliedNameChanged, this, [this](int n) { UpdateHint(n); });
    connect(&m_model, &TSwitchModel::NameTextChanged, this, &TForm1::ShowNameLine);
    connect(&m_model, &TSwitchModel::NameHintChanged, this, &TForm1::ShowNameLine);
    connect(&m_model, &TSwitchModel::RadioMarkChanged, this, &TForm1::ShowNameLine);
    connect(&m_model, &TSwitchModel::PortChanged, this, &TForm1::ShowNameLine);
    connect(&m_model, &TSwitchModel::LitChanged, this, [this](int, bool lit) {
        if (lit)
            m_selectedOnce = true;
        ShowNameLine();
    });
    connect(&m_model, &TSwitchModel::ShownCountChanged, this, &TForm1::WindowWidthForCount);
    connect(&m_model, &TSwitchModel::AlwaysOnTopChanged, this, &TForm1::ShowAlwaysOnTop);
    // A model that already holds something shows it from the start.
    for (int n = 1; n <= kAntennaCount; ++n)
        ShowIndicator(n);
    ShowNameLine();
    // The window starts narrower than four indicators' width; a count applied before it was
    // made gives it that count's width now.
    if (m_model.CountApplied())
        WindowWidthForCount(m_model.ShownCount());
    if (m_model.AlwaysOnTop())
        ShowAlwaysOnTop(true);

    // Centred on the screen when first shown.
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        move(g.x() + (g.width() - width()) / 2, g.y() + (g.height() - height()) / 2);
    }
}

TForm1::~TForm1() = default;

void TForm1::SetDialogs(DialogMaker antSetup, DialogMaker portSetup, DialogMaker radioSetup)
{
    m_antSetup = std::move(antSetup);
    m_portSetup = std::move(portSetup);
    m_radioSetup = std::move(radioSetup);
}

void TForm1::OpenDialog(const DialogMaker &maker)
{
    QWidget *dialog = maker ? maker() : nullptr;
    if (dialog && !dialog->isVisible())
        dialog->show();
}

void TForm1::ShowNameLine()
{
    if (m_model.Lit() != 0)
        m_selectedOnce = true;
    const QString name = m_model.NameText();
    const QString mark = m_model.RadioMark();
    const QString separator = QStringLiteral(" \u00b7 ");
    const QString line = name.isEmpty() || mark.isEmpty() ? name + mark : name + separator + mark;
    if (line.isEmpty() && !m_selectedOnce && m_model.Port().Kind == pkUnset) {
        // Nothing chosen yet: the only way in is the menu, and nothing else says so. In the
        // window's own font, so that it fits four indicators' width.
        Label9->setFont(FormFont());
        Label9->setText(kSetupHint);
        if (m_painted)
            Label9->adjustSize();
        Label9->setToolTip(QString());
        Label9->setAccessibleDescription(kSetupHint);
        return;
    }
    Label9->setFont(NameFont(true));
    QString shown = line;
    if (m_painted) {
        // The band and the marks stay whole; a name too long for the window gives way.
        const QFontMetrics fm(Label9->font());
        const int room = Panel1->width() - Label9->x() - 4;
        if (fm.horizontalAdvance(line) > room && !name.isEmpty() && !mark.isEmpty())
            shown = fm.elidedText(name, Qt::ElideRight, std::max(0, room - fm.horizontalAdvance(separator + mark))) +
                    separator + mark;
    }
    Label9->setText(shown);
    if (m_painted)
        Label9->adjustSize();
    // With the radio's marks the hint holds the whole line; without, what the model says of
    // the name (an antenna the window does not show).
    const QString whole = mark.isEmpty() ? m_model.NameHint() : line;
    Label9->setToolTip(whole);
    Label9->setAccessibleDescription(whole);
}

void TForm1::ShowIndicator(int n)
{
    ThhALed *a = m_ant[n - 1];
    const bool held = m_model.IsLit(n) && m_model.Held(n);
    // Held waits on purpose: steady, in amber. Not sent blinks, whatever the colours.
    a->SetTrueColor(held ? kHeldColour : kLitColour);
    const bool blink = m_model.IsLit(n) && !m_model.Undelivered(n).isEmpty() && !held;
    if (!blink)
        a->SetBlink(false);
    a->SetValue(m_model.IsLit(n));
    if (blink && !a->Blink()) {
        // Blinking starts on the lit image, so the choice shows at once.
        a->SetInterval(kUndeliveredBlinkMs);
        a->SetBlink(true);
    }
    UpdateHint(n);
}

void TForm1::UpdateHint(int n)
{
    ThhALed *a = m_ant[n - 1];
    const QString name = m_model.AppliedName(n);
    const QString reason = m_model.IsLit(n) ? m_model.Undelivered(n) : QString();
    const QString note = m_model.Note(n);
    QStringList lines{name};
    for (const QString &line : {reason, note})
        if (!line.isEmpty())
            lines << line;
    a->SetHint(lines.join(QLatin1Char('\n')));
    a->setAccessibleName(QStringLiteral("Antenna %1").arg(n));
    QStringList parts;
    if (!name.isEmpty())
        parts << name;
    parts << (a->Value() ? QStringLiteral("selected") : QStringLiteral("not selected"));
    for (const QString &line : {reason, note})
        if (!line.isEmpty())
            parts << line;
    a->setAccessibleDescription(parts.join(QStringLiteral(", ")));
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(a, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

void TForm1::WindowWidthForCount(int count)
{
    if (count < 4 || count > kAntennaCount)
        return;
    resize(Layout::Form1::WidthBase + Layout::Form1::Step * count, height());
}

bool TForm1::AlwaysOnTop() const
{
    return m_model.AlwaysOnTop();
}

void TForm1::SetAlwaysOnTop(bool on)
{
    m_model.SetAlwaysOnTop(on);
}

void TForm1::ShowAlwaysOnTop(bool on)
{
    Alwaysontop1->setChecked(on);
    // On a shown window the flag goes to the platform window directly, which changes the
    // stacking without unmapping and remapping the window.
    if (QWindow *w = windowHandle())
        w->setFlag(Qt::WindowStaysOnTopHint, on);
    else
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void TForm1::AntClick(int n)
{
    if (m_switch.SelectAntenna(n))
        emit AntennaChosen(n);
}

void TForm1::FormKeyPress(QKeyEvent *event)
{
    // The Menu key and Shift+F10 open the menu, as everywhere on the desktop.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        OpenMenuAtWindow();
    } else {
        const QString t = event->text();
        if (t.size() == 1 && IsAntennaNumber(t[0].unicode() - '0'))
            AntClick(t[0].unicode() - '0');
    }
    event->accept(); // every key ends here
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    FormKeyPress(event);
}

bool TForm1::focusNextPrevChild(bool)
{
    return false; // Tab is a key like any other: consumed
}

void TForm1::FormMouseDown(QMouseEvent *event)
{
    StartMove(event);
}

void TForm1::Panel1MouseDown(QMouseEvent *event)
{
    StartMove(event);
}

void TForm1::StartMove(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_dragged = true;
    if (QWindow *w = windowHandle(); w && w->startSystemMove())
        return;
    // No window manager to move us: follow the mouse until the button is released.
    m_following = true;
    m_grab = event->globalPosition().toPoint() - pos();
    grabMouse();
}

void TForm1::mousePressEvent(QMouseEvent *event)
{
    FormMouseDown(event);
}

void TForm1::mouseMoveEvent(QMouseEvent *event)
{
    if (m_following)
        move(event->globalPosition().toPoint() - m_grab);
}

void TForm1::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_following && event->button() == Qt::LeftButton) {
        m_following = false;
        releaseMouse();
    }
}

void TForm1::contextMenuEvent(QContextMenuEvent *event)
{
    // Some platforms turn the Menu key into a menu request as well as a key press: the
    // menu opens once, at the window.
    if (event->reason() == QContextMenuEvent::Keyboard)
        OpenMenuAtWindow();
    else
        PopupMenu1->popup(event->globalPos());
    event->accept();
}

void TForm1::OpenMenuAtWindow()
{
    if (!PopupMenu1->isVisible())
        PopupMenu1->popup(mapToGlobal(QPoint(0, height())));
}

void TForm1::ComeForward()
{
    // A window that has closed stays closed while its save step still waits on a box.
    if (!m_closed) {
        show();
        raise();
        activateWindow();
    }
    BringWaitingBoxForward();
}

QList<QRect> TForm1::ScreenAreas() const
{
    QList<QRect> areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas << primary->availableGeometry();
    for (const QScreen *s : QGuiApplication::screens())
        if (s != primary)
            areas << s->availableGeometry();
    return areas;
}

void TForm1::paintEvent(QPaintEvent *event)
{
    // The one-pixel border inside the window edge, in the window colour. The area comes with
    // the event: rect() works out the size from the window's screen edges, and far off the
    // screen those overflow an int.
    QPainter p(this);
    p.fillRect(event->rect(), palette().color(QPalette::Window));
    if (!m_painted) {
        m_painted = true;
        qCDebug(lcApp) << "first paint";
        // The names' font is loaded now, in the start's first rest, rather than when the
        // stored port's kind takes the setup hint away, right before the port is opened.
        QFontMetrics(NameFont(true)).height();
        ShowNameLine();
    }
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_dragged)
        emit MovedByOperator();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Panel1->setGeometry(PanelGeometry(size()));
}

void TForm1::Alwaysontop1Click()
{
    // The action has already toggled its check mark; apply what it shows now.
    m_model.SetAlwaysOnTop(Alwaysontop1->isChecked());
}

void TForm1::Antennasetup1Click()
{
    OpenDialog(m_antSetup);
}

void TForm1::PortSetup1Click()
{
    OpenDialog(m_portSetup);
}

void TForm1::Radio1Click()
{
    OpenDialog(m_radioSetup);
}

QString TForm1::InstalledReadme(const QString &appDir)
{
    if (appDir.isEmpty())
        return QString();
    const QString readme = QDir::cleanPath(appDir + QStringLiteral("/../share/doc/tolvane/README.md"));
    return QFileInfo(readme).isFile() ? readme : QString();
}

QString TForm1::AboutText(const QString &appDir)
{
    const QString readme = InstalledReadme(appDir);
    const QStringList lines{
        QStringLiteral("Tolvane program is designed to send proper signals from PC to the Automatic Antenna Switch."),
        QStringLiteral("Signals can be send in BCD code trough LPT port pins 2, 7, 8, 9) or as antenna number trough "),
        QStringLiteral("RS232 port. "),
        QStringLiteral("The last possibility is destined for notebook users - new notebooks don't have COM and LPT "),
        QStringLiteral("ports, but RS232 port can be implemented by using external USB-RS232 interface. "),
        QString(),
        QStringLiteral("Automatic Antenna Switch must have RS232 input to work with Tolvane. How such a switch "),
        QStringLiteral("reads the serial byte or the LPT pins, and how to wire one, is described in the README "),
        QStringLiteral("file that comes with Tolvane") +
            (readme.isEmpty() ? QString() : QStringLiteral(" (") + readme + QLatin1Char(')')) +
            QStringLiteral(", section \"Wiring a switch\"."),
        QString(),
        QStringLiteral("Tolvane for Linux and Windows, built with Qt."),
        QString(),
        QStringLiteral("    "),
    };
    return lines.join(QLatin1Char('\n'));
}

void TForm1::About1Click()
{
    ShowBox(QStringLiteral("About..."), AboutText(QCoreApplication::applicationDirPath()), QMessageBox::Information,
            this);
}

void TForm1::Exit1Click()
{
    close();
}

void TForm1::FormClose()
{
    if (m_saveStep)
        m_saveStep();
}

void TForm1::CloseUnattended()
{
    if (!m_closed) {
        m_unattended = true;
        close();
    } else if (m_inSaveStep && !m_unattended) {
        // The operator's close is still in its save step, behind the box of a failed save;
        // the run now ends as an unattended one.
        m_unattended = true;
    } else {
        return;
    }
    // Nobody may be there to answer a box that waits any more (a logout, a shutdown): the
    // failed save's, or one the start still waits on.
    if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        box->reject();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Any close of the window saves once and ends the program.
    event->accept();
    if (m_closed)
        return;
    m_closed = true;
    emit Closing();
    m_inSaveStep = true;
    // Whatever the save step meets, the window closes and the program ends.
    try {
        FormClose();
    } catch (const std::exception &e) {
        qCWarning(lcSettings) << "the save step failed:" << e.what();
    }
    m_inSaveStep = false;
    emit Closed();
}
