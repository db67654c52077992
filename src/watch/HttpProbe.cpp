/*
 * Turns one asynchronous GET into a blocking yes-or-no check. A local event loop waits for the
 * reply, and a bad address, a transport error or an unwanted status leaves through fail() with its
 * text.
 */
#include "HttpProbe.h"

#include "ConnectionString.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

bool HttpProbe::Connect(const QString &connectionString)
{
    const ConnectionString cs(connectionString);
    const QUrl url(cs.value({QStringLiteral("Url")}), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return fail(QStringLiteral("Неверная строка соединения: нужен Url"));

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeout() * 1000);
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    // Aborting makes the reply emit finished, which also ends the loop, so the wait is bounded.
    QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
    guard.start(timeout() * 1000);
    if (!reply->isFinished())
        loop.exec();
    // Without an HTTP response the attribute is invalid and toInt() gives 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString error = reply->errorString();
    const bool answered = status > 0;
    delete reply;
    if (!answered)
        return fail(error);
    // A 302 passes as reachable; a 404 fails with the text "HTTP 404".
    if (status < 200 || status >= 400)
        return fail(QStringLiteral("HTTP ") + QString::number(status));
    return true;
}
