/*
 * Tests a TCP service by connecting to the host and port named in the connection string and
 * closing again without sending any data.
 */
#include "TcpProbe.h"

#include "ConnectionString.h"

#include <QTcpSocket>

bool TcpProbe::Connect(const QString &connectionString)
{
    const ConnectionString cs(connectionString);
    const QString host = cs.value({QStringLiteral("Host"), QStringLiteral("Server")});
    bool portOk = false;
    const int port = cs.value({QStringLiteral("Port")}).toInt(&portOk);
    if (host.isEmpty() || !portOk || port <= 0 || port > 65535)
        return fail(QStringLiteral("Неверная строка соединения: нужны Host и Port"));
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    // timeout() counts seconds, waitForConnected() milliseconds; the calling thread blocks
    // meanwhile.
    if (!socket.waitForConnected(timeout() * 1000))
        return fail(socket.errorString());
    socket.disconnectFromHost();
    return true;
}
