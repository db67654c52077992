/*
 * Turns the letters of a mail folder into outgoing messages. pollNow gathers the settings and the
 * handled ids into a job and queues it to a poller living on m_thread; the poller's signals bring
 * each letter to onLetter and the end of the poll to onPolled, both on this object's thread. After
 * a good poll a further thread waits for news in the folder and posts what it finds back here,
 * instead of changing the shared members itself. The sink takes a letter before the record notes
 * it, and the record notes it before the move is asked for.
 */
#include "EmailToSms.h"

#include "ActivityLog.h"
#include "MailPoller.h"
#include "MessageDispatch.h"
#include "ProgramFolder.h"
#include "SendJournal.h"
#include "Settings.h"

#include <algorithm>

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
} // namespace

EmailToSms::EmailToSms(Settings *settings, ActivityLog *log, const QString &recordFileName, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_log(log)
    , m_record(recordFileName)
    , m_poller(new MailPoller(&m_abort))
{
    qRegisterMetaType<Letter>();
    qRegisterMetaType<QList<quint32>>();
    m_thread.setObjectName(QStringLiteral("EmailToSms"));
    m_poller->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_poller, &QObject::deleteLater);
    connect(m_poller, &MailPoller::letterRead, this, &EmailToSms::onLetter);
    connect(m_poller, &MailPoller::polled, this, &EmailToSms::onPolled);
    connect(m_poller, &MailPoller::moved, this, [this](const QString &id, bool ok) { emit letterMoved(id, ok); });
    m_thread.start();

    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &EmailToSms::pollNow);
    settings->onChange("emailToSmsEnabled", this, [this] { apply(); });
    // A new interval counts from the next poll; typing it polls nothing.
    settings->onChange("emailToSmsPollSeconds", this,
                       [this] { m_timer.setInterval(m_settings->number("emailToSmsPollSeconds") * 1000); });
    // The first poll may begin here, before setSink was called; its letters come as queued
    // signals, so onLetter first runs once the caller is back in the event loop.
    apply();
}

EmailToSms::~EmailToSms()
{
    // Joined first: destroying a std::thread that is still joinable ends the program, and the idle
    // thread posts to this object.
    stopWatching();
    // A call in progress ends at libcurl's next progress check.
    m_abort = true;
    m_thread.quit();
    m_thread.wait();
}

QString EmailToSms::recordFileName()
{
    return ProgramFolder::path() + QStringLiteral("mailhandled.json");
}

void EmailToSms::setSink(Sink sink)
{
    m_sink = std::move(sink);
}

void EmailToSms::setJournal(const SendJournal *journal)
{
    m_journal = journal;
}

bool EmailToSms::inJournal(const QString &id) const
{
    if (!m_journal)
        return false;
    const QList<SendJournal::Entry> entries = m_journal->entries();
    return std::any_of(entries.begin(), entries.end(), [&id](const SendJournal::Entry &e) { return e.nameFile == id; });
}

void EmailToSms::apply()
{
    if (!m_settings->flag("emailToSmsEnabled")) {
        m_timer.stop();
        stopWatching();
        return;
    }
    m_timer.start(m_settings->number("emailToSmsPollSeconds") * 1000);
    pollNow();
}

