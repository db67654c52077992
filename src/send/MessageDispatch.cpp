#include "MessageDispatch.h"

#include "ActivityLog.h"
#include "DiskWriteState.h"
#include "PartLimit.h"
#include "SendJournal.h"
#include "TimeText.h"
#include "UnsentQueue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
const QString kPortClosed = QStringLiteral("Модем не инициализирован. Отмена действия.");
} // namespace

// ---- MessageDispatch ----

// A message whose parts the modem may still confirm: the one in hand, and
// earlier ones whose last written part is still owed an answer.
struct MessageDispatch::Outgoing
{
    OutgoingMessage message;
    SendTry submit;
    PartsNote note;
    bool whole = false; // confirmed as a whole by a sender without parts
    bool complete() const { return whole || (note.total > 0 && note.confirmed.size() >= note.total); }
};

MessageDispatch::MessageDispatch(ActivityLog *log, UnsentQueue *queue, SendJournal *journal, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_queue(queue)
    , m_journal(journal)
{
    qRegisterMetaType<OutgoingMessage>();
    if (m_queue)
        connect(m_queue, &UnsentQueue::written, this, &MessageDispatch::onQueueWritten);
}

MessageDispatch::~MessageDispatch() = default;

void MessageDispatch::setSender(SmsSender *sender)
{
    m_sender = sender;
}

SmsSender *MessageDispatch::sender() const
{
    return m_sender;
}

void MessageDispatch::setConfirm(bool confirm)
{
    m_confirm = confirm;
}

bool MessageDispatch::confirm() const
{
    return m_confirm;
}

QString MessageDispatch::refusal(const QString &number, const QString &text)
{
    if (number.trimmed().isEmpty())
        return QStringLiteral("нет номера");
    if (text.trimmed().isEmpty())
        return QStringLiteral("нет текста");
    // A concatenated message numbers its parts in one octet.
    if (!PartLimit::fits(text))
        return QStringLiteral("сообщение слишком длинное (больше %1 частей)").arg(PartLimit::MaxParts);
    return QString();
}

bool MessageDispatch::submit(QList<OutgoingMessage> batch, QList<OutgoingMessage> *takenOut)
{
    QList<OutgoingMessage> taken;
    QList<SendJournal::Entry> entries;
    for (OutgoingMessage &m : batch) {
        m.serial = ++m_lastSerial;
        if (const QString why = refusal(m.number, m.text); !why.isEmpty()) {
            log(QStringLiteral("Сообщение не принято (") + why + QStringLiteral("). ") + m.id, m.number, kError);
            emit messageFailed(m, Failure::Refused, why);
            continue;
        }
        if (m.journalled() && m_journal) {
            SendJournal::Entry e;
            e.nomer = m.number;
            e.text = m.text;
            e.nameFile = m.id;
            e.origin = m.originName();
            entries.append(e);
        }
        taken.append(m);
    }
    if (!entries.isEmpty()) {
        const QList<qint64> ids = m_journal->add(entries);
        if (ids.size() != entries.size()) {
            logJournalError();
            return false;
        }
        qsizetype next = 0;
        for (OutgoingMessage &m : taken) {
            if (m.journalled())
                m.journalId = ids.at(next++);
        }
    }
    for (const OutgoingMessage &m : std::as_const(taken))
        m_jobs.append(Job{false, m});
    if (!taken.isEmpty())
        scheduleDrain();
    if (takenOut)
        *takenOut = taken;
    return true;
}

bool MessageDispatch::withdraw(const OutgoingMessage &message)
{
    const auto removed = m_jobs.removeIf([&](const Job &j) { return !j.retry && j.message.serial == message.serial; });
    if (removed == 0)
        return false;
    if (message.journalId != 0 && m_journal && !m_journal->remove(message.journalId))
        logJournalError();
    return true;
}

void MessageDispatch::retryUnsent()
{
    // One pending retry covers every click made before it runs.
    const bool pending = std::any_of(m_jobs.cbegin(), m_jobs.cend(), [](const Job &j) { return j.retry; });
    if (!pending)
        m_jobs.append(Job{true, {}});
    scheduleDrain();
}

bool MessageDispatch::isBusy() const
{
    return m_draining || !m_jobs.isEmpty();
}

void MessageDispatch::stop()
{
    m_stopped = true;
    // The part with the modem may still be answered; nobody waits for it.
    if (m_inHand && m_sender)
        m_sender->abortSend();
}

void MessageDispatch::scheduleDrain(int delayMs)
{
    // From the event loop, never inside the producer's call: a producer may
    // still take a message back (withdraw) before its send starts. Inside a
    // running send's wait the drain in hand takes the new jobs up.
    if (m_drainScheduled || m_draining || m_stopped)
        return;
    m_drainScheduled = true;
    QTimer::singleShot(delayMs, this, [this] {
        m_drainScheduled = false;
        drain();
    });
}

void MessageDispatch::drain()
{
    if (m_draining || m_stopped)
        return;
    m_draining = true;
    bool later = false;
    while (!m_jobs.isEmpty() && !m_stopped) {
        if (m_sender && !m_sender->readyToSend()) {
            later = true;
            break;
        }
        Job job = m_jobs.takeFirst();
        if (job.retry) {
            runRetry();
            continue;
        }
        OutgoingMessage &m = job.message;
        if (m.journalId != 0 && m_journal) {
            // From here on a stop may leave the message with the modem: it
            // is not sent again by itself after a restart.
            if (!m_journal->contains(m.journalId))
                continue;
            if (!m_journal->setStarted(m.journalId))
                logJournalError();
        }
        SendOneSms(m);
    }
    m_draining = false;
    if (later) {
        // Looked at again shortly: the session says nothing when it is free.
        scheduleDrain(200);
        return;
    }
    if (m_jobs.isEmpty())
        emit idle();
}

bool MessageDispatch::SendOneSms(OutgoingMessage &message)
{
    emit sendStarted();
    const QString &nomer = message.number;
    const QString &text = message.text;
    auto m = std::make_shared<Outgoing>();
    m->message = message;
    m->submit.phone = nomer;
    m->submit.text = text;
    m->submit.confirm = m_confirm;
    m->note.digest = PartsNote::digestOf(nomer, text);
    // Parts confirmed by an earlier try: a row of the queue or a journal
    // entry brings them. Past the validity period, or for a number or text
    // changed since, the message goes whole under a new reference.
    QString earlier = message.unsentRow ? message.unsentRow->parts : message.parts;
    if (message.journalId != 0 && m_journal) {
        for (const SendJournal::Entry &e : m_journal->entries()) {
            if (e.id == message.journalId && !e.parts.isEmpty())
                earlier = e.parts;
        }
    }
    if (const auto note = PartsNote::fromText(earlier);
        note && note->resumes(nomer, text, QDateTime::currentDateTimeUtc())) {
        m->note = *note;
        m->submit.reference = note->reference;
    }
    // Asked by the session once the line is this try's: a part confirmed
    // meanwhile (a late answer to the first try) is not sent again.
    Outgoing *raw = m.get();
    m->submit.wanted = [raw](int number) { return !raw->complete() && !raw->note.confirmed.contains(number); };
    m_outgoing.append(m);
    m_inHand = m;

    bool filed = false;
    static const QString kLine = QStringLiteral("GSM1");
    m_picker.setLines({{kLine, m_sender && m_sender->isPortOpen(), 0, {}, true}});
    const bool portOpen = m_picker.pick({nomer, {}, {}}).outcome == LinePicker::Outcome::Picked;
    if (portOpen) {
        // Only a message that is tried is "sending": one the closed port
        // keeps from the modem has its failure and nothing before it.
        emit messageSending(message);
        log(QStringLiteral("Отправка сообщения. ") + nomer + QStringLiteral(" / ") + text, nomer, kInfo);
        m_sender->smsSendWaitRefID(m->submit);
        if (!m->complete() && !m_stopped) {
            GSMModemUP();
            m_sender->smsSendWaitRefID(m->submit);
        }
        if (!m->complete() && message.queuedWhenUnsent()) {
            log(QStringLiteral("Ошибка повторной отправки SMS. "), nomer, kError);
            if (!m->note.isEmpty() && m->note.total > 0) {
                log(QStringLiteral("Сообщение отправлено частично (%1 из %2). ")
                            .arg(m->note.confirmed.size())
                            .arg(m->note.total)
                        + message.id,
                    nomer, kError);
            }
            fileUnsent(message, m);
            filed = true;
        }
    }
    const bool sent = m->complete();
    if (portOpen) {
        if (sent)
            m_picker.sendSucceeded(kLine);
        else
            m_picker.sendFailed(kLine);
    }
    message.parts = m->note.toText();
    if (!m_sender || !m_sender->isPortOpen()) {
        log(kPortClosed, QString(), kError);
        // The source of such a message is gone already: the queue is the
        // only place left for it.
        if (!portOpen && message.keptWhenPortClosed() && !sent) {
            fileUnsent(message, m);
            filed = true;
        }
    }
    if (!sent) {
        // Not filed and not sent: dropped, as the port was closed or it was a
        // retry. Its journal entry goes (a retry has none).
        if (!filed)
            settleJournal(message);
        emit messageFailed(message, portOpen ? Failure::Failed : Failure::NotTried,
                           portOpen ? QStringLiteral("Ошибка повторной отправки SMS") : kPortClosed);
        if (filed)
            emit messageQueuedUnsent(message);
    }
    m->message = message;
    m_inHand.reset();
    forgetSettled();
    emit sendFinished(sent);
    return sent;
}

void MessageDispatch::fileUnsent(OutgoingMessage &message, const OutgoingPtr &m)
{
    message.parts = m->note.toText();
    UnsentQueue::Row row{TimeText::now(), message.number, message.text, message.id, message.parts,
                         message.originName()};
    const bool ok = m_queue->enqueue(row);
    // As the table holds it (cut to the field sizes), to be found again.
    const int last = m_queue->rowCount() - 1;
    if (last >= 0 && m_queue->row(last).data == row.data && m_queue->row(last).nameFile == row.nameFile.left(100))
        row = m_queue->row(last);
    message.unsentRow = row;
    if (!ok) {
        log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), message.number,
            kError);
        // The row stays in memory and reaches the file with the next write
        // that succeeds; the journal keeps the message until then, and only
        // until then, or a restart would queue it a second time.
        if (message.journalId != 0 && !m_unwrittenJournal.contains(message.journalId))
            m_unwrittenJournal.append(message.journalId);
        return;
    }
    settleJournal(message);
}

