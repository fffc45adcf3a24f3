#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// What the dialogs and the settings steps need of the main window, so that they reach it
// without including it.
class TMainWindowLink {
public:
    virtual ~TMainWindowLink() = default;
    // Outer width 10 + 32 * count for counts 4..8; any other count leaves the width alone.
    virtual void WindowWidthForCount(int count) = 0;
    virtual bool AlwaysOnTop() const = 0;     // the menu item's check mark
    virtual void SetAlwaysOnTop(bool on) = 0; // check mark and stay-on-top style
    virtual int WindowTop() const = 0;        // outer top-left, screen pixels
    virtual int WindowLeft() const = 0;
    virtual void SetWindowTop(int top) = 0;
    virtual void SetWindowLeft(int left) = 0;
    virtual QSize WindowSize() const = 0;         // outer size
    virtual QList<QRect> ScreenAreas() const = 0; // each screen's available area, the primary first
};