void EmailToSms::pollNow()
{
    // Requests made during a poll fold into one flag: however many come, onPolled starts one more
    // poll.
    if (m_polling) {
        m_pollAgain = true;
        return;
    }
    m_pollAgain = false;
    // Loaded at the first poll and then kept; after a failed load the flag stays false, so the
    // next poll tries the file again, and no letter is read until it succeeds.
    if (!m_recordLoaded) {
        if (!m_record.load()) {
            // Without the record a letter left by a crash would go twice.
            log(QStringLiteral("EMail to SMS: не прочитан список обработанных писем: %1").arg(m_record.errorString()),
                QString(), kError);
            m_failed = true;
            m_lastPoll = QDateTime::currentDateTime();
            m_lastResult = QStringLiteral("не прочитан %1").arg(m_record.fileName());
            emit pollFinished();
            return;
        }
        m_recordLoaded = true;
    }
    MailPoller::Job job;
    job.account.server = m_settings->text("emailToSmsServer").trimmed();
    job.account.port = m_settings->number("emailToSmsPort");
    job.account.security = m_settings->text("emailToSmsSecurity");
    job.account.user = m_settings->text("emailToSmsUser");
    job.account.password = m_settings->text("emailToSmsPassword");
    job.folder = m_settings->text("emailToSmsFolder").trimmed();
    job.doneFolder = m_settings->text("emailToSmsDoneFolder").trimmed();
    job.maxParts = m_settings->number("emailToSmsMaxParts");
    job.handled = m_record.ids();
    if (job.folder.isEmpty())
        job.folder = QStringLiteral("INBOX");
    if (job.doneFolder.isEmpty())
        job.doneFolder = QStringLiteral("Pelicar");
    // While the pause lasts the poll ends here without a job for the worker. pollFinished is
    // queued, so the caller hears of it after pollNow has returned, as with a real poll.
    if (m_loginPause.active() && job.account.sameLogin(m_pausedAccount)) {
        // The last result says when the login is tried again.
        stopWatching();
        m_lastPoll = QDateTime::currentDateTime();
        m_failed = true;
        QMetaObject::invokeMethod(this, [this] { emit pollFinished(); }, Qt::QueuedConnection);
        return;
    }
    if (!job.account.sameLogin(m_pausedAccount))
        m_loginPause.clear();
    // The IDLE connection follows a poll that logged in (so that a wrong
    // password is tried once, not twice).
    if (!m_settings->flag("emailToSmsEnabled") || !job.account.sameLogin(m_idleAccount) || job.folder != m_idleFolder
        || !ImapMailbox::foldersRefusal(job.folder, job.doneFolder).isEmpty())
        stopWatching();
    // Kept for onPolled, as the settings may be edited while the poll runs; the watch and the
    // login pause then apply to the account that was really tried.
    m_pollAccount = job.account;
    m_pollFolder = job.folder;
    m_polling = true;
    m_accepted = 0;
    m_refused = 0;
    QMetaObject::invokeMethod(m_poller, [poller = m_poller, job] { poller->poll(job); }, Qt::QueuedConnection);
}

bool EmailToSms::handled(const QString &id, const QString &fingerprint)
{
    // Kept in memory also when the file could not be written.
    if (m_record.add(id, fingerprint))
        return true;
    log(QStringLiteral("EMail to SMS: не записан список обработанных писем: %1").arg(m_record.errorString()),
        QString(), kError);
    return false;
}

