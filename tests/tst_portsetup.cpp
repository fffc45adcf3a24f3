/*
 * Tests the port setup dialog by driving it as an operator would, with mouse clicks, list picks
 * and typed keys, then checking what reached a pseudo-terminal, a recording parallel port, the
 * shared model and the collected message boxes. Most tests stand on one of two fixtures: one has a
 * pseudo-terminal and a shown dialog, the lighter one just the port layers and the model. In both,
 * the port list is taken before the dialog is built on it. The operator tests spell their steps as
 * short action strings that one helper turns into input events. Further tests cover control
 * geometry, closing keys, typed paths and ports that come, go or cannot be chosen.
 */
#include "dialogs/Boxes.h"
#include "dialogs/PortSetup.h"
#include "layout/Layout.h"
#include "platform/ComPort.h"
#include "switch/LptTable.h"
#include "switch/SwitchOutput.h"

#include "Pty.h"
#include "RecordingModel.h"
#include "RecordingPortIO.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPort>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
using PortsFor = std::function<QStringList(const TPty &)>;

// The start's first look at the ports over this list, as the program makes it before the
// dialog shows them.
std::unique_ptr<TPortChoices> FirstLook(TPortChoices::Enumerator enumerate, TSwitchModel &model)
{
    // Held on the heap so that its address stays the same when ownership passes to the fixture;
    // the dialog is later built on a reference to this object.
    auto choices = std::make_unique<TPortChoices>(std::move(enumerate));
    choices->TakeFirstLook(model);
    return choices;
}

// One switch with its two port layers, a pseudo-terminal for the serial side, and the dialog
// built as the program does it. Boxes are collected instead of shown.
struct TRig {
    // The port list is made by a function and not passed as a value, because the pseudo-terminal's
    // name exists only once the pty member has been constructed. The default lists that one port.
    explicit TRig(PortsFor ports = [](const TPty &p) { return QStringList{p.SlaveName()}; })
    {
        // The hook is global and captures this rig, so the destructor has to clear it; a box
        // raised after that would otherwise write into a dead list. The hook is set before the
        // dialog exists, so a box raised while it is being built is collected too.
        SetBoxHook([this](const TBoxRequest &b) { boxes << b; });
        view.model.SetAntennaCount(8); // every antenna shown
        const QStringList list = ports(pty);
        // The first look must come before the dialog, which takes no list of its own and shows
        // what the look left in the model.
        choices = FirstLook(TFPortSetup::Fixed(list), view);
        dlg = std::make_unique<TFPortSetup>(sw, *choices);
        dlg->show();
    }
    // The body of a destructor runs before the members go, so the hook is already gone when the
    // dialog and the box list are destroyed.
    ~TRig() { SetBoxHook({}); }

    QStringList BoxTexts() const
    {
        QStringList t;
        for (const TBoxRequest &b : boxes)
            t << b.text;
        return t;
    }
    // Joins the recorded writes in the order they happened, as address=value in upper-case hex,
    // the value padded to two digits. Address 0x3BC with value 1 gives "3BC=01"; a second write
    // follows after a space. No writes give an empty string.
    QString Writes() const
    {
        QStringList w;
        for (const auto &[address, value] : io.writes)
            w << QStringLiteral("%1=%2").arg(address, 0, 16).arg(value, 2, 16, QLatin1Char('0')).toUpper();
        return w.join(QLatin1Char(' '));
    }

    // Declaration order matters here. The output object is built from references to the three
    // members above it, and the dialog from the output and the choices, so each must be declared
    // after what it uses; destruction then runs the other way round and takes the dialog first.
    TPty pty;
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput sw{view, com, io};
    std::unique_ptr<TPortChoices> choices;
    std::unique_ptr<TFPortSetup> dlg;
    QList<TBoxRequest> boxes;
};

// The port layers and the selection a dialog works on, for tests that need no pseudo-terminal.
struct TPorts {
    // The lighter fixture installs no box hook and builds no dialog: a test on it calls FirstLook
    // with its own list and then creates the dialog as a local. That local is declared after the
    // fixture, so it is destroyed before the objects it refers to.
    TPorts() { view.model.SetAntennaCount(8); }
    // Tests unpack these members by position with a structured binding, so adding, removing or
    // reordering one means changing each of those bindings too.
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput sw{view, com, io};
    std::unique_ptr<TPortChoices> choices;
};

// The operator picks an entry from the list's drop-down with the mouse.
void ChooseFromList(QComboBox *list, const QString &entry)
{
    // An entry missing from the list fails the test here. The macro returns from this helper
    // alone, so the caller goes on unless it asks whether the test has failed.
    const int i = list->findText(entry);
    QVERIFY2(i >= 0, qPrintable(entry));
    list->showPopup();
    QAbstractItemView *view = list->view();
    // The popup may appear and vanish with a delay, so both states are waited for. Clicking before
    // the view is visible could miss the row, and going on before it has closed could send the
    // next event to the popup.
    QTRY_VERIFY(view->isVisible());
    const QRect r = view->visualRect(view->model()->index(i, 0));
    // The row's rectangle is in viewport coordinates, so the click must go to the viewport and not
    // to the view itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTRY_VERIFY(!view->isVisible());
}

// The operator replaces the list's text by typing, one key at a time.
void TypeInto(QComboBox *list, const QString &text)
{
    list->setFocus(Qt::MouseFocusReason);
    // With everything selected, the first key replaces the old text and the rest are appended.
    // Typing "zz" over a port name therefore passes through "z", and a handler that reacts to each
    // edit would run twice.
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), text);
}

// One operator action, as the rows of the tables spell them.
void Perform(TRig &rig, const QString &action)
{
    // Equality is tested with case, so "COM" clicks the radio button while "com:pty" picks from
    // the list, and likewise "LPT" and "lpt:LPT2". An action that matches nothing fails the test,
    // so a misspelt row cannot pass by doing nothing.
    TFPortSetup &d = *rig.dlg;
    // Everything after the first colon, so an argument that contains colons itself stays whole:
    // "lpt:LPT2" gives "LPT2". It is empty for actions without a colon.
    const QString arg = action.section(QLatin1Char(':'), 1);
    if (action == QLatin1String("brak"))
        QTest::mouseClick(d.RadioButton3, Qt::LeftButton);
    else if (action == QLatin1String("COM"))
        QTest::mouseClick(d.RadioButton4, Qt::LeftButton);
    else if (action == QLatin1String("LPT"))
        QTest::mouseClick(d.RadioButton5, Qt::LeftButton);
    else if (action == QLatin1String("BCD"))
        QTest::mouseClick(d.RadioButton1, Qt::LeftButton);
    else if (action == QLatin1String("binary"))
        QTest::mouseClick(d.RadioButton2, Qt::LeftButton);
    else if (action == QLatin1String("STROBE"))
        QTest::mouseClick(d.CheckBox2, Qt::LeftButton);
    else if (action == QLatin1String("OK"))
        QTest::mouseClick(d.Button4, Qt::LeftButton);
    else if (action.startsWith(QLatin1String("ant:")))
        rig.sw.SelectAntenna(arg.toInt());
    else if (action == QLatin1String("com:pty"))
        ChooseFromList(d.ComboBox1, rig.pty.SlaveName());
    else if (action.startsWith(QLatin1String("lpt:")))
        ChooseFromList(d.ComboBox2, arg);
    else if (action.startsWith(QLatin1String("type1:")))
        TypeInto(d.ComboBox1, arg);
    else if (action.startsWith(QLatin1String("type2:")))
        TypeInto(d.ComboBox2, arg);
    else if (action == QLatin1String("ret1"))
        QTest::keyClick(d.ComboBox1, Qt::Key_Return); // where the focus is: the list, the field's proxy
    else if (action == QLatin1String("leave1"))
        d.Button4->setFocus(Qt::TabFocusReason);
    else if (action == QLatin1String("key2:down"))
        QTest::keyClick(d.ComboBox2, Qt::Key_Down);
    else
        QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
}