void MessageDispatch::settleJournal(const OutgoingMessage &message)
{
    if (message.journalId == 0 || !m_journal || !m_journal->contains(message.journalId))
        return;
    if (!m_journal->remove(message.journalId)) {
        // It stays journalled and is filed again at the next start: a
        // duplicate rather than a loss.
        logJournalError();
    }
}

void MessageDispatch::onQueueWritten()
{
    if (!m_journal || m_unwrittenJournal.isEmpty())
        return;
    const QList<qint64> ids = std::exchange(m_unwrittenJournal, {});
    for (qint64 id : ids) {
        if (m_journal->contains(id) && !m_journal->remove(id)) {
            logJournalError();
            m_unwrittenJournal.append(id);
        }
    }
}

void MessageDispatch::forgetSettled()
{
    // Only the last written part of a message can still be answered, so a
    // few earlier messages are all that need remembering.
    constexpr qsizetype kKept = 8;
    m_outgoing.removeIf([this](const OutgoingPtr &o) {
        return o != m_inHand
            && (o->complete() || o->submit.message == 0
                || (!o->message.unsentRow && o->message.journalId == 0 && o->note.isEmpty()));
    });
    while (m_outgoing.size() > kKept)
        m_outgoing.removeFirst();
}

void MessageDispatch::runRetry()
{
    if (m_queue->rowCount() == 0)
        return;
    log(QStringLiteral("Отправка <<неотправленных>> сообщений."), QString(), kInfo);
    int index = 0;
    while (index < m_queue->rowCount() && !m_stopped) {
        const UnsentQueue::Row row = m_queue->row(index);
        OutgoingMessage m;
        m.origin = OutgoingMessage::originFromName(row.origin);
        m.retry = true;
        m.id = row.nameFile.trimmed();
        m.number = row.nomer.trimmed();
        m.text = row.textSms.trimmed();
        m.unsentRow = row;
        m.serial = ++m_lastSerial;
        // The grid lets every field be edited: a row is judged as every
        // other message is, and one that is refused stays for its fix.
        if (const QString why = refusal(m.number, m.text); !why.isEmpty()) {
            log(QStringLiteral("Сообщение не принято (") + why + QStringLiteral("). ") + m.id, m.number, kError);
            emit messageFailed(m, Failure::Refused, why);
            ++index;
            continue;
        }
        const bool sent = SendOneSms(m);
        // The grid may have changed the queue during the send's wait, so
        // the row is looked up again rather than trusted by position.
        const int at = index < m_queue->rowCount() && m_queue->row(index) == row ? index : m_queue->indexOf(row);
        if (sent) {
            if (at >= 0 && !m_queue->removeAt(at))
                log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(),
                    kError);
            index = 0;
            continue;
        }
        if (at >= 0 && m.parts != row.parts && !m.parts.isEmpty()) {
            // More parts went this time: the next retry sends only the rest.
            UnsentQueue::Row updated = row;
            updated.parts = m.parts;
            if (!m_queue->replaceAt(at, updated))
                log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(),
                    kError);
            for (const OutgoingPtr &o : std::as_const(m_outgoing)) {
                if (o->message.unsentRow && *o->message.unsentRow == row)
                    o->message.unsentRow = updated;
            }
        }
        if (at >= 0)
            index = at + 1;
        // Otherwise the row went meanwhile (deleted in the grid, or taken out
        // by a late answer): index now names the row after it.
    }
}