// Decides one letter: already handled, refused, already journalled, or handed to the sink. Each
// way out asks for the move, except when the sink did not take the message.
void EmailToSms::onLetter(quint32 uidValidity, quint32 uid, const Letter &letter)
{
    const QString id = HandledLetters::id(uidValidity, uid);
    const auto move = [this, uidValidity, uid] {
        QMetaObject::invokeMethod(
            m_poller, [poller = m_poller, uidValidity, uid] { poller->move(uidValidity, uid); }, Qt::QueuedConnection);
    };
    if (m_record.contains(id))
        return move();

    // The first check that applies names the reason. An empty fingerprint skips the duplicate
    // check. The sender comes before the letter's own refusal, so a letter that was read and is no
    // duplicate gets the sender as its reason even if its content is refused too.
    QString refusal;
    if (!letter.fingerprint.isEmpty() && m_record.seen(letter.fingerprint))
        refusal = letter.messageId.isEmpty()
            ? QStringLiteral("это письмо уже обработано (тот же отправитель, дата, тема и текст)")
            : QStringLiteral("это письмо уже обработано (Message-ID %1)").arg(letter.messageId);
    else if (letter.fingerprint.isEmpty() && !letter.refusal.isEmpty())
        // Not read at all (its size, its bounds): nothing else is known.
        refusal = letter.refusal;
    else if (!Letter::senderAllowed(letter.sender, m_settings->text("emailToSmsAllowedSenders")))
        refusal = letter.sender.isEmpty() ? QStringLiteral("нет адреса отправителя")
                                          : QStringLiteral("отправитель не разрешен");
    else if (!letter.refusal.isEmpty())
        refusal = letter.refusal;
    else
        refusal = MessageDispatch::refusal(letter.number, letter.text);
    if (!refusal.isEmpty()) {
        const QString from = letter.sender.isEmpty() ? QString() : QStringLiteral(" от ") + letter.sender;
        log(QStringLiteral("Письмо отклонено. %1%2: %3").arg(id, from, refusal), letter.number, kError);
        ++m_refused;
        // A refusal is recorded as well, so that a letter whose move fails is not refused and
        // logged again at the next poll.
        handled(id, letter.fingerprint);
        return move();
    }

    OutgoingMessage message;
    message.origin = OutgoingMessage::Origin::Email;
    message.id = id;
    message.number = letter.number;
    message.text = letter.text;
    // Journalled by a run that ended before noting it handled (the journal
    // is written before the record): taken already.
    if (inJournal(id)) {
        handled(id, letter.fingerprint);
        return move();
    }
    // An unset sink counts as one that failed. The record must wait for the sink's true: noted
    // earlier, a letter would be lost if the run ended in between.
    if (!m_sink || !m_sink({message})) {
        // Not journalled: the letter stays for the next poll.
        log(QStringLiteral("EMail to SMS: письмо %1 не принято, повтор при следующей проверке").arg(id), letter.number,
            kError);
        return;
    }
    log(QStringLiteral("Письмо принято. ") + id, letter.number, kInfo);
    ++m_accepted;
    handled(id, letter.fingerprint);
    move();
}

void EmailToSms::onPolled(bool ok, int failure, const QString &error, quint32 uidValidity,
                          const QList<quint32> &uids)
{
    // Cleared before the signal and the check at the end, where pollNow could otherwise only set
    // m_pollAgain and start nothing.
    m_polling = false;
    m_lastPoll = QDateTime::currentDateTime();
    m_failed = !ok;
    if (ok) {
        // Only a poll that went through may shorten the record; a list cut short by an error would
        // drop ids of letters still in the folder.
        if (!m_record.forgetAbsent(uidValidity, uids))
            log(QStringLiteral("EMail to SMS: не записан список обработанных писем: %1").arg(m_record.errorString()),
                QString(), kError);
        m_lastResult = QStringLiteral("писем в папке: %1, принято: %2, отклонено: %3")
                           .arg(uids.size())
                           .arg(m_accepted)
                           .arg(m_refused);
        m_loginPause.clear();
        if (m_settings->flag("emailToSmsEnabled"))
            watch(m_pollAccount, m_pollFolder);
        if (m_problem) {
            m_problem = false;
            log(QStringLiteral("EMail to SMS: связь с почтовым сервером восстановлена."), QString(), kInfo);
        }
    } else {
        const QString server = serverName();
        switch (ImapMailbox::Failure(failure)) {
        case ImapMailbox::LoginRefused:
            loginRefused(m_pollAccount);
            break;
        case ImapMailbox::Setting:
            m_lastResult = QStringLiteral("настройки: ") + error;
            break;
        case ImapMailbox::Refused:
            m_lastResult = QStringLiteral("сервер %1 отклонил команду: %2").arg(server, error);
            break;
        default:
            m_lastResult = QStringLiteral("сервер %1 недоступен: %2").arg(server, error);
            break;
        }
        reportProblem();
    }
    emit pollFinished();
    // A slot of pollFinished that called pollNow has already cleared the flag, so the request is
    // not served twice.
    if (m_pollAgain)
        pollNow();
}