const QString kNoPort = QStringLiteral("No  \n port or it is in use !");
} // namespace

// QtTest runs the private slots as tests and calls a slot ending in _data first, to fill the rows
// for the test of the same name. A new test must be declared here to be run. Each test builds its
// own fixture, so none depends on what another left behind.
class TestPortSetup : public QObject {
    Q_OBJECT
private slots:
    void operatorActions_data();
    void operatorActions();
    void openFailures_data();
    void openFailures();
    void layout_data();
    void layout();
    void placesKeepClearOfEachOther();
    void window();
    void returnAndEscapeClose_data();
    void returnAndEscapeClose();
    void typedPathAndTheClosingKeys_data();
    void typedPathAndTheClosingKeys();
    void placement();
    void typedTextSelectsOnlyAnEqualEntry();
    void typedLinkToAListedPort();
    void dropDownShowsEachAdapter();
    void programmaticChangesRunNoHandler();
    void formCreate();
    void portsThatCannotBeChosen();
    void portConfigFollowsTheControls();
};

void TestPortSetup::operatorActions_data()
{
    // Column names and types must match the QFETCH lines of the test exactly, which is why the
    // port kind is stored as an int and cast in each row.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("lptWrites");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<bool>("comOpen");
    QTest::addColumn<int>("kind");
    // The expected data bytes show the two output codes. With BCD, bit 0 of the antenna number
    // stays in place and bits 1 to 3 appear four places higher: 3 is 0011 and gives 21, 6 is 0110
    // and gives 60, 8 is 1000 and gives 80. With binary, one bit is set per antenna: 5 gives 10
    // and 6 gives 20.
    QTest::addColumn<int>("lptBase");   // -1: unset
    QTest::addColumn<QString>("label"); // "" while hidden
    QTest::addColumn<QStringList>("boxes");

    const QStringList none;
    // Antenna 3 is selected while no kind is chosen, so nothing goes out then. Picking LPT2
    // supplies the address and sends the waiting selection.
    QTest::newRow("LPT then LPT2 resends to $278")
        << QStringList{"ant:3", "LPT", "lpt:LPT2"} << "278=21" << QByteArray() << false << int(pkLpt) << 0x278
        << "Add: $278" << none;
    // Choosing LPT alone gives no address. The base stays unset, the label ends after "Add:", and
    // later selections have nowhere to go.
    QTest::newRow("LPT before any entry writes nothing")
        << QStringList{"ant:3", "LPT", "ant:4", "STROBE", "ant:5"} << "" << QByteArray() << false << int(pkLpt) << -1
        << "Add:" << none;
    // The address outlives the change of kind. Antenna 5 is selected under "brak" and not sent;
    // returning to LPT sends it to the kept address without a new pick from the list.
    QTest::newRow("LPT3, brak, LPT keeps $3BC")
        << QStringList{"LPT", "lpt:LPT3", "ant:2", "brak", "ant:5", "LPT"} << "3BC=20 3BC=41" << QByteArray() << false
        << int(pkLpt) << 0x3BC << "Add: $3BC" << none;
    // The base stays 0x378 in the model although the label is hidden, so an expected empty label
    // does not mean an unset address.
    QTest::newRow("brak hides the label and sends nothing")
        << QStringList{"LPT", "lpt:LPT1", "ant:1", "brak", "ant:2"} << "378=01" << QByteArray() << false << int(pkNone)
        << 0x378 << "" << none;
    // Choosing COM sends antenna 4 as the byte 04. After the change to LPT, antenna 6 waits until
    // LPT1 supplies an address and then goes out there. The serial port stays open but gets no
    // further byte.
    QTest::newRow("COM to LPT keeps the serial port open")
        << QStringList{"ant:4", "COM", "LPT", "ant:6", "lpt:LPT1", "ant:7"} << "378=60 378=61" << QByteArray("\x04")
        << true << int(pkLpt) << 0x378 << "Add: $378" << none;
    // Antenna 3 is selected under "brak" and reaches the serial side only when COM is chosen
    // again, so the bytes are 02 and then 03.
    QTest::newRow("COM, brak, COM resends on the open port")
        << QStringList{"COM", "ant:2", "brak", "ant:3", "COM"} << "" << QByteArray("\x02\x03") << true << int(pkCom)
        << -1 << "" << none;
    // A second click on a radio button that is already checked must not send again: one byte on
    // the serial side and one parallel write are expected, not two of each.
    QTest::newRow("click on the checked kind does nothing")
        << QStringList{"COM", "ant:1", "COM", "LPT", "lpt:LPT2", "LPT"} << "278=01" << QByteArray("\x01") << true
        << int(pkLpt) << 0x278 << "Add: $278" << none;
    // Antenna 6 is selected twice. The first time it goes out in binary as 20 followed by the
    // control write; the second time the code is back to BCD, yet no 60 follows, since selecting
    // the antenna already selected sends nothing. Antenna 7 is the first to go out in BCD again,
    // as 61 and without a control write.
    QTest::newRow("binary and STROBE send nothing until the next selection")
        << QStringList{"LPT", "lpt:LPT1", "ant:1", "binary", "STROBE", "ant:6", "BCD", "STROBE", "ant:6", "ant:7"}
        << "378=01 378=20 37A=01 378=61" << QByteArray() << false << int(pkLpt) << 0x378 << "Add: $378" << none;
    // The control write goes to the base plus two, here 3BC + 2 = 3BE, and comes after the data
    // write. The code and STROBE were set before any kind was chosen and still count.
    QTest::newRow("LPT entry with STROBE resends data then control")
        << QStringList{"STROBE", "binary", "ant:5", "LPT", "lpt:LPT3"} << "3BC=10 3BE=01" << QByteArray() << false
        << int(pkLpt) << 0x3BC << "Add: $3BC" << none;
    // Picking the entry that is already current is an operator's choice all the same: the port is
    // opened again and antenna 3 is sent a second time.
    QTest::newRow("COM entry chosen again reopens and resends")
        << QStringList{"COM", "ant:3", "com:pty"} << "" << QByteArray("\x03\x03") << true << int(pkCom) << -1 << ""
        << none;
    // Typed text matches an entry without regard to case. The address is not known until the last
    // key completes "lpt2", so there is one write and not one for each key.
    QTest::newRow("LPT entry typed in lower case")
        << QStringList{"ant:1", "LPT", "type2:lpt2"} << "278=01" << QByteArray() << false << int(pkLpt) << 0x278
        << "Add: $278" << none;
    // The single key "x" deselects the entry but leaves the address in force. The selection is
    // sent again to that address, hence the same write twice.
    QTest::newRow("typed text matching nothing keeps the address")
        << QStringList{"LPT", "lpt:LPT3", "ant:1", "type2:x"} << "3BC=01 3BC=01" << QByteArray() << false << int(pkLpt)
        << 0x3BC << "Add: $3BC" << none;
    // From no entry at all, the Down key lands on the first one, LPT1.
    QTest::newRow("LPT entry chosen with the keyboard")
        << QStringList{"ant:8", "LPT", "key2:down"} << "378=80" << QByteArray() << false << int(pkLpt) << 0x378
        << "Add: $378" << none;
    // A path is typed key by key: nothing is tried until Return or leaving the field, and then
    // the box names what was typed.
    const QString noZz = QStringLiteral("No  zz\n port or it is in use !");
    // Antenna 6 still arrives as 06 because typing leaves the open port alone. Return then closes
    // it, and antenna 7 goes nowhere.
    QTest::newRow("typed COM text is applied on Return: the port closes, nothing opens")
        << QStringList{"COM", "ant:5", "type1:zz", "ant:6", "ret1", "ant:7"} << "" << QByteArray("\x05\x06") << false
        << int(pkCom) << -1 << "" << QStringList{noZz};
    // Moving the focus to the button applies the text just as Return does, so antenna 6 finds the
    // port already closed.
    QTest::newRow("or on leaving the field")
        << QStringList{"COM", "ant:5", "type1:zz", "leave1", "ant:6"} << "" << QByteArray("\x05") << false << int(pkCom)
        << -1 << "" << QStringList{noZz};
    // Leaving the field must tell edited text from untouched text: here the port stays open and is
    // not reopened, or 05 would appear twice.
    QTest::newRow("leaving the field untouched changes nothing")
        << QStringList{"COM", "ant:5", "leave1", "ant:6"} << "" << QByteArray("\x05\x06") << true << int(pkCom) << -1
        << "" << none;
    // The hidden dialog goes on serving as the configuration: antenna 2, selected after OK, is
    // still written to 278.
    QTest::newRow("OK hides and changes nothing")
        << QStringList{"LPT", "lpt:LPT2", "OK", "ant:2"} << "278=20" << QByteArray() << false << int(pkLpt) << 0x278
        << "Add: $278" << none;
}