int MessageDispatch::recoverJournal()
{
    if (!m_journal)
        return 0;
    int taken = 0;
    const auto entries = m_journal->entries();
    for (const SendJournal::Entry &e : entries) {
        OutgoingMessage m;
        m.origin = OutgoingMessage::originFromName(e.origin);
        m.id = e.nameFile;
        m.number = e.nomer;
        m.text = e.text;
        m.parts = e.parts;
        m.journalId = e.id;
        if (!e.started) {
            // Never handed to the modem: it goes as if it had just come.
            m.serial = ++m_lastSerial;
            m_jobs.append(Job{false, m});
            ++taken;
            continue;
        }
        // It may have gone before the stop: the unsent queue, whose retry
        // the user starts, rather than a second copy unasked.
        OutgoingPtr o = std::make_shared<Outgoing>();
        if (const auto note = PartsNote::fromText(e.parts))
            o->note = *note;
        fileUnsent(m, o);
        if (!m.unsentRow || m_journal->contains(e.id))
            continue; // left in the journal for the next start
        log(QStringLiteral("Сообщение, не подтвержденное до остановки программы, помещено в неотправленные. ")
                + e.nameFile,
            e.nomer, kInfo);
        ++taken;
    }
    scheduleDrain();
    return taken;
}

void MessageDispatch::GSMModemUP()
{
}

