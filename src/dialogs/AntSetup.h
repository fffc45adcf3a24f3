#pragma once

#include "switch/Antennas.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class TMainWindowLink;
class TSelectionView;
class TSpinEdit;

// The antenna setup dialog: the edited names in the grid, the antenna count and the default
// antenna. Modeless; "OK", "Cancel" and the close box only hide it, and its controls keep
// their values while hidden.
class TFAntSetup : public QWidget {
    Q_OBJECT
public:
    using LoadingStep = std::function<void(TFAntSetup &)>;

    // Outer size (frame included) and outer top-left position on the screen.
    static constexpr QSize OuterSize{312, 347};
    static constexpr QPoint OuterPosition{673, 150};
    static constexpr int Antennas = kAntennaCount; // rows 1..8 of the grid

    TFAntSetup(TSelectionView &view, TMainWindowLink &mainWindow, QWidget *parent = nullptr);

    // Run once, right after construction: the grid headings, then the loading step. A
    // failure of the loading step leaves this method; the caller reports it.
    void FormCreate();
    // The settings' second loading step; until one is set, FormCreate loads nothing.
    void SetLoadingStep(LoadingStep step) { m_loadingStep = std::move(step); }

    // Grid cell text; column 0 and row 0 are the headings. Out of range: empty / ignored.
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString &text);
    // The edited name of antenna r (1..8): cell (1, r).
    QString EditedName(int r) const { return Cell(1, r); }
    void SetEditedName(int r, const QString &name) { SetCell(1, r, name); }

    // The antenna count (SpinEdit1) and the default antenna (SpinEdit2). Setting a value pulls
    // it into its range; setting the count changes the main window's width through
    // SpinEdit1Change when the field's text changes.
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

protected:
    bool event(QEvent *event) override;

private:
    void FitOuterSize();

    TSelectionView &m_view;
    TMainWindowLink &m_mainWindow;
    LoadingStep m_loadingStep;
    bool m_outerSizeFitted = false;
};
