#include "DbWatch.h"

#include "AlertText.h"
#include "ConnectionString.h"
#include "LocalTable.h"
#include "ProbeRegistry.h"
#include "ProbeWorker.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
const QString kCom = QStringLiteral("COM");
const QString kStringConnect = QStringLiteral("StringConnect");
const QString kDescription = QStringLiteral("Description");
} // namespace

DbWatch::DbWatch(LocalTable *connectDb, LocalTable *adminDb, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_connectDb(connectDb)
    , m_adminDb(adminDb)
    , m_hooks(std::move(hooks))
    , m_watchdog(new QTimer(this))
{
    // One shot per probe: nextRow() arms it and onProbed() stops it.
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, &DbWatch::onWatchdog);
    makeWorker();
}

DbWatch::~DbWatch()
{
    // The thread starts with the first check; a worker that never got a
    // thread has no finished() to delete it.
    if (m_thread->isRunning() || m_thread->isFinished()) {
        m_thread->quit();
        // A probe in hand ends within its time-out; one that does not is
        // left to the process's end rather than holding it.
        if (!m_thread->wait(QDeadlineTimer(std::chrono::seconds(m_watchdogSeconds)))) {
            // Destroying a running QThread is fatal in Qt, so it must not go down as a child of
            // this object.
            m_thread->setParent(nullptr);
            connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        }
    } else {
        delete m_worker;
    }
}

