#pragma once

#include "dialogs/Placement.h"
#include "layout/Layout.h"
#include "switch/Antennas.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class TSpinEdit;
class TSwitchModel;

// The antenna setup dialog: an editor of the model's edited names (the grid), antenna count
// and default antenna. What is typed is the model's at once; "OK" applies the names.
// Modeless; "OK", "Cancel" (or Escape) and the close box only hide it.
class TFAntSetup : public QWidget {
    Q_OBJECT
public:
    // Outer size (frame included) and outer top-left position on the screen, where the screen
    // has room for them.
    static constexpr QSize OuterSize = Layout::AntSetup::Outer.size();
    static constexpr QPoint OuterPosition = Layout::AntSetup::Outer.topLeft();
    static constexpr int Antennas = kAntennaCount; // rows 1..8 of the grid

    // Builds the controls, showing the model as it is.
    explicit TFAntSetup(TSwitchModel &model, QWidget *parent = nullptr);

    // The grid headings; run by the constructor.
    void FormCreate();

    // Grid cell text; column 0 and row 0 are the headings. Out of range: empty / ignored.
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString &text);
    // The edited name of antenna r (1..8): cell (1, r).
    QString EditedName(int r) const { return Cell(1, r); }
    void SetEditedName(int r, const QString &name) { SetCell(1, r, name); }

    // The antenna count (SpinEdit1) and the default antenna (SpinEdit2). Setting a value pulls
    // it into its range; the model's count changes the main window's width.
    int AntennaCount() const;
    void SetAntennaCount(int count);
    int DefaultAntenna() const;
    void SetDefaultAntenna(int n);

    // Handlers.
    void SpinEdit1Change();
    void Button1Click();
    void Button2Click();

    QTableWidget *Anteny = nullptr; // the names grid: number, name
    QLabel *Label1 = nullptr;       // "Antenna  numbers"
    TSpinEdit *SpinEdit1 = nullptr; // the antenna count, 4..8
    QLabel *Label2 = nullptr;       // "Default Antenna:"
    TSpinEdit *SpinEdit2 = nullptr; // the default antenna, 1..8
    QPushButton *Button1 = nullptr; // "OK": apply the names
    QPushButton *Button2 = nullptr; // "Cancel"

signals:
    // "OK": the edited names are the applied ones now.
    void NamesApplied();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FitOuterSize();

    TSwitchModel &m_model;
    bool m_outerSizeFitted = false;
    TScreenFit m_fit{*this, [this] { FitOuterSize(); }};
};
