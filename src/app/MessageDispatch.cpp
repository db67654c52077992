#include "MessageDispatch.h"

#include "ActivityLog.h"
#include "SendJournal.h"
#include "SmsSender.h"
#include "TimeText.h"
#include "UnsentQueue.h"

#include <QThread>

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

void MessageDispatch::sendInternal(const QString &nomer, const QString &text, bool addNotSen, qint64 journalId,
                                   Closed closed)
{
    holdBusy();
    emit sendStarted();
    m_smsSentFlag = false;
    bool queued = false;
    const bool portOpen = m_sender && m_sender->isPortOpen();
    if (portOpen) {
        log(QStringLiteral("Отправка сообщения. ") + nomer + QStringLiteral(" / ") + text, nomer, kInfo);
        if (sqlOn() && !nomer.isEmpty() && !m_currentSmsId.isEmpty())
            m_sqlWriter(nomer, m_currentSmsId, QStringLiteral("Отправка сообщения"), text);

        m_sender->smsSendWaitRefID(nomer, text, m_confirm);
        if (!m_smsSentFlag) {
            GSMModemUP();
            m_sender->smsSendWaitRefID(nomer, text, m_confirm);
        }
        if (!m_smsSentFlag && addNotSen) {
            log(QStringLiteral("Ошибка повторной отправки SMS. "), nomer, kError);
            queued = queueRow(nomer, text);
            if (sqlOn() && !nomer.isEmpty() && !m_currentSmsId.isEmpty())
                m_sqlWriter(nomer, m_currentSmsId, QStringLiteral("Ошибка повторной отправки SMS"), text);
        }
    }
    if (!m_sender || !m_sender->isPortOpen()) {
        log(QStringLiteral("Модем не инициализирован. Отмена действия."), QString(), kError);
        // The file of a journalled message is gone already: the queue is
        // the only place left for it.
        if (!portOpen && closed == Closed::Queue && !m_smsSentFlag)
            queued = queueRow(nomer, text);
    }
    if (journalId != 0 && m_journal && (m_smsSentFlag || queued)) {
        if (!m_journal->remove(journalId)) {
            // It stays journalled and is filed again at the next start: a
            // duplicate rather than a loss.
            log(QStringLiteral("Ошибка записи журнала отправки: ") + m_journal->errorString(), QString(), kError);
        }
    }
    emit sendFinished(m_smsSentFlag);
    releaseBusy();
}

bool MessageDispatch::queueRow(const QString &nomer, const QString &text)
{
    UnsentQueue::Row row{TimeText::now(), nomer, text, m_currentSmsId};
    if (m_queue->enqueue(row))
        return true;
    log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), nomer, kError);
    return false;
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
        sendInternal(row.nomer.trimmed(), row.textSms.trimmed(), false, 0, Closed::Drop);
        if (m_smsSentFlag) {
            // The grid may have changed the queue during the send's wait, so
            // the row is looked up again rather than trusted by position.
            int at = index < m_queue->rowCount() && m_queue->row(index) == row ? index : m_queue->indexOf(row);
            if (at >= 0 && !m_queue->removeAt(at))
                log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(),
                    kError);
            index = 0;
        } else if (index < m_queue->rowCount() && m_queue->row(index) == row) {
            ++index;
        } else {
            // Rows before it were deleted or edited in the grid meanwhile.
            const int at = m_queue->indexOf(row);
            if (at >= 0)
                index = at + 1;
        }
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
        const QString previousId = m_currentSmsId;
        m_currentSmsId = e.nameFile;
        const bool queued = queueRow(e.nomer, e.text);
        m_currentSmsId = previousId;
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

void MessageDispatch::mdGsm1SmsSent(const QString &aMem, int idSms, const std::optional<SmsContent> &aSms)
{
    Q_UNUSED(aMem);
    Q_UNUSED(idSms);
    const QString phone = aSms ? aSms->phone : QString();
    log(QStringLiteral("Сообщение отправлено. ") + m_currentSmsId, phone, kInfo);
    m_smsSentFlag = true;
    if (aSms && sqlOn() && !phone.isEmpty() && !m_currentSmsId.isEmpty())
        m_sqlWriter(phone, m_currentSmsId, QStringLiteral("Сообщение отправлено"), aSms->text);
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
