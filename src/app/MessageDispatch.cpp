#include "MessageDispatch.h"

#include "ActivityLog.h"
#include "DeliveryReports.h"
#include "SendJournal.h"
#include "SmsSender.h"
#include "TimeText.h"
#include "UnsentQueue.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
}

MessageDispatch::MessageDispatch(ActivityLog *log, UnsentQueue *queue, SendJournal *journal, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_queue(queue)
    , m_journal(journal)
{
    connect(&m_gate, &SessionGate::released, this, &MessageDispatch::idle);
    if (m_queue)
        connect(m_queue, &UnsentQueue::written, this, &MessageDispatch::onQueueWritten);
}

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

void MessageDispatch::setDeliveryReports(DeliveryReports *reports)
{
    m_delivery = reports;
}

void MessageDispatch::setSqlStatusEnabledSource(std::function<bool()> source)
{
    m_sqlEnabled = std::move(source);
}

void MessageDispatch::setSqlStatusWriter(SqlStatusWriter writer)
{
    m_sqlWriter = std::move(writer);
}

bool MessageDispatch::SmsSentFlag() const
{
    return m_smsSentFlag;
}

QString MessageDispatch::CurrentSmsId() const
{
    return m_currentSmsId;
}

void MessageDispatch::setCurrentSmsId(const QString &id)
{
    m_currentSmsId = id;
}

bool MessageDispatch::isBusy() const
{
    return m_gate.isHeld();
}

void MessageDispatch::runWhenIdle(std::function<void()> work)
{
    m_gate.whenIdle(std::move(work));
}

void MessageDispatch::SendOneSms(const QString &NomerSMS, const QString &TextSMS, bool AddNotSenSMS)
{
    if (isBusy()) {
        // Started from inside a running send's wait: the send in hand owns
        // SmsSentFlag and CurrentSmsId, so this one follows it.
        runWhenIdle([this, NomerSMS, TextSMS, AddNotSenSMS] { SendOneSms(NomerSMS, TextSMS, AddNotSenSMS); });
        return;
    }
    sendInternal(NomerSMS, TextSMS, AddNotSenSMS, 0, Closed::Drop);
}

void MessageDispatch::sendJournalled(qint64 journalId, const QString &NomerSMS, const QString &TextSMS)
{
    sendInternal(NomerSMS, TextSMS, true, journalId, Closed::Queue);
}

void MessageDispatch::holdBusy()
{
    m_gate.hold();
}

void MessageDispatch::releaseBusy()
{
    m_gate.release();
}

QString MessageDispatch::sendInternal(const QString &nomer, const QString &text, bool addNotSen, qint64 journalId,
                                      Closed closed, const std::optional<UnsentQueue::Row> &fromQueue)
{
    holdBusy();
    emit sendStarted();
    m_smsSentFlag = false;
    m_lastQueued.reset();
    auto m = std::make_shared<Outgoing>();
    m->submit.phone = nomer;
    m->submit.text = text;
    m->submit.confirm = m_confirm;
    m->nameFile = m_currentSmsId;
    m->journalId = journalId;
    m->queuedRow = fromQueue;
    m->note.digest = PartsNote::digestOf(nomer, text);
    // Parts confirmed by an earlier try: a row of the queue or a journal
    // entry brings them. Past the validity period, or for a number or text
    // changed since, the message goes whole under a new reference.
    QString earlier = fromQueue ? fromQueue->parts : QString();
    if (journalId != 0 && m_journal) {
        for (const SendJournal::Entry &e : m_journal->entries()) {
            if (e.id == journalId)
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
    emit messageSending(m->nameFile);

    bool queued = false;
    const bool portOpen = m_sender && m_sender->isPortOpen();
    if (portOpen) {
        log(QStringLiteral("Отправка сообщения. ") + nomer + QStringLiteral(" / ") + text, nomer, kInfo);
        if (sqlOn() && !nomer.isEmpty() && !m_currentSmsId.isEmpty())
            m_sqlWriter(nomer, m_currentSmsId, QStringLiteral("Отправка сообщения"), text);

        m_sender->smsSendWaitRefID(m->submit);
        if (!m_smsSentFlag) {
            GSMModemUP();
            m_sender->smsSendWaitRefID(m->submit);
        }
        if (!m_smsSentFlag && addNotSen) {
            log(QStringLiteral("Ошибка повторной отправки SMS. "), nomer, kError);
            if (!m->note.isEmpty() && m->note.total > 0) {
                log(QStringLiteral("Сообщение отправлено частично (%1 из %2). ")
                            .arg(m->note.confirmed.size())
                            .arg(m->note.total)
                        + m->nameFile,
                    nomer, kError);
            }
            queued = queueRow(nomer, text, m->nameFile, m->note.toText(), journalId);
            if (sqlOn() && !nomer.isEmpty() && !m_currentSmsId.isEmpty())
                m_sqlWriter(nomer, m_currentSmsId, QStringLiteral("Ошибка повторной отправки SMS"), text);
        }
    }
    if (!m_sender || !m_sender->isPortOpen()) {
        log(QStringLiteral("Модем не инициализирован. Отмена действия."), QString(), kError);
        // The file of a journalled message is gone already: the queue is
        // the only place left for it.
        if (!portOpen && closed == Closed::Queue && !m_smsSentFlag)
            queued = queueRow(nomer, text, m->nameFile, m->note.toText(), journalId);
    }
    if (journalId != 0 && m_journal && (m_smsSentFlag || queued)) {
        if (!m_journal->remove(journalId)) {
            // It stays journalled and is filed again at the next start: a
            // duplicate rather than a loss.
            log(QStringLiteral("Ошибка записи журнала отправки: ") + m_journal->errorString(), QString(), kError);
        }
    }
    if (journalId != 0 && m_journal && !m_journal->contains(journalId))
        m->journalId = 0;
    if (m_lastQueued && (queued || m_queue->indexOf(*m_lastQueued) >= 0)) {
        // Filed in the queue (or held in memory until it is written): a late
        // answer takes it out again.
        m->queuedRow = *m_lastQueued;
    }
    m_lastQueued.reset();
    const QString parts = m->note.toText();
    m_inHand.reset();
    forgetSettled();
    if (!m_smsSentFlag)
        emit messageNotSent(m->nameFile);
    emit sendFinished(m_smsSentFlag);
    releaseBusy();
    return parts;
}

bool MessageDispatch::queueRow(const QString &nomer, const QString &text, const QString &nameFile,
                               const QString &parts, qint64 journalId)
{
    UnsentQueue::Row row{TimeText::now(), nomer, text, nameFile, parts};
    const bool ok = m_queue->enqueue(row);
    // As the table holds it (cut to the field sizes), to be found again.
    const int last = m_queue->rowCount() - 1;
    if (last >= 0 && m_queue->row(last).data == row.data && m_queue->row(last).nameFile == row.nameFile.left(100))
        row = m_queue->row(last);
    m_lastQueued = row;
    if (ok)
        return true;
    log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), nomer, kError);
    // The row stays in memory and reaches the file with the next write that
    // succeeds; the journal keeps the message until then, and only until
    // then, or a restart would queue it a second time.
    if (journalId != 0 && !m_unwrittenJournal.contains(journalId))
        m_unwrittenJournal.append(journalId);
    return false;
}

void MessageDispatch::onQueueWritten()
{
    if (!m_journal || m_unwrittenJournal.isEmpty())
        return;
    const QList<qint64> ids = std::exchange(m_unwrittenJournal, {});
    for (qint64 id : ids) {
        if (m_journal->contains(id) && !m_journal->remove(id)) {
            log(QStringLiteral("Ошибка записи журнала отправки: ") + m_journal->errorString(), QString(), kError);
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
        return o != m_inHand && (o->complete() || o->submit.message == 0 || (!o->queuedRow && o->journalId == 0
                                                                               && o->note.isEmpty()));
    });
    while (m_outgoing.size() > kKept)
        m_outgoing.removeFirst();
}

void MessageDispatch::CheckUnsentSms()
{
    if (isBusy()) {
        runWhenIdle([this] { CheckUnsentSms(); });
        return;
    }
    if (m_queue->rowCount() == 0)
        return;
    holdBusy();
    log(QStringLiteral("Отправка <<неотправленных>> сообщений."), QString(), kInfo);
    int index = 0;
    while (index < m_queue->rowCount()) {
        const UnsentQueue::Row row = m_queue->row(index);
        m_currentSmsId = row.nameFile.trimmed();
        const QString parts = sendInternal(row.nomer.trimmed(), row.textSms.trimmed(), false, 0, Closed::Drop, row);
        // The grid may have changed the queue during the send's wait, so
        // the row is looked up again rather than trusted by position.
        const int at = index < m_queue->rowCount() && m_queue->row(index) == row ? index : m_queue->indexOf(row);
        if (m_smsSentFlag) {
            if (at >= 0 && !m_queue->removeAt(at))
                log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(),
                    kError);
            index = 0;
            continue;
        }
        if (at >= 0 && parts != row.parts && !parts.isEmpty()) {
            // More parts went this time: the next retry sends only the rest.
            UnsentQueue::Row updated = row;
            updated.parts = parts;
            if (!m_queue->replaceAt(at, updated))
                log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(),
                    kError);
            for (const OutgoingPtr &o : std::as_const(m_outgoing)) {
                if (o->queuedRow && *o->queuedRow == row)
                    o->queuedRow = updated;
            }
        }
        if (at >= 0) {
            index = at + 1;
        }
        // Otherwise the row went meanwhile (deleted in the grid, or taken out
        // by a late answer): index now names the row after it.
    }
    releaseBusy();
}

