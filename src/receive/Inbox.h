#pragma once

#include "LocalField.h"
#include "ModemSections.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ActivityLog;
class LocalTable;
class ReceivedDigests;
class LogRateLimit;
class QTimer;
class TmdPduSms;

// The received messages. The parts of a concatenated message (TS 23.040
// 9.2.3.24.1 and .8: 8- and 16-bit references) wait in inboxparts.xml until
// the last one arrives, and the joined message is stored in inbox.xml (date
// received, the service centre's time stamp, number, text, parts, the modem
// that received it). The concatenation reference is the sender's counter:
// parts are joined only when the same modem received them, as two SIMs may
// be sent parts with one reference. A part whose siblings do not come within
// 24 hours is stored as it is, marked incomplete. Each stored message is said
// once in the activity log and, when a folder is given, also written there as
// a file in the outgoing folder's format (UTF-8 with a byte-order mark, line
// 1 the number, line 2 the text), atomically.
class Inbox : public QObject
{
    Q_OBJECT
public:
    struct Part
    {
        QString number;
        QString text;
        QDateTime scTime;   // TP-SCTS as sent
        QDateTime received; // UTC
        int reference = -1; // concatenation reference; -1: a message of one part
        int total = 1;
        int seq = 1;
        // The modem's name; parts kept before there were several modems
        // read as the first one.
        QString modem = ModemSections::defaultName(1);

        friend bool operator==(const Part &, const Part &) = default;
    };

    struct Message
    {
        QString number;
        QString text;
        QDateTime scTime;
        QDateTime received; // UTC
        int total = 1;      // parts of the message
        int seq = 0;        // the part kept alone when incomplete; 0 when whole
        bool complete = true;
        QString modem = ModemSections::defaultName(1); // that received it
    };

    static constexpr qint64 kIncompleteSeconds = 24 * 3600;
    // The most parts that wait for their siblings; beyond it the oldest
    // DroppedAtOnce go (said in the log), so a flood of parts that never
    // complete fills neither memory nor disk.
    static constexpr int MaxPendingParts = 2000;
    static constexpr int DroppedAtOnce = MaxPendingParts / 10;
    // Expired messages stored in one turn of the event loop.
    static constexpr int ExpiryBatch = 200;

    // The part a decoded SMS-DELIVER is, received now. An international
    // sender (TP-OA type of number 1, TS 23.040 9.1.2.5) is written with its
    // "+", as the outgoing folder's files write it: a reply then goes back to
    // the same number.
    static Part partOf(const TmdPduSms &sms, const QDateTime &received,
                       const QString &modem = ModemSections::defaultName(1));
    // Puts part among the pending ones (replacing an earlier copy of it).
    // When that completes its message, the message's parts are taken out of
    // pending and the message is returned, joined in part order.
    static std::optional<Message> join(QList<Part> &pending, const Part &part);
    // Takes out of pending the parts of every message whose first part came
    // more than 24 hours before now, each as a message of its own marked
    // incomplete.
    static QList<Message> expire(QList<Part> &pending, const QDateTime &now);
    // "3" for a whole message of three parts, "2 из 3 (неполное)" for a part
    // kept alone.
    static QString partsText(const Message &message);
    // A file name made of the time received (local) and the sender, safe in
    // any folder: "20261214_081500_79161234567.sms". A modem other than the
    // first one by its default name is named before the extension, after a
    // dot neither a sender nor a modem's name has:
    // "20261214_081500_79161234567.GSM2.sms". The file's lines stay the
    // outgoing folder's, so programs that read them read them as before.
    static QString fileNameFor(const QDateTime &received, const QString &number,
                               const QString &modem = ModemSections::defaultName(1));

    // inbox.xml: Data, Nomer, TextSMS (the grid's columns), then SCTime,
    // Parts, Received and Modem.
    static QList<LocalField> fields();
    static QList<LocalField> partFields();

    explicit Inbox(QObject *parent = nullptr);
    ~Inbox() override;

    // Opens both tables; expired parts are stored from the event loop, a
    // batch at a time, never holding up the start.
    bool load(const QString &inboxFile, const QString &partsFile);
    LocalTable *table() const;
    QList<Part> pending() const { return m_pending; }

    void setLog(ActivityLog *log);
    // The folder files are written to; empty: none.
    void setFolderSource(std::function<QString()> source);
    // Whether the files written into the folder are readable by the group
    // as well; otherwise they are the owner's only, as every file the
    // program writes.
    void setGroupReadableSource(std::function<bool()> source);
    // The outgoing folder: a received message is never written there, where
    // it would be sent on.
    void setOutgoingFolderSource(std::function<QString()> source);

    // Takes a received part, its sender and text cleaned for every store
    // (MessageText). True when it is on disk (in inbox.xml or among the
    // pending parts), so that the modem's copy may be deleted; also when it
    // was kept before (same sender, TP-SCTS, text and place in its message,
    // among the newest ReceivedDigests::Kept), when it is dropped with a
    // line in the log.
    bool take(const Part &part);
    // Stores the parts that waited too long, ExpiryBatch messages now and
    // the rest from the event loop.
    void expireParts();
    // Drops of parts (the cap) are said at this rate.
    LogRateLimit *dropLog() const { return m_drops; }

Q_SIGNALS:
    // A message was stored (joined, or an incomplete one given up on), and
    // said in the activity log ("Сообщение принято.").
    void messageStored(const Inbox::Message &message);

private:
    bool takeCleaned(const Part &part);
    bool store(const Message &message);
    // Every message into inbox.xml with one write, then announced and
    // written into the folder.
    bool storeAll(const QList<Message> &messages);
    void dropOldestParts();
    void writeFile(const Message &message);
    bool savePending();
    void log(const QString &text, const QString &nomer, const QString &status);

    LocalTable *m_table;
    LocalTable *m_partsTable;
    ReceivedDigests *m_kept;
    QTimer *m_expiry;
    LogRateLimit *m_drops;
    bool m_expiryQueued = false;
    QList<Part> m_pending;
    ActivityLog *m_log = nullptr;
    std::function<QString()> m_folder;
    std::function<QString()> m_outgoing;
    std::function<bool()> m_groupReadable;
};
