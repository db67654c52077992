#include "VersionCheck.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>

namespace {

const QString statusInfo = QStringLiteral("Info");
const QString statusError = QStringLiteral("Error");

// The first line of an unreadable answer is quoted in the error, cut short.
constexpr qsizetype QuotedLineLimit = 60;

} // namespace

VersionCheck::VersionCheck(QObject *parent)
    : QObject(parent)
{
    m_timer.setObjectName(QStringLiteral("Timer_GetNewWer"));
    m_timer.setInterval(TimerInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { GetNewWersion(); });
}

VersionCheck::~VersionCheck() = default;

QString VersionCheck::siteBase()
{
    return QString::fromLatin1(VersionSiteBase);
}

QString VersionCheck::defaultUpdateUrl()
{
    return QString::fromLatin1(VersionDefaultUpdateUrl);
}

QString VersionCheck::productPageUrl()
{
    return siteBase() + QStringLiteral("/pelicar.html");
}

QString VersionCheck::archiveUrl()
{
    return siteBase() + QStringLiteral("/files/pelicar.rar");
}

std::optional<QVersionNumber> VersionCheck::parseVersion(const QString &text)
{
    // At most nine digits a part, so that every part fits an int.
    static const QRegularExpression shape(QStringLiteral("\\A\\d{1,9}(\\.\\d{1,9})*\\z"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    return QVersionNumber::fromString(text);
}

bool VersionCheck::isNewer(const QVersionNumber &server, const QString &own)
{
    const std::optional<QVersionNumber> ours = parseVersion(own.trimmed());
    if (!ours)
        return true;
    // "1.2" and "1.2.0.0" name the same version.
    return server.normalized() > ours->normalized();
}

void VersionCheck::setSettingsSource(std::function<VersionCheckSettings()> source)
{
    m_settings = std::move(source);
}

void VersionCheck::setProgramFileVersion(const QString &version)
{
    m_programFileVersion = version;
}

QString VersionCheck::programFileVersion() const
{
    return m_programFileVersion;
}

void VersionCheck::cxCheckBox_CheckNewWerClick(bool on)
{
    if (on) {
        m_timer.start(TimerInterval);
        emit logLine(QStringLiteral("Таймер проверки обновлений инициализирован. "), statusInfo);
        GetNewWersion();
    } else {
        m_timer.stop();
        emit logLine(QStringLiteral("Таймер проверки обновлений остановлен. "), statusInfo);
    }
}

bool VersionCheck::timerActive() const
{
    return m_timer.isActive();
}

int VersionCheck::timerInterval() const
{
    return m_timer.interval();
}

bool VersionCheck::GetNewWersion()
{
    // The wait runs the event loop; a tick or a click inside it must not
    // start a second request over the first.
    if (m_busy)
        return false;
    QScopedValueRollback busy(m_busy, true);

    emit logLine(QStringLiteral("Старт проверки актуальной версии. "), statusInfo);
    const VersionCheckSettings settings = m_settings ? m_settings() : VersionCheckSettings{};
    m_secret = settings.intenetProxyParol.trimmed();
    m_errorString.clear();

    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    QString reason;
    if (!buildProxy(settings, &proxy, &reason))
        return fail(reason);

    const QString address = settings.updateUrl.trimmed().isEmpty() ? defaultUpdateUrl() : settings.updateUrl.trimmed();
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return fail(QStringLiteral("неверный адрес файла версии \"%1\"")
                        .arg(url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : address));

    const std::optional<QString> body = fetch(url, proxy, settings.timeoutSeconds, &reason);
    if (!body)
        return fail(reason);

    const QString firstLine = body->section(QLatin1Char('\n'), 0, 0).trimmed();
    const std::optional<QVersionNumber> server = parseVersion(firstLine);
    if (!server) {
        if (firstLine.isEmpty())
            return fail(QStringLiteral("первая строка ответа пуста"));
        const QString quoted = firstLine.size() > QuotedLineLimit
            ? firstLine.left(QuotedLineLimit) + QStringLiteral("...")
            : firstLine;
        return fail(QStringLiteral("первая строка ответа не номер версии: \"%1\"").arg(quoted));
    }
    // An answer that is no version file leaves the last notice as it was.
    m_noticeText = *body;
    m_serverVersion = firstLine;
    if (isNewer(*server, m_programFileVersion)) {
        emit logLine(QStringLiteral("Обнаружена новая версия ПО . "), statusInfo);
        emit newVersionFound(m_noticeText);
    }
    return true;
}

QString VersionCheck::errorString() const
{
    return m_errorString;
}

QString VersionCheck::serverVersion() const
{
    return m_serverVersion;
}

QString VersionCheck::noticeText() const
{
    return m_noticeText;
}

bool VersionCheck::fail(const QString &reason)
{
    QString text = reason;
    // The proxy password may be typed anywhere (even into the address); it
    // never reaches a log line.
    if (!m_secret.isEmpty())
        text.replace(m_secret, QStringLiteral("****"));
    m_errorString = text;
    emit logLine(QStringLiteral("Ошибка проверки актуальной версии. ") + text, statusError);
    return false;
}

bool VersionCheck::buildProxy(const VersionCheckSettings &settings, QNetworkProxy *proxy, QString *reason) const
{
    const QString host = settings.intenetProxyServer.trimmed();
    // The box on hides the proxy fields and leaves them unused; without a
    // proxy host there is no proxy to use either.
    if (settings.intenetBaseAutent || host.isEmpty()) {
        *proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        return true;
    }
    bool ok = false;
    const int port = settings.intenetProxyPort.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535) {
        *reason = QStringLiteral("неверный порт прокси-сервера \"%1\"").arg(settings.intenetProxyPort);
        return false;
    }
    *proxy = QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port), settings.intenetProxyUser.trimmed(),
                           settings.intenetProxyParol.trimmed());
    return true;
}

