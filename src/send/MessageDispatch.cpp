#include "MessageDispatch.h"

#include "ActivityLog.h"
#include "CrossThread.h"
#include "DiskWriteState.h"
#include "PartLimit.h"
#include "SendJournal.h"
#include "StickyNumbers.h"
#include "TimeText.h"
#include "UnsentQueue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPointer>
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

// A message whose parts a modem may still confirm: the ones in hand, and
// earlier ones whose last written part is still owed an answer.
struct MessageDispatch::Outgoing
{
    OutgoingMessage message;
    SendTry submit;
    PartsNote note;
    QString line; // the line that has it, or had it last
    // The confirmed parts as the line sees them while it sends.
    std::shared_ptr<SendProgress> progress = std::make_shared<SendProgress>();
    bool whole = false; // confirmed as a whole by a sender without parts
    bool complete() const { return whole || (note.total > 0 && note.confirmed.size() >= note.total); }
};

MessageDispatch::MessageDispatch(ActivityLog *log, UnsentQueue *queue, SendJournal *journal, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_queue(queue)
    , m_journal(journal)
    , m_drainTimer(new QTimer(this))
{
    qRegisterMetaType<OutgoingMessage>();
    if (m_queue)
        connect(m_queue, &UnsentQueue::written, this, &MessageDispatch::onQueueWritten);
    m_drainTimer->setSingleShot(true);
    connect(m_drainTimer, &QTimer::timeout, this, &MessageDispatch::drain);
}

MessageDispatch::~MessageDispatch() = default;

void MessageDispatch::setSender(SmsSender *sender)
{
    const QList<SendLine *> old = m_lines;
    for (SendLine *l : old)
        removeLine(l->name());
    delete m_ownLine;
    m_ownLine = nullptr;
    if (!sender)
        return;
    m_ownLine = new SendLine(QStringLiteral("GSM1"), sender, this);
    addLine(m_ownLine);
}

SmsSender *MessageDispatch::sender() const
{
    return m_lines.isEmpty() ? nullptr : m_lines.first()->sender();
}

void MessageDispatch::addLine(SendLine *line)
{
    if (!line || m_lines.contains(line))
        return;
    m_lines.append(line);
    const QString name = line->name();
    // On the line's thread a line says how a send went: handed over here
    // (at once when that is this thread).
    QPointer<MessageDispatch> self(this);
    SendLine::Reporter reporter;
    reporter.numbered = [self, name](quint64 serial, quint32 lineMessage, int reference, int total) {
        CrossThread::call(self.data(), [self, name, serial, lineMessage, reference, total] {
            if (self)
                self->onLineNumbered(name, serial, lineMessage, reference, total);
        });
    };
    reporter.finished = [self, name](const SendLine::Job &job, SendLine::End end) {
        CrossThread::call(self.data(), [self, name, job, end] {
            if (self)
                self->onLineFinished(name, job, end);
        });
    };
    line->setReporter(reporter);
    connect(line, &SendLine::changed, this, [this] { scheduleDrain(); });
    scheduleDrain();
}

void MessageDispatch::removeLine(const QString &name)
{
    SendLine *l = line(name);
    if (!l)
        return;
    m_lines.removeAll(l);
    disconnect(l, nullptr, this, nullptr);
    l->setReporter({});
    // A message in hand ends with the line: it may have left, so it takes
    // the way of a failed send.
    if (const OutgoingPtr m = m_inHand.value(name)) {
        l->abort();
        SendLine::Job done;
        done.serial = m->message.serial;
        done.tryState = m->submit;
        onLineFinished(name, done, SendLine::End::Failed);
    }
    scheduleDrain();
}

SendLine *MessageDispatch::line(const QString &name) const
{
    for (SendLine *l : m_lines) {
        if (l->name() == name)
            return l;
    }
    return nullptr;
}

std::optional<OutgoingMessage> MessageDispatch::inHand(const QString &line) const
{
    if (const OutgoingPtr m = m_inHand.value(line))
        return m->message;
    return std::nullopt;
}

void MessageDispatch::setQuotaCheck(std::function<bool(const QString &)> check)
{
    m_quotaCheck = std::move(check);
}

void MessageDispatch::setStickyNumbers(StickyNumbers *sticky)
{
    m_sticky = sticky;
}

void MessageDispatch::setRestSeconds(int seconds)
{
    m_picker.setRestSeconds(seconds);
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
            e.high = m.high;
            e.modem = m.modem;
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
        enqueue(Job{false, m, {}, false});
    if (!taken.isEmpty())
        scheduleDrain();
    if (takenOut)
        *takenOut = taken;
    return true;
}

void MessageDispatch::enqueue(Job job, bool front)
{
    // High priority before every normal one; a message put back (its line
    // could not send it) goes first among its own priority.
    const bool high = !job.retry && job.message.isHigh();
    qsizetype at = 0;
    if (high) {
        if (!front) {
            while (at < m_jobs.size() && !m_jobs.at(at).retry && m_jobs.at(at).message.isHigh())
                ++at;
        }
    } else {
        while (at < m_jobs.size() && !m_jobs.at(at).retry && m_jobs.at(at).message.isHigh())
            ++at;
        if (!front)
            at = m_jobs.size();
    }
    m_jobs.insert(at, std::move(job));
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
        m_jobs.append(Job{true, {}, {}, false});
    scheduleDrain();
}

bool MessageDispatch::isBusy() const
{
    return m_draining || !m_jobs.isEmpty() || !m_inHand.isEmpty();
}

int MessageDispatch::freeLines() const
{
    int free = 0;
    for (SendLine *l : m_lines) {
        if (l->isUsable() && l->readyToSend() && !m_inHand.contains(l->name())
            && (!m_quotaCheck || m_quotaCheck(l->name())) && !m_picker.restingUntil(l->name()).isValid())
            ++free;
    }
    return free;
}

void MessageDispatch::stop()
{
    m_stopped = true;
    // The parts with the modems may still be answered; nobody waits for them.
    for (auto it = m_inHand.cbegin(); it != m_inHand.cend(); ++it) {
        if (SendLine *l = line(it.key()))
            l->abort();
    }
}

void MessageDispatch::scheduleDrain(int delayMs)
{
    // From the event loop, never inside the producer's call: a producer may
    // still take a message back (withdraw) before its send starts. A look
    // asked for sooner than the one due replaces it.
    if (m_stopped)
        return;
    if (delayMs <= 0) {
        // Posted, as a zero-time single shot is: it comes before the jobs
        // posted after it (a read of the stored messages asked by the same
        // folder check), as it always did.
        if (m_drainPosted)
            return;
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, [this] {
            m_drainPosted = false;
            drain();
        }, Qt::QueuedConnection);
        return;
    }
    if (m_drainTimer->isActive() && m_drainTimer->remainingTime() <= delayMs)
        return;
    m_drainTimer->start(delayMs);
}