void MessageDispatch::mdGsm1SmsSent(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms,
                                    const std::optional<SentPart> &aPart)
{
    Q_UNUSED(idSms);
    // The message reference (TP-MR) leads the +CMGS text.
    bool mrRead = false;
    const int mr = aMem.trimmed().section(QLatin1Char(','), 0, 0).trimmed().toInt(&mrRead);
    const int messageReference = mrRead ? mr : -1;
    const QString phone = aSms ? aSms->phone : QString();
    OutgoingPtr m;
    if (!aPart) {
        m = m_inHand;
    } else if (aPart->message != 0) {
        for (const OutgoingPtr &o : std::as_const(m_outgoing)) {
            if (o->submit.message == aPart->message)
                m = o;
        }
    }
    log(QStringLiteral("Сообщение отправлено. ") + (m ? m->message.id : QString()), phone, kInfo);
    if (!m)
        return;
    if (!aPart) {
        // A sender that does not number parts confirms the message as a whole.
        if (!m->whole) {
            m->whole = true;
            noteSent(m, messageReference);
        }
        return;
    }
    // A reference matched to no message of ours confirms nothing.
    if (m->complete() || m->note.confirmed.contains(aPart->number))
        return;
    PartsNote &note = m->note;
    if (note.confirmed.isEmpty())
        note.firstSent = QDateTime::currentDateTimeUtc();
    note.reference = m->submit.reference;
    note.total = aPart->total;
    note.confirmed.insert(std::lower_bound(note.confirmed.begin(), note.confirmed.end(), aPart->number),
                          aPart->number);
    m->message.parts = note.toText();
    // A status report names the part by its reference.
    if (m->submit.confirm && messageReference >= 0 && messageReference <= 255) {
        // The report names the recipient as the part's PDU did.
        OutgoingMessage reported = m->message;
        if (!phone.isEmpty())
            reported.number = phone;
        emit partSentForReport(reported, note.digest + QLatin1Char('@') + note.firstSent.toString(Qt::ISODateWithMs),
                               messageReference, aPart->number, aPart->total);
    }
    if (m->complete()) {
        noteSent(m, messageReference);
        return;
    }
    // Durably, before anything else can happen: a crash now must not send
    // this part again, nor lose the others.
    if (m->message.journalId != 0 && m_journal && !m_journal->setParts(m->message.journalId, note.toText()))
        logJournalError();
    if (m != m_inHand && m->message.unsentRow) {
        const int at = m_queue->indexOf(*m->message.unsentRow);
        UnsentQueue::Row updated = *m->message.unsentRow;
        updated.parts = note.toText();
        if (at >= 0 && m_queue->replaceAt(at, updated))
            m->message.unsentRow = updated;
    }
}