std::optional<QString> VersionCheck::fetch(const QUrl &url, const QNetworkProxy &proxy, int timeoutSeconds,
                                           QString *reason)
{
    // A manager of its own for each check: no proxy credentials or
    // connections are carried over from a check made with other settings.
    QNetworkAccessManager manager;
    manager.setProxy(proxy);
    QNetworkRequest request(url);
    QNetworkReply *reply = manager.get(request);

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Only the first MaxBodyBytes are kept: a server sending more (by error
    // or on purpose) fills no memory, and the rest is not waited for.
    QByteArray bytes;
    bool cut = false;
    const auto take = [&] {
        bytes += reply->read(MaxBodyBytes - bytes.size());
        if (bytes.size() >= MaxBodyBytes && !reply->isFinished() && !cut) {
            cut = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::readyRead, &loop, take);
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // Zero or less means the default; a day is the most a check may wait.
    constexpr int longestWait = 24 * 60 * 60;
    const int seconds =
        timeoutSeconds > 0 ? std::min(timeoutSeconds, longestWait) : VersionCheckSettings{}.timeoutSeconds;
    deadline.start(seconds * 1000);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    std::optional<QString> body;
    if (!cut)
        take();
    if (timedOut)
        *reason = QStringLiteral("нет ответа за %1 с (%2)").arg(seconds).arg(url.toDisplayString(QUrl::RemoveUserInfo));
    else if (!cut && reply->error() != QNetworkReply::NoError)
        *reason = replyError(reply, proxy.type() != QNetworkProxy::NoProxy);
    else
        body = decodeBody(reply, bytes);
    // The status a proxy gives a refused tunnel (CONNECT, for HTTPS) stays
    // inside Qt; ask the proxy once more to tell a refusal of the credentials.
    if (!timedOut && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && proxy.type() == QNetworkProxy::HttpProxy
        && (reply->error() == QNetworkReply::UnknownNetworkError || reply->error() == QNetworkReply::UnknownProxyError
            || reply->error() == QNetworkReply::ProxyConnectionClosedError)) {
        const int status = tunnelStatus(url, proxy, std::min(seconds, 10));
        if (status == 401 || status == 407)
            *reason = QStringLiteral("прокси-сервер отклонил имя пользователя или пароль (HTTP %1)").arg(status);
    }
    reply->deleteLater();
    return body;
}

int VersionCheck::tunnelStatus(const QUrl &url, const QNetworkProxy &proxy, int timeoutSeconds)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QByteArray answer;
    connect(&socket, &QTcpSocket::connected, &loop, [&] {
        const QByteArray target = url.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(url.port(443));
        const QByteArray credentials = (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64();
        socket.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: Basic "
                     + credentials + "\r\n\r\n");
    });
    connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        answer += socket.readAll();
        if (answer.contains("\r\n"))
            loop.quit();
    });
    deadline.start(timeoutSeconds * 1000);
    socket.connectToHost(proxy.hostName(), proxy.port());
    loop.exec();
    socket.abort();
    // "HTTP/1.x 401 Unauthorized"
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    return statusLine.size() >= 2 && statusLine.at(0).startsWith("HTTP/") ? statusLine.at(1).toInt() : 0;
}

QString VersionCheck::replyError(QNetworkReply *reply, bool throughProxy)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString address = reply->url().toDisplayString(QUrl::RemoveUserInfo);
    // A proxy that refuses the credentials answers 407, or (tinyproxy and
    // others) 401 of its own: a 401 that no server sent through the proxy
    // carries no Via header (RFC 9110, 7.6.3).
    if (reply->error() == QNetworkReply::ProxyAuthenticationRequiredError
        || (throughProxy && status == 401 && !reply->hasRawHeader("Via"))) {
        return QStringLiteral("прокси-сервер отклонил имя пользователя или пароль (HTTP %1)")
            .arg(status != 0 ? status : 407);
    }
    if (status != 0) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return QStringLiteral("HTTP %1 %2 (%3)").arg(status).arg(phrase, address);
    }
    return QStringLiteral("%1 (%2)").arg(reply->errorString(), address);
}

QString VersionCheck::decodeBody(QNetworkReply *reply, const QByteArray &bytes)
{
    // The charset the server names, else UTF-8 (a byte-order mark wins).
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(bytes);
}
