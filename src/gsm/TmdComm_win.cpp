#include "TmdComm.h"

QString TmdComm::PortNameForNumber(int aNumber)
{
    return QStringLiteral("COM%1").arg(aNumber);
}

// A removed device shows as a resource error of the port there.
bool TmdComm::lineHungUp() const
{
    return false;
}
