#include "dialogs/AntSetup.h"

#include "controls/Fonts.h"
#include "controls/SpinEdit.h"
#include "switch/SwitchModel.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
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
constexpr int RowHeight = Layout::AntSetup::RowHeight;
constexpr int ColumnWidths[Columns] = {Layout::AntSetup::NumberColumnWidth, Layout::AntSetup::NameColumnWidth};

// The grid holds what is typed at each keystroke, so that "OK" and the save at exit read the
// text the operator sees, even while a cell is still being edited. Escape in the cell takes
// the edit back: the text it began with goes back into the grid, and from there to the model.
class TLiveCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            auto *self = const_cast<TLiveCellDelegate *>(this);
            connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
            connect(self, &QAbstractItemDelegate::closeEditor, line,
                    [line, cell = QPersistentModelIndex(index),
                     before = index.data(Qt::EditRole)](QWidget *closed, QAbstractItemDelegate::EndEditHint hint) {
                        if (closed == line && hint == QAbstractItemDelegate::RevertModelCache && cell.isValid())
                            const_cast<QAbstractItemModel *>(cell.model())->setData(cell, before, Qt::EditRole);
                    });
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

TFAntSetup::TFAntSetup(TSwitchModel &model, QWidget *parent) :
    QWidget(parent, Qt::Window),
    m_model(model)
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
    Anteny->setGeometry(Layout::AntSetup::Anteny);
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
    PlaceLabel(Label1, Layout::AntSetup::Label1);

    SpinEdit1 = new TSpinEdit(this);
    SpinEdit1->setGeometry(Layout::AntSetup::SpinEdit1);
    SpinEdit1->SetMinValue(4);
    SpinEdit1->SetMaxValue(kAntennaCount);
    SpinEdit1->SetMaxLength(1);
    SpinEdit1->SetValue(4);

    Label2 = new QLabel(QStringLiteral("Default Antenna:"), this);
    PlaceLabel(Label2, Layout::AntSetup::Label2);

    SpinEdit2 = new TSpinEdit(this);
    SpinEdit2->setGeometry(Layout::AntSetup::SpinEdit2);
    SpinEdit2->SetMinValue(1);
    SpinEdit2->SetMaxValue(kAntennaCount);
    SpinEdit2->SetValue(1);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(Layout::AntSetup::Button1);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(Layout::AntSetup::Button2);
    // Neither button answers Enter; Escape is "Cancel" (keyPressEvent).
    for (QPushButton *b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    setTabOrder(Anteny, SpinEdit1);
    setTabOrder(SpinEdit1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, SpinEdit2);
    Anteny->setFocus();

    FormCreate();
    for (int r = 1; r <= Antennas; ++r)
        SetEditedName(r, m_model.EditedName(r));
    SetAntennaCount(m_model.AntennaCount());
    SetDefaultAntenna(m_model.DefaultAntenna());

    // Connected after the initial values, so that building the dialog leaves the model alone.
    connect(Anteny, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 1 && item->row() >= 1 && item->row() <= Antennas)
            m_model.SetEditedName(item->row(), item->text());
    });
    connect(&m_model, &TSwitchModel::EditedNameChanged, this, [this](int n, const QString &name) {
        if (EditedName(n) != name)
            SetEditedName(n, name);
    });
    connect(SpinEdit1, &TSpinEdit::OnChange, this, &TFAntSetup::SpinEdit1Change);
    connect(&m_model, &TSwitchModel::AntennaCountChanged, this, [this](int count) {
        if (AntennaCount() != count)
            SetAntennaCount(count);
    });
    connect(SpinEdit2, &TSpinEdit::OnChange, this, [this] { m_model.SetDefaultAntenna(SpinEdit2->Value()); });
    connect(&m_model, &TSwitchModel::DefaultAntennaChanged, this, [this](int n) {
        if (DefaultAntenna() != n)
            SetDefaultAntenna(n);
    });
    connect(Button1, &QPushButton::clicked, this, &TFAntSetup::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFAntSetup::Button2Click);
}

void TFAntSetup::FormCreate()
{
    SetCell(0, 0, QStringLiteral(" Antenna"));
    SetCell(1, 0, QStringLiteral("   Antenna name"));
    for (int r = 1; r <= Antennas; ++r)
        SetCell(0, r, QStringLiteral("      %1").arg(r));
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
    m_model.SetAntennaCount(SpinEdit1->Value());
}

void TFAntSetup::Button1Click()
{
    // The name under the indicators is left as it is.
    for (int r = 1; r <= Antennas; ++r)
        m_model.SetAppliedName(r, m_model.EditedName(r));
    hide();
    emit NamesApplied();
}

void TFAntSetup::Button2Click()
{
    // Nothing is undone: typed names stay in the grid for a later "OK" and for the save.
    hide();
}

void TFAntSetup::keyPressEvent(QKeyEvent *event)
{
    // While a name is edited, the cell takes Escape first and takes the edit back.
    if (event->key() == Qt::Key_Escape && !event->modifiers()) {
        event->accept();
        Button2Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TFAntSetup::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        // Kept on the screen where it opens. The first time the client area stands for the
        // outer size until the frame is known (FitOuterSize()).
        m_fit.Fit(m_outerSizeFitted ? std::nullopt : std::optional<QMargins>(QMargins()));
        break;
    case QEvent::Move:
    case QEvent::Resize:
        m_fit.Event(event);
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
    const QMargins frame = KnownFrame(*this);
    if (frame.isNull())
        return;
    m_outerSizeFitted = true;
    resize(OuterSize.width() - frame.left() - frame.right(), OuterSize.height() - frame.top() - frame.bottom());
    move(OuterPosition);
}