void MessageDispatch::drain()
{
    if (m_draining || m_stopped)
        return;
    m_draining = true;
    // The lines are started once the queue has been gone through: a line
    // on this thread sends at once, and its wait runs this thread's events
    // (a drain among them).
    QList<QPair<SendLine *, SendLine::Job>> starts;
    const auto startLines = [&starts] {
        for (const auto &[line, job] : std::as_const(starts)) {
            if (line->thread() != QThread::currentThread())
                line->start(job);
        }
        for (const auto &[line, job] : std::as_const(starts)) {
            if (line->thread() == QThread::currentThread())
                line->start(job);
        }
    };
    bool poll = false;
    bool again = false;
    QList<LinePicker::Line> infos;
    for (SendLine *l : std::as_const(m_lines)) {
        LinePicker::Line info;
        info.name = l->name();
        info.numbers = l->numbers();
        info.ready = l->isUsable() && l->readyToSend() && !m_inHand.contains(info.name);
        info.underQuota = !m_quotaCheck || m_quotaCheck(info.name);
        infos.append(info);
    }
    m_picker.setLines(infos);
    for (qsizetype i = 0; i < m_jobs.size() && !m_stopped;) {
        if (m_jobs.at(i).retry) {
            m_jobs.removeAt(i);
            expandRetry(i);
            again = true;
            break;
        }
        SendLine *picked = nullptr;
        const Pick pick = pickFor(m_jobs.at(i), &picked, &poll);
        if (pick == Pick::Wait) {
            ++i;
            continue;
        }
        Job job = m_jobs.takeAt(i);
        // Settled meanwhile (a copy of it went): nothing is left to do.
        if (!job.sending && job.message.journalId != 0 && m_journal && !m_journal->contains(job.message.journalId))
            continue;
        if (pick == Pick::Line) {
            SendLine::Job lineJob;
            if (startOn(picked, std::move(job), &lineJob))
                starts.append({picked, lineJob});
            // The line is busy now.
            for (LinePicker::Line &info : infos) {
                if (info.name == picked->name())
                    info.ready = false;
            }
            m_picker.setLines(infos);
            continue;
        }
        endUnsent(std::move(job), {}, false, QString(), pick == Pick::PortClosed);
    }
    m_draining = false;
    if (again) {
        scheduleDrain();
        startLines();
        return;
    }
    if (!m_jobs.isEmpty()) {
        // Looked at again shortly: a session says nothing when it is free;
        // a rest ends by itself.
        QDateTime soonest;
        for (SendLine *l : std::as_const(m_lines)) {
            const QDateTime until = m_picker.restingUntil(l->name());
            if (until.isValid() && (!soonest.isValid() || until < soonest))
                soonest = until;
        }
        if (poll)
            scheduleDrain(200);
        else if (soonest.isValid())
            scheduleDrain(int(std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(soonest) + 10, 0, 86400000)));
        else
            scheduleDrain(1000);
        startLines();
        return;
    }
    if (m_inHand.isEmpty() && starts.isEmpty()) {
        m_passFailed.clear();
        emit idle();
    }
    startLines();
}

