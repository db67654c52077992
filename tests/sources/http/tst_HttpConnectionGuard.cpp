// The connection guard on its own listener on 127.0.0.1, with real client
// sockets: what it does when every connection has a request being answered,
// which only the server's own pace can make happen in the whole API.

#include "HttpConnectionGuard.h"
#include "RawClient.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>


class tst_HttpConnectionGuard : public QObject
{
    Q_OBJECT
private slots:
    void busyServerRefusesNewcomer();
};

// Every connection has sent a request that is not answered yet: none may be
// closed for room, so the new one is answered 503. Once one is answered it
// waits for its next request, and the next newcomer takes its place.
void tst_HttpConnectionGuard::busyServerRefusesNewcomer()
{
    HttpConnectionGuard guard;
    QSignalSpy refused(&guard, &HttpConnectionGuard::refused);
    QObject owner;
    QTcpServer *listener = guard.createListener(std::nullopt, &owner);
    QVERIFY(listener->listen(QHostAddress::LocalHost, 0));
    // The server's part: a request read whole is handed on (to nobody).
    std::vector<QPointer<QTcpSocket>> served;
    QObject::connect(listener, &QTcpServer::pendingConnectionAvailable, &owner, [&] {
        while (QTcpSocket *socket = listener->nextPendingConnection()) {
            served.emplace_back(socket);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&guard, socket] {
                if (socket->readAll().endsWith("\r\n\r\n"))
                    guard.requestDone(socket);
            });
        }
    });

    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < HttpConnectionGuard::MaxConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>(listener->serverPort(), QHostAddress(quint32(0x7f000002 + i))));
        QVERIFY(clients.back()->socket.waitForConnected(5000));
        clients.back()->socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&] { return served.size() == size_t(i + 1); }, 5000));
    }
    QCOMPARE(guard.openConnections(), HttpConnectionGuard::MaxConnections);
    QTest::qWait(100); // every request read

    RawClient refusedClient(listener->serverPort(), QHostAddress(QStringLiteral("127.0.1.1")));
    QVERIFY(QTest::qWaitFor([&] { return refusedClient.closed(); }, 10000));
    QVERIFY2(refusedClient.answer.startsWith("HTTP/1.1 503 "), refusedClient.answer.constData());
    QCOMPARE(served.size(), size_t(HttpConnectionGuard::MaxConnections));
    QVERIFY(std::none_of(clients.cbegin(), clients.cend(), [](const auto &c) { return c->closed(); }));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toString(),
             QStringLiteral("HTTP API: открыто %1 соединений, новое от 127.0.1.1 закрыто")
                 .arg(HttpConnectionGuard::MaxConnections));

    // The fifth is answered: it is the one that waits now.
    QVERIFY(served.at(4));
    served.at(4)->write("HTTP/1.1 204 No Content\r\n\r\n");
    guard.answered(served.at(4));
    RawClient admitted(listener->serverPort(), QHostAddress(QStringLiteral("127.0.1.2")));
    QVERIFY(QTest::qWaitFor([&] { return clients.at(4)->closed(); }, 10000));
    QCOMPARE(clients.at(4)->answer, QByteArray("HTTP/1.1 204 No Content\r\n\r\n"));
    QCOMPARE(served.size(), size_t(HttpConnectionGuard::MaxConnections + 1));
    QVERIFY(!admitted.closed());
    for (size_t i = 0; i < clients.size(); ++i)
        QCOMPARE(clients.at(i)->closed(), i == 4);
}

QTEST_GUILESS_MAIN(tst_HttpConnectionGuard)
#include "tst_HttpConnectionGuard.moc"
