#pragma once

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
// - at most MaxConnections open at once; one more is answered 503 and closed.
// The listener it makes watches each connection from its acceptance on.
class HttpConnectionGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxHeadBytes = 16 * 1024;
    static constexpr int TimeoutMs = 30 * 1000;
    static constexpr int MaxConnections = 64;

    explicit HttpConnectionGuard(QObject *parent = nullptr);
    ~HttpConnectionGuard() override;

    // A listener whose connections are watched; TLS when tls is given.
    QTcpServer *createListener(const std::optional<QSslConfiguration> &tls, QObject *parent);

    void setTimeout(int ms);
    int timeout() const;
    int openConnections() const;

    // A request on socket was read whole: its time-out starts again and
    // the next request's head is counted afresh.
    void requestDone(QTcpSocket *socket);

Q_SIGNALS:
    // A connection was refused or closed for a limit (one line of the log).
    void refused(const QString &line);

private:
    class Watch;
    friend class Watch;
    // False when socket is one too many; it is then answered and closed.
    bool admit(QTcpSocket *socket);
    template <class Base>
    friend class GuardedListener;

    int m_timeout = TimeoutMs;
    int m_open = 0;
};
