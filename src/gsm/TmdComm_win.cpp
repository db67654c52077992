#include "TmdComm.h"

QString TmdComm::PortNameForNumber(int aNumber)
{
    return QStringLiteral("COM%1").arg(aNumber);
}
