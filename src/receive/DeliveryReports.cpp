/*
 * Links incoming status reports to the parts sent earlier and, once a message is settled,
 * announces the result through messageDelivered. The list m_parts is the working state and the
 * local table its copy on disk: load() fills the list from the table, save() rewrites the table
 * from the list. partSent() adds a part, reportReceived() finds one through match(), and settle()
 * removes all parts of the message before it logs and signals. load() empties the list first, so
 * it belongs before the first part or report.
 */
#include "DeliveryReports.h"

#include "ActivityLog.h"
#include "LocalTable.h"
#include "Validity.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDelivery, "pelicar.delivery")

namespace {
// Column numbers for valueAt() in load(). The order has to stay that of fields() and of the row
// built in save(); a column moved in one place alone would be read back as another.
enum Field { FKey, FNameFile, FNomer, FTextSms, FRef, FPart, FTotal, FSent, FDelivered, FOrigin, FModem };

QString digitsOf(const QString &number)
{
    QString digits;
    for (QChar c : number) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
}
} // namespace

// A negative status passes both range checks and counts as Failed, like the reserved values.
DeliveryReports::Outcome DeliveryReports::outcomeOf(int tpStatus)
{
    // 0x00-0x1F: the transaction completed; 0x20-0x3F: the centre is still
    // trying; 0x40-0x5F: a permanent error; 0x60-0x7F: a temporary error
    // after which the centre tries no more; above: reserved, taken as a
    // refusal.
    if (tpStatus >= 0 && tpStatus <= 0x1F)
        return Outcome::Delivered;
    if (tpStatus >= 0x20 && tpStatus <= 0x3F)
        return Outcome::Trying;
    return Outcome::Failed;
}

// settle() calls this only for a failed message. A code without its own text is shown in decimal:
// 0x50 gives "код 80".
QString DeliveryReports::failureText(int tpStatus)
{
    switch (tpStatus) {
    case 0x40:
        return QStringLiteral("ошибка удаленной процедуры");
    case 0x41:
        return QStringLiteral("несовместимый адресат");
    case 0x42:
        return QStringLiteral("получатель отклонил соединение");
    case 0x43:
        return QStringLiteral("номер недоступен");
    case 0x44:
    case 0x64:
        return QStringLiteral("качество обслуживания недоступно");
    case 0x45:
        return QStringLiteral("нет межсетевого взаимодействия");
    case 0x46:
        return QStringLiteral("истек срок хранения сообщения");
    case 0x47:
        return QStringLiteral("сообщение удалено отправителем");
    case 0x48:
        return QStringLiteral("сообщение удалено SMS-центром");
    case 0x49:
        return QStringLiteral("сообщение не существует");
    case 0x60:
        return QStringLiteral("перегрузка сети");
    case 0x61:
        return QStringLiteral("получатель занят");
    case 0x62:
        return QStringLiteral("получатель не отвечает");
    case 0x63:
        return QStringLiteral("в обслуживании отказано");
    case 0x65:
        return QStringLiteral("ошибка на стороне получателя");
    default:
        return QStringLiteral("отказ SMS-центра, код %1").arg(tpStatus);
    }
}

bool DeliveryReports::sameNumber(const QString &a, const QString &b)
{
    const QString da = digitsOf(a);
    const QString db = digitsOf(b);
    // A sender name without digits reduces to an empty string; without this check two different
    // names would compare equal.
    if (da.isEmpty() || db.isEmpty())
        return false;
    if (da == db)
        return true;
    // Both sides need ten digits, so short service numbers match only when identical. For example,
    // +15550100123 and 5550100123 share the last ten digits 5550100123 and are one number.
    return da.size() >= 10 && db.size() >= 10 && da.right(10) == db.right(10);
}

int DeliveryReports::match(const QList<SentPart> &parts, int reference, const QString &number,
                           const QDateTime &scTime, const QDateTime &now, const QString &modem)
{
    // A part exactly four days old still qualifies: here and in forgetExpired() only an earlier
    // time is out.
    const QDateTime oldest = now.addSecs(-Validity::Seconds);
    // With a time stamp of 12:00:00, parts sent up to 12:10:00 are considered. An invalid scTime
    // leaves the upper bound off.
    const QDateTime latest = scTime.isValid() ? scTime.addSecs(kClockSlackSeconds) : QDateTime();
    int best = -1;
    for (int i = 0; i < parts.size(); ++i) {
        const SentPart &p = parts.at(i);
        // Parts already delivered are skipped, so a repeated report cannot claim the same part
        // twice, and an older one with a reused reference may be found instead.
        if (p.delivered || p.reference != reference || p.modem != modem || !sameNumber(p.number, number))
            continue;
        if (p.sent < oldest || (latest.isValid() && p.sent > latest))
            continue;
        // On equal times the part later in the list wins, which is the one added last. Ties are
        // real after a restart, as the table keeps whole seconds.
        if (best < 0 || p.sent >= parts.at(best).sent)
            best = i;
    }
    return best;
}