void TestPortSetup::operatorActions()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, lptWrites);
    QFETCH(QByteArray, serial);
    QFETCH(bool, comOpen);
    QFETCH(int, kind);
    QFETCH(int, lptBase);
    QFETCH(QString, label);
    QFETCH(QStringList, boxes);

    TRig rig;
    QVERIFY(rig.pty.IsValid());
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    // A failure inside the helper returns from the helper alone, so it is looked for after each
    // action. Without this the remaining actions would run on a state that is already wrong and
    // bury the first cause.
    for (const QString &a : actions) {
        Perform(rig, a);
        if (QTest::currentTestFailed())
            return;
    }

    QCOMPARE(rig.Writes(), lptWrites);
    QCOMPARE(rig.pty.Read(300), serial);
    QCOMPARE(rig.com.Connected(), comOpen);
    QCOMPARE(int(rig.dlg->Kind()), kind);
    QCOMPARE(rig.view.model.Port().LptBase ? int(*rig.view.model.Port().LptBase) : -1, lptBase);
    // Visibility is asked relative to the dialog, not to the screen. After "OK" the dialog is
    // hidden and isVisible() would be false for the label, although it is still part of what the
    // dialog shows.
    QCOMPARE(rig.dlg->Label2->isVisibleTo(rig.dlg.get()) ? rig.dlg->Label2->text() : QString(), label);
    QCOMPARE(rig.BoxTexts(), boxes);
}

void TestPortSetup::openFailures_data()
{
    QTest::addColumn<QString>("ports");  // "pty", "missing" or "empty"
    QTest::addColumn<bool>("held");      // another program holds the pty once the list is built
    QTest::addColumn<QString>("action"); // "COM" or "com:pty"
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text"); // "%1": the pty's name
    QTest::addColumn<QString>("portName");
    QTest::addColumn<bool>("labelShown");

    // Picking from the list and choosing the kind fail in different ways. The pick gives the short
    // "Error" box and ends with the address label hidden; choosing COM gives the port layer's own
    // text, and the label stays shown.
    QTest::newRow("held port chosen in the list") << "pty" << true << "com:pty"
                                                  << "Error"
                                                  << "No  %1\n port or it is in use !"
                                                  << "%1" << false;
    // The holder is opened by this very test, so the process named in the box is the test program
    // and its id has to be filled in at run time.
    QTest::newRow("held port, COM chosen")
        << "pty" << true << "COM"
        << "Antenna Switch"
        << "TCOMPORT : cannot open %1\nThe port is in use by process %pid (tst_portsetup)."
        << "%1" << true;
    QTest::newRow("missing port, COM chosen")
        << "missing" << false << "COM"
        << "Antenna Switch"
        << "TCOMPORT : cannot open /dev/ttyTolvaneMissing\nNo such file or directory."
        << "/dev/ttyTolvaneMissing" << true;
    // With no port in the list the name is empty, which leaves the gap before the line break in
    // the expected text.
    QTest::newRow("empty list, COM chosen") << "empty" << false << "COM"
                                            << "Antenna Switch"
                                            << "TCOMPORT : cannot open \nno port chosen."
                                            << "" << true;
}

void TestPortSetup::openFailures()
{
    QFETCH(QString, ports);
    QFETCH(bool, held);
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, portName);
    QFETCH(bool, labelShown);

    // The function runs while the rig is being built, so the list exists before any other handle
    // takes the port. A port held earlier might be listed as one that cannot be chosen, and the
    // case would then be another one.
    TRig rig([&](const TPty &p) {
        if (ports == QLatin1String("pty"))
            return QStringList{p.SlaveName()};
        if (ports == QLatin1String("missing"))
            return QStringList{QStringLiteral("/dev/ttyTolvaneMissing")};
        return QStringList();
    });
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    const QString name = rig.pty.SlaveName();

    // The label is shown by an LPT choice first, so a skipped "hide" is visible.
    Perform(rig, QStringLiteral("LPT"));
    // Antenna 2 is sent to the parallel port so that there is a delivered selection which the
    // failed serial choice must then report as not sent. Its write is cleared below, so the later
    // check for no writes covers the failing action alone.
    Perform(rig, QStringLiteral("lpt:LPT1"));
    Perform(rig, QStringLiteral("ant:2"));
    rig.io.writes.clear();

    QSerialPort holder;
    if (held) {
        holder.setPortName(name);
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    }
    if (action == QLatin1String("com:pty")) {
        // The COM list is reachable while "COM" is the kind, as the loading step leaves it.
        rig.view.model.SetPortKind(pkCom);
    }
    Perform(rig, action);

    QCOMPARE(rig.boxes.size(), 1);
    QCOMPARE(rig.boxes[0].caption, caption);
    // Both placeholders are replaced in the fetched copy, the process id here and the port name in
    // the comparison below. A row without placeholders passes through unchanged.
    text.replace(QLatin1String("%pid"), QString::number(QCoreApplication::applicationPid()));
    QCOMPARE(rig.boxes[0].text, text.replace(QLatin1String("%1"), name));
    QCOMPARE(rig.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(!rig.com.Connected());
    // The port layer keeps the name it could not open, while the kind stays COM and the list stays
    // enabled, so the operator can pick another port at once.
    QCOMPARE(rig.com.Port(), portName.replace(QLatin1String("%1"), name));
    QCOMPARE(int(rig.dlg->Kind()), int(pkCom));
    QVERIFY(rig.dlg->ComboBox1->isEnabled());
    QCOMPARE(rig.dlg->Label2->isVisibleTo(rig.dlg.get()), labelShown);
    QCOMPARE(rig.Writes(), QString());
    QCOMPARE(rig.pty.Read(200), QByteArray());
    if (held)
        QCOMPARE(holder.bytesAvailable(), 0);
    // The antenna sent to the parallel port is not the serial switch's: it shows not sent.
    QCOMPARE(rig.sw.LitAntenna(), 2);
    QVERIFY(rig.sw.Undelivered().has_value());
    QVERIFY(rig.view.model.Undelivered(2).startsWith(QLatin1String("not sent: ")));
}

