#include "TerminationSignals.h"

// Windows ends a program through its window messages and the session
// manager, which the window already answers.
TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals() = default;

bool TerminationSignals::isActive() const
{
    return false;
}