QList<LocalField> DeliveryReports::fields()
{
    return {
        {QStringLiteral("Key"), LocalField::String, 100},
        {QStringLiteral("NameFile"), LocalField::String, 100},
        {QStringLiteral("Nomer"), LocalField::String, 100},
        {QStringLiteral("TextSMS"), LocalField::String, 40000},
        {QStringLiteral("Ref"), LocalField::Integer, 0},
        {QStringLiteral("Part"), LocalField::Integer, 0},
        {QStringLiteral("Total"), LocalField::Integer, 0},
        {QStringLiteral("Sent"), LocalField::String, 40},
        {QStringLiteral("Delivered"), LocalField::Integer, 0},
        {QStringLiteral("Origin"), LocalField::String, 20},
        {QStringLiteral("Modem"), LocalField::String, ModemSections::MaxNameLength},
    };
}

DeliveryReports::DeliveryReports(QObject *parent)
    : QObject(parent)
    , m_table(new LocalTable(this))
{
    m_table->setFields(fields());
}

DeliveryReports::~DeliveryReports() = default;

bool DeliveryReports::load(const QString &fileName)
{
    m_table->close();
    m_table->setFileName(fileName);
    // Cleared before the table is opened, so a failed load leaves an empty list and not the parts
    // of the previous file.
    m_parts.clear();
    if (!m_table->open()) {
        m_errorString = m_table->errorString();
        return false;
    }
    for (int i = 0; i < m_table->rowCount(); ++i) {
        SentPart p;
        p.key = m_table->valueAt(i, FKey).toString();
        p.nameFile = m_table->valueAt(i, FNameFile).toString();
        p.number = m_table->valueAt(i, FNomer).toString();
        p.text = m_table->valueAt(i, FTextSms).toString();
        p.reference = m_table->valueAt(i, FRef).toInt();
        p.part = m_table->valueAt(i, FPart).toInt();
        p.total = m_table->valueAt(i, FTotal).toInt();
        p.sent = QDateTime::fromString(m_table->valueAt(i, FSent).toString(), Qt::ISODate);
        p.delivered = m_table->valueAt(i, FDelivered).toInt() != 0;
        p.origin = m_table->valueAt(i, FOrigin).toString();
        const QString modem = m_table->valueAt(i, FModem).toString();
        if (!modem.isEmpty())
            p.modem = modem;
        // A row without a readable time could not expire, and one without a key could not be
        // grouped with its message, so both are left out.
        if (p.sent.isValid() && !p.key.isEmpty())
            m_parts.append(p);
    }
    const qsizetype before = m_parts.size();
    forgetExpired(QDateTime::currentDateTimeUtc());
    // The table is rewritten only if rows were skipped or expired: of 5 rows, one unreadable and
    // one expired leave 3, and the result is then that of save().
    if (m_parts.size() != before || m_parts.size() != m_table->rowCount())
        return save();
    return true;
}

QString DeliveryReports::errorString() const
{
    // The text of the last failure stays after later successes, so it means something only once a
    // call has failed.
    return m_errorString;
}

void DeliveryReports::setLog(ActivityLog *log)
{
    // The log is not owned here; it has to outlive this object or be replaced.
    m_log = log;
}

void DeliveryReports::messagePartSent(const OutgoingMessage &message, const QString &key, int reference, int part,
                                      int total, const QString &modem)
{
    // The values go in by position, in the order SentPart declares its members. The validity
    // period is counted from this moment.
    partSent({key, message.id, message.number, message.text, reference, part, total, QDateTime::currentDateTimeUtc(),
              false, message.originName(), modem});
}

void DeliveryReports::partSent(const SentPart &part)
{
    forgetExpired(QDateTime::currentDateTimeUtc());
    // A part confirmed twice (a late answer and a second try) is one part.
    m_parts.removeIf([&](const SentPart &p) { return p.key == part.key && p.part == part.part; });
    m_parts.append(part);
    save();
}

