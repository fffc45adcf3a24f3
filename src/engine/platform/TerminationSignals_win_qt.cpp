#include "platform/TerminationSignals.h"

// Windows ends a program through its windows and the session manager, which the main
// window handles already.
TTerminationSignals::TTerminationSignals(QObject *parent) :
    QObject(parent)
{
}

TTerminationSignals::~TTerminationSignals() = default;

bool TTerminationSignals::Pending()
{
    return false;
}

void TTerminationSignals::Drain() {}
