#pragma once

#include "dialogs/MainWindowLink.h"
#include "switch/Antennas.h"
#include "switch/SwitchOutput.h"

class TSwitchModel;

#include <QFrame>
#include <QPoint>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class TComPort;
class TPortIO;
class ThhALed;

// The panel that fills the main window: raised outer and lowered inner bevel, and the
// background by which the operator drags the window.
class TPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
signals:
    void MouseDown(QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// The small borderless main window: eight indicators, the name of the selected antenna,
// the popup menu. A view of the switch model: what it shows is the model's, and a click or
// a digit key goes to the switch output.
class TForm1 : public QWidget, public TMainWindowLink {
    Q_OBJECT
public:
    explicit TForm1(TSwitchOutput &output, QWidget *parent = nullptr);
    ~TForm1() override;

    // The dialogs the menu opens, each made when it is first opened: most runs open none.
    using DialogMaker = std::function<QWidget *()>;
    void SetDialogs(DialogMaker antSetup, DialogMaker portSetup, DialogMaker radioSetup);
    // The save step run by every close of the window.
    void SetSaveStep(std::function<void()> step) { m_saveStep = std::move(step); }
    // A close that no operator made (a signal, the end of the session): nobody is there to
    // answer a box, so the save step reports to the log instead. During the operator's close,
    // it takes down the box the save step waits on.
    void CloseUnattended();
    bool ClosingUnattended() const { return m_unattended; }
    bool HasClosed() const { return m_closed; }

    TSwitchOutput &Switch() { return m_switch; }
    ThhALed *Ant(int n) const { return m_ant[n - 1]; }

    TSwitchModel &Model() const { return m_model; }
    // The window's width for count indicators (4..8): outer width 10 + 32 * count; any other
    // count leaves it alone. It follows the model's shown count.
    void WindowWidthForCount(int count);

    // The model's "Always on top": the menu item's check mark and the stay-on-top style.
    bool AlwaysOnTop() const;
    void SetAlwaysOnTop(bool on);

    // TMainWindowLink
    int WindowTop() const override { return y(); }
    int WindowLeft() const override { return x(); }
    void SetWindowTop(int top) override { move(x(), top); }
    void SetWindowLeft(int left) override { move(left, y()); }
    QSize WindowSize() const override { return frameGeometry().size(); }
    QList<QRect> ScreenAreas() const override;

    // Another start on the same settings file: shown, raised and given the focus.
    void ComeForward();
    // The popup menu, opened from the keyboard at the window.
    void OpenMenuAtWindow();

    // Handlers
    void AntClick(int n);
    void Ant1Click() { AntClick(1); }
    void Ant2Click() { AntClick(2); }
    void Ant3Click() { AntClick(3); }
    void Ant4Click() { AntClick(4); }
    void Ant5Click() { AntClick(5); }
    void Ant6Click() { AntClick(6); }
    void Ant7Click() { AntClick(7); }
    void Ant8Click() { AntClick(8); }
    void FormKeyPress(QKeyEvent *event);
    void FormMouseDown(QMouseEvent *event);
    void Panel1MouseDown(QMouseEvent *event);
    void Alwaysontop1Click();
    void Antennasetup1Click();
    void PortSetup1Click();
    void Radio1Click();
    void About1Click();
    void Exit1Click();
    void FormClose();

    // appDir: the executable's directory, where an installed copy finds its README.
    static QString AboutText(const QString &appDir = QString());
    // The README an install put beside the program (bin/../share/doc/tolvane), or "".
    static QString InstalledReadme(const QString &appDir);

    // Controls, under their names.
    TComPort *ComPort1;
    TPanel *Panel1;
    ThhALed *Ant1, *Ant2, *Ant3, *Ant4, *Ant5, *Ant6, *Ant7, *Ant8;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8; // digits over the indicators
    QLabel *Label9;                                                                // the lit antenna's name
    QMenu *PopupMenu1;                                                             // the right-click menu
    // "Always on top", "Antenna setup", "Port setup", "Radio", "About", "Exit"; N1..N3 are separators.
    QAction *Alwaysontop1, *N3, *Antennasetup1, *PortSetup1, *Radio1, *N2, *About1, *N1, *Exit1;

signals:
    // The window is closing, before the save step: nothing may be selected from here on.
    void Closing();
    // The window has closed; the program ends.
    void Closed();
    // The operator chose antenna n by a click on its indicator or its digit key.
    void AntennaChosen(int n);
    // The operator dragged the window somewhere else.
    void MovedByOperator();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void StartMove(QMouseEvent *event);
    // Indicator n as the model has it: lit, blinking while undelivered, and its hint.
    void ShowIndicator(int n);
    // The line under the indicators: the lit antenna's name, the radio's marks beside it.
    void ShowNameLine();
    void UpdateHint(int n);
    void ShowAlwaysOnTop(bool on);

    ThhALed *m_ant[kAntennaCount];
    TSwitchOutput &m_switch;
    TSwitchModel &m_model;
    // Shows the dialog that maker makes (or made), unless it is shown already.
    static void OpenDialog(const DialogMaker &maker);

    DialogMaker m_antSetup;
    DialogMaker m_portSetup;
    DialogMaker m_radioSetup;
    std::function<void()> m_saveStep;
    bool m_closed = false;
    bool m_inSaveStep = false;
    bool m_unattended = false;
    bool m_selectedOnce = false; // an antenna was lit since the start
    bool m_dragged = false;      // moves from here on are the operator's drag
    bool m_painted = false;
    bool m_following = false; // moving by following the mouse, where the system will not
    QPoint m_grab;
};
