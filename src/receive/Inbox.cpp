#include "Inbox.h"

#include "ActivityLog.h"
#include "DurableWrite.h"
#include "LocalTable.h"
#include "LogRateLimit.h"
#include "MessageText.h"
#include "ReceivedDigests.h"
#include "TimeText.h"
#include "TmdPduSms.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {
enum InboxField { FData, FNomer, FTextSms, FSCTime, FParts, FReceived, FModem };
enum PartField { PReceived, PNomer, PRef, PTotal, PSeq, PSCTime, PTextSms, PModem };

bool sameMessage(const Inbox::Part &a, const Inbox::Part &b)
{
    return a.reference == b.reference && a.total == b.total && a.number == b.number && a.modem == b.modem;
}

QString isoText(const QDateTime &t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QString();
}

// What sameMessage() compares, as one value.
QString messageKey(const Inbox::Part &p)
{
    return p.number + QChar(0x1F) + QString::number(p.reference) + QChar(0x1F) + QString::number(p.total)
        + QChar(0x1F) + p.modem;
}

QStringList partRow(const Inbox::Part &p)
{
    return {isoText(p.received), p.number, QString::number(p.reference), QString::number(p.total),
            QString::number(p.seq), isoText(p.scTime), p.text, p.modem};
}

// The first modem by its default name is the one every message came
// through before there were several: its digests and file names stay as
// they were.
bool firstModem(const QString &modem)
{
    return modem == ModemSections::defaultName(1);
}
} // namespace

Inbox::Part Inbox::partOf(const TmdPduSms &sms, const QDateTime &received, const QString &modem)
{
    Part p;
    p.modem = modem;
    p.number = sms.Phone();
    const bool international = ((sms.PhoneType() >> 4) & 0x7) == 1;
    if (international && !p.number.isEmpty()
        && std::all_of(p.number.cbegin(), p.number.cend(), [](QChar c) { return c.isDigit(); }))
        p.number.prepend(QLatin1Char('+'));
    p.text = sms.Text();
    p.scTime = sms.DateTime();
    p.received = received.toUTC();
    if (sms.IsConcatenated() && sms.PartCount() > 1 && sms.PartNumber() >= 1 && sms.PartNumber() <= sms.PartCount()) {
        p.reference = sms.PartId();
        p.total = sms.PartCount();
        p.seq = sms.PartNumber();
    }
    return p;
}

std::optional<Inbox::Message> Inbox::join(QList<Part> &pending, const Part &part)
{
    if (part.reference < 0 || part.total <= 1)
        return Message{part.number, part.text, part.scTime, part.received, 1, 0, true, part.modem};
    // A part the network delivered twice counts once.
    pending.removeIf([&](const Part &p) { return sameMessage(p, part) && p.seq == part.seq; });
    pending.append(part);
    QList<Part> parts;
    for (const Part &p : std::as_const(pending)) {
        if (sameMessage(p, part))
            parts.append(p);
    }
    if (parts.size() < part.total)
        return std::nullopt;
    std::sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) { return a.seq < b.seq; });
    Message m{part.number, QString(), parts.first().scTime, part.received, part.total, 0, true, part.modem};
    for (const Part &p : std::as_const(parts))
        m.text += p.text;
    pending.removeIf([&](const Part &p) { return sameMessage(p, part); });
    return m;
}

QList<Inbox::Message> Inbox::expire(QList<Part> &pending, const QDateTime &now)
{
    const QDateTime limit = now.addSecs(-kIncompleteSeconds);
    // Linear however many parts wait: thousands may expire together.
    QSet<QString> expiredMessages;
    for (const Part &p : std::as_const(pending)) {
        if (p.received < limit)
            expiredMessages.insert(messageKey(p));
    }
    if (expiredMessages.isEmpty())
        return {};
    QList<Part> gone;
    pending.removeIf([&](const Part &p) {
        if (!expiredMessages.contains(messageKey(p)))
            return false;
        gone.append(p);
        return true;
    });
    std::stable_sort(gone.begin(), gone.end(), [](const Part &a, const Part &b) { return a.received < b.received; });
    QList<Message> out;
    for (const Part &p : std::as_const(gone))
        out.append(Message{p.number, p.text, p.scTime, p.received, p.total, p.seq, false, p.modem});
    return out;
}

QString Inbox::partsText(const Message &message)
{
    if (message.complete)
        return QString::number(message.total);
    return QStringLiteral("%1 из %2 (неполное)").arg(message.seq).arg(message.total);
}