void TestPortSetup::layout_data()
{
    // The control is named by a string because rows are built before any dialog exists; the test
    // turns the name into a widget. An invalid rectangle marks the one control that is sized to
    // its text.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked"); // -1: not checkable
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("rightEdge"); // a caption may grow to here when the font is wider; 0: never

    namespace At = Layout::PortSetup;
    QTest::newRow("GroupBox2") << "GroupBox2" << At::GroupBox2 << " Port " << true << -1 << false << 0;
    QTest::newRow("RadioButton3") << "RadioButton3" << At::RadioButton3 << "brak" << true << 0 << false
                                  << At::RadioButton3RightEdge;
    QTest::newRow("RadioButton4") << "RadioButton4" << At::RadioButton4 << "COM" << true << 0 << false
                                  << At::RadioButton4RightEdge;
    QTest::newRow("RadioButton5") << "RadioButton5" << At::RadioButton5 << "LPT" << true << 0 << false
                                  << At::RadioButton5RightEdge;
    // The labels and lists for both ports start disabled because no kind is chosen yet. None of
    // the three kind buttons is checked either, whereas BCD is preset as the output code.
    QTest::newRow("Label1") << "Label1" << At::Label1 << "Port COM" << false << -1 << false << At::Label1RightEdge;
    QTest::newRow("Label18") << "Label18" << At::Label18 << "Port LPT" << false << -1 << false << At::Label18RightEdge;
    QTest::newRow("ComboBox1") << "ComboBox1" << At::ComboBox1 << "" << false << -1 << false << 0;
    QTest::newRow("ComboBox2") << "ComboBox2" << At::ComboBox2 << "" << false << -1 << false << 0;
    QTest::newRow("GroupBox1") << "GroupBox1" << At::GroupBox1 << "LPT port output code" << true << -1 << false << 0;
    QTest::newRow("RadioButton1") << "RadioButton1" << At::RadioButton1 << "BCD" << true << 1 << false
                                  << At::RadioButton1RightEdge;
    QTest::newRow("RadioButton2") << "RadioButton2" << At::RadioButton2 << "binary" << true << 0 << false
                                  << At::RadioButton2RightEdge;
    QTest::newRow("CheckBox2") << "CheckBox2" << At::CheckBox2 << "Use pin 1 (STROBE) of LPT " << true << 0 << false
                               << At::CheckBox2RightEdge;
    QTest::newRow("Label2") << "Label2" << QRect() << "Add:" << true << -1 << true << 0;
    QTest::newRow("Button4") << "Button4" << At::Button4 << "OK" << true << -1 << false << 0;
}

void TestPortSetup::layout()
{
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(int, checked);
    QFETCH(bool, hidden);
    QFETCH(int, rightEdge);

    TPorts ports;
    // Binds by reference, so assigning to choices below stores the object in the fixture, where it
    // outlives the dialog.
    auto &[view, com, io, sw, choices] = ports;
    choices = FirstLook(TFPortSetup::Fixed({}), view);
    TFPortSetup d(sw, *choices);

    const std::map<QString, QWidget *> controls = {
        {"GroupBox2", d.GroupBox2},
        {"RadioButton3", d.RadioButton3},
        {"RadioButton4", d.RadioButton4},
        {"RadioButton5", d.RadioButton5},
        {"Label1", d.Label1},
        {"Label18", d.Label18},
        {"ComboBox1", d.ComboBox1},
        {"ComboBox2", d.ComboBox2},
        {"GroupBox1", d.GroupBox1},
        {"RadioButton1", d.RadioButton1},
        {"RadioButton2", d.RadioButton2},
        {"CheckBox2", d.CheckBox2},
        {"Label2", d.Label2},
        {"Button4", d.Button4},
    };
    // A name that is not in the map throws here instead of yielding a null widget.
    QWidget *w = controls.at(control);
    if (geometry.isValid() && rightEdge) {
        // Its place and height as laid out; wider only as far as its caption needs, never
        // past the next control.
        QCOMPARE(w->pos(), geometry.topLeft());
        QCOMPARE(w->height(), geometry.height());
        // The width is what the caption needs, but at least the laid-out width and at most the
        // room up to the right edge. For example, with x 10, width 50 and right edge 75, a caption
        // needing 70 gets 65, and one needing 40 keeps 50.
        QCOMPARE(w->width(), std::max(geometry.width(), std::min(w->sizeHint().width(), rightEdge - geometry.x())));
    } else if (geometry.isValid()) {
        QCOMPARE(w->geometry(), geometry);
    } else {
        // Sized to its text.
        QCOMPARE(w->pos(), Layout::PortSetup::Label2);
        QCOMPARE(w->size(), w->sizeHint());
    }
    QString actual;
    // The cast to QAbstractButton covers radio buttons, the check box and the push button
    // together. A widget of none of these types leaves the text empty and would compare equal to
    // an empty expectation.
    if (auto *g = qobject_cast<QGroupBox *>(w))
        actual = g->title();
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        actual = b->text();
    else if (auto *l = qobject_cast<QLabel *>(w))
        actual = l->text();
    else if (auto *c = qobject_cast<QComboBox *>(w))
        actual = c->currentText();
    QCOMPARE(actual, text);
    QCOMPARE(w->isEnabled(), enabled);
    auto *b = qobject_cast<QAbstractButton *>(w);
    // Group boxes, labels, lists and the plain push button all give -1; a checkable button gives 0
    // or 1.
    QCOMPARE(b && b->isCheckable() ? int(b->isChecked()) : -1, checked);
    // The dialog is not shown in this test, so isVisible() would be false for every control.
    // isHidden() is true for a child that was hidden explicitly, which sets the address label
    // apart from the rest.
    QCOMPARE(w->isHidden(), hidden);

    // Radio buttons sit in their group boxes; everything else directly in the dialog.
    const bool inGroup = control.startsWith(QLatin1String("RadioButton"));
    QCOMPARE(w->parentWidget()->inherits("QGroupBox"), inGroup);
}