MessageDispatch::Pick MessageDispatch::pickFor(const Job &job, SendLine **picked, bool *poll)
{
    const QString &number = job.message.number;
    const QString &pinned = job.message.modem;
    const QString sticky = m_sticky && pinned.isEmpty() ? m_sticky->lineOf(number) : QString();
    // A number keeps its modem while that modem is up and allowed: busy for
    // a moment, it is waited for.
    if (!sticky.isEmpty() && !job.tried.contains(sticky)) {
        SendLine *own = line(sticky);
        if (own && own->isUsable() && LinePicker::allows(own->numbers(), number)
            && (!m_quotaCheck || m_quotaCheck(sticky)) && !m_picker.restingUntil(sticky).isValid()
            && (m_inHand.contains(sticky) || !own->readyToSend())) {
            if (!m_inHand.contains(sticky))
                *poll = true;
            return Pick::Wait;
        }
    }
    const LinePicker::Choice choice = m_picker.pick({number, pinned, sticky}, job.tried);
    if (choice.outcome == LinePicker::Outcome::Picked) {
        *picked = line(choice.line);
        return *picked ? Pick::Line : Pick::Wait;
    }
    if (choice.outcome == LinePicker::Outcome::NoLine)
        return Pick::NoLine;
    // Waiting: some allowed line is left. It is worth waiting for while it
    // is open; a line whose SIM wants a PIN is still tried when no other is
    // open (it files the message as a single modem always did).
    bool alive = false;
    SendLine *locked = nullptr;
    bool lockedBusy = false;
    for (SendLine *l : std::as_const(m_lines)) {
        const QString &name = l->name();
        if ((!pinned.isEmpty() && pinned != name) || job.tried.contains(name)
            || !LinePicker::allows(l->numbers(), number) || !l->isPortOpen())
            continue;
        const bool free = !m_inHand.contains(name) && l->readyToSend();
        if (l->isUsable()) {
            alive = true;
            if (!m_inHand.contains(name) && !l->readyToSend())
                *poll = true;
        } else if (free && !locked) {
            locked = l;
        } else {
            lockedBusy = true;
            if (!m_inHand.contains(name))
                *poll = true;
        }
    }
    if (alive)
        return Pick::Wait;
    if (locked) {
        *picked = locked;
        return Pick::Line;
    }
    if (lockedBusy)
        return Pick::Wait;
    // Every allowed line is closed: a pinned message waits for its modem;
    // any other takes the way of a closed port.
    if (!pinned.isEmpty() && job.tried.isEmpty())
        return Pick::Wait;
    return job.tried.isEmpty() ? Pick::PortClosed : Pick::NoLine;
}