QString Inbox::fileNameFor(const QDateTime &received, const QString &number, const QString &modem)
{
    QString sender;
    for (QChar c : number) {
        if (c == QLatin1Char('+') && sender.isEmpty())
            continue;
        // The sender may be a name of any characters: only these reach
        // the file name.
        sender.append(c.isLetterOrNumber() && c.unicode() < 0x80 ? c : QLatin1Char('_'));
    }
    if (sender.isEmpty())
        sender = QStringLiteral("unknown");
    // A name the settings accepted has only letters, digits, "-" and "_";
    // anything else is kept out of the file name all the same.
    QString line;
    if (!firstModem(modem) && ModemSections::validName(modem))
        line = QLatin1Char('.') + modem;
    return received.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss_")) + sender.left(40) + line
        + QStringLiteral(".sms");
}

QList<LocalField> Inbox::fields()
{
    return {
        {QStringLiteral("Data"), LocalField::String, 100},
        {QStringLiteral("Nomer"), LocalField::String, 100},
        {QStringLiteral("TextSMS"), LocalField::String, 40000},
        {QStringLiteral("SCTime"), LocalField::String, 40},
        {QStringLiteral("Parts"), LocalField::String, 40},
        {QStringLiteral("Received"), LocalField::String, 40},
        {QStringLiteral("Modem"), LocalField::String, ModemSections::MaxNameLength},
    };
}

QList<LocalField> Inbox::partFields()
{
    return {
        {QStringLiteral("Received"), LocalField::String, 40},
        {QStringLiteral("Nomer"), LocalField::String, 100},
        {QStringLiteral("Ref"), LocalField::Integer, 0},
        {QStringLiteral("Total"), LocalField::Integer, 0},
        {QStringLiteral("Seq"), LocalField::Integer, 0},
        {QStringLiteral("SCTime"), LocalField::String, 40},
        {QStringLiteral("TextSMS"), LocalField::String, 40000},
        {QStringLiteral("Modem"), LocalField::String, ModemSections::MaxNameLength},
    };
}

Inbox::Inbox(QObject *parent)
    : QObject(parent)
    , m_table(new LocalTable(this))
    , m_partsTable(new LocalTable(this))
    , m_kept(new ReceivedDigests(this))
    , m_expiry(new QTimer(this))
{
    m_table->setFields(fields());
    m_partsTable->setFields(partFields());
    // A deletion in the grid goes through the table alone; written once
    // the deletion is over.
    connect(m_table, &LocalTable::rowRemoved, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_table->isOpen() && m_table->state() == LocalTable::Browse && m_table->isModified()
                && !m_table->flush())
                log(QStringLiteral("Ошибка записи таблицы принятых SMS: ") + m_table->errorString(), QString(),
                    QStringLiteral("Error"));
        });
    });
    m_expiry->setInterval(std::chrono::hours(1));
    connect(m_expiry, &QTimer::timeout, this, &Inbox::expireParts);
    // A part joins the file without rewriting it.
    m_partsTable->setTailAppend(true);
    m_drops = new LogRateLimit([this](const QString &line) { log(line, QString(), QStringLiteral("Error")); },
                               QStringLiteral("Принятые SMS: за минуту отброшено еще %1 раз. %2"), this);
}

Inbox::~Inbox() = default;

bool Inbox::load(const QString &inboxFile, const QString &partsFile)
{
    m_table->close();
    m_partsTable->close();
    m_table->setFileName(inboxFile);
    m_partsTable->setFileName(partsFile);
    bool ok = m_table->open();
    ok = m_partsTable->open() && ok;
    // Beside the inbox; a record that cannot be read is said, and the
    // messages are taken all the same.
    const QString keptFile = QFileInfo(inboxFile).dir().filePath(QStringLiteral("inboxkept.xml"));
    if (!m_kept->load(keptFile))
        log(QStringLiteral("Ошибка чтения списка принятых SMS: ") + m_kept->errorString(), QString(),
            QStringLiteral("Error"));
    m_pending.clear();
    for (int i = 0; i < m_partsTable->rowCount(); ++i) {
        Part p;
        p.received = QDateTime::fromString(m_partsTable->valueAt(i, PReceived).toString(), Qt::ISODate);
        p.number = m_partsTable->valueAt(i, PNomer).toString();
        p.reference = m_partsTable->valueAt(i, PRef).toInt();
        p.total = m_partsTable->valueAt(i, PTotal).toInt();
        p.seq = m_partsTable->valueAt(i, PSeq).toInt();
        p.scTime = QDateTime::fromString(m_partsTable->valueAt(i, PSCTime).toString(), Qt::ISODate);
        p.text = m_partsTable->valueAt(i, PTextSms).toString();
        const QString modem = m_partsTable->valueAt(i, PModem).toString();
        if (!modem.isEmpty())
            p.modem = modem;
        if (!p.received.isValid())
            p.received = QDateTime::currentDateTimeUtc();
        m_pending.append(p);
    }
    // From the event loop: the start goes on, and whoever listens for the
    // stored messages (the folder, the SQL inbox) is there by then.
    if (!m_expiryQueued) {
        m_expiryQueued = true;
        QTimer::singleShot(0, this, &Inbox::expireParts);
    }
    m_expiry->start();
    return ok;
}

