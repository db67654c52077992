#include "SqlStatusWiring.h"

#include "DeliveryReports.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "SqlStatusMirror.h"

SqlStatusSettings SqlStatusWiring::settingsOf(const Settings &settings)
{
    SqlStatusSettings s;
    s.enabled = settings.flag("smsStatusToSql");
    s.name = settings.text("edtName");
    s.driverId = settings.text("edtDriverID");
    s.server = settings.text("edtServer");
    s.port = settings.text("edtPort");
    s.database = settings.text("edtDatabase");
    s.tableName = settings.text("edtTableName");
    s.userName = settings.text("edtUserName");
    s.password = settings.text("edtPassword");
    s.connectTimeoutSeconds = settings.number("sqlConnectTimeout");
    s.retrySeconds = settings.number("sqlRetryInterval");
    return s;
}

QString SqlStatusWiring::failureStatus(const OutgoingMessage &m, MessageDispatch::Failure failure,
                                       const QString &reason)
{
    if ((failure == MessageDispatch::Failure::Failed && m.queuedWhenUnsent())
        || (failure == MessageDispatch::Failure::NotTried && m.keptWhenPortClosed()))
        return reason;
    return QString();
}

void SqlStatusWiring::wire(SmsGateway &gateway)
{
    Settings *settings = gateway.shell()->settings();
    SqlStatusMirror *mirror = gateway.sqlStatus();
    MessageDispatch *dispatch = gateway.dispatch();
    mirror->setSettingsSource([settings] { return settingsOf(*settings); });
    // Each message's statuses under its own id; a message without one (an
    // alert, a test message) has no row.
    const auto status = [mirror, settings](const OutgoingMessage &m, const QString &text) {
        if (settings->flag("smsStatusToSql") && !m.number.isEmpty() && !m.id.isEmpty() && !text.isEmpty())
            mirror->SetSMSStatusToSQL(m.number, m.id, text, m.text);
    };
    QObject::connect(dispatch, &MessageDispatch::messageSending, mirror,
                     [status](const OutgoingMessage &m) { status(m, QStringLiteral("Отправка сообщения")); });
    QObject::connect(dispatch, &MessageDispatch::messageSent, mirror,
                     [status](const OutgoingMessage &m, int) { status(m, QStringLiteral("Сообщение отправлено")); });
    QObject::connect(dispatch, &MessageDispatch::messageFailed, mirror,
                     [status](const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &reason) {
                         status(m, failureStatus(m, failure, reason));
                     });
    QObject::connect(gateway.deliveryReports(), &DeliveryReports::messageDelivered, mirror,
                     [status](const OutgoingMessage &m, bool delivered, int) {
                         status(m, delivered ? QStringLiteral("Сообщение доставлено")
                                             : QStringLiteral("Сообщение не доставлено"));
                     });
}