bool MessageDispatch::othersFor(const Job &job, const QString &besides) const
{
    for (SendLine *l : m_lines) {
        const QString &name = l->name();
        if (name == besides || job.tried.contains(name))
            continue;
        if (!job.message.modem.isEmpty() && job.message.modem != name)
            continue;
        if (LinePicker::allows(l->numbers(), job.message.number))
            return true;
    }
    return false;
}

MessageDispatch::OutgoingPtr MessageDispatch::outgoingFor(const OutgoingMessage &message, const QString &line)
{
    for (const OutgoingPtr &o : std::as_const(m_outgoing)) {
        if (o->message.serial == message.serial && !o->complete()) {
            // Another line numbers the message afresh; the concatenation
            // reference and the confirmed parts stay.
            if (o->line != line)
                o->submit.message = 0;
            o->line = line;
            return o;
        }
    }
    auto m = std::make_shared<Outgoing>();
    m->message = message;
    m->line = line;
    m->submit.phone = message.number;
    m->submit.text = message.text;
    m->submit.confirm = m_confirm;
    m->note.digest = PartsNote::digestOf(message.number, message.text);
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
        note && note->resumes(message.number, message.text, QDateTime::currentDateTimeUtc())) {
        m->note = *note;
        m->submit.reference = note->reference;
        for (int part : std::as_const(note->confirmed))
            m->progress->confirm(part, note->total);
    }
    m_outgoing.append(m);
    return m;
}

bool MessageDispatch::startOn(SendLine *line, Job job, SendLine::Job *started)
{
    OutgoingMessage &message = job.message;
    const QString name = line->name();
    if (!job.sending && message.journalId != 0 && m_journal) {
        // From here on a stop may leave the message with the modem: it is
        // not sent again by itself after a restart.
        if (!m_journal->contains(message.journalId))
            return false;
        if (!m_journal->setStarted(message.journalId))
            logJournalError();
    }
    emit sendStarted();
    message.line = name;
    const OutgoingPtr m = outgoingFor(message, name);
    m->message.line = name;
    m->submit.confirm = m_confirm;
    if (!job.sending) {
        // Only a message that is tried is "sending": one the closed port
        // keeps from the modem has its failure and nothing before it.
        job.sending = true;
        emit messageSending(message);
    }
    log(QStringLiteral("Отправка сообщения. ") + message.number + QStringLiteral(" / ") + message.text, message.number,
        kInfo, name);
    m_inHand.insert(name, m);
    m_inHandJobs.insert(name, job);
    SendLine::Job lineJob;
    lineJob.serial = message.serial;
    lineJob.tryState = m->submit;
    lineJob.tryState.progress = m->progress;
    lineJob.failover = othersFor(job, name);
    *started = lineJob;
    return true;
}

void MessageDispatch::onLineNumbered(const QString &line, quint64 serial, quint32 lineMessage, int reference,
                                     int total)
{
    const OutgoingPtr m = m_inHand.value(line);
    if (!m || m->message.serial != serial)
        return;
    m->submit.message = lineMessage;
    m->submit.reference = reference;
    m->submit.total = total;
}

