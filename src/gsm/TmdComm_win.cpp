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

// COM names are no files; a removed device shows as a resource error.
bool TmdComm::DevicePresent() const
{
    return true;
}
