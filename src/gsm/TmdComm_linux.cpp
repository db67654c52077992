#include "TmdComm.h"

// Serial port N of the Windows numbering is the (N-1)-th 8250-style port.
QString TmdComm::PortNameForNumber(int aNumber)
{
    return QStringLiteral("/dev/ttyS%1").arg(qMax(aNumber, 1) - 1);
}
