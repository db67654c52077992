#include "OutboxMonitor.h"

#include "ActivityLog.h"
#include "MessageDispatch.h"
#include "SendJournal.h"
#include "SmsFile.h"
#include "TimeText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcOutbox, "pelicar.outbox")

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
const QString kDeleteFailed = QStringLiteral("Ошибка удаления файла. Отмена действия.");

QString fileStamp(const QFileInfo &info)
{
    return QString::number(info.size()) + QLatin1Char('/')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}
} // namespace

OutboxMonitor::OutboxMonitor(ActivityLog *log, MessageDispatch *dispatch, SendJournal *journal, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_dispatch(dispatch)
    , m_journal(journal)
{
    m_ownTimer.setInterval(60000);
    connect(m_timer, &QTimer::timeout, this, &OutboxMonitor::Timer_OutboxScanTimer);
}

void OutboxMonitor::setTimer(QTimer *timer)
{
    // The old timer is disconnected and stopped, or both would scan. The new one gets neither an
    // interval nor a start here; cxCheckBox_SpamSMS_TimerClick() does both.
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
    // A scan holds the dispatch for its whole run.
    if (m_dispatch->isBusy()) {
        qCDebug(lcOutbox) << "scan skipped: a scan or a send is running";
        return false;
    }
    m_dispatch->holdBusy();

    m_lastCheck = TimeText::now();
    emit lastCheckChanged(m_lastCheck);

    const QString folder = m_folder ? m_folder() : QString();
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir()) {
        logError(QStringLiteral("Папка мониторинга исходящих SMS сообщений необнаружена. Отмена действия."));
    } else {
        const QDir dir(folder);
        const QStringList names = dir.entryList({QStringLiteral("*.sms")},
                                                QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QString &name : names) {
            const QString path = dir.filePath(name);
            SmsFile file;
            if (!file.read(path)) {
                if (file.error() == SmsFile::OpenError) {
                    // Most likely its writer still holds it: met again at the next scan.
                    qCDebug(lcOutbox) << "skipped until the next scan:" << path << file.errorString();
                    continue;
                }
                const QString stamp = fileStamp(QFileInfo(path));
                if (m_reported.value(name) != stamp) {
                    m_reported.insert(name, stamp);
                    logError(QStringLiteral("Файл не прочитан (неверная кодировка). Файл оставлен в папке. ") + name);
                }
                continue;
            }
            m_reported.remove(name);
            m_dispatch->setCurrentSmsId(name);
            if (!file.isMessage())
                continue;

            try {
                const qint64 id = m_journal->add(file.nomer(), file.text(), name);
                if (id == 0) {
                    logError(QStringLiteral("Ошибка записи журнала отправки: ") + m_journal->errorString());
                    continue;
                }
                if (!QFile::remove(path)) {
                    m_journal->remove(id);
                    logError(kDeleteFailed);
                    continue;
                }
                m_log->AddTocxMemo_Log(QStringLiteral("Файл удален. ") + name, true, QString(), kInfo);
                m_dispatch->sendJournalled(id, file.nomer(), file.text());
            } catch (const std::exception &e) {
                qCWarning(lcOutbox) << "scan step failed:" << e.what();
                logError(kDeleteFailed);
            }
        }
    }

    m_dispatch->releaseBusy();
    emit scanFinished();
    return true;
}

void OutboxMonitor::cxCheckBox_SpamSMS_TimerClick(bool checked)
{
    if (checked) {
        // The interval is set first, because start() runs with the one in force. Ticking the box
        // does not scan at once; the first scan comes after a full interval.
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
    // Without a source the interval is 1 minute, and 0 or less also becomes 1. The upper bound
    // keeps the product in an int: 10000 minutes are 600000000 ms.
    const int minutes = std::clamp(m_timerMinutes ? m_timerMinutes() : 1, 1, 10000);
    m_timer->setInterval(minutes * 60000);
}

void OutboxMonitor::Timer_OutboxScanTimer()
{
    if (m_timerChecked && !m_timerChecked())
        return;
    if (m_dispatch->isBusy()) {
        // The running scan or send goes on; this tick is skipped.
        qCDebug(lcOutbox) << "timer tick skipped: a scan or a send is running";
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
    m_dispatch->runWhenIdle([this] {
        scanLines(QStringLiteral("Старт ручной проверки папки исходящих SMS. "),
                  QStringLiteral("Финиш ручной проверки папки исходящих SMS. "));
        m_dispatch->CheckUnsentSms();
    });
}

void OutboxMonitor::scanLines(const QString &start, const QString &finish)
{
    memo(start);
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