LocalTable *Inbox::table() const
{
    return m_table;
}

void Inbox::setLog(ActivityLog *log)
{
    m_log = log;
}

void Inbox::setFolderSource(std::function<QString()> source)
{
    m_folder = std::move(source);
}

void Inbox::setGroupReadableSource(std::function<bool()> source)
{
    m_groupReadable = std::move(source);
}

void Inbox::setOutgoingFolderSource(std::function<QString()> source)
{
    m_outgoing = std::move(source);
}

bool Inbox::take(const Part &received)
{
    Part part = received;
    part.number = MessageText::cleanSender(part.number);
    part.text = MessageText::cleanText(part.text);
    // A message without its time stamp cannot be told from a second one
    // alike: it is never dropped.
    // One sender may send the same text to two SIMs within a second: each
    // modem's copy is a message of its own.
    const QString digest = part.scTime.isValid()
        ? ReceivedDigests::digestOf(part.number, isoText(part.scTime), part.text, part.reference, part.total, part.seq,
                                    firstModem(part.modem) ? QString() : part.modem)
        : QString();
    if (!digest.isEmpty() && m_kept->contains(digest)) {
        log(QStringLiteral("Принятое SMS уже сохранено ранее, повтор пропущен. От ") + part.number
                + QStringLiteral(", время SMS-центра ") + TimeText::format(part.scTime.toLocalTime()),
            part.number, QStringLiteral("Info"));
        return true;
    }
    const bool kept = takeCleaned(part);
    if (kept && !digest.isEmpty() && !m_kept->add(digest))
        log(QStringLiteral("Ошибка записи списка принятых SMS: ") + m_kept->errorString(), part.number,
            QStringLiteral("Error"));
    return kept;
}

bool Inbox::takeCleaned(const Part &part)
{
    expireParts();
    QList<Part> pending = m_pending;
    const std::optional<Message> joined = join(pending, part);
    if (!joined) {
        const bool appended = pending.size() == m_pending.size() + 1;
        m_pending = pending;
        if (m_pending.size() > MaxPendingParts) {
            dropOldestParts();
            return savePending();
        }
        if (!appended || !m_partsTable->isOpen())
            return savePending();
        // Only the new part goes to the file, over its tail.
        m_partsTable->appendRow(partRow(part));
        if (m_partsTable->flush())
            return true;
        log(QStringLiteral("Ошибка записи таблицы частей принятых SMS: ") + m_partsTable->errorString(), QString(),
            QStringLiteral("Error"));
        return false;
    }
    // The message first: a crash before its parts are dropped gives a
    // duplicate at worst, never a loss.
    const bool stored = store(*joined);
    if (pending.size() != m_pending.size() || part.reference >= 0) {
        m_pending = pending;
        savePending();
    }
    return stored;
}

void Inbox::expireParts()
{
    m_expiryQueued = false;
    QList<Part> pending = m_pending;
    QList<Message> expired = expire(pending, QDateTime::currentDateTimeUtc());
    if (expired.isEmpty())
        return;
    const bool more = expired.size() > ExpiryBatch;
    if (more)
        expired.resize(ExpiryBatch);
    // Stored before their parts are dropped: a crash in between gives a
    // duplicate at worst, never a loss.
    storeAll(expired);
    const auto storedNow = [&expired](const Part &p) {
        return std::any_of(expired.cbegin(), expired.cend(), [&p](const Message &m) {
            return m.number == p.number && m.seq == p.seq && m.total == p.total && m.received == p.received
                && m.text == p.text && m.modem == p.modem;
        });
    };
    m_pending.removeIf(storedNow);
    savePending();
    if (more && !m_expiryQueued) {
        m_expiryQueued = true;
        QTimer::singleShot(0, this, &Inbox::expireParts);
    }
}

