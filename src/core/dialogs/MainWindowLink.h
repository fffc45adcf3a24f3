#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// What the settings steps need of the main window that is no part of the switch model (its
// place on the screens), so that they reach it without including it.
class TMainWindowLink {
public:
    virtual ~TMainWindowLink() = default;
    virtual int WindowTop() const = 0; // outer top-left, screen pixels
    virtual int WindowLeft() const = 0;
    virtual void SetWindowTop(int top) = 0;
    virtual void SetWindowLeft(int left) = 0;
    virtual QSize WindowSize() const = 0;         // outer size
    virtual QList<QRect> ScreenAreas() const = 0; // each screen's available area, the primary first
};