void DbWatch::makeWorker()
{
    // The thread is only created here, and the callers start it. The worker has no parent, since
    // moveToThread() refuses an object that has one.
    m_thread = new QThread(this);
    m_worker = new ProbeWorker;
    m_thread->setObjectName(QStringLiteral("DbWatch probes"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // The answer is emitted on the probe thread; the queued connection brings it to this object's
    // thread, where the table may be touched.
    connect(m_worker, &ProbeWorker::probed, this, &DbWatch::onProbed, Qt::QueuedConnection);
}

void DbWatch::onWatchdog()
{
    if (!m_running)
        return;
    // The probe overran its time-out and the grace: its driver does not
    // keep time. Its thread is left to end when it can (its answer is not
    // awaited) and the next rows get a thread of their own.
    QThread *stuck = m_thread;
    // An answer already queued can still arrive after this; onProbed() drops it by its job number.
    disconnect(m_worker, nullptr, this, nullptr);
    stuck->setParent(nullptr);
    connect(stuck, &QThread::finished, stuck, &QObject::deleteLater);
    // Takes effect once the stuck probe returns to its event loop.
    stuck->quit();
    // The new worker must be in place before onProbed(), which goes on to nextRow() and posts the
    // next probe to m_worker.
    makeWorker();
    m_thread->start();
    onProbed(m_job, false, false,
             QStringLiteral("Проверка не ответила за %1 с и оставлена").arg(m_watchdogSeconds));
}

void DbWatch::setSettingsSource(std::function<Settings()> source)
{
    m_settings = std::move(source);
}

void DbWatch::setPartLimitCheck(std::function<bool(const QString &)> fits)
{
    m_fits = std::move(fits);
}

void DbWatch::setFailureAlert(bool on)
{
    m_alertFailure = on;
}

void DbWatch::setSuccessAlert(bool on)
{
    m_alertSuccess = on;
}

bool DbWatch::isRunning() const
{
    return m_running;
}

QString DbWatch::lastCheck() const
{
    return m_lastCheck;
}

QString DbWatch::successText() const
{
    return m_successText;
}

QString DbWatch::failureText() const
{
    return m_failureText;
}

void DbWatch::cxButton1Click()
{
    log(QStringLiteral("Старт ручной проверки коннекта DB. "), kInfo);
    // The closing line and the retry wait in the callback because the probes run after this call
    // returns. If a run is already going, the callback belongs to the one that follows it.
    TruComConnect([this](bool completed) {
        // A run ended by an error skips its closing line and the retry.
        if (!completed)
            return;
        log(QStringLiteral("Финиш ручной проверки коннекта DB. "), kInfo);
        if (m_hooks.checkUnsentSms)
            m_hooks.checkUnsentSms();
    });
}

void DbWatch::TruComConnect(std::function<void(bool)> done)
{
    // The alert flags are copied at the call, so a later change doesn't affect a check already
    // asked for.
    Run run{m_alertFailure, m_alertSuccess, {}};
    if (done)
        run.done.append(std::move(done));
    if (m_running) {
        // Checks asked for while one runs become one check after it, which
        // sends every alert any of them asked for.
        if (!m_waiting) {
            m_waiting = std::move(run);
            return;
        }
        // If one waiting request wants failure alerts and another success alerts, the single
        // follow-up run sends both and calls both callbacks.
        m_waiting->alertFailure = m_waiting->alertFailure || run.alertFailure;
        m_waiting->alertSuccess = m_waiting->alertSuccess || run.alertSuccess;
        m_waiting->done.append(run.done);
        return;
    }
    start(std::move(run));
}

void DbWatch::start(Run run)
{
    // Set before lastCheckChanged, so a slot that asks for a check has it queued and doesn't start
    // a second run inside this one.
    m_running = true;
    m_run = std::move(run);
    m_lastCheck = now();
    Q_EMIT lastCheckChanged(m_lastCheck);
    m_successText.clear();
    m_failureText.clear();
    m_errorShown = false;
    m_index = 0;
    m_counter = 0;
    // The thread is kept between runs, so only the first run, as a rule, has to start it.
    if (!m_thread->isRunning())
        m_thread->start();
    // With no row to probe, the run ends inside this call, and finished() comes before
    // TruComConnect() returns.
    nextRow();
}

void DbWatch::nextRow()
{
    LocalTable *table = m_connectDb;
    // Loops over rows that need no probe and leaves at the first one posted. The row count is read
    // again on each turn because the list can change between probes.
    while (table && table->isOpen() && m_index < table->rowCount()) {
        ++m_counter;
        table->seek(m_index);
        const QString counter = QString::number(m_counter);
        // A missing field is missing for every row, so this logs one line per row and the run
        // still ends as completed.
        if (table->fieldIndex(kCom) < 0) {
            log(QStringLiteral("Ошибка анализа строки. Объект. ") + counter, kInfo);
            ++m_index;
            continue;
        }
        if (table->fieldIndex(kStringConnect) < 0) {
            log(QStringLiteral("Ошибка анализа строки. Строка коннекта. ") + counter, kInfo);
            ++m_index;
            continue;
        }
        // Kept in members because the table's cursor and rows may change before the answer comes;
        // locateRow() finds the row again by these two values.
        m_com = table->value(kCom).toString().trimmed();
        m_stringConnect = table->value(kStringConnect).toString().trimmed();
        if (table->fieldIndex(kDescription) < 0) {
            log(QStringLiteral("Ошибка анализа описания БД. ") + counter, kInfo);
            m_description.clear();
        } else {
            m_description = table->value(kDescription).toString().trimmed();
        }
        if (m_com.isEmpty()) {
            // Nothing names a check for this row: it keeps its status.
            log(QStringLiteral("Коннект. Не указан класс проверки. Строка ") + counter, kInfo);
            ++m_index;
            continue;
        }

        // The time of the attempt is written before the probe, so the row shows it even when no
        // result follows.
        table->edit();
        table->setValue(QStringLiteral("DateConnect_Last"), now());
        table->post();

        // Settings are read again for each row. The debug flag is kept so that the answer is
        // judged by the mode its probe was started in.
        const Settings s = settings();
        m_debug = s.comDebug;
        // A time-out of 10 gives 13 seconds; 0 counts as 1 and gives 4.
        m_watchdogSeconds = std::max(1, s.connectTimeoutSeconds) + GraceSeconds;
        m_watchdog->start(std::chrono::seconds(m_watchdogSeconds));
        // Raised before posting, so an answer to any earlier probe no longer matches.
        ++m_job;
        // The call is resolved by name at run time: the worker's probe must stay invokable with
        // exactly these argument types, or nothing is posted and the watchdog fails the row.
        // m_index isn't moved here; applyResult() does that.
        QMetaObject::invokeMethod(m_worker, "probe", Qt::QueuedConnection, Q_ARG(int, m_job), Q_ARG(QString, m_com),
                                  Q_ARG(QString, m_stringConnect), Q_ARG(int, s.connectTimeoutSeconds));
        return;
    }
    finishRun(true);
}

void DbWatch::onProbed(int job, bool ok, bool noClass, const QString &error)
{
    // Drops an answer that comes after the run has ended or after its probe was given up.
    if (!m_running || job != m_job)
        return;
    m_watchdog->stop();
    // Tested before debug mode, so a missing class never ends the run. Each one is logged, but the
    // error display is used once per run.
    if (noClass) {
        const QString reason = QStringLiteral("Класс проверки не найден: ") + m_com;
        append(m_failureText, QStringLiteral("False:"), m_description);
        applyResult(false, reason);
        if (!m_errorShown && m_hooks.showError) {
            m_errorShown = true;
            m_hooks.showError(reason);
        }
    } else if (!ok && m_debug) {
        // Debug mode lets the probe's error end the run, as the error of the
        // automation call did; the row keeps its old status.
        log(QStringLiteral("Коннект. ") + m_com + QStringLiteral(" / ") + ConnectionString::masked(m_stringConnect)
                + QStringLiteral(" - ошибка COM"),
            kError);
        if (m_hooks.showError)
            m_hooks.showError(error);
        // Ending with false sends no alerts and leaves the remaining rows unchecked.
        finishRun(false);
        return;
    } else {
        // In debug mode plain results are not gathered for the alerts, though the row and the log
        // still get them.
        if (!m_debug) {
            if (ok)
                append(m_successText, QStringLiteral("True:"), m_description);
            else
                append(m_failureText, QStringLiteral("False:"), m_description);
        }
        applyResult(ok, error);
    }
    nextRow();
}

int DbWatch::locateRow() const
{
    // The grid may have changed the list while the probe ran: the row is the
    // one at the same place if it still holds the same check, else the first
    // one that does.
    LocalTable *table = m_connectDb;
    if (!table || !table->isOpen())
        return -1;
    const int com = table->fieldIndex(kCom);
    const int sc = table->fieldIndex(kStringConnect);
    auto same = [&](int row) {
        return table->valueAt(row, com).toString().trimmed() == m_com
            && table->valueAt(row, sc).toString().trimmed() == m_stringConnect;
    };
    // If a row was inserted above while the probe ran, the check at 3 is now at 4 and the scan
    // below finds it. Of two identical rows the first is taken.
    if (m_index < table->rowCount() && same(m_index))
        return m_index;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (same(row))
            return row;
    }
    return -1;
}

void DbWatch::applyResult(bool ok, const QString &reason)
{
    const int row = locateRow();
    if (row >= 0) {
        m_connectDb->seek(row);
        m_connectDb->edit();
        m_connectDb->setValue(QStringLiteral("Status"), ok ? QStringLiteral("Успешно") : QStringLiteral("НЕуспешно"));
        // A failure leaves the time of the last success untouched.
        if (ok)
            m_connectDb->setValue(QStringLiteral("DateConnect_Successfully"), now());
        m_connectDb->post();
        // The run continues after the row where the check was found, not after its former place.
        m_index = row + 1;
    } else {
        ++m_index;
    }
    // Logged even when the row has gone from the list. The string is masked because it may hold a
    // password.
    const QString head = QStringLiteral("Коннект. ") + m_com + QStringLiteral(" / ")
        + ConnectionString::masked(m_stringConnect);
    if (ok)
        log(head + QStringLiteral(" - Успешно"), kInfo);
    else
        log(head + QStringLiteral(" - НЕуспешно") + (reason.isEmpty() ? QString() : QStringLiteral(". ") + reason),
            kError);
}

void DbWatch::finishRun(bool completed)
{
    // Alerts go out while m_running is still true: a send runs the event loop, and a check asked
    // for there must be queued, not started.
    if (completed) {
        if (m_run.alertFailure && !m_failureText.isEmpty())
            sendAlerts(m_failureText);
        if (m_run.alertSuccess && !m_successText.isEmpty())
            sendAlerts(m_successText);
    }
    // The run is moved out and m_running cleared before the callbacks, so a callback may itself
    // start a new run. The result texts are cleared in start(), not here, and callbacks can still
    // read them.
    Run run = std::move(m_run);
    m_run = Run{};
    m_running = false;
    if (m_connectDb && m_connectDb->isOpen())
        m_connectDb->flush();
    for (const auto &done : std::as_const(run.done))
        done(completed);
    Q_EMIT finished(completed);
    // If a callback or a slot of finished() has started a run, the waiting one stays queued until
    // that run ends.
    if (!m_running && m_waiting) {
        Run next = std::move(*m_waiting);
        m_waiting.reset();
        start(std::move(next));
    }
}

void DbWatch::alertAdministrators(const QString &text)
{
    sendAlerts(text);
}

void DbWatch::sendAlerts(const QString &text)
{
    LocalTable *admins = m_adminDb;
    if (!admins || !admins->isOpen() || !m_hooks.sendOneSms)
        return;
    const int field = admins->fieldIndex(QStringLiteral("NomerSMS"));
    if (field < 0)
        return;
    // The numbers are read first: a send runs the event loop, in which the
    // grid may change the list.
    QStringList numbers;
    for (int row = 0; row < admins->rowCount(); ++row) {
        const QString nomer = admins->valueAt(row, field).toString().trimmed();
        if (nomer.isEmpty()) {
            log(QStringLiteral("Рассылка. Не указан номер администратора. Строка ") + QString::number(row + 1), kInfo);
            continue;
        }
        // Duplicates are kept: a number listed twice gets the alert twice.
        numbers.append(nomer);
    }
    if (numbers.isEmpty())
        return;
    bool cut = false;
    // Cut once, so all administrators get the same text.
    const QString alert = AlertText::fitted(text, m_fits, &cut);
    if (cut)
        log(QStringLiteral("Текст оповещения не помещается в одно SMS (%1 символов), отправлено начало: %2 символов.")
                .arg(text.size())
                .arg(alert.size()),
            QStringLiteral("Warning"));
    for (const QString &nomer : numbers)
        m_hooks.sendOneSms(nomer, alert);
}

void DbWatch::log(const QString &text, const QString &status) const
{
    if (m_hooks.log)
        m_hooks.log(text, status);
}

QString DbWatch::now() const
{
    // Without a time source the date fields are written as empty text.
    return m_hooks.timeText ? m_hooks.timeText() : QString();
}

DbWatch::Settings DbWatch::settings() const
{
    return m_settings ? m_settings() : Settings{};
}

void DbWatch::append(QString &text, const QString &head, const QString &description)
{
    // Two failures, A and B, give "False:A" and then "False:A;B". An empty description still
    // leaves the head, so the text isn't empty and the alert is sent.
    text += (text.isEmpty() ? head : QStringLiteral(";")) + description;
}