int MessageDispatch::recoverJournal()
{
    if (!m_journal)
        return 0;
    int filed = 0;
    const auto entries = m_journal->entries();
    for (const SendJournal::Entry &e : entries) {
        const bool queued = queueRow(e.nomer, e.text, e.nameFile, e.parts, e.id);
        if (!queued)
            continue; // left in the journal for the next start
        log(QStringLiteral("Сообщение, не подтвержденное до остановки программы, помещено в неотправленные. ")
                + e.nameFile,
            e.nomer, kInfo);
        if (!m_journal->remove(e.id))
            log(QStringLiteral("Ошибка записи журнала отправки: ") + m_journal->errorString(), QString(), kError);
        ++filed;
    }
    return filed;
}

void MessageDispatch::GSMModemUP()
{
}

void MessageDispatch::mdGsm1SmsSent(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms,
                                    const std::optional<SmsSubmit::Part> &aPart)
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
    log(QStringLiteral("Сообщение отправлено. ") + (m ? m->nameFile : m_currentSmsId), phone, kInfo);
    if (!aPart) {
        // A sender that does not number parts confirms the message as a whole.
        if (m) {
            m->whole = true;
            emit messageConfirmed(m->nameFile, messageReference);
        }
        m_smsSentFlag = true;
        if (aSms && sqlOn() && !phone.isEmpty() && !m_currentSmsId.isEmpty())
            m_sqlWriter(phone, m_currentSmsId, QStringLiteral("Сообщение отправлено"), aSms->text);
        return;
    }
    // A reference matched to no message of ours confirms nothing.
    if (!m || m->complete() || m->note.confirmed.contains(aPart->number))
        return;
    PartsNote &note = m->note;
    if (note.confirmed.isEmpty())
        note.firstSent = QDateTime::currentDateTimeUtc();
    note.reference = m->submit.reference;
    note.total = aPart->total;
    note.confirmed.insert(std::lower_bound(note.confirmed.begin(), note.confirmed.end(), aPart->number),
                          aPart->number);
    // A status report names the part by its reference.
    if (m->submit.confirm && m_delivery && messageReference >= 0 && messageReference <= 255) {
        m_delivery->partSent({note.digest + QLatin1Char('@') + note.firstSent.toString(Qt::ISODateWithMs), m->nameFile,
                              phone.isEmpty() ? m->submit.phone : phone, m->submit.text, messageReference,
                              aPart->number, aPart->total, QDateTime::currentDateTimeUtc(), false});
    }
    if (m->complete()) {
        emit messageConfirmed(m->nameFile, messageReference);
        messageSent(m, phone);
        return;
    }
    // Durably, before anything else can happen: a crash now must not send
    // this part again, nor lose the others.
    if (m->journalId != 0 && m_journal && !m_journal->setParts(m->journalId, note.toText()))
        log(QStringLiteral("Ошибка записи журнала отправки: ") + m_journal->errorString(), QString(), kError);
    if (m != m_inHand && m->queuedRow) {
        const int at = m_queue->indexOf(*m->queuedRow);
        UnsentQueue::Row updated = *m->queuedRow;
        updated.parts = note.toText();
        if (at >= 0 && m_queue->replaceAt(at, updated))
            m->queuedRow = updated;
    }
}

