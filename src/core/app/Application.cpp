/*
 * Delivers Qt events through RunGuarded.
 */
#include "app/Application.h"

#include "app/Program.h"

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    // Stays true when a handler throws: counts as handled.
    bool handled = true;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
