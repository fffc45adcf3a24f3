#include "dialogs/AntSetup.h"

#include "controls/Fonts.h"
#include "controls/SpinEdit.h"
#include "dialogs/MainWindowLink.h"
#include "switch/SwitchOutput.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int Columns = 2;
constexpr int Rows = TFAntSetup::Antennas + 1;
constexpr int RowHeight = 24;
constexpr int ColumnWidths[Columns] = {64, 220};

// The grid holds what is typed at each keystroke, so that "OK" and the save at exit read the
// text the operator sees, even while a cell is still being edited.
class TLiveCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            auto *self = const_cast<TLiveCellDelegate *>(this);
            connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
        }
        return editor;
    }
};

// A word-wrapped label, its text from the top-left corner. Where the font that stands in for
// the requested one is wider and the text needs another line, the label grows downwards
// instead of cutting it off; its place and width stay.
void PlaceLabel(QLabel *label, const QRect &place)
{
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(place.x(), place.y(), place.width(),
                       std::max(place.height(), label->heightForWidth(place.width())));
}

} // namespace

TFAntSetup::TFAntSetup(TSelectionView &view, TMainWindowLink &mainWindow, QWidget *parent) :
    QWidget(parent, Qt::Window),
    m_view(view),
    m_mainWindow(mainWindow)
{
    setWindowTitle(QStringLiteral("Antenna setup"));
    setFont(FormFont());
    // Hiding this dialog must never look like the end of the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Without a window manager there is no frame, so the client area is the outer size;
    // FitOuterSize() takes the frame off once it is known.
    move(OuterPosition);
    resize(OuterSize);

    Anteny = new QTableWidget(Rows, Columns, this);
    Anteny->setGeometry(8, 8, 289, 229);
    Anteny->setFont(NameFont(true));
    // The headings are the grid's own row 0 and column 0, so the header views stay hidden.
    Anteny->horizontalHeader()->hide();
    Anteny->verticalHeader()->hide();
    Anteny->horizontalHeader()->setMinimumSectionSize(1);
    Anteny->verticalHeader()->setMinimumSectionSize(1);
    Anteny->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Anteny->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Anteny->verticalHeader()->setDefaultSectionSize(RowHeight);
    for (int c = 0; c < Columns; ++c)
        Anteny->setColumnWidth(c, ColumnWidths[c]);
    for (int r = 0; r < Rows; ++r)
        Anteny->setRowHeight(r, RowHeight);
    Anteny->setShowGrid(true);
    Anteny->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Anteny->setSelectionBehavior(QAbstractItemView::SelectItems);
    Anteny->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Tab leaves the grid for the next control.
    Anteny->setTabKeyNavigation(false);
    Anteny->setItemDelegate(new TLiveCellDelegate(Anteny));
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            auto *item = new QTableWidgetItem;
            if (r == 0 || c == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().brush(QPalette::Button));
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            }
            Anteny->setItem(r, c, item);
        }
    }
    Anteny->setCurrentCell(1, 1);

    Label1 = new QLabel(QStringLiteral("Antenna  numbers"), this);
    PlaceLabel(Label1, QRect(8, 252, 86, 13));

    SpinEdit1 = new TSpinEdit(this);
    SpinEdit1->setGeometry(104, 248, 41, 22);
    SpinEdit1->SetMinValue(4);
    SpinEdit1->SetMaxValue(kAntennaCount);
    SpinEdit1->SetMaxLength(1);
    SpinEdit1->SetValue(4);

    Label2 = new QLabel(QStringLiteral("Default Antenna:"), this);
    PlaceLabel(Label2, QRect(168, 252, 81, 21));

    SpinEdit2 = new TSpinEdit(this);
    SpinEdit2->setGeometry(256, 248, 41, 22);
    SpinEdit2->SetMinValue(1);
    SpinEdit2->SetMaxValue(kAntennaCount);
    SpinEdit2->SetValue(1);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(120, 288, 83, 25);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(216, 288, 83, 25);
    // Neither button answers Enter; this window has no Esc action either.
    for (QPushButton *b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    setTabOrder(Anteny, SpinEdit1);
    setTabOrder(SpinEdit1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, SpinEdit2);
    Anteny->setFocus();

    // Connected after the initial values, so that building the dialog leaves the main window alone.
    connect(SpinEdit1, &TSpinEdit::OnChange, this, &TFAntSetup::SpinEdit1Change);
    connect(Button1, &QPushButton::clicked, this, &TFAntSetup::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFAntSetup::Button2Click);
}

void TFAntSetup::FormCreate()
{
    SetCell(0, 0, QStringLiteral(" Antenna"));
    SetCell(1, 0, QStringLiteral("   Antenna name"));
    for (int r = 1; r <= Antennas; ++r)
        SetCell(0, r, QStringLiteral("      %1").arg(r));
    if (m_loadingStep)
        m_loadingStep(*this);
}

QString TFAntSetup::Cell(int column, int row) const
{
    const QTableWidgetItem *item = Anteny->item(row, column);
    return item ? item->text() : QString();
}

void TFAntSetup::SetCell(int column, int row, const QString &text)
{
    if (QTableWidgetItem *item = Anteny->item(row, column))
        item->setText(text);
}

int TFAntSetup::AntennaCount() const
{
    return SpinEdit1->Value();
}

void TFAntSetup::SetAntennaCount(int count)
{
    SpinEdit1->SetValue(count);
}

int TFAntSetup::DefaultAntenna() const
{
    return SpinEdit2->Value();
}

void TFAntSetup::SetDefaultAntenna(int n)
{
    SpinEdit2->SetValue(n);
}

void TFAntSetup::SpinEdit1Change()
{
    // At once: "Cancel" does not take a new count back.
    m_mainWindow.WindowWidthForCount(SpinEdit1->Value());
}

void TFAntSetup::Button1Click()
{
    // The name under the indicators is left as it is.
    for (int r = 1; r <= Antennas; ++r)
        m_view.SetAppliedName(r, EditedName(r));
    hide();
}

void TFAntSetup::Button2Click()
{
    // Nothing is undone: typed names stay in the grid for a later "OK" and for the save.
    hide();
}

bool TFAntSetup::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        FitOuterSize();
        break;
    default:
        break;
    }
    return result;
}

void TFAntSetup::FitOuterSize()
{
    // The window manager's frame is known only after the window is first mapped; then the
    // client area is made as much smaller as the frame is large, once. Later resizing by the
    // operator is left alone.
    if (m_outerSizeFitted || !isVisible() || !windowHandle())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    m_outerSizeFitted = true;
    resize(OuterSize.width() - frame.left() - frame.right(), OuterSize.height() - frame.top() - frame.bottom());
    move(OuterPosition);
}