void MessageDispatch::onLineFinished(const QString &lineName, const SendLine::Job &done, SendLine::End end)
{
    const OutgoingPtr m = m_inHand.value(lineName);
    if (!m || m->message.serial != done.serial)
        return;
    m_inHand.remove(lineName);
    Job job = m_inHandJobs.take(lineName);
    m->submit.message = done.tryState.message;
    m->submit.reference = done.tryState.reference;
    m->submit.total = done.tryState.total;
    m->submit.queued = done.tryState.queued;
    SendLine *l = line(lineName);
    const bool sent = m->complete();
    if (sent) {
        m_picker.sendSucceeded(lineName);
        if (m_sticky)
            m_sticky->remember(m->message.number, lineName);
    } else if (m_picker.sendFailed(lineName)) {
        const QDateTime until = m_picker.restingUntil(lineName);
        log(QStringLiteral("Модем %1 не отправил %2 SMS подряд и не используется до %3.")
                .arg(lineName)
                .arg(LinePicker::FailuresBeforeRest)
                .arg(until.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))),
            QString(), kError);
        emit lineResting(lineName, until);
    }
    job.message = m->message;
    job.message.parts = m->note.toText();
    if (!sent && end == SendLine::End::NotLeft && !m_stopped) {
        job.tried.append(lineName);
        if (othersFor(job, QString())) {
            // It did not leave: another allowed line sends it now.
            enqueue(std::move(job), true);
            emit sendFinished(false);
            scheduleDrain();
            return;
        }
    }
    if (sent) {
        if (job.message.retry)
            settleRetry(job.message, true, job.pass);
        forgetSettled();
        emit sendFinished(true);
    } else {
        endUnsent(std::move(job), m, true, lineName, !l || !l->isPortOpen());
    }
    scheduleDrain();
}

void MessageDispatch::endUnsent(Job job, const OutgoingPtr &given, bool tried, const QString &lineName,
                                bool portClosed)
{
    OutgoingMessage &message = job.message;
    const OutgoingPtr m = given ? given : outgoingFor(message, QString());
    if (!tried)
        emit sendStarted();
    bool filed = false;
    if (tried && message.queuedWhenUnsent()) {
        log(QStringLiteral("Ошибка повторной отправки SMS. "), message.number, kError, lineName);
        if (!m->note.isEmpty() && m->note.total > 0) {
            log(QStringLiteral("Сообщение отправлено частично (%1 из %2). ")
                        .arg(m->note.confirmed.size())
                        .arg(m->note.total)
                    + message.id,
                message.number, kError, lineName);
        }
        fileUnsent(message, m);
        filed = true;
    }
    message.parts = m->note.toText();
    const bool noLine = !tried && !portClosed;
    if (portClosed || noLine) {
        if (portClosed)
            log(kPortClosed, QString(), kError, lineName);
        else
            log(QStringLiteral("SMS не отправлено: нет модема, которому разрешен номер. ") + message.id, message.number,
                kError);
        // The source of such a message is gone already: the queue is the
        // only place left for it.
        if (!tried && message.keptWhenPortClosed()) {
            fileUnsent(message, m);
            filed = true;
        }
    }
    // Not filed and not sent: dropped, as the port was closed or it was a
    // retry. Its journal entry goes (a retry has none).
    if (!filed)
        settleJournal(message);
    emit messageFailed(message, tried ? Failure::Failed : Failure::NotTried,
                       tried ? QStringLiteral("Ошибка повторной отправки SMS")
                             : noLine ? QStringLiteral("нет модема, которому разрешен номер") : kPortClosed);
    if (filed)
        emit messageQueuedUnsent(message);
    if (message.retry)
        settleRetry(message, false, job.pass);
    m->message = message;
    forgetSettled();
    emit sendFinished(false);
}

