/*
 * Takes message files from the outgoing folder to the dispatch. The timer, the button, start-up
 * and the arrival watch lead through scanLines() to SpamSMS(), which tries the claim folder first
 * and then the outgoing one. There takeEntry() reads and judges a file and claims it;
 * sendClaimed() reads it again and has journalAndDelete() submit the message and remove the file.
 * m_seen carries the stamps of files left behind from scan to scan, for the settle check, the
 * single report and the test for new arrivals.
 */
#include "OutboxMonitor.h"

#include "ActivityLog.h"
#include "MessageDispatch.h"
#include "PartLimit.h"
#include "SendJournal.h"
#include "SmsFile.h"
#include "TimeText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcOutbox, "pelicar.outbox")

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
const QString kDeleteFailed = QStringLiteral("Ошибка удаления файла. Отмена действия.");
} // namespace

OutboxMonitor::OutboxMonitor(ActivityLog *log, MessageDispatch *dispatch, SendJournal *journal, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_dispatch(dispatch)
    , m_journal(journal)
{
    // Only an interval is set here; the timer runs once cxCheckBox_SpamSMS_TimerClick(true) starts
    // it.
    m_ownTimer.setInterval(60000);
    m_clock.start();
    m_settleTimer.setSingleShot(true);
    connect(&m_settleTimer, &QTimer::timeout, this, &OutboxMonitor::requestScan);
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(300);
    connect(&m_quietTimer, &QTimer::timeout, this, &OutboxMonitor::folderQuiet);
    // Each change restarts the quiet timer: with 300 ms, changes at 0, 200 and 400 ms lead to one
    // folderQuiet() at 700 ms.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_quietTimer, qOverload<>(&QTimer::start));
    connect(m_timer, &QTimer::timeout, this, &OutboxMonitor::Timer_OutboxScanTimer);
}

void OutboxMonitor::setTimer(QTimer *timer)
{
    // Null or the current timer changes nothing. A new one takes over the ticks but is neither
    // started nor given an interval here, and since only its pointer is kept, it has to outlive
    // its use.
    if (!timer || timer == m_timer)
        return;
    disconnect(m_timer, &QTimer::timeout, this, &OutboxMonitor::Timer_OutboxScanTimer);
    m_timer->stop();
    m_timer = timer;
    connect(m_timer, &QTimer::timeout, this, &OutboxMonitor::Timer_OutboxScanTimer);
}

void OutboxMonitor::setFolderSource(std::function<QString()> source)
{
    m_folder = std::move(source);
}

void OutboxMonitor::setTimerCheckedSource(std::function<bool()> source)
{
    m_timerChecked = std::move(source);
}

void OutboxMonitor::setTimerMinutesSource(std::function<int()> source)
{
    m_timerMinutes = std::move(source);
}

QTimer *OutboxMonitor::timer()
{
    return m_timer;
}

QString OutboxMonitor::lastCheck() const
{
    return m_lastCheck;
}

bool OutboxMonitor::SpamSMS()
{
    // A scan only hands its files to the dispatch and never waits, so it
    // can run inside a send's wait; it is never inside another scan.
    if (m_scanning) {
        qCDebug(lcOutbox) << "scan skipped: a scan is running";
        return false;
    }
    m_scanning = true;

    // Set before the folder is opened, so a scan that finds no folder still counts as a check.
    m_lastCheck = TimeText::now();
    emit lastCheckChanged(m_lastCheck);

    const QString folder = resolvedFolder();
    OutboxFolder dir;
    if (folder.isEmpty() || !dir.open(folder)) {
        logError(QStringLiteral("Папка мониторинга исходящих SMS сообщений необнаружена. Отмена действия."));
    } else {
        // Leftovers go first because a file still in the claim folder blocks its name: a new
        // "a.sms" could not be claimed while an old one lies there.
        takeLeftovers(dir);
        scanFolder(dir);
    }

    // Cleared before scanFinished() is emitted, so a slot called directly may start another scan.
    m_scanning = false;
    // A folder given back after it was missing is watched again.
    if (m_watchOn && m_watchOn() && !m_watchingFolder)
        updateWatch();
    emit scanFinished();
    return true;
}

QString OutboxMonitor::resolvedFolder()
{
    // A link given as the folder is followed when the setting is applied,
    // not at every scan: whoever can change the link later cannot point the
    // gateway at another folder. A folder missing then is looked for again.
    const QString setting = m_folder ? m_folder() : QString();
    // canonicalFilePath() gives an empty string for a missing path, so an empty result is looked
    // up again at each call, while a found one stays until the text of the setting changes.
    if (setting != m_folderSetting || m_folderResolved.isEmpty()) {
        m_folderSetting = setting;
        m_folderResolved = setting.isEmpty() ? QString() : QFileInfo(setting).canonicalFilePath();
    }
    return m_folderResolved;
}

void OutboxMonitor::scanFolder(OutboxFolder &dir)
{
    const QList<OutboxFolder::Entry> entries = dir.list();
    const qint64 nowMs = m_clock.elapsed();
    // Two clocks serve the settle check. With 1000 ms, a file dated 3 s ago is settled at first
    // sight. One dated in the future has a negative age by the wall clock, so the steady m_clock
    // decides: first seen at 5000, it is settled at 6000.
    const qint64 wallNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    QHash<QByteArray, Seen> seen;
    bool waiting = false;
    for (const OutboxFolder::Entry &entry : entries) {
        Seen s = m_seen.value(entry.rawName);
        const QByteArray stamp = entry.stamp();
        // An unknown name has an empty stamp and comes through here like a changed file: its
        // waiting starts now and it may be reported afresh.
        if (s.stamp != stamp)
            s = Seen{stamp, nowMs, false};
        // Unchanged for the interval: by its time stamp, or as watched here.
        const bool settled = wallNs - entry.mtimeNs >= qint64(m_settleMs) * 1000000 || nowMs - s.sinceMs >= m_settleMs;
        const Outcome outcome = takeEntry(dir, entry, settled, &s.reported);
        // A taken file is not remembered, so a later file of the same name counts as new. Names
        // that vanished drop out as well, since m_seen is replaced as a whole.
        if (outcome == Outcome::Taken)
            continue;
        waiting = waiting || outcome == Outcome::Waiting;
        seen.insert(entry.rawName, s);
    }
    m_seen = seen;
    // The arrival watch ignores a file whose stamp is already in m_seen, so without this timer a
    // finished but incomplete-looking file would wait for the next ordinary scan.
    if (waiting)
        m_settleTimer.start(m_settleMs);
}

// Checks the name, the kind, the size and length, then completeness and content, and claims last.
// Taken means journalled and deleted; Left keeps the file without a follow-up; Waiting makes
// scanFolder() start the settle timer.
OutboxMonitor::Outcome OutboxMonitor::takeEntry(OutboxFolder &dir, const OutboxFolder::Entry &entry, bool settled,
                                                bool *reported)
{
    const QString &name = entry.name;
    // The claim path and the message id are built from the decoded name, which for invalid bytes
    // is not the file's own name.
    if (!entry.nameValid) {
        reportOnce(reported, QStringLiteral("Имя файла не в кодировке UTF-8. Файл оставлен в папке. ") + name);
        return Outcome::Left;
    }
    OutboxFolder::Kind kind = entry.kind;
    quint64 device = 0;
    quint64 inode = 0;
    // Listed as something else than a regular file: not even opened (a
    // device may do something when opened).
    std::unique_ptr<QFile> file = kind == OutboxFolder::Regular ? dir.openRegular(entry, &kind, &device, &inode) : nullptr;
    if (kind == OutboxFolder::SymLink) {
        reportOnce(reported, QStringLiteral("Файл является ссылкой, ссылки не читаются. Файл оставлен в папке. ") + name);
        return Outcome::Left;
    }
    if (kind == OutboxFolder::Other) {
        reportOnce(reported, QStringLiteral("Это не обычный файл. Файл оставлен в папке. ") + name);
        return Outcome::Left;
    }
    if (!file) {
        // Gone meanwhile, or not readable now: met again at the next scan.
        qCDebug(lcOutbox) << "skipped until the next scan:" << name;
        return Outcome::Left;
    }
    SmsFile sms;
    const bool read = sms.read(file.get());
    // Closed before the claim, because an open file cannot be moved or deleted on Windows.
    file.reset();
    // This may pass by itself, so it goes to the debug log only and the file is tried again at the
    // next scan.
    if (!read && sms.error() == SmsFile::OpenError) {
        qCDebug(lcOutbox) << "skipped until the next scan:" << name << sms.errorString();
        return Outcome::Left;
    }
    // Neither gets better by writing on.
    if (!read && sms.error() == SmsFile::TooLarge) {
        reportOnce(reported, QStringLiteral("Файл слишком большой. Файл оставлен в папке. ") + name);
        return Outcome::Left;
    }
    if (!read && sms.error() == SmsFile::TooLong) {
        reportOnce(reported,
                   QStringLiteral("Сообщение слишком длинное (больше %1 частей). Файл оставлен в папке. ").arg(PartLimit::MaxParts) + name);
        return Outcome::Left;
    }
    // A writer may still be at work (a UTF-16 text cut between the bytes of
    // a character does not decode): nothing else is judged before it is done.
    if (!(read && sms.isMessage() && sms.isComplete()) && !settled)
        return Outcome::Waiting;
    // Final only now: an unsettled file that failed to decode has already returned Waiting.
    if (!read) {
        reportOnce(reported, QStringLiteral("Файл не прочитан (неверная кодировка). Файл оставлен в папке. ") + name);
        return Outcome::Left;
    }
    if (!sms.isMessage())
        return Outcome::Left;

    QString claimed;
    // After a successful claim the first reading is dropped and sendClaimed() reads anew. Only the
    // fallback sends the text read above, together with the device and inode taken when that file
    // was opened.
    switch (dir.claim(entry, m_claimFolder, &claimed)) {
    case OutboxFolder::Claimed:
        return sendClaimed(dir, entry, claimed) ? Outcome::Taken : Outcome::Left;
    case OutboxFolder::Impossible:
        // No rename into the claim folder here: the file is deleted in place,
        // and only while it still is the file that was read.
        return journalAndDelete(sms, name, [&] { return dir.removeIfSame(entry, device, inode); }) ? Outcome::Taken
                                                                                                   : Outcome::Left;
    case OutboxFolder::Busy:
    case OutboxFolder::Missing:
        break;
    }
    // Busy clears up once takeLeftovers() has dealt with the file of that name in the claim
    // folder.
    qCDebug(lcOutbox) << "not claimed, skipped until the next scan:" << name;
    return Outcome::Left;
}

bool OutboxMonitor::sendClaimed(OutboxFolder &dir, const OutboxFolder::Entry &entry, const QString &claimedPath)
{
    // What was claimed is read again: the name may have been given to
    // another file between the first reading and the claim.
    OutboxFolder::Kind kind = OutboxFolder::Gone;
    std::unique_ptr<QFile> file = OutboxFolder::openRegularPath(claimedPath, &kind);
    SmsFile sms;
    const bool read = file && sms.read(file.get());
    file.reset();
    // The conditions run from left to right, so nothing is submitted unless the second reading
    // gave a message. After a failure the file is offered back to the outgoing folder under its
    // old name.
    if (!read || !sms.isMessage() || !journalAndDelete(sms, entry.name, [&] { return QFile::remove(claimedPath); })) {
        putBack(dir, entry, claimedPath);
        return false;
    }
    return true;
}

// True means the message was accepted and remove() succeeded. The caller chooses how to delete: by
// path for a claimed file, by identity for one still in the outgoing folder.
bool OutboxMonitor::journalAndDelete(const SmsFile &sms, const QString &name, const std::function<bool()> &remove)
{
    try {
        OutgoingMessage message;
        message.origin = OutgoingMessage::Origin::Folder;
        message.id = name;
        message.number = sms.nomer();
        message.text = sms.text();
        // Journalled before the file goes; its send starts from the event
        // loop, so it can still be taken back when the file stays.
        QList<OutgoingMessage> taken;
        // A refused message leaves its file untouched, to be tried again by a later scan.
        if (!m_dispatch->submit({message}, &taken))
            return false;
        if (!remove()) {
            // The file stays and will be read again, so the accepted message has to be withdrawn,
            // or it would be sent twice.
            for (const OutgoingMessage &m : std::as_const(taken))
                m_dispatch->withdraw(m);
            logError(kDeleteFailed);
            return false;
        }
        m_log->AddTocxMemo_Log(QStringLiteral("Файл удален. ") + name, true, QString(), kInfo);
    } catch (const std::exception &e) {
        // Turned into false, so the exception does not leave SpamSMS() before m_scanning is
        // cleared, which would block later scans; the remaining files still get their turn.
        qCWarning(lcOutbox) << "scan step failed:" << e.what();
        logError(kDeleteFailed);
        return false;
    }
    return true;
}

void OutboxMonitor::putBack(OutboxFolder &dir, const OutboxFolder::Entry &entry, const QString &claimedPath)
{
    if (!QFileInfo::exists(claimedPath) || dir.restore(claimedPath, entry))
        return;
    // Another file of that name came meanwhile: this one waits in the claim
    // folder and is taken from there by a later scan.
    qCWarning(lcOutbox) << "claimed file not put back:" << claimedPath;
}

void OutboxMonitor::takeLeftovers(OutboxFolder &dir)
{
    if (m_claimFolder.isEmpty())
        return;
    // A second folder object lists the claims, while dir stays the outgoing folder, where
    // sendClaimed() puts back what it could not send.
    OutboxFolder claims;
    if (!claims.open(m_claimFolder))
        return;
    const QList<OutboxFolder::Entry> entries = claims.list();
    QHash<QString, bool> reported;
    for (const OutboxFolder::Entry &entry : entries) {
        const QString path = QDir(m_claimFolder).filePath(entry.name);
        if (entry.kind == OutboxFolder::Regular && entry.nameValid && sendClaimed(dir, entry, path))
            continue;
        // No longer here means it went back to the outgoing folder, where scanFolder() meets it
        // later in this same scan.
        if (!QFileInfo::exists(path))
            continue;
        // An unknown name gives false and is reported; the flag is then carried over. Names no
        // longer stuck are not copied, so the same name is reported again if it gets stuck later.
        bool done = m_reportedClaims.value(entry.name);
        reportOnce(&done, QStringLiteral("Файл не возвращен в папку исходящих SMS. Файл оставлен в папке ") + path);
        reported.insert(entry.name, done);
    }
    m_reportedClaims = reported;
}

// Without this, takeLeftovers() would submit such a message a second time. Returns how many files
// were deleted.
int OutboxMonitor::dropJournalledClaims()
{
    if (m_claimFolder.isEmpty())
        return 0;
    OutboxFolder claims;
    if (!claims.open(m_claimFolder))
        return 0;
    int dropped = 0;
    const QList<SendJournal::Entry> journalled = m_journal->entries();
    for (const OutboxFolder::Entry &entry : claims.list()) {
        const QString path = QDir(m_claimFolder).filePath(entry.name);
        OutboxFolder::Kind kind = OutboxFolder::Gone;
        std::unique_ptr<QFile> file = OutboxFolder::openRegularPath(path, &kind);
        SmsFile sms;
        // Unreadable files and files without a message stay for takeLeftovers() to judge.
        if (!file || !sms.read(file.get()) || !sms.isMessage())
            continue;
        file.reset();
        // Name, number and text must all agree. A claimed "a.sms" with the same number but another
        // text is a different message and stays to be sent.
        const bool inJournal = std::any_of(journalled.begin(), journalled.end(), [&](const SendJournal::Entry &e) {
            return e.nameFile == entry.name && e.nomer == sms.nomer() && e.text == sms.text();
        });
        if (inJournal && QFile::remove(path))
            ++dropped;
    }
    return dropped;
}

void OutboxMonitor::reportOnce(bool *reported, const QString &text)
{
    // The flag lives with the caller: for the outgoing folder in Seen, where a changed stamp
    // resets it, for claims in m_reportedClaims.
    if (*reported)
        return;
    *reported = true;
    logError(text);
}

void OutboxMonitor::requestScan()
{
    if (m_scanRequested)
        return;
    m_scanRequested = true;
    // Queued, so the caller returns first and the scan starts from the event loop. The flag is
    // cleared before the scan, so a request made during it queues one more instead of being lost.
    QMetaObject::invokeMethod(this, [this] {
        m_scanRequested = false;
        scanLines(QStringLiteral("Старт автоматической проверки папки исходящих SMS. "),
                  QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "));
    }, Qt::QueuedConnection);
}

void OutboxMonitor::setWatchSource(std::function<bool()> source)
{
    m_watchOn = std::move(source);
}

void OutboxMonitor::setQuietInterval(int ms)
{
    m_quietTimer.setInterval(std::max(0, ms));
}

bool OutboxMonitor::isWatching() const
{
    return m_watchingFolder;
}

void OutboxMonitor::updateWatch()
{
    const bool on = m_watchOn && m_watchOn();
    // Also refreshes m_folderSetting, which is read a few lines below, so this call has to come
    // first.
    const QString folder = on ? resolvedFolder() : QString();
    m_watchingFolder = on && !folder.isEmpty() && QFileInfo(folder).isDir();
    QString reason;
    QString path;
    if (m_watchingFolder) {
        path = folder;
    } else if (on && !m_folderSetting.isEmpty()) {
        // Its parent tells when the folder comes (back).
        reason = QStringLiteral("папка не найдена");
        // For a missing "/srv/out" this is "/srv". If that is missing too, the path is empty and
        // nothing is watched until a later call; SpamSMS() makes one after each scan while the
        // folder is unwatched.
        path = QFileInfo(QFileInfo(folder.isEmpty() ? m_folderSetting : folder).absolutePath()).canonicalFilePath();
    }
    // The watcher forgets a deleted folder by itself, so one created anew differs from this list
    // and is added again. An unchanged path is left alone.
    const QStringList watched = m_watcher.directories();
    if (watched != QStringList{path}) {
        if (!watched.isEmpty())
            m_watcher.removePaths(watched);
        // A parent that cannot be watched changes nothing here, as the reason for a missing folder
        // is already set.
        if (!path.isEmpty() && !m_watcher.addPath(path) && m_watchingFolder) {
            m_watchingFolder = false;
            reason = QStringLiteral("система не дает следить за папкой, возможно, исчерпан предел слежений");
        }
    }
    // Success or switching off rearms the message, so the next failure is logged again.
    if (m_watchingFolder || !on) {
        m_watchFailureSaid = false;
    } else if (!reason.isEmpty() && !m_watchFailureSaid) {
        m_watchFailureSaid = true;
        logError(QStringLiteral("Слежение за папкой исходящих SMS не включено (") + reason
                 + QStringLiteral("). Папка проверяется по таймеру."));
    }
}

void OutboxMonitor::folderQuiet()
{
    // The change may be the folder itself coming or going, so the watch is put right first. While
    // only the parent is watched, no scan is asked for.
    updateWatch();
    if (m_watchingFolder && hasNewFiles())
        requestScan();
}

bool OutboxMonitor::hasNewFiles()
{
    // Changes the scans make themselves (a claim, a deletion) and files that
    // are left as they were do not start another scan.
    OutboxFolder dir;
    if (!dir.open(resolvedFolder()))
        return false;
    const QList<OutboxFolder::Entry> entries = dir.list();
    return std::any_of(entries.begin(), entries.end(), [this](const OutboxFolder::Entry &e) {
        // Only names present now are compared, so a deletion never counts as new. A file still
        // waiting has its stamp here too and is left to the settle timer.
        const auto seen = m_seen.constFind(e.rawName);
        return seen == m_seen.cend() || seen->stamp != e.stamp();
    });
}

void OutboxMonitor::setClaimFolder(const QString &folder)
{
    // An empty name turns claiming off: claim() answers Impossible, files are deleted in place,
    // and the two methods that read the claim folder return at once.
    m_claimFolder = folder;
    if (!folder.isEmpty() && !OutboxFolder::makePrivateFolder(folder))
        qCWarning(lcOutbox) << "claim folder not created:" << folder;
}

QString OutboxMonitor::claimFolder() const
{
    return m_claimFolder;
}

void OutboxMonitor::setSettleInterval(int ms)
{
    // Zero, also used for negative values, settles a file at first sight, since 0 ms unchanged is
    // then enough.
    m_settleMs = std::max(0, ms);
}

void OutboxMonitor::cxCheckBox_SpamSMS_TimerClick(bool checked)
{
    if (checked) {
        applyTimerInterval();
        m_timer->start();
        m_log->AddTocxMemo_Log(QStringLiteral("Таймер Pelicar инициализирован. "), true, QString(), kInfo);
    } else {
        m_timer->stop();
        m_log->AddTocxMemo_Log(QStringLiteral("Таймер Pelicar выключен. "), true, QString(), kInfo);
    }
}

void OutboxMonitor::applyTimerInterval()
{
    // Without a source one minute is used; 0 or less becomes 1. The upper bound keeps the product
    // within an int: 10000 minutes are 600000000 ms.
    const int minutes = std::clamp(m_timerMinutes ? m_timerMinutes() : 1, 1, 10000);
    m_timer->setInterval(minutes * 60000);
}

void OutboxMonitor::Timer_OutboxScanTimer()
{
    if (m_timerChecked && !m_timerChecked())
        return;
    // Tested before scanLines(), so a skipped tick leaves no start and finish lines in the log.
    // With no checked source set, the tick goes ahead.
    if (m_scanning) {
        qCDebug(lcOutbox) << "timer tick skipped: a scan is running";
        return;
    }
    scanLines(QStringLiteral("Старт автоматической проверки папки исходящих SMS. "),
              QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "));
}

void OutboxMonitor::startupScan()
{
    scanLines(QStringLiteral("Старт автоматической проверки папки исходящих SMS. "),
              QStringLiteral("Финиш автоматической проверки папки исходящих SMS. "));
}

void OutboxMonitor::cxButton_SpamSMSClick()
{
    scanLines(QStringLiteral("Старт ручной проверки папки исходящих SMS. "),
              QStringLiteral("Финиш ручной проверки папки исходящих SMS. "));
    // Called whatever the scan did, even when the folder was not found.
    m_dispatch->CheckUnsentSms();
}

void OutboxMonitor::scanLines(const QString &start, const QString &finish)
{
    memo(start);
    // The result is not looked at, so both lines appear even if the scan did not run.
    SpamSMS();
    memo(finish);
}

void OutboxMonitor::memo(const QString &text)
{
    m_log->AddTocxMemo_Log(text, false, QString(), kInfo);
}

void OutboxMonitor::logError(const QString &text)
{
    m_log->AddTocxMemo_Log(text, true, QString(), kError);
}