void TestPortSetup::placesKeepClearOfEachOther()
{
    TPorts ports;
    auto &[view, com, io, sw, choices] = ports;
    choices = FirstLook(TFPortSetup::Fixed({}), view);
    TFPortSetup d(sw, *choices);

    // Where a control may reach: a caption as far as its text may grow (the button's box around
    // it may be wider), the address label as wide as its longest text.
    namespace At = Layout::PortSetup;
    const std::map<QWidget *, int> rightEdges = {
        {d.RadioButton3, At::RadioButton3RightEdge}, {d.RadioButton4, At::RadioButton4RightEdge},
        {d.RadioButton5, At::RadioButton5RightEdge}, {d.Label1, At::Label1RightEdge},
        {d.Label18, At::Label18RightEdge},           {d.RadioButton1, At::RadioButton1RightEdge},
        {d.RadioButton2, At::RadioButton2RightEdge}, {d.CheckBox2, At::CheckBox2RightEdge},
    };
    // The address label has no laid-out width, so it is measured: each LPT entry is put into the
    // model, the dialog updates the label in response, and the widest result counts as its reach.
    int addressWidth = 0;
    for (const QString &entry : LptEntries()) {
        TPortConfig lpt;
        lpt.Kind = pkLpt;
        lpt.LptEntry = entry;
        lpt.LptBase = LptBaseForEntry(entry);
        // Going through the model and not through the list's handler changes the label without
        // selecting anything on the switch.
        view.model.SetPort(lpt);
        QCOMPARE(d.Label2->text(), LptAddressText(entry));
        addressWidth = std::max(addressWidth, d.Label2->width());
    }
    // Gives the largest area a control may take up, not the one it has with the present font. A
    // caption at x 10 with right edge 75 reaches a width of 65, so its last pixel column is 74 and
    // a neighbour may begin at 75.
    auto reach = [&](QWidget *w) {
        QRect r = w->geometry();
        if (const auto edge = rightEdges.find(w); edge != rightEdges.end())
            r.setWidth(edge->second - r.x());
        if (w == d.Label2)
            r.setWidth(addressWidth);
        return r;
    };

    // Every control inside its dialog or box, and out of its neighbours' way.
    const QList<QList<QWidget *>> neighbours = {
        {d.GroupBox2, d.Label1, d.Label18, d.ComboBox1, d.ComboBox2, d.GroupBox1, d.CheckBox2, d.Label2, d.Button4},
        {d.RadioButton3, d.RadioButton4, d.RadioButton5},
        {d.RadioButton1, d.RadioButton2},
    };
    // Geometry is relative to the parent, so controls are compared within groups that share one:
    // the dialog itself and each of the two boxes. A control added to the dialog has to be added
    // to its group here to be covered.
    for (const QList<QWidget *> &group : neighbours) {
        for (QWidget *w : group) {
            const QString name = w->metaObject()->className() + QStringLiteral(" at ") + QString::number(w->x()) +
                                 QLatin1Char(',') + QString::number(w->y());
            // The name built above gives class and position, as a failure would otherwise not tell
            // which control is in the way.
            QVERIFY2(w->parentWidget()->rect().contains(reach(w)), qPrintable(name));
            for (QWidget *other : group)
                QVERIFY2(other == w || !reach(w).intersects(reach(other)), qPrintable(name));
        }
    }
}

void TestPortSetup::window()
{
    TPorts ports;
    auto &[view, com, io, sw, choices] = ports;
    choices = FirstLook(TFPortSetup::Fixed({}), view);
    TFPortSetup d(sw, *choices);

    QCOMPARE(d.windowTitle(), QStringLiteral("Port Setup"));
    // Equal minimum and maximum sizes are what makes the window fixed.
    QCOMPARE(d.minimumSize(), Layout::PortSetup::Window);
    QCOMPARE(d.maximumSize(), Layout::PortSetup::Window);
    QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(d.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(d.windowFlags() & Qt::WindowMaximizeButtonHint));
    // QFont reports the family that was asked for, not the one the system put in its place, so
    // this holds on machines without the font.
    QCOMPARE(d.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(d.font().pointSize(), 8);
    QCOMPARE(d.Label2->font().family(), QStringLiteral("Arial"));
    // The label's font is set in pixels while the dialog's is set in points; a font set in points
    // would report a pixel size of -1.
    QCOMPARE(d.Label2->font().pixelSize(), 13);
    QCOMPARE(d.ComboBox2->count(), 3);
    QCOMPARE(d.ComboBox2->itemText(0), QStringLiteral("LPT1"));
    QCOMPARE(d.ComboBox2->itemText(1), QStringLiteral("LPT2"));
    QCOMPARE(d.ComboBox2->itemText(2), QStringLiteral("LPT3"));
    // No entry is preselected, so no parallel port address is in force until the operator picks
    // one.
    QCOMPARE(d.ComboBox2->currentIndex(), -1);
    QVERIFY(d.ComboBox1->isEditable() && d.ComboBox2->isEditable());
    QVERIFY(d.isHidden());
    QCOMPARE(int(d.Kind()), int(pkUnset));

    // The close box hides; the dialog and its state live on.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    view.model.SetStrobe(true);
    QVERIFY(d.close());
    QVERIFY(d.isHidden());
    // The dialog is a local object here. With this attribute set, closing would delete it, and the
    // lines that show it again would use a destroyed dialog.
    QVERIFY(!d.testAttribute(Qt::WA_DeleteOnClose));
    d.show();
    QVERIFY(d.Strobe());
}

void TestPortSetup::returnAndEscapeClose_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Return", Qt::Key_Return, {}},
                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                {"Escape", Qt::Key_Escape, {}}};
    // Five controls times three keys give fifteen rows. The COM list is left out because Return
    // has a different meaning there; typedPathAndTheClosingKeys covers it.
    for (const char *control : {"RadioButton5", "ComboBox2", "RadioButton2", "CheckBox2", "Button4"})
        for (const auto &k : keys)
            QTest::addRow("%s, %s", control, k.name) << QString(control) << int(k.key) << int(k.modifiers);
}

void TestPortSetup::returnAndEscapeClose()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    TRig rig;
    TFPortSetup &d = *rig.dlg;
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Sets up a state worth losing: antenna 3 goes out to LPT2 as 278=21, then the code is changed
    // to binary, which sends nothing by itself. The checks after the key compare with this state.
    for (const char *action : {"ant:3", "LPT", "lpt:LPT2", "binary"})
        Perform(rig, QLatin1String(action));
    d.move(37, 53);
    // A window system may apply a move late, so the position is waited for before anything relies
    // on it.
    QTRY_COMPARE(d.pos(), QPoint(37, 53));
    const QHash<QString, QWidget *> controls{{"RadioButton5", d.RadioButton5},
                                             {"ComboBox2", d.ComboBox2},
                                             {"RadioButton2", d.RadioButton2},
                                             {"CheckBox2", d.CheckBox2},
                                             {"Button4", d.Button4}};
    QWidget *w = controls.value(control);
    w->setFocus();
    // In an editable list the focus may be reported for the list or for the field inside it, so
    // either is accepted.
    QVERIFY(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()));
    // The configuration, the number of operator choices and the writes are noted just before the
    // key, so that anything the key sets off besides closing shows up as a difference.
    const TPortConfig config = rig.view.model.Port();
    const int choices = d.OperatorChoices();
    const QString writes = rig.Writes();

    // There is nothing to cancel: either key closes it as "OK" does, and nothing else happens.
    QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(d.isHidden());
    QVERIFY(rig.view.model.Port() == config);
    QCOMPARE(d.OperatorChoices(), choices);
    QCOMPARE(rig.Writes(), writes);
    QCOMPARE(rig.BoxTexts(), QStringList());

    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Hiding and showing again must not centre the window anew: it comes back where the operator
    // had put it.
    QCOMPARE(d.pos(), QPoint(37, 53));
    QCOMPARE(int(d.Kind()), int(pkLpt));
    QCOMPARE(d.SelectedLptEntry(), QStringLiteral("LPT2"));
    QCOMPARE(d.OutputCode(), ocBinary);
}

void TestPortSetup::typedPathAndTheClosingKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QStringList>("boxes");
    const QStringList noZz{QStringLiteral("No  zz\n port or it is in use !")};
    // Return in the field applies what was typed and no more, as it always did.
    QTest::newRow("Return applies the path only") << int(Qt::Key_Return) << "zz" << false << noZz;
    // Closing is what "OK" does, and leaving the field for it applies the path first.
    QTest::newRow("Escape applies the path, then closes") << int(Qt::Key_Escape) << "zz" << true << noZz;
    // Nothing typed means nothing to apply: Escape must not reopen or close the port merely
    // because the focus leaves the field.
    QTest::newRow("Escape with nothing typed only closes") << int(Qt::Key_Escape) << "" << true << QStringList();
}

