#pragma once

#include <QMargins>
#include <QRect>
#include <QTimer>

#include <functional>
#include <optional>

class QEvent;
class QScreen;
class QScrollArea;
class QWidget;

// Where a window whose outer rectangle (frame included) is `outer` goes to lie wholly within
// `area`, a screen's available geometry: moved only as far as needed, and cut to the area
// where it is wider or taller. An empty area leaves it as it is.
QRect FitToArea(const QRect &outer, const QRect &area);

// The frame the window manager gave the window, or nothing while it is not known.
QMargins KnownFrame(const QWidget &window);

// The main window: dialogs and boxes open on its screen. Without one, the primary screen.
void SetHomeWindow(QWidget *window);
QScreen *HomeScreen();

// Puts a dialog in the middle of its parent's screen, or of the home screen without a parent.
void CentreOnScreen(QWidget &w);

// Keeps a window wholly on the home screen each time it opens, where its own rule put it.
class TScreenFit {
public:
    // frameKnown: what the window does first, at each fit once the window manager's frame is
    // known (Antenna setup takes it off its client area).
    explicit TScreenFit(QWidget &window, std::function<void()> frameKnown = {});

    // Moves the window only as far as needed to lie on the home screen; one larger than the
    // screen is cut to it and its contents scroll. Until the frame is known, `guess` stands
    // in for it (by default the main window's), and the fit is made again once it is known.
    void Fit(std::optional<QMargins> guess = std::nullopt);

    // From the window's event(): the fit that waits for the frame.
    void Event(const QEvent *event);

private:
    void LookForFrame();

    QWidget &m_window;
    std::function<void()> m_frameKnown;
    bool m_waitingForFrame = false;
    // The frame may come without a move or resize of the window: looked for a while.
    QTimer m_look;
    int m_looks = 0;
};

// Lets a window's contents scroll: its controls move onto a page of their present size in a
// scroll area that fills the window. Done once; later calls change nothing.
void ScrollContents(QWidget &window);
// That scroll area, or null while the window's contents do not scroll.
QScrollArea *ScrolledContents(const QWidget &window);
