#pragma once

#include "EventsQueue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// The webhook: each event is POSTed as its JSON object to one URL, signed
// with HMAC-SHA256 (RFC 2104) of the body under the shared secret
// ("X-Pelicar-Signature: sha256=<hex>") and named by its id
// ("X-Pelicar-Event"), so that the receiver can check where it came from
// and drop a repeat. A 2xx answer is delivered; 408, 429, 5xx, no whole
// answer within 30 s (a slow one as well as silence) or no connection are
// tried again; any other answer is a refusal for good. Redirects are not
// followed (the body would not be sent on). Only the status matters: at
// most MaxAnswerBytes of an answer's body are read, and the connection is
// dropped after them, so no receiver can fill the memory.
class EventsWebhook : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 30000;
    static constexpr qint64 MaxAnswerBytes = 64 * 1024;

    explicit EventsWebhook(QObject *parent = nullptr);

    // Why the URL cannot be used (Russian, for the log); empty when it can:
    // https://, or http:// to a loopback address only (the events carry
    // message texts).
    static QString urlProblem(const QUrl &url);
    // "sha256=" and the hex HMAC-SHA256 of body under secret.
    static QByteArray signature(const QByteArray &secret, const QByteArray &body);

    void setTarget(const QUrl &url, const QByteArray &secret);
    // The time a whole answer may take.
    void setTimeout(int ms);
    // Answer body bytes read so far, in all.
    qint64 answerBytesRead() const;
    // One try (EventsQueue::Deliver).
    void deliver(const EventsQueue::Event &event, EventsQueue::Done done);

private:
    QNetworkAccessManager *m_manager;
    QUrl m_url;
    QByteArray m_secret;
    int m_timeout = TimeoutMs;
    qint64 m_answerBytesRead = 0;
};