void TestPortSetup::typedPathAndTheClosingKeys()
{
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(bool, closes);
    QFETCH(QStringList, boxes);

    TRig rig;
    TFPortSetup &d = *rig.dlg;
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    Perform(rig, QStringLiteral("COM"));
    // The port has to be open beforehand, or the later check that applying "zz" closed it would
    // prove nothing.
    QTRY_VERIFY(rig.com.Connected());
    Perform(rig, QStringLiteral("ant:5"));
    // Also takes the byte of antenna 5 off the line before the key under test is pressed.
    QCOMPARE(rig.pty.Read(300), QByteArray("\x05"));
    d.ComboBox1->setFocus(Qt::TabFocusReason);
    if (!typed.isEmpty())
        Perform(rig, QStringLiteral("type1:") + typed);
    const int choices = d.OperatorChoices();
    bool shownAtBox = false;
    // Replaces the rig's hook but goes on filling its list, and notes whether the dialog was
    // visible when the box came. It refers to locals of this test; the rig was declared before
    // them and clears the hook in its destructor.
    SetBoxHook([&](const TBoxRequest &b) {
        rig.boxes << b;
        shownAtBox = d.isVisible();
    });

    QTest::keyClick(d.ComboBox1, Qt::Key(key));
    QCOMPARE(d.isHidden(), closes);
    QCOMPARE(rig.BoxTexts(), boxes);
    // A box about the path comes while the dialog is still there to see it over.
    QCOMPARE(shownAtBox, !boxes.isEmpty());
    // A path applied once: the port it names is tried, the open one closed.
    QCOMPARE(d.OperatorChoices(), choices + int(!typed.isEmpty()));
    QCOMPARE(rig.com.Connected(), typed.isEmpty());
    // A path that names no listed port leaves the stored name empty and not "zz"; untouched text
    // keeps the port's name.
    QCOMPARE(rig.view.model.Port().ComName, typed.isEmpty() ? rig.pty.SlaveName() : QString());
}

void TestPortSetup::placement()
{
    TPorts ports;
    auto &[view, com, io, sw, choices] = ports;
    choices = FirstLook(TFPortSetup::Fixed({}), view);
    TFPortSetup d(sw, *choices);

    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Some distance is allowed because the frame and the window manager can shift the window a
    // little. The two offsets together, across and down, may come to at most 40 pixels.
    QVERIFY2(
        (d.frameGeometry().center() - centre).manhattanLength() <= 40,
        qPrintable(QStringLiteral("%1,%2").arg(d.frameGeometry().center().x()).arg(d.frameGeometry().center().y())));

    d.move(37, 53);
    QTRY_COMPARE(d.pos(), QPoint(37, 53));
    QTest::mouseClick(d.Button4, Qt::LeftButton);
    QVERIFY(d.isHidden());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.pos(), QPoint(37, 53));
}

void TestPortSetup::typedTextSelectsOnlyAnEqualEntry()
{
    TRig rig;
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    TFPortSetup &d = *rig.dlg;
    Perform(rig, QStringLiteral("LPT"));

    // The keys to type, the whole text of the field afterwards, and the entry that must then be
    // selected, with -1 for none.
    struct Step {
        const char *keys;
        const char *field;
        int index;
    };
    // Keys typed one after the other, without clearing the field in between.
    const Step steps[] = {
        {"l", "l", -1},
        {"pT", "lpT", -1},
        {"3", "lpT3", 2},
        {"x", "lpT3x", -1},
    };
    // The steps add to each other, so the field must start empty; the first comparison expects
    // just "l".
    d.ComboBox2->lineEdit()->clear();
    for (const Step &s : steps) {
        QTest::keyClicks(d.ComboBox2->lineEdit(), QString::fromLatin1(s.keys));
        QCOMPARE(d.ComboBox2->lineEdit()->text(), QString::fromLatin1(s.field));
        // "lpT3" equals LPT3 apart from case and selects index 2. One more key, "x", takes the
        // selection away again, so neither a prefix nor a longer text counts as a match. The text
        // itself stays as typed and is not completed.
        QCOMPARE(d.ComboBox2->currentIndex(), s.index);
        QCOMPARE(d.SelectedLptEntry(), s.index < 0 ? QString() : d.ComboBox2->itemText(s.index));
    }
    // Enter never adds the typed text as an entry.
    QTest::keyClick(d.ComboBox2->lineEdit(), Qt::Key_Return);
    QCOMPARE(d.ComboBox2->count(), 3);
    QCOMPARE(d.ComboBox2->currentIndex(), -1);
    // The address is still that of LPT3, applied while the text was "lpT3". Losing the selection
    // does not clear it.
    QCOMPARE(rig.view.model.Port().LptBase, std::optional<std::uint16_t>(0x3BC));
    // It closed the dialog, as Return does outside the COM field.
    QVERIFY(d.isHidden());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));

    // The COM list's typed text is never opened, not even when it names a real port.
    rig.view.model.SetPortKind(pkCom);
    rig.pty.Read(50);
    // The extra "x" in front keeps the text from matching at any point while it is typed. Deleting
    // it then makes the text equal to a listed port through an edit, and even that must not open
    // anything.
    TypeInto(d.ComboBox1, QStringLiteral("x") + rig.pty.SlaveName());
    d.ComboBox1->lineEdit()->setCursorPosition(0);
    QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Delete); // now exactly the pty's name
    QCOMPARE(d.ComboBox1->lineEdit()->text(), rig.pty.SlaveName());
    // Nothing is tried while typing: no box for each key, no port opened.
    QCOMPARE(rig.boxes.size(), 0);
    QVERIFY(!rig.com.Connected());
    // Return is what applies the text: the entry is selected, the port opens, and the typed name
    // is not added as a second entry.
    QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Return);
    QCOMPARE(d.ComboBox1->currentIndex(), 0);
    QCOMPARE(rig.boxes.size(), 0);
    QVERIFY(rig.com.Connected());
    QCOMPARE(d.ComboBox1->count(), 1);
}

void TestPortSetup::typedLinkToAListedPort()
{
    // A /dev/serial/by-id/... name leads to a listed port: taken as typed, and opened.
    QTemporaryDir dir;
    const QString byId = dir.filePath("usb-FTDI_FT232R_USB_UART_SW4711AB-if00-port0");
    TRig rig;
    // The static form takes the target first and the link's path second: the new link in the
    // temporary directory points to the pseudo-terminal.
    QVERIFY(QFile::link(rig.pty.SlaveName(), byId));
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    TFPortSetup &d = *rig.dlg;
    Perform(rig, QStringLiteral("COM"));
    // Clears what choosing COM may have sent, so that the next read can expect just the byte of
    // antenna 2.
    rig.pty.Read(100);
    rig.sw.SelectAntenna(2);
    QCOMPARE(rig.pty.Read(500, 1), QByteArray("\x02"));
    TypeInto(d.ComboBox1, byId);
    QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Return);
    QCOMPARE(rig.boxes.size(), 0);
    // The link's own path is kept everywhere, in the list's text, the configuration and the port
    // layer, and is not replaced by the device it leads to.
    QCOMPARE(d.SelectedComEntry(), byId);
    QCOMPARE(d.PortConfig().ComName, byId);
    QCOMPARE(d.ComboBox1->currentText(), byId);
    QCOMPARE(rig.com.Port(), byId);
    QVERIFY(rig.com.Connected());
    QCOMPARE(rig.pty.Read(500, 1), QByteArray("\x02")); // reopened and sent again
    // The list built again keeps it; choosing an entry replaces it.
    rig.choices->Refresh();
    // The link is not an entry, so the list still holds one port. A refresh that set the selection
    // from the entries alone would lose the typed name.
    QCOMPARE(d.SelectedComEntry(), byId);
    QCOMPARE(d.ComboBox1->count(), 1);
    rig.view.model.SetComName(rig.pty.SlaveName());
    QCOMPARE(d.SelectedComEntry(), rig.pty.SlaveName());
    // As a stored value too; but a link to a device the list does not hold is no port.
    QCOMPARE(rig.choices->Pick(byId), byId);
    rig.view.model.SetComName(byId);
    QCOMPARE(d.SelectedComEntry(), byId);
    const QString toNull = dir.filePath("null-link");
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), toNull));
    // What counts is whether the target is listed, not whether the link resolves: /dev/null exists
    // and is still turned down, directly and through a link.
    QCOMPARE(rig.choices->Pick(toNull), QString());
    QCOMPARE(rig.choices->Pick(QStringLiteral("/dev/null")), QString());
    rig.view.model.SetComName(rig.choices->Pick(toNull));
    QCOMPARE(d.SelectedComEntry(), QString());
    // The link to /dev/null is typed while the port is still open. Applying it closes the port,
    // and the box names the link as typed, not its target. It is the one box of the whole test.
    TypeInto(d.ComboBox1, toNull);
    QTest::keyClick(d.ComboBox1->lineEdit(), Qt::Key_Return);
    QCOMPARE(d.SelectedComEntry(), QString());
    QVERIFY(!rig.com.Connected());
    QCOMPARE(rig.BoxTexts(),
             QStringList{QStringLiteral("No  ") + toNull + QStringLiteral("\n port or it is in use !")});
}

