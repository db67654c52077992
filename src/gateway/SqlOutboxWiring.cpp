#include "SqlOutboxWiring.h"

#include "DeliveryReports.h"
#include "Inbox.h"
#include "ModemControl.h"
#include "ModemLines.h"
#include "PartQuota.h"
#include "ProgramFolder.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "SqlStatusWiring.h"

#include <QTimer>

#include <algorithm>

SqlOutboxWiring::SqlOutboxWiring(SmsGateway &gateway)
    : QObject(&gateway)
    , m_gateway(gateway)
{
    Settings *settings = gateway.shell()->settings();
    SqlOutbox *outbox = gateway.sqlOutbox();
    MessageDispatch *dispatch = gateway.dispatch();
    ModemControl *modem = gateway.modem();
    outbox->setEndsFileName(ProgramFolder::path() + QStringLiteral("sqloutbox.json"));
    outbox->setSettingsSource([settings] {
        SqlOutboxSettings s;
        s.enabled = settings->flag("sqlOutboxEnabled");
        s.connection = SqlStatusWiring::settingsOf(*settings);
        s.connection.tableName.clear();
        if (!settings->flag("sqlOutboxSameConnection")) {
            s.connection.driverId = settings->text("sqlOutboxDriverID");
            s.connection.server = settings->text("sqlOutboxServer");
            s.connection.port = settings->text("sqlOutboxPort");
            s.connection.database = settings->text("sqlOutboxDatabase");
            s.connection.userName = settings->text("sqlOutboxUserName");
            s.connection.password = settings->text("sqlOutboxPassword");
        }
        s.tablePrefix = settings->text("sqlOutboxTablePrefix").trimmed();
        s.gatewayName = settings->text("sqlOutboxGatewayName");
        s.batchSize = settings->number("sqlOutboxBatchSize");
        s.leaseSeconds = settings->number("sqlOutboxLeaseSeconds");
        s.pollSeconds = settings->number("sqlOutboxPollSeconds");
        s.maxAttempts = settings->number("sqlOutboxMaxAttempts");
        return s;
    });
    // Rows are taken only when they can go now, as many as the modems can
    // start (with one modem: one while it is ready and the dispatch idle);
    // a gateway whose modems are away, or busy with its other messages,
    // leaves them to the others.
    outbox->setRoomSource([this, dispatch] {
        SqlOutbox::Room room;
        room.messages = std::max(0, dispatch->freeLines() - dispatch->waiting());
        const ModemLines *lines = m_gateway.modemLines();
        const PartQuota *quota = lines ? lines->quota() : nullptr;
        for (const SendLine *l : dispatch->lines()) {
            const bool can = l->isUsable() && l->readyToSend() && !dispatch->inHand(l->name())
                && (!quota || quota->underLimits(l->name()));
            if (!can)
                room.unable << l->name();
        }
        return room;
    });
    outbox->setSendHook([this](const SqlOutboxWorker::Message &m, const QString &id, SqlOutbox::SendDone done) {
        send(m, id, std::move(done));
    });
    connect(dispatch, &MessageDispatch::messageSent, outbox, [this](const OutgoingMessage &m, int reference) {
        if (m.origin != OutgoingMessage::Origin::Sql)
            return;
        if (SqlOutbox::SendDone done = m_sends.take(m.id))
            done({SqlOutbox::SendResult::Outcome::Sent, reference >= 0 ? QString::number(reference) : QString(), {},
                  m.line});
    });
    connect(dispatch, &MessageDispatch::messageFailed, outbox,
            [this](const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &reason) {
                if (m.origin != OutgoingMessage::Origin::Sql)
                    return;
                if (SqlOutbox::SendDone done = m_sends.take(m.id))
                    done(outcomeOf(failure, reason));
            });
    connect(modem, &ModemControl::stateChanged, outbox, &SqlOutbox::wake);
    connect(dispatch, &MessageDispatch::idle, outbox, &SqlOutbox::wake, Qt::QueuedConnection);
    // A line that took a message or came up may leave room for another row.
    connect(dispatch, &MessageDispatch::messageSending, outbox, &SqlOutbox::wake, Qt::QueuedConnection);
    // The lines are made after the wiring: heard from once the gateway runs.
    QTimer::singleShot(0, this, [this, outbox] {
        if (ModemLines *lines = m_gateway.modemLines()) {
            connect(lines, &ModemLines::lineChanged, outbox, &SqlOutbox::wake, Qt::QueuedConnection);
            connect(lines, &ModemLines::linesChanged, outbox, &SqlOutbox::wake, Qt::QueuedConnection);
        }
    });
    settings->onChange("sqlOutboxEnabled", outbox, [outbox] { outbox->wake(); });
    connect(gateway.deliveryReports(), &DeliveryReports::messageDelivered, outbox,
            [outbox](const OutgoingMessage &m, bool delivered, int tpStatus) {
                if (m.origin != OutgoingMessage::Origin::Sql)
                    return;
                outbox->reportDelivery(m.id, delivered,
                                       delivered ? QString()
                                                 : QStringLiteral("Сообщение не доставлено (")
                                                       + DeliveryReports::failureText(tpStatus) + QStringLiteral(")"));
            });
    // The received messages go to the outbox's inbox table.
    connect(gateway.inbox(), &Inbox::messageStored, outbox, [outbox](const Inbox::Message &m) {
        outbox->storeReceived({m.number, m.text, m.scTime.isValid() ? m.scTime.toString(Qt::ISODate) : QString(),
                               Inbox::partsText(m), m.received, m.modem});
    });
}

