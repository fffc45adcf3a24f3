#include "dialogs/Placement.h"

#include "platform/Log.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

QPointer<QWidget> &Home()
{
    static QPointer<QWidget> home;
    return home;
}

// How long a fit waits for the window manager's frame: without one there is none to wait for.
constexpr int kLookForFrameMs = 25;
constexpr int kLooksForFrame = 80;

// The scroll area that ScrollContents() puts in.
const char kScrolledContents[] = "scrolledContents";

} // namespace

QMargins KnownFrame(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    // While the window manager takes the window in, the frame can read as negative (the
    // size of the window taken off): that is no frame yet.
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return {};
    return frame;
}

QRect FitToArea(const QRect &outer, const QRect &area)
{
    if (area.isEmpty())
        return outer;
    const QSize size = outer.size().boundedTo(area.size());
    const int x = std::clamp(outer.x(), area.x(), area.x() + area.width() - size.width());
    const int y = std::clamp(outer.y(), area.y(), area.y() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

void SetHomeWindow(QWidget *window)
{
    Home() = window;
}

QScreen *HomeScreen()
{
    if (const QWidget *home = Home())
        if (QScreen *screen = home->screen())
            return screen;
    return QGuiApplication::primaryScreen();
}

void CentreOnScreen(QWidget &w)
{
    QScreen *screen = w.parentWidget() ? w.parentWidget()->screen() : HomeScreen();
    if (!screen)
        return;
    const QPoint centre = screen->availableGeometry().center();
    w.move(centre - QPoint(w.width() / 2, w.height() / 2));
}

TScreenFit::TScreenFit(QWidget &window, std::function<void()> frameKnown) :
    m_window(window),
    m_frameKnown(std::move(frameKnown))
{
    m_look.setInterval(kLookForFrameMs);
    QObject::connect(&m_look, &QTimer::timeout, &m_window, [this] { LookForFrame(); });
}

void TScreenFit::Fit(std::optional<QMargins> guess)
{
    const QScreen *screen = HomeScreen();
    if (!screen)
        return;
    QMargins frame = KnownFrame(m_window);
    m_waitingForFrame = frame.isNull();
    if (m_waitingForFrame) {
        frame = guess ? *guess : Home() ? KnownFrame(*Home()) : QMargins();
        m_looks = 0;
        m_look.start();
    } else {
        m_look.stop();
        if (m_frameKnown)
            m_frameKnown();
    }
    const QRect area = screen->availableGeometry();
    const QRect outer(m_window.pos(), m_window.size().grownBy(frame));
    QRect fitted = FitToArea(outer, area);
    if (fitted.size() != outer.size()) {
        // The scroll bar for the direction that is cut takes room from the other; given it
        // where the screen has it, that one needs no bar of its own.
        const int bar = m_window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &m_window);
        QSize wanted = outer.size();
        if (fitted.height() < outer.height())
            wanted.rwidth() += bar;
        if (fitted.width() < outer.width())
            wanted.rheight() += bar;
        fitted = FitToArea(QRect(outer.topLeft(), wanted), area);
        qCDebug(lcApp) << m_window.windowTitle() << "is larger than the screen" << area << "and scrolls in" << fitted;
        const bool fixed = m_window.minimumSize() == m_window.maximumSize();
        ScrollContents(m_window);
        const QSize client = fitted.size().shrunkBy(frame);
        if (fixed) {
            m_window.setFixedSize(client);
        } else {
            m_window.layout()->activate(); // the scroll area's minimum, not the contents'
            m_window.resize(client);
        }
    }
    if (fitted.topLeft() != m_window.pos())
        m_window.move(fitted.topLeft());
}

void TScreenFit::Event(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        if (m_waitingForFrame && m_window.isVisible() && !KnownFrame(m_window).isNull())
            Fit();
        break;
    default:
        break;
    }
}

void TScreenFit::LookForFrame()
{
    if (!m_waitingForFrame || !m_window.isVisible() || ++m_looks > kLooksForFrame) {
        m_look.stop();
        return;
    }
    if (!KnownFrame(m_window).isNull())
        Fit();
}

QScrollArea *ScrolledContents(const QWidget &window)
{
    return window.findChild<QScrollArea *>(QLatin1String(kScrolledContents), Qt::FindDirectChildrenOnly);
}

void ScrollContents(QWidget &window)
{
    if (ScrolledContents(window))
        return;
    const QSize contents = window.size();
    struct TChild {
        QWidget *widget;
        bool hidden;
    };
    QList<TChild> children;
    for (QWidget *w : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            children << TChild{w, w->isHidden()};

    auto *area = new QScrollArea(&window);
    area->setObjectName(QLatin1String(kScrolledContents));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Tab goes from control to control as before, and the area brings each into view.
    area->setFocusPolicy(Qt::NoFocus);
    auto *page = new QWidget;
    page->setMinimumSize(contents);
    area->setWidget(page);
    // The page takes the window's layout and with it the controls it holds; the others keep
    // their places on it. Moved within the one window, they keep the focus order.
    if (QLayout *layout = window.layout()) {
        // A window's own layout has wider margins than a page's: the window's stay.
        layout->setContentsMargins(layout->contentsMargins());
        page->setLayout(layout);
    }
    for (const TChild &c : children) {
        if (c.widget->parentWidget() != page)
            c.widget->setParent(page);
        c.widget->setVisible(!c.hidden);
    }
    auto *fill = new QVBoxLayout(&window);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(area);
    area->setVisible(true);
}