void MessageDispatch::settleRetry(const OutgoingMessage &message, bool sent, int pass)
{
    if (!message.unsentRow)
        return;
    const UnsentQueue::Row row = *message.unsentRow;
    // The grid may have changed the queue during the send, so the row is
    // looked up again rather than trusted by position.
    const int at = m_queue->indexOf(row);
    if (sent) {
        if (at >= 0 && !m_queue->removeAt(at))
            log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(), kError);
        // The pass starts again: the rows that failed in it are tried once
        // more.
        if (pass != 0)
            restartPass(pass);
        return;
    }
    if (at < 0)
        return; // deleted in the grid, or taken out by a late answer
    UnsentQueue::Row kept = row;
    if (message.parts != row.parts && !message.parts.isEmpty()) {
        // More parts went this time: the next retry sends only the rest.
        kept.parts = message.parts;
        if (!m_queue->replaceAt(at, kept))
            log(QStringLiteral("Ошибка записи очереди неотправленных SMS: ") + m_queue->errorString(), QString(),
                kError);
        for (const OutgoingPtr &o : std::as_const(m_outgoing)) {
            if (o->message.unsentRow && *o->message.unsentRow == row)
                o->message.unsentRow = kept;
        }
    }
    if (pass != 0)
        m_passFailed[pass].append(m_queue->row(m_queue->indexOf(kept) >= 0 ? m_queue->indexOf(kept) : at));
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
    const QList<OutgoingPtr> inHand = m_inHand.values();
    // A message put back for another line keeps what it has confirmed.
    const auto queuedAgain = [this](const OutgoingPtr &o) {
        return std::any_of(m_jobs.cbegin(), m_jobs.cend(),
                           [&](const Job &j) { return !j.retry && j.message.serial == o->message.serial; });
    };
    m_outgoing.removeIf([&](const OutgoingPtr &o) {
        return !inHand.contains(o) && !queuedAgain(o)
            && (o->complete() || o->submit.message == 0
                || (!o->message.unsentRow && o->message.journalId == 0 && o->note.isEmpty()));
    });
    for (qsizetype i = 0; i < m_outgoing.size() && m_outgoing.size() > kKept + inHand.size();) {
        if (inHand.contains(m_outgoing.at(i)) || queuedAgain(m_outgoing.at(i)))
            ++i;
        else
            m_outgoing.removeAt(i);
    }
}