bool DeliveryReports::reportReceived(int reference, const QString &number, const QDateTime &scTime, int tpStatus,
                                     const QString &modem)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    forgetExpired(now);
    const int at = match(m_parts, reference, number, scTime, now, modem);
    if (at < 0) {
        qCDebug(lcDelivery).noquote()
            << QStringLiteral("Status report matches no sent message: reference %1, number %2, status %3, modem %4")
                   .arg(reference)
                   .arg(number)
                   .arg(tpStatus)
                   .arg(modem);
        return false;
    }
    // A copy, not a reference: settle() removes the very part the key comes from and still needs
    // the key while doing so.
    const QString key = m_parts.at(at).key;
    switch (outcomeOf(tpStatus)) {
    case Outcome::Trying:
        // The part stays unsettled, so a later final report can still find it.
        break;
    case Outcome::Failed:
        // One failed part ends the whole message; reports for its other parts then find nothing
        // and return false.
        settle(key, false, tpStatus);
        break;
    case Outcome::Delivered: {
        m_parts[at].delivered = true;
        // Taken after the write above, because the non-const access may detach the shared list and
        // move its elements.
        const SentPart &p = m_parts.at(at);
        int delivered = 0;
        for (const SentPart &o : std::as_const(m_parts)) {
            if (o.key == key && o.delivered)
                ++delivered;
        }
        // For a message of 3 parts the first two reports only save the flag; the third brings the
        // count to 3 and settles it.
        if (delivered >= p.total)
            settle(key, true, tpStatus);
        else
            save();
        break;
    }
    }
    return true;
}

void DeliveryReports::settle(const QString &key, bool delivered, int tpStatus)
{
    // Copied out before the removal. Any part will do, as the fields used below describe the
    // message and not the single part.
    SentPart message;
    for (const SentPart &p : std::as_const(m_parts)) {
        if (p.key == key) {
            message = p;
            break;
        }
    }
    // Removed and saved before the signal, so a slot that calls parts() no longer sees the
    // message. A failed save does not hold the signal back.
    m_parts.removeIf([&](const SentPart &p) { return p.key == key; });
    save();
    if (delivered) {
        log(QStringLiteral("Сообщение доставлено. ") + message.nameFile, message.number, QStringLiteral("Info"));
    } else {
        log(QStringLiteral("Сообщение не доставлено. ") + message.nameFile + QStringLiteral(" (")
                + failureText(tpStatus) + QStringLiteral(")"),
            message.number, QStringLiteral("Error"));
    }
    OutgoingMessage m;
    m.origin = OutgoingMessage::originFromName(message.origin);
    m.id = message.nameFile;
    m.number = message.number;
    m.text = message.text;
    m.line = message.modem;
    emit messageDelivered(m, delivered, tpStatus);
}

// Changes memory only, without a signal or a log line; the rows leave the file at the next save().
// Until then load() would drop them again.
void DeliveryReports::forgetExpired(const QDateTime &now)
{
    const QDateTime oldest = now.addSecs(-Validity::Seconds);
    m_parts.removeIf([&](const SentPart &p) { return p.sent < oldest; });
}

bool DeliveryReports::save()
{
    if (!m_table->isOpen() && !m_table->open())
        return false;
    // The whole table is rebuilt from m_parts on every save, so changes are made in the list and
    // not in the table.
    m_table->clear();
    for (const SentPart &p : std::as_const(m_parts)) {
        // Values follow the Field order. The time is written in UTC, so it reads back the same in
        // another time zone; its milliseconds are lost, 12:00:05.700 becoming 12:00:05.
        m_table->appendRow({p.key, p.nameFile, p.number, p.text, QString::number(p.reference),
                            QString::number(p.part), QString::number(p.total),
                            p.sent.toUTC().toString(Qt::ISODate), p.delivered ? QStringLiteral("1") : QStringLiteral("0"),
                            p.origin, p.modem});
    }
    if (m_table->flush())
        return true;
    // The parts stay in memory: only a report after a restart may miss them.
    m_errorString = m_table->errorString();
    log(QStringLiteral("Ошибка записи таблицы отчетов о доставке: ") + m_errorString, QString(), QStringLiteral("Error"));
    return false;
}

void DeliveryReports::log(const QString &text, const QString &nomer, const QString &status)
{
    // Without a log set the line is dropped and the work goes on.
    if (m_log)
        m_log->AddTocxMemo_Log(text, true, nomer, status);
}