QString EmailToSms::serverName() const
{
    return QStringLiteral("%1:%2")
        .arg(m_settings->text("emailToSmsServer").trimmed())
        .arg(m_settings->number("emailToSmsPort"));
}

// Has to run on this object's thread, because stopWatching joins the idle thread and a thread
// cannot join itself. The pause is told in whole minutes: 300 seconds read as 5, and 90 would read
// as 1.
void EmailToSms::loginRefused(const ImapMailbox::Account &account)
{
    const int seconds = m_loginPause.refused();
    m_pausedAccount = account;
    stopWatching();
    m_lastResult = QStringLiteral("сервер %1 отклонил вход пользователя %2; следующая попытка входа через %3 мин")
                       .arg(serverName(), account.user)
                       .arg(seconds / 60);
}

// Logs the first failure of a row; until a good poll clears m_problem, later ones change only
// m_lastResult, even with another cause.
void EmailToSms::reportProblem()
{
    if (m_problem)
        return;
    m_problem = true;
    log(QStringLiteral("EMail to SMS: ") + m_lastResult, QString(), kError);
}

void EmailToSms::watch(const ImapMailbox::Account &account, const QString &folder)
{
    // A std::thread stays joinable after its function has returned. So where IDLE was refused, the
    // ended thread still matches here, and later polls do not try IDLE again until stopWatching
    // has joined it.
    if (m_idle.joinable() && account.sameLogin(m_idleAccount) && folder == m_idleFolder)
        return;
    stopWatching();
    if (!ImapMailbox::accountRefusal(account).isEmpty())
        return;
    m_idleAccount = account;
    m_idleFolder = folder;
    // Reset only after the join above; an older thread still running would miss its stop.
    m_idleStop = false;
    ImapMailbox::Account idleAccount = account;
    idleAccount.abort = &m_idleStop;
    const int retrySeconds = qMax(1, m_settings->number("emailToSmsPollSeconds"));
    m_idle = std::thread([this, idleAccount, folder, retrySeconds] {
        // RFC 2177: a client re-issues IDLE at least every 29 minutes.
        constexpr int kIdleSeconds = 25 * 60;
        ImapMailbox box(idleAccount);
        while (!m_idleStop) {
            bool changed = false;
            if (box.idle(folder, kIdleSeconds, &changed)) {
                if (changed && !m_idleStop)
                    QMetaObject::invokeMethod(this, &EmailToSms::pollNow, Qt::QueuedConnection);
                continue;
            }
            // No IDLE here: the poll alone. A server out of reach is the
            // poll's to report; the wait is tried again after an interval.
            if (box.failure() == ImapMailbox::Refused || box.failure() == ImapMailbox::Setting)
                return;
            // A refused login is not tried again here: the pause is the
            // user-interface thread's, which ends this thread.
            if (box.failure() == ImapMailbox::LoginRefused) {
                QMetaObject::invokeMethod(
                    this,
                    [this, idleAccount] {
                        // By the time this runs the watch may have moved to another login, or the
                        // poll may have started the pause itself; the refusal is then dropped
                        // instead of being counted a second time.
                        if (!idleAccount.sameLogin(m_idleAccount) || m_loginPause.active())
                            return;
                        loginRefused(idleAccount);
                        m_failed = true;
                        reportProblem();
                    },
                    Qt::QueuedConnection);
                return;
            }
            // Sleeps in slices of 200 ms, five to a second: 60 seconds make 300 slices, and a stop
            // is noticed within about one slice, which keeps the join in stopWatching short.
            for (int i = 0; i < retrySeconds * 5 && !m_idleStop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
}

void EmailToSms::stopWatching()
{
    if (!m_idle.joinable())
        return;
    m_idleStop = true;
    m_idle.join();
}

void EmailToSms::log(const QString &text, const QString &number, const QString &status)
{
    if (m_log)
        m_log->AddTocxMemo_Log(text, true, number, status);
}