void Inbox::dropOldestParts()
{
    // Parts wait in the order they came: the first are the oldest.
    const qsizetype count = std::min<qsizetype>(DroppedAtOnce, m_pending.size());
    const Part oldest = m_pending.constFirst();
    m_pending.remove(0, count);
    m_drops->add(QStringLiteral("Принятые SMS: частей длинных сообщений без пары больше %1, %2 старейших "
                                "отброшено (первая от %3, принята %4).")
                     .arg(MaxPendingParts)
                     .arg(count)
                     .arg(oldest.number, TimeText::format(oldest.received.toLocalTime())));
}

bool Inbox::store(const Message &message)
{
    return storeAll({message});
}

bool Inbox::storeAll(const QList<Message> &messages)
{
    bool ok = m_table->isOpen() || m_table->open();
    if (ok) {
        for (const Message &message : messages) {
            m_table->appendRow({TimeText::format(message.received.toLocalTime()), message.number, message.text,
                                isoText(message.scTime), partsText(message), isoText(message.received),
                                message.modem});
        }
        ok = m_table->flush();
    }
    if (!ok) {
        // The rows stay in memory and go with the next write that succeeds.
        log(QStringLiteral("Ошибка записи таблицы принятых SMS: ") + m_table->errorString(),
            messages.constFirst().number, QStringLiteral("Error"));
    }
    for (const Message &message : messages) {
        // The log's number column has the digits the modem gave, as on every
        // other line of the log; the "+" an international sender gets is for
        // the stored message and its file.
        const QString digits = message.number.startsWith(QLatin1Char('+')) ? message.number.mid(1) : message.number;
        log(QStringLiteral("Сообщение принято.  текст: ") + message.text, digits, QStringLiteral("Info"));
        Q_EMIT messageStored(message);
        writeFile(message);
    }
    return ok;
}

void Inbox::writeFile(const Message &message)
{
    const QString folder = m_folder ? m_folder() : QString();
    if (folder.isEmpty())
        return;
    const auto fail = [&](const QString &why) {
        log(QStringLiteral("Ошибка записи принятого SMS в папку ") + folder + QStringLiteral(": ") + why,
            message.number, QStringLiteral("Error"));
    };
    const QDir dir(folder);
    if (!dir.exists()) {
        fail(QStringLiteral("папка не существует"));
        return;
    }
    const QString outgoing = m_outgoing ? m_outgoing() : QString();
    if (!outgoing.isEmpty() && QFileInfo(outgoing).exists()
        && QFileInfo(outgoing).canonicalFilePath() == QFileInfo(folder).canonicalFilePath()) {
        fail(QStringLiteral("это папка исходящих SMS"));
        return;
    }
    const QString base = fileNameFor(message.received, message.number, message.modem);
    QString name = base;
    for (int n = 2; dir.exists(name); ++n)
        name = base.chopped(4) + QLatin1Char('_') + QString::number(n) + QStringLiteral(".sms");
    // Written under a temporary name and renamed when complete: a reader
    // never sees half a file.
    // Messages and numbers: the owner's, unless the group is let in.
    QFileDevice::Permissions permissions = DurableWrite::OwnerOnly;
    if (m_groupReadable && m_groupReadable())
        permissions |= QFileDevice::ReadGroup;
    const QByteArray bytes = "\xEF\xBB\xBF"
                             + (message.number + QStringLiteral("\r\n") + message.text + QStringLiteral("\r\n")).toUtf8();
    QString why;
    if (!DurableWrite::writeFile(dir.filePath(name), bytes, &why, permissions))
        fail(why);
}

bool Inbox::savePending()
{
    bool ok = m_partsTable->isOpen() || m_partsTable->open();
    if (ok) {
        m_partsTable->clear();
        for (const Part &p : std::as_const(m_pending))
            m_partsTable->appendRow(partRow(p));
        ok = m_partsTable->flush();
    }
    if (!ok)
        log(QStringLiteral("Ошибка записи таблицы частей принятых SMS: ") + m_partsTable->errorString(), QString(),
            QStringLiteral("Error"));
    return ok;
}

void Inbox::log(const QString &text, const QString &nomer, const QString &status)
{
    if (m_log)
        m_log->AddTocxMemo_Log(text, true, nomer, status);
}
