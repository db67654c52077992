/*
 * Sends one event as a signed HTTP POST and turns what comes back into a single outcome for the
 * queue. Each try has its own reply, byte count and deadline, so several can run side by side;
 * they share the target, the secret, the time-out and the running total of bytes. However a try
 * ends, by an answer, the size limit or the deadline, it passes through the finished handler, the
 * one place that calls done.
 */
#include "EventsWebhook.h"

#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>

EventsWebhook::EventsWebhook(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

QString EventsWebhook::urlProblem(const QUrl &url)
{
    // The user info is left out of the text, so a password in the URL does not reach the log.
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("адрес webhook \"%1\" не является URL").arg(url.toString(QUrl::RemoveUserInfo));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme != QLatin1String("http"))
        return QStringLiteral("адрес webhook должен начинаться с https:// (или http:// для локального адреса)");
    const QString host = url.host();
    // No name is looked up: the address is null for anything but a literal IP, so a host name
    // other than localhost is refused over http even if it resolves to 127.0.0.1.
    const QHostAddress address(host);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || (!address.isNull() && address.isLoopback()))
        return {};
    return QStringLiteral("адрес webhook %1 доступен из сети: без TLS события (с текстами сообщений) идут только на "
                          "локальный адрес (127.0.0.1 или ::1), иначе нужен https://")
        .arg(url.toString(QUrl::RemoveUserInfo));
}

QByteArray EventsWebhook::signature(const QByteArray &secret, const QByteArray &body)
{
    return QByteArrayLiteral("sha256=")
        + QMessageAuthenticationCode::hash(body, secret, QCryptographicHash::Sha256).toHex();
}

void EventsWebhook::setTarget(const QUrl &url, const QByteArray &secret)
{
    m_url = url;
    m_secret = secret;
}

void EventsWebhook::setTimeout(int ms)
{
    m_timeout = ms;
}

qint64 EventsWebhook::answerBytesRead() const
{
    return m_answerBytesRead;
}

void EventsWebhook::deliver(const EventsQueue::Event &event, EventsQueue::Done done)
{
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Pelicar"));
    request.setRawHeader("X-Pelicar-Event", event.id.toUtf8());
    // Signed over the very bytes that are posted; any change to the body between the two would
    // make the receiver's check fail.
    request.setRawHeader("X-Pelicar-Signature", signature(m_secret, event.body));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_manager->post(request, event.body);
    // The reply buffers no more than is read here.
    reply->setReadBufferSize(MaxAnswerBytes);
    // Shared pointers, because the handlers below use these values after deliver has returned.
    auto bodyRead = std::make_shared<qint64>(0);
    auto timedOut = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, bodyRead] {
        // The body says nothing the status does not: read and dropped.
        while (reply->bytesAvailable() > 0 && *bodyRead < MaxAnswerBytes) {
            // Never skips past the limit: with 60000 bytes read and 10000 more available, it takes
            // 5536, which makes 65536 and ends the reply.
            const qint64 n = reply->skip(std::min(reply->bytesAvailable(), MaxAnswerBytes - *bodyRead));
            if (n <= 0)
                break;
            *bodyRead += n;
            m_answerBytesRead += n;
        }
        if (*bodyRead >= MaxAnswerBytes && !reply->isFinished())
            reply->abort();
    });
    // A transfer time-out counts silence only; a receiver trickling bytes
    // would never end.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        // abort emits finished at once, so the flag must be set before it.
        reply->abort();
    });
    deadline->start(m_timeout);
    connect(reply, &QNetworkReply::finished, this, [this, reply, deadline, done, timedOut] {
        deadline->stop();
        // Not deleted directly, as this runs inside the reply's own signal. The deadline timer is
        // its child and goes with it.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Tested before the status: a 200 may have come with the headers while the body never
        // ended.
        if (*timedOut) {
            done(EventsQueue::Outcome::Retry,
                 QStringLiteral("ответ не получен целиком за %1 с").arg(std::max(1, m_timeout / 1000)));
        } else if (status >= 200 && status < 300) {
            // The status decides, not the reply's error: an answer aborted at the size limit has
            // an error set, yet its 2xx still counts as delivered.
            done(EventsQueue::Outcome::Delivered, {});
        } else if (status == 408 || status == 429 || status >= 500) {
            done(EventsQueue::Outcome::Retry, QStringLiteral("ответ %1").arg(status));
        } else if (status > 0) {
            done(EventsQueue::Outcome::GiveUp, QStringLiteral("ответ %1").arg(status));
        } else {
            // No answer: refused, cut, TLS refused.
            done(EventsQueue::Outcome::Retry, reply->errorString());
        }
    });
}
