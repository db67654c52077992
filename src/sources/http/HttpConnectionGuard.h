#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

// The limits every connection of the HTTP API lives under, whatever it asks
// for, so that no client (careless or hostile) can fill the memory or the
// file descriptors or keep others out:
// - the request line and header lines of a request together at most
//   MaxHeadBytes (a longer head is answered 431 and the connection closed
//   before it is buffered);
// - a request must be complete within the time-out from the connection's
//   start or the previous answer, so idle and slow connections are closed;
// - at most MaxConnections open at once. A connection waiting for its
//   request (none sent yet, or half of one, or idle between requests) is
//   the one to go when room is needed: when one more comes to a full
//   server, the one that has waited longest is closed, those that have not
//   sent their head first; only when every connection has a request being
//   answered is the new one answered 503 and closed;
// - at most MaxWaitingPerAddress connections of one client address that
//   have waited longer than GraceMs for their request: beyond that a new
//   one from the address closes its longest waiting ones. The grace keeps
//   the connections a client opens together (each with its request on the
//   way) from counting against it before their bytes are read.
// The listener it makes watches each connection from its acceptance on.
class HttpConnectionGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxHeadBytes = 16 * 1024;
    static constexpr int TimeoutMs = 30 * 1000;
    static constexpr int MaxConnections = 64;
    static constexpr int MaxWaitingPerAddress = 8;
    static constexpr int GraceMs = 1000;

    explicit HttpConnectionGuard(QObject *parent = nullptr);
    ~HttpConnectionGuard() override;

    // A listener whose connections are watched; TLS when tls is given.
    QTcpServer *createListener(const std::optional<QSslConfiguration> &tls, QObject *parent);

    void setTimeout(int ms);
    int timeout() const;
    int openConnections() const;

    // A request on socket was read whole: its time-out starts again, the
    // next request's head is counted afresh, and the connection is not
    // closed for room until the request is answered.
    void requestDone(QTcpSocket *socket);
    // The answer to a request on socket was written: it waits for its next
    // request from now on.
    void answered(QTcpSocket *socket);

Q_SIGNALS:
    // A connection was refused or closed for a limit (one line of the log).
    void refused(const QString &line);

private:
    class Watch;
    friend class Watch;
    static Watch *watchOf(QTcpSocket *socket);
    // False when socket is one too many; it is then answered and closed.
    bool admit(QTcpSocket *socket);
    // The connection of those which match that has waited longest for its
    // request; null when none.
    template <class Match>
    Watch *longestWaiting(Match match) const;
    template <class Base>
    friend class GuardedListener;

    int m_timeout = TimeoutMs;
    QList<Watch *> m_watches; // in the order of acceptance
    QElapsedTimer m_clock;
};
