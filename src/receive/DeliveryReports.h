#pragma once

#include "LocalField.h"
#include "ModemSections.h"
#include "OutgoingMessage.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class ActivityLog;
class LocalTable;

// Delivery of the messages sent with a status-report request (TP-SRR). Each
// part the service centre took is remembered with its message reference
// (TP-MR), its number, the modem it went through and the time it went, in a
// small local table, so that a status report (SMS-STATUS-REPORT, TS 23.040
// 9.2.2.3) that comes after a restart still finds its message. TP-MR is the
// modem's own counter and wraps at 256: a report belongs to the newest part
// not yet settled with that reference and number sent through the modem that
// received the report (two SIMs hand out the same references), and parts
// older than their validity period are forgotten (the service centre has
// given up on them).
//
// A message is delivered when every part is; it is not delivered as soon as
// one part failed for good (TP-Status 9.2.3.15: a permanent error, or a
// temporary one after which the centre stops trying). While the centre is
// still trying nothing is said. A report that matches nothing is said once
// at debug level.
class DeliveryReports : public QObject
{
    Q_OBJECT
public:
    // One part of a sent message.
    struct SentPart
    {
        QString key;      // the message: the same for all its parts
        QString nameFile; // the message's identifier (its file name)
        QString number;   // as the sent notification gave it
        QString text;     // the whole message's text (for the SQL status)
        int reference = 0; // TP-MR of this part
        int part = 1;
        int total = 1;
        QDateTime sent;   // UTC
        bool delivered = false;
        QString origin; // what brought the message (OutgoingMessage::originName)
        // The modem's name; a table written before there were several
        // modems reads as the first one.
        QString modem = ModemSections::defaultName(1);

        friend bool operator==(const SentPart &, const SentPart &) = default;
    };

    // What a TP-Status value says of the part (TS 23.040 9.2.3.15).
    enum class Outcome { Delivered, Trying, Failed };
    static Outcome outcomeOf(int tpStatus);
    // The reason of a failure, in Russian, for the log line.
    static QString failureText(int tpStatus);
    // Two forms of one number: the same digits, or the same last ten digits
    // (a national and an international form of one number).
    static bool sameNumber(const QString &a, const QString &b);
    // The part a report with this reference and recipient, received by this
    // modem, belongs to: the newest one sent through it and not delivered
    // yet, sent within the validity period before now and not after the
    // service centre's time stamp of the message (scTime, when valid; a few
    // minutes of clock difference allowed). -1 when none.
    static int match(const QList<SentPart> &parts, int reference, const QString &number, const QDateTime &scTime,
                     const QDateTime &now, const QString &modem = ModemSections::defaultName(1));

    static constexpr qint64 kClockSlackSeconds = 10 * 60;

    static QList<LocalField> fields();

    explicit DeliveryReports(QObject *parent = nullptr);
    ~DeliveryReports() override;

    // Reads the table; parts past their validity are dropped.
    bool load(const QString &fileName);
    QString errorString() const;

    void setLog(ActivityLog *log);

    QList<SentPart> parts() const { return m_parts; }

    // The modem confirmed a part sent with a status-report request.
    void partSent(const SentPart &part);
    // The same, as the dispatch says it (MessageDispatch::partSentForReport),
    // with the name of the modem that sent it.
    void messagePartSent(const OutgoingMessage &message, const QString &key, int reference, int part, int total,
                         const QString &modem = ModemSections::defaultName(1));
    // A status report arrived through this modem; false when it matched no
    // part.
    bool reportReceived(int reference, const QString &number, const QDateTime &scTime, int tpStatus,
                        const QString &modem = ModemSections::defaultName(1));

signals:
    // The message's fate is known: delivered, or not (tpStatus says why).
    // message has the origin, id, number and text the part was sent with,
    // and the modem it went through.
    void messageDelivered(const OutgoingMessage &message, bool delivered, int tpStatus);

private:
    void forgetExpired(const QDateTime &now);
    void settle(const QString &key, bool delivered, int tpStatus);
    bool save();
    void log(const QString &text, const QString &nomer, const QString &status);

    LocalTable *m_table;
    QList<SentPart> m_parts;
    ActivityLog *m_log = nullptr;
    QString m_errorString;
};
