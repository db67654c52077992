#pragma once

#include <QHostAddress>
#include <QTcpSocket>

// A client that writes raw bytes and keeps whatever comes back.
struct RawClient
{
    // from: the local address it connects from (any of 127.0.0.0/8 is on
    // the loopback interface), so that one test can be several clients.
    explicit RawClient(quint16 port, const QHostAddress &from = {})
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { answer += socket.readAll(); });
        if (!from.isNull())
            socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket socket;
    QByteArray answer;
};