void MessageDispatch::messageSent(const OutgoingPtr &m, const QString &phone)
{
    if (m == m_inHand)
        m_smsSentFlag = true;
    const QString number = phone.isEmpty() ? m->submit.phone : phone;
    if (sqlOn() && !number.isEmpty() && !m->nameFile.isEmpty())
        m_sqlWriter(number, m->nameFile, QStringLiteral("Сообщение отправлено"), m->submit.text);
    if (m == m_inHand)
        return;
    // The late answer of an earlier message, filed as unsent by now: it has
    // gone after all.
    if (m->queuedRow) {
        const int at = m_queue->indexOf(*m->queuedRow);
        if (at >= 0 && !m_queue->removeAt(at))
            log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(), kError);
        m->queuedRow.reset();
    }
    if (m->journalId != 0 && m_journal && m_journal->contains(m->journalId)) {
        if (!m_journal->remove(m->journalId))
            log(QStringLiteral("Ошибка записи журнала отправки: ") + m_journal->errorString(), QString(), kError);
    }
    m_unwrittenJournal.removeAll(m->journalId);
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

bool MessageDispatch::sqlOn() const
{
    return m_sqlWriter && m_sqlEnabled && m_sqlEnabled();
}

void MessageDispatch::log(const QString &text, const QString &nomer, const QString &status)
{
    if (m_log)
        m_log->AddTocxMemo_Log(text, true, nomer, status);
}
