#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

// Pauses the calling thread, the UI thread, for the rests of the port steps (why each rest is
// there is said where its length is). It sleeps rather than running the event loop: nothing
// else runs meanwhile, so no click, key, reading, client or port watch can select, send or
// reopen a port between the close of a port and its reopening, and the steps keep their
// order. The window does not paint meanwhile either.
inline void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The same rest during the start, while nothing but the start's own steps selects: the event
// loop runs meanwhile, so that the window paints and timers run, but no key or click is
// handled (they wait for the end of the start). At least as long as the sleep. beforeEnd,
// when given, is called leadMs before the rest ends, to begin in the background what the
// step after the rest needs first.
inline void PauseWhileStarting(int milliseconds, const std::function<void()> &beforeEnd = {}, int leadMs = 0)
{
    const qint64 early = std::clamp(milliseconds - leadMs, 0, milliseconds);
    bool begun = !beforeEnd;
    if (!QCoreApplication::instance()) {
        Pause(int(early));
        if (!begun)
            beforeEnd();
        Pause(int(milliseconds - early));
        return;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    for (qint64 left = milliseconds; left > 0; left = milliseconds - elapsed.elapsed()) {
        QEventLoop loop;
        if (!begun)
            QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, early - elapsed.elapsed())),
                               Qt::PreciseTimer, &loop, [&] {
                                   begun = true;
                                   beforeEnd();
                               });
        QTimer::singleShot(std::chrono::milliseconds(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!begun)
        beforeEnd();
}
