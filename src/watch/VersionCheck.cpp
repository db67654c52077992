#include "VersionCheck.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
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
    connect(&m_timer, &QTimer::timeout, this, [this] { start(); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &VersionCheck::onDeadline);
    m_tunnelDeadline.setSingleShot(true);
    connect(&m_tunnelDeadline, &QTimer::timeout, this, &VersionCheck::tunnelAnswered);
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
        // After the event in hand (the settings load, a click): the check
        // never runs inside it, and never waits.
        QTimer::singleShot(0, this, [this] { start(); });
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
    if (!start())
        return false;
    if (m_busy) {
        QEventLoop loop;
        connect(this, &VersionCheck::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_lastResult;
}

bool VersionCheck::isRunning() const
{
    return m_busy;
}

bool VersionCheck::start()
{
    // A tick or a click while a check waits for its answer must not start
    // a second request over the first.
    if (m_busy)
        return false;
    m_busy = true;
    m_lastResult = false;

    emit logLine(QStringLiteral("Старт проверки актуальной версии. "), statusInfo);
    const VersionCheckSettings settings = m_settings ? m_settings() : VersionCheckSettings{};
    m_secret = settings.intenetProxyParol.trimmed();
    m_errorString.clear();

    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    QString reason;
    if (!buildProxy(settings, &proxy, &reason))
        return finish(fail(reason));

    const QString address = settings.updateUrl.trimmed().isEmpty() ? defaultUpdateUrl() : settings.updateUrl.trimmed();
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return finish(fail(QStringLiteral("неверный адрес файла версии \"%1\"")
                               .arg(url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : address)));

    // Zero or less means the default; a day is the most a check may wait.
    constexpr int longestWait = 24 * 60 * 60;
    m_seconds = settings.timeoutSeconds > 0 ? std::min(settings.timeoutSeconds, longestWait)
                                            : VersionCheckSettings{}.timeoutSeconds;
    m_url = url;
    m_proxy = proxy;
    m_timedOut = false;
    // A manager of its own for each check: no proxy credentials or
    // connections are carried over from a check made with other settings.
    m_manager = new QNetworkAccessManager(this);
    m_manager->setProxy(proxy);
    m_reply = m_manager->get(QNetworkRequest(url));
    m_body.clear();
    m_cut = false;
    // Only the first MaxBodyBytes are kept: a server sending more (by error
    // or on purpose) fills no memory, and the rest is not waited for.
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { takeBody(); });
    connect(m_reply, &QNetworkReply::finished, this, &VersionCheck::onReply);
    m_deadline.start(m_seconds * 1000);
    return true;
}

void VersionCheck::takeBody(QNetworkReply *reply)
{
    if (!reply)
        reply = m_reply;
    if (!reply || m_cut)
        return;
    m_body += reply->read(MaxBodyBytes - m_body.size());
    if (m_body.size() >= MaxBodyBytes && !reply->isFinished()) {
        m_cut = true;
        reply->abort();
    }
}

void VersionCheck::onDeadline()
{
    if (!m_reply)
        return;
    m_timedOut = true;
    m_reply->abort();
}

void VersionCheck::onReply()
{
    m_deadline.stop();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (!m_cut)
        takeBody(reply);
    std::optional<QString> body;
    QString reason;
    if (m_timedOut)
        reason = QStringLiteral("нет ответа за %1 с (%2)").arg(m_seconds).arg(m_url.toDisplayString(QUrl::RemoveUserInfo));
    else if (!m_cut && reply->error() != QNetworkReply::NoError)
        reason = replyError(reply, m_proxy.type() != QNetworkProxy::NoProxy);
    else
        body = decodeBody(reply, m_body);
    // The status a proxy gives a refused tunnel (CONNECT, for HTTPS) stays
    // inside Qt; ask the proxy once more to tell a refusal of the credentials.
    if (!m_timedOut && m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && m_proxy.type() == QNetworkProxy::HttpProxy
        && (reply->error() == QNetworkReply::UnknownNetworkError || reply->error() == QNetworkReply::UnknownProxyError
            || reply->error() == QNetworkReply::ProxyConnectionClosedError)) {
        askTunnel(reason);
        return;
    }
    conclude(body, reason);
}

void VersionCheck::askTunnel(const QString &reason)
{
    m_tunnelReason = reason;
    m_tunnelAnswer.clear();
    m_tunnel = new QTcpSocket(this);
    m_tunnel->setProxy(QNetworkProxy::NoProxy);
    connect(m_tunnel, &QTcpSocket::connected, this, [this] {
        const QByteArray target = m_url.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(m_url.port(443));
        const QByteArray credentials = (m_proxy.user() + QLatin1Char(':') + m_proxy.password()).toUtf8().toBase64();
        m_tunnel->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: Basic "
                        + credentials + "\r\n\r\n");
    });
    connect(m_tunnel, &QTcpSocket::readyRead, this, [this] {
        // The status line is all that is wanted of the answer.
        m_tunnelAnswer += m_tunnel->read(4096 - m_tunnelAnswer.size());
        if (m_tunnelAnswer.contains("\r\n") || m_tunnelAnswer.size() >= 4096)
            tunnelAnswered();
    });
    connect(m_tunnel, &QTcpSocket::errorOccurred, this, &VersionCheck::tunnelAnswered);
    m_tunnelDeadline.start(std::min(m_seconds, 10) * 1000);
    m_tunnel->connectToHost(m_proxy.hostName(), m_proxy.port());
}

void VersionCheck::tunnelAnswered()
{
    if (!m_tunnel)
        return;
    m_tunnelDeadline.stop();
    m_tunnel->disconnect(this);
    m_tunnel->abort();
    m_tunnel->deleteLater();
    m_tunnel = nullptr;
    // "HTTP/1.x 401 Unauthorized"
    const QList<QByteArray> statusLine = m_tunnelAnswer.left(m_tunnelAnswer.indexOf("\r\n")).split(' ');
    const int status =
        statusLine.size() >= 2 && statusLine.at(0).startsWith("HTTP/") ? statusLine.at(1).toInt() : 0;
    QString reason = m_tunnelReason;
    if (status == 401 || status == 407)
        reason = QStringLiteral("прокси-сервер отклонил имя пользователя или пароль (HTTP %1)").arg(status);
    conclude(std::nullopt, reason);
}

void VersionCheck::conclude(const std::optional<QString> &body, const QString &reason)
{
    if (m_manager) {
        m_manager->deleteLater();
        m_manager = nullptr;
    }
    if (!body) {
        finish(fail(reason));
        return;
    }
    const QString firstLine = body->section(QLatin1Char('\n'), 0, 0).trimmed();
    const std::optional<QVersionNumber> server = parseVersion(firstLine);
    if (!server) {
        if (firstLine.isEmpty()) {
            finish(fail(QStringLiteral("первая строка ответа пуста")));
            return;
        }
        const QString quoted = firstLine.size() > QuotedLineLimit
            ? firstLine.left(QuotedLineLimit) + QStringLiteral("...")
            : firstLine;
        finish(fail(QStringLiteral("первая строка ответа не номер версии: \"%1\"").arg(quoted)));
        return;
    }
    // An answer that is no version file leaves the last notice as it was.
    m_noticeText = *body;
    m_serverVersion = firstLine;
    if (isNewer(*server, m_programFileVersion)) {
        emit logLine(QStringLiteral("Обнаружена новая версия ПО . "), statusInfo);
        emit newVersionFound(m_noticeText);
    }
    finish(true);
}

bool VersionCheck::finish(bool ok)
{
    m_lastResult = ok;
    m_busy = false;
    emit finished(ok);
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
