#include "TmdComm.h"

#include <QFileInfo>

#include <poll.h>

// Serial port N of the Windows numbering is the (N-1)-th 8250-style port.
QString TmdComm::PortNameForNumber(int aNumber)
{
    return QStringLiteral("/dev/ttyS%1").arg(qMax(aNumber, 1) - 1);
}

bool TmdComm::lineHungUp() const
{
    const int fd = int(fPort->handle());
    if (fd < 0)
        return false;
    pollfd p { fd, 0, 0 };
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool TmdComm::DevicePresent() const
{
    // A symbolic link (by-id name, virtual modem) counts only while its
    // target exists.
    return QFileInfo::exists(PortName());
}