void MessageDispatch::noteSent(const OutgoingPtr &m, int reference)
{
    emit messageSent(m->message, reference);
    if (m == m_inHand) {
        settleJournal(m->message);
        return;
    }
    // The late answer of an earlier message, filed as unsent by now: it has
    // gone after all.
    if (m->message.unsentRow) {
        const int at = m_queue->indexOf(*m->message.unsentRow);
        if (at >= 0 && !m_queue->removeAt(at))
            log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(), kError);
        m->message.unsentRow.reset();
    }
    settleJournal(m->message);
    m_unwrittenJournal.removeAll(m->message.journalId);
    m_outgoing.removeAll(m);
}

void MessageDispatch::mdGsm1SmsReceived(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms)
{
    Q_UNUSED(aMem);
    Q_UNUSED(idSms);
    if (!aSms)
        return;
    log(QStringLiteral("Сообщение принято.  текст: ") + aSms->text, aSms->phone, kInfo);
}

void MessageDispatch::mdGsm1Ring(const QString &sData)
{
    log(QStringLiteral("Звонок. ") + sData, sData, kInfo);
}

void MessageDispatch::mdGsm1GsmError(const QString &sData)
{
    log(QStringLiteral("Ошибка GSM модема: ") + sData, QString(), kInfo);
}

void MessageDispatch::postSmsReceived(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms)
{
    if (QThread::currentThread() == thread()) {
        mdGsm1SmsReceived(aMem, idSms, aSms);
        return;
    }
    QMetaObject::invokeMethod(this, [this, aMem, idSms, aSms] { mdGsm1SmsReceived(aMem, idSms, aSms); },
                              Qt::QueuedConnection);
}

void MessageDispatch::logJournalError()
{
    // A full disk is said once, with the file, by the disk's own line; every
    // message it refuses meanwhile would repeat it.
    if (!DiskWriteState::instance()->isFull())
        log(QStringLiteral("Ошибка записи журнала отправки: ") + m_journal->errorString(), QString(), kError);
}

void MessageDispatch::log(const QString &text, const QString &nomer, const QString &status)
{
    if (m_log)
        m_log->AddTocxMemo_Log(text, true, nomer, status);
}