void MessageDispatch::expandRetry(qsizetype at)
{
    if (m_queue->rowCount() == 0)
        return;
    log(QStringLiteral("Отправка <<неотправленных>> сообщений."), QString(), kInfo);
    const auto retried = [this](const UnsentQueue::Row &row) {
        for (const Job &j : std::as_const(m_jobs)) {
            if (j.message.retry && j.message.unsentRow && *j.message.unsentRow == row)
                return true;
        }
        for (const Job &j : std::as_const(m_inHandJobs)) {
            if (j.message.retry && j.message.unsentRow && *j.message.unsentRow == row)
                return true;
        }
        return false;
    };
    QList<Job> rows;
    const int pass = ++m_lastPass;
    for (int index = 0; index < m_queue->rowCount(); ++index) {
        const UnsentQueue::Row row = m_queue->row(index);
        if (retried(row))
            continue;
        const OutgoingMessage m = retryOf(row);
        // The grid lets every field be edited: a row is judged as every
        // other message is, and one that is refused stays for its fix.
        if (const QString why = refusal(m.number, m.text); !why.isEmpty()) {
            log(QStringLiteral("Сообщение не принято (") + why + QStringLiteral("). ") + m.id, m.number, kError);
            emit messageFailed(m, Failure::Refused, why);
            continue;
        }
        rows.append(Job{false, m, {}, false, pass});
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_jobs.insert(at + i, rows.at(i));
}

OutgoingMessage MessageDispatch::retryOf(const UnsentQueue::Row &row)
{
    OutgoingMessage m;
    m.origin = OutgoingMessage::originFromName(row.origin);
    m.retry = true;
    m.id = row.nameFile.trimmed();
    m.number = row.nomer.trimmed();
    m.text = row.textSms.trimmed();
    m.unsentRow = row;
    m.serial = ++m_lastSerial;
    return m;
}

void MessageDispatch::restartPass(int pass)
{
    const QList<UnsentQueue::Row> failed = m_passFailed.take(pass);
    if (failed.isEmpty())
        return;
    // Where the pass goes on: before its next row, else first among the
    // messages of normal priority.
    qsizetype at = 0;
    while (at < m_jobs.size() && m_jobs.at(at).pass != pass)
        ++at;
    if (at == m_jobs.size()) {
        at = 0;
        while (at < m_jobs.size() && !m_jobs.at(at).retry && m_jobs.at(at).message.isHigh())
            ++at;
    }
    for (const UnsentQueue::Row &row : failed) {
        const int index = m_queue->indexOf(row);
        if (index < 0)
            continue;
        m_jobs.insert(at++, Job{false, retryOf(m_queue->row(index)), {}, false, pass});
    }
}

int MessageDispatch::recoverJournal()
{
    if (!m_journal)
        return 0;
    int taken = 0;
    const auto entries = m_journal->entries();
    const auto queued = [this](qint64 id) {
        return std::any_of(m_jobs.cbegin(), m_jobs.cend(), [id](const Job &j) { return j.message.journalId == id; })
            || std::any_of(m_inHandJobs.cbegin(), m_inHandJobs.cend(),
                           [id](const Job &j) { return j.message.journalId == id; });
    };
    for (const SendJournal::Entry &e : entries) {
        // Handed over in this run already (before the start-up step).
        if (queued(e.id))
            continue;
        OutgoingMessage m;
        m.origin = OutgoingMessage::originFromName(e.origin);
        m.id = e.nameFile;
        m.number = e.nomer;
        m.text = e.text;
        m.parts = e.parts;
        m.journalId = e.id;
        if (!e.started) {
            // Never handed to the modem: it goes as if it had just come.
            m.high = e.high;
            m.modem = e.modem;
            m.serial = ++m_lastSerial;
            enqueue(Job{false, m, {}, false});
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
    partConfirmed(m_lines.isEmpty() ? QStringLiteral("GSM1") : m_lines.first()->name(), aMem, idSms, aSms, aPart);
}

void MessageDispatch::partConfirmed(const QString &line, const QString &aMem, int idSms,
                                    const std::optional<SmsContent> &aSms, const std::optional<SentPart> &aPart)
{
    Q_UNUSED(idSms);
    // The message reference (TP-MR) leads the +CMGS text.
    bool mrRead = false;
    const int mr = aMem.trimmed().section(QLatin1Char(','), 0, 0).trimmed().toInt(&mrRead);
    const int messageReference = mrRead ? mr : -1;
    const QString phone = aSms ? aSms->phone : QString();
    OutgoingPtr m;
    if (!aPart) {
        m = m_inHand.value(line);
    } else if (aPart->message != 0) {
        // A line numbers its own messages: the serial names one only
        // together with the line.
        for (const OutgoingPtr &o : std::as_const(m_outgoing)) {
            if (o->line == line && o->submit.message == aPart->message)
                m = o;
        }
    }
    log(QStringLiteral("Сообщение отправлено. ") + (m ? m->message.id : QString()), phone, kInfo, line);
    if (!m)
        return;
    if (!aPart) {
        // A sender that does not number parts confirms the message as a whole.
        if (!m->whole) {
            m->whole = true;
            m->progress->confirmWhole();
            emit partCounted(m->message);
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
    m->progress->confirm(aPart->number, aPart->total);
    m->message.parts = note.toText();
    emit partCounted(m->message);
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
    if (!m_inHand.values().contains(m) && m->message.unsentRow) {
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
    if (m_inHand.values().contains(m)) {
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
    lineRing(QString(), sData);
}

void MessageDispatch::mdGsm1GsmError(const QString &sData)
{
    lineGsmError(QString(), sData);
}

void MessageDispatch::lineRing(const QString &line, const QString &sData)
{
    log(QStringLiteral("Звонок. ") + sData, sData, kInfo, line);
}

void MessageDispatch::lineGsmError(const QString &line, const QString &sData)
{
    log(QStringLiteral("Ошибка GSM модема: ") + sData, QString(), kInfo, line);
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

void MessageDispatch::log(const QString &text, const QString &nomer, const QString &status, const QString &line)
{
    if (!m_log)
        return;
    // One modem: its texts as they always were.
    const QString suffix = !line.isEmpty() && m_lines.size() > 1 ? QStringLiteral(" [%1]").arg(line) : QString();
    m_log->AddTocxMemo_Log(text + suffix, true, nomer, status);
}
