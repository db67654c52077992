// The modem lines in the HTTP API: a USSD request through one of them, and
// their SIMs in the status.

#include "HttpApi.h"

#include "LineSummary.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

namespace {

HttpApi::Reply modemError(int status, const QString &text)
{
    return {status, QJsonObject{{QStringLiteral("error"), text}}};
}

} // namespace

std::optional<HttpApi::Reply> HttpApi::modemRequest(const QHttpServerRequest &request, const QString &method,
                                                    const QString &rest, const QString &logLine, Respond respond)
{
    // modems/{name}/ussd: a name is letters, digits, "-" and "_".
    const QStringList parts = rest.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1) != QLatin1String("ussd"))
        return modemError(404, QStringLiteral("нет такого адреса"));
    if (method != QLatin1String("POST"))
        return modemError(405, QStringLiteral("метод не разрешен"));
    const QString name = parts.at(0);
    if (!lineNames().contains(name) || !m_face.ussd)
        return modemError(404, QStringLiteral("нет модема %1").arg(name));
    const QByteArray body = request.body();
    if (body.size() > MaxBodyBytes)
        return modemError(400, QStringLiteral("тело запроса больше 64 КБ"));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return modemError(400, QStringLiteral("тело запроса не объект JSON"));
    const QJsonValue codeValue = doc.object().value(QStringLiteral("code"));
    if (!codeValue.isString())
        return modemError(400, QStringLiteral("нет кода USSD (code)"));
    // Checked before the modem again by the line; refused here, it is
    // answered at once.
    QString why;
    if (!UssdReply::CheckCode(codeValue.toString(), &why))
        return modemError(400, QStringLiteral("неверный код USSD (code): ") + why);
    QPointer<HttpApi> self(this);
    const bool asked = m_face.ussd(name, codeValue.toString(), [self, logLine, respond](const UssdReply &answer) {
        if (self)
            self->finish(logLine, ussdReply(answer), respond);
    });
    if (!asked)
        return modemError(404, QStringLiteral("нет модема %1").arg(name));
    return std::nullopt;
}

HttpApi::Reply HttpApi::ussdReply(const UssdReply &answer)
{
    if (answer.ok())
        return {200, QJsonObject{{QStringLiteral("reply"), answer.text()},
                                 {QStringLiteral("dcs"), answer.dcs() >= 0 ? QJsonValue(answer.dcs()) : QJsonValue()}}};
    switch (answer.failure()) {
    case UssdReply::BadCode:
        return modemError(400, answer.errorString());
    case UssdReply::NoAnswer:
    case UssdReply::NetworkTimedOut:
        return modemError(504, answer.errorString());
    case UssdReply::Refused:
        return modemError(503, answer.errorString());
    default:
        // The modem or the network refused it (<m> 2, 4, an ERROR).
        return modemError(502, answer.errorString());
    }
}

QStringList HttpApi::lineNames() const
{
    QStringList names;
    for (const LineSummary &line : m_face.lines ? m_face.lines() : QList<LineSummary>{})
        names << line.facts.name;
    return names;
}