void TestPortSetup::dropDownShowsEachAdapter()
{
    TPorts ports;
    auto &[view, com, io, sw, choices] = ports;
    const QString ftdi = QStringLiteral("FT232R USB UART — FTDI — serial SW4711AB");
    const QList<TPortEntry> list{
        {"/dev/ttyUSB0", true, "", ftdi},
        {"/dev/ttyUSB1", true, "", "CP2102 USB to UART Bridge Controller — Silicon Labs — serial RG0815CD"},
        {"/dev/ttyV0", true, "", ""},
    };
    choices = FirstLook([list] { return list; }, view);
    TFPortSetup d(sw, *choices);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The field's width is noted before the drop-down opens, as the popup has to grow for the
    // adapter text without widening the field.
    const int field = d.ComboBox1->width();
    // The entries stay the paths; the adapter shows beside them in the drop-down.
    QCOMPARE(d.ComboBox1->itemText(0), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(d.ComboBox1->itemData(0, TFPortSetup::AdapterRole).toString(), ftdi);
    // A port without adapter text yields an empty string, not a placeholder.
    QCOMPARE(d.ComboBox1->itemData(2, TFPortSetup::AdapterRole).toString(), QString());
    QStyleOptionViewItem option;
    option.initFrom(d.ComboBox1->view());
    // Row 1 has the longest text of the three, so its hint is the one that decides how wide the
    // drop-down must be.
    const QSize hint = d.ComboBox1->itemDelegate()->sizeHint(option, d.ComboBox1->model()->index(1, 0));
    const QFontMetrics fm(d.ComboBox1->view()->font());
    // A lower bound only: the path, a gap and the start of the adapter's name must fit. How much
    // of the rest is shown is left open.
    QVERIFY2(hint.width() >= fm.horizontalAdvance(QStringLiteral("/dev/ttyUSB1  CP2102 USB to UART")),
             qPrintable(QString::number(hint.width())));
    d.ComboBox1->showPopup();
    QTRY_VERIFY(d.ComboBox1->view()->isVisible());
    QVERIFY2(d.ComboBox1->view()->width() >= hint.width(),
             qPrintable(QStringLiteral("%1 < %2").arg(d.ComboBox1->view()->width()).arg(hint.width())));
    QCOMPARE(d.ComboBox1->width(), field); // the field keeps its size
    d.ComboBox1->hidePopup();
}

void TestPortSetup::programmaticChangesRunNoHandler()
{
    TRig rig;
    TFPortSetup &d = *rig.dlg;
    // An address is set beforehand so that a handler run by mistake would leave a visible write.
    // Without one, the LPT path would stay silent and the test could not tell the difference.
    rig.view.model.SetLptBase(0x378);
    rig.sw.SelectAntenna(2); // kind unset: nothing goes out

    // Passes through each kind by way of the model, ending with none set. Neither choosing COM nor
    // choosing LPT from code may open a port or send antenna 2.
    for (TPortKind k : {pkLpt, pkCom, pkNone, pkLpt, pkUnset})
        rig.view.model.SetPortKind(k);
    // setChecked() emits toggled() but not clicked(), whereas click() emits both. That difference
    // is what tells code from operator here.
    d.RadioButton4->setChecked(true);
    d.RadioButton5->click(); // click() is the operator path: it must run the handler
    // Taken right after the one operator action of this test, so the comparison at the end shows
    // that nothing later added a write. Antenna 2 in BCD to 0x378 gives "378=20".
    const QString afterClick = rig.Writes();
    d.RadioButton4->setChecked(true);
    d.ComboBox2->setCurrentIndex(1);
    rig.view.model.SetLptEntry(QStringLiteral("LPT3"));
    rig.view.model.SetComName(rig.pty.SlaveName());
    // Setting the text from code does not mark it as edited by the operator, so no path is tried
    // and no box appears.
    d.ComboBox1->setEditText(QStringLiteral("zz"));
    d.ComboBox2->setEditText(QStringLiteral("zz"));
    rig.view.model.SetOutputCode(ocBinary);
    rig.view.model.SetStrobe(true);

    QCOMPARE(afterClick, QStringLiteral("378=20"));
    QCOMPARE(rig.Writes(), afterClick);
    QVERIFY(!rig.com.Connected());
    QCOMPARE(rig.pty.Read(200), QByteArray());
    QVERIFY(rig.boxes.isEmpty());
    // A button checked from code is no choice: the model keeps the operator's last, and the
    // dialog shows the model again at its next change.
    QCOMPARE(int(rig.view.model.Port().Kind), int(pkLpt));
    QCOMPARE(int(d.Kind()), int(pkLpt));
    QCOMPARE(d.SelectedLptEntry(), QStringLiteral("LPT3"));
    // Setting the entry name to LPT3 in the model does not change the address, which stays 0x378.
    // The two are separate fields, and whoever sets a configuration from code has to set both.
    QCOMPARE(rig.view.model.Port().LptBase, std::optional<std::uint16_t>(0x378));
}

void TestPortSetup::formCreate()
{
    // The start's first look: the list taken once, in the order the operator reads it, and
    // its first entry the model's serial port; nothing opened. The dialog built afterwards
    // shows that list and that choice, and takes no list of its own.
    TPorts ports;
    auto &[view, com, io, sw, choices] = ports;
    TPty pty;
    int enumerations = 0;
    // Counts how often the list is taken. Fixed() returns a function, so it is called on the spot
    // to get the entries.
    choices = std::make_unique<TPortChoices>([&] {
        ++enumerations;
        return TFPortSetup::Fixed({"/dev/ttyUSB10", pty.SlaveName(), "/dev/ttyUSB2"})();
    });
    // Creating the object alone looks at no port; that happens in the first look.
    QCOMPARE(enumerations, 0);
    QElapsedTimer rest;
    rest.start();
    choices->TakeFirstLook(view);
    // The first look returns only after the rest that follows the listing, so the wait is part of
    // the call and callers need none of their own.
    QVERIFY(rest.elapsed() >= TPortChoices::kRestAfterListMs);
    QCOMPARE(enumerations, 1);
    QCOMPARE(view.model.Port().ComName, pty.SlaveName());
    TFPortSetup d(sw, *choices);
    QCOMPARE(enumerations, 1);
    QStringList items;
    for (int i = 0; i < d.ComboBox1->count(); ++i)
        items << d.ComboBox1->itemText(i);
    // Numbers in the names are compared as numbers: ttyUSB2 comes before ttyUSB10, though a plain
    // character comparison would put 10 first. The input was given out of order so that the
    // sorting shows.
    QCOMPARE(items, (QStringList{pty.SlaveName(), "/dev/ttyUSB2", "/dev/ttyUSB10"}));
    QCOMPARE(d.SelectedComEntry(), pty.SlaveName());
    QVERIFY(!com.Connected());
    QCOMPARE(pty.Read(200), QByteArray());
    QCOMPARE(int(d.Kind()), int(pkUnset));
}

void TestPortSetup::portConfigFollowsTheControls()
{
    TPorts ports;
    auto &[view, com, io, sw, choices] = ports;
    {
        // The inner scope ends the dialog's life while the output object and the model go on,
        // which the checks after it depend on.
        choices = FirstLook(TFPortSetup::Fixed({"COM3", "COM4"}), view);
        TFPortSetup d(sw, *choices);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The operator's choices are the model's, whatever the kind shown.
        d.RadioButton5->click();
        QTest::keyClicks(d.ComboBox2->lineEdit(), QStringLiteral("lpt2"));
        QCOMPARE(d.SelectedLptEntry(), QStringLiteral("LPT2"));
        d.RadioButton2->click();
        d.CheckBox2->click();

        // Read from the output object and not from the dialog, to show that what the operator
        // clicked and typed got as far as the code that drives the port.
        const TPortConfig c = sw.Config();
        QCOMPARE(int(c.Kind), int(pkLpt));
        QCOMPARE(c.ComName, QStringLiteral("COM3")); // the first look's
        QCOMPARE(c.LptEntry, QStringLiteral("LPT2"));
        QCOMPARE(c.LptBase, std::optional<std::uint16_t>(0x278)); // the entry last applied
        QCOMPARE(int(c.Code), int(ocBinary));
        QVERIFY(c.Strobe);
        QCOMPARE(d.PortConfig(), c);

        // A stored COM5 names no port of the list: none shows chosen.
        view.model.SetComName(choices->Pick(QStringLiteral("COM5")));
        QCOMPARE(sw.Config().ComName, QString());
        QCOMPARE(d.ComboBox1->currentText(), QString());
    }
    // A dialog that is gone takes the configuration with it: nothing; the model keeps it.
    QCOMPARE(int(sw.Config().Kind), int(pkLpt));
    QCOMPARE(sw.Config().LptEntry, QStringLiteral("LPT2"));
}

void TestPortSetup::portsThatCannotBeChosen()
{
    TPorts ports;
    auto &[view, com, io, sw, choices] = ports;
    const QList<TPortEntry> list{
        {"/dev/ttyUSB0", false, "in use by process 4242 (minicom)", "FT232R USB UART — FTDI — serial A10K"},
        {"/dev/ttyUSB1", true, "", "CP2102 — Silicon Labs"},
        {"/dev/ttyUSB2", false, "no permission: join group dialout", ""},
    };
    // The lambda has its own copy of the list, so later listings do not depend on the local
    // variable.
    choices = FirstLook([list] { return list; }, view);
    TFPortSetup d(sw, *choices);
    QCOMPARE(d.ComboBox1->count(), 3);
    // Listed, with what the system knows and why not; the first one that can be chosen is.
    QCOMPARE(d.SelectedComEntry(), QStringLiteral("/dev/ttyUSB1"));
    // The disabled state of single rows is read from the combo box's item model. The cast gives
    // null if the list uses another kind of model, and the check after it stops the test before
    // that pointer is used.
    const auto *model = qobject_cast<const QStandardItemModel *>(d.ComboBox1->model());
    QVERIFY(model);
    QVERIFY(!model->item(0)->isEnabled());
    QVERIFY(model->item(1)->isEnabled());
    QVERIFY(!model->item(2)->isEnabled());
    // The adapter comes first and the reason on a line of its own. If one of the two is empty, the
    // other stands alone without a stray line break, as the next two rows show.
    QCOMPARE(d.ComboBox1->itemData(0, Qt::ToolTipRole).toString(),
             QStringLiteral("FT232R USB UART — FTDI — serial A10K\nin use by process 4242 (minicom)"));
    QCOMPARE(d.ComboBox1->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("CP2102 — Silicon Labs"));
    QCOMPARE(d.ComboBox1->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("no permission: join group dialout"));
    // A stored value naming one counts as absent.
    QCOMPARE(choices->Pick(QStringLiteral("/dev/ttyUSB0")), QString());
    view.model.SetComName(QString());
    QCOMPARE(d.SelectedComEntry(), QString());
    QCOMPARE(choices->Pick(QStringLiteral("/dev/ttyUSB1")), QStringLiteral("/dev/ttyUSB1"));

    // Taken again (the list follows /dev): the selection stays, a new port shows.
    TPorts again;
    int listings = 0;
    // The first call returns the list as it is, and calls after it put a new port in front. The
    // dialog is thus built on three entries and sees a fourth on refresh.
    again.choices = FirstLook(
        [&] {
            QList<TPortEntry> now = list;
            if (++listings > 1)
                now.prepend({"/dev/ttyACM0", true, "", ""});
            return now;
        },
        again.view);
    TFPortSetup e(again.sw, *again.choices);
    QCOMPARE(e.SelectedComEntry(), QStringLiteral("/dev/ttyUSB1"));
    again.choices->Refresh();
    QCOMPARE(e.ComboBox1->count(), 4);
    QCOMPARE(e.ComboBox1->itemText(0), QStringLiteral("/dev/ttyACM0"));
    // The new port moves ttyUSB1 from row 1 to row 2. The selection has to be kept by name, as
    // keeping the row number would switch to ttyUSB0.
    QCOMPARE(e.SelectedComEntry(), QStringLiteral("/dev/ttyUSB1"));

    // The chosen adapter pulled out: it stays the choice, listed but not to be chosen anew,
    // so the setting is not lost; back again, it can be chosen.
    TPorts third;
    QList<TPortEntry> now = {{"/dev/ttyUSB1", true, "", ""}, {"/dev/ttyUSB3", true, "", ""}};
    // Captured by reference, so assigning to the variable between refreshes acts like unplugging
    // an adapter and plugging it in again.
    third.choices = FirstLook([&] { return now; }, third.view);
    TFPortSetup g(third.sw, *third.choices);
    QCOMPARE(g.SelectedComEntry(), QStringLiteral("/dev/ttyUSB1"));
    now = {{"/dev/ttyUSB3", true, "", ""}};
    third.choices->Refresh();
    QCOMPARE(g.SelectedComEntry(), QStringLiteral("/dev/ttyUSB1"));
    const auto *gm = qobject_cast<const QStandardItemModel *>(g.ComboBox1->model());
    // The row is looked up afresh through the current index, since a refresh may have moved it.
    QVERIFY(!gm->item(g.ComboBox1->currentIndex())->isEnabled());
    QCOMPARE(g.PortConfig().ComName, QStringLiteral("/dev/ttyUSB1"));
    now = {{"/dev/ttyUSB1", true, "", ""}, {"/dev/ttyUSB3", true, "", ""}};
    third.choices->Refresh();
    // Two entries and not three: the returned port takes over the row kept for it and is not
    // listed a second time.
    QCOMPARE(g.ComboBox1->count(), 2);
    QCOMPARE(g.SelectedComEntry(), QStringLiteral("/dev/ttyUSB1"));
    QVERIFY(gm->item(g.ComboBox1->currentIndex())->isEnabled());
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestPortSetup)
#include "tst_portsetup.moc"
