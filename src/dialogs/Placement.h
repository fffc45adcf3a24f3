#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QWidget>

// Puts a dialog in the middle of its parent's screen (the primary one without a parent).
inline void CentreOnScreen(QWidget &w)
{
    QScreen *screen = w.parentWidget() ? w.parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint centre = screen->availableGeometry().center();
    w.move(centre - QPoint(w.width() / 2, w.height() / 2));
}