SqlOutbox::SendResult SqlOutboxWiring::outcomeOf(MessageDispatch::Failure failure, const QString &reason)
{
    using Outcome = SqlOutbox::SendResult::Outcome;
    switch (failure) {
    case MessageDispatch::Failure::Refused:
        return {Outcome::Refused, {}, reason};
    case MessageDispatch::Failure::NotTried:
        return {Outcome::NotTried, {}, {}};
    case MessageDispatch::Failure::Failed:
        break;
    }
    return {Outcome::Failed, {}, reason};
}

QString SqlOutboxWiring::lineFor(const QString &modem, QString *why) const
{
    if (modem.isEmpty())
        return {};
    for (const SendLine *l : m_gateway.dispatch()->lines()) {
        if (l->name().compare(modem, Qt::CaseInsensitive) == 0)
            return l->name();
    }
    *why = QStringLiteral("нет модема ") + modem;
    return {};
}

void SqlOutboxWiring::send(const SqlOutboxWorker::Message &row, const QString &id, SqlOutbox::SendDone done)
{
    QString why;
    const QString line = lineFor(row.modem, &why);
    if (!why.isEmpty()) {
        done({SqlOutbox::SendResult::Outcome::Refused, {}, why});
        return;
    }
    // Nothing can go while no port it may use is open: the row goes back
    // untried.
    const QList<SendLine *> lines = m_gateway.dispatch()->lines();
    const bool open = std::any_of(lines.cbegin(), lines.cend(), [&line](const SendLine *l) {
        return (line.isEmpty() || l->name() == line) && l->isPortOpen();
    });
    if (!open) {
        done({SqlOutbox::SendResult::Outcome::NotTried, {}, {}});
        return;
    }
    // The row stays the message's durable record (a crash leaves its lease
    // to run out), so it is neither journalled nor filed in the unsent
    // queue: a failed try goes back to the table.
    OutgoingMessage m;
    m.origin = OutgoingMessage::Origin::Sql;
    m.id = id;
    m.number = row.number;
    m.text = row.text;
    m.high = row.high;
    m.modem = line;
    m_sends.insert(id, std::move(done));
    m_gateway.dispatch()->submit({m});
}
