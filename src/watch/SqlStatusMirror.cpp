/*
 * Passes SMS statuses on to an SQL database through a queue kept in a local file, so that they
 * outlast an outage. SetSMSStatusToSQL appends a row, and pump() hands the head of the queue to a
 * worker on its own thread. The answer comes back as a queued call to onConnected or onWritten,
 * and both pump again. m_busy allows one job at a time, which keeps the statuses in order. A row
 * stays at the head after a lost connection or a passing error and is removed after any other
 * outcome.
 */
#include "SqlStatusMirror.h"

#include "LocalTable.h"
#include "SqlStatusWorker.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSqlStatus, "pelicar.watch.sqlstatus")

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
const QString kData = QStringLiteral("Data");
const QString kNomer = QStringLiteral("Nomer");
const QString kId = QStringLiteral("Id");
const QString kStatus = QStringLiteral("Status");
const QString kBody = QStringLiteral("Body");
} // namespace

SqlStatusMirror::SqlStatusMirror(const QString &queueFileName, LogHook log, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
    , m_queue(new LocalTable(this))
    , m_thread(new QThread(this))
    , m_worker(new SqlStatusWorker)
    , m_retry(new QTimer(this))
{
    m_queue->setObjectName(QStringLiteral("SqlStatusQueue"));
    // appendRow in SetSMSStatusToSQL fills these fields by position, so the order here and there
    // has to stay the same.
    m_queue->setFields({{kData, LocalField::String, 40},
                        {kNomer, LocalField::String, 100},
                        {kId, LocalField::String, 100},
                        {kStatus, LocalField::String, 100},
                        {kBody, LocalField::String, 5000}});
    m_queue->setFileName(queueFileName);
    if (!m_queue->open() || (m_queue->error() != LocalTable::NoError))
        this->log(QStringLiteral("Ошибка чтения очереди статусов SMS для БД SQL: ") + m_queue->errorString(), kError);

    m_thread->setObjectName(QStringLiteral("SMSStatusToSQL"));
    // The worker has no parent, since an object with one cannot be moved to another thread;
    // deleteLater at the thread's end frees it instead.
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();

    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &SqlStatusMirror::pump);
}

// Waits for a job in progress to end, because the worker's lambdas use this object. Answers still
// queued for it are discarded with it.
SqlStatusMirror::~SqlStatusMirror()
{
    m_thread->quit();
    m_thread->wait();
    m_queue->close();
}

void SqlStatusMirror::setSettingsSource(std::function<SqlStatusSettings()> source)
{
    m_settings = std::move(source);
}

bool SqlStatusMirror::isConnected() const
{
    return m_connected;
}

bool SqlStatusMirror::connectionAttempted() const
{
    // True from the moment a connection is asked for, even while the request waits behind a
    // running job.
    return m_sinceAttempt.isValid() || m_connectAsked;
}

int SqlStatusMirror::queuedCount() const
{
    return m_queue->rowCount();
}

LocalTable *SqlStatusMirror::queueTable() const
{
    return m_queue;
}

void SqlStatusMirror::ConnectToSQL()
{
    // The flag outlasts a busy pump(): the request is then served when the running job ends.
    m_connectAsked = true;
    pump();
}

void SqlStatusMirror::SetSMSStatusToSQL(const QString &SMS_Nomer, const QString &SMS_ID, const QString &SMS_Status,
                                        const QString &SMS_Body)
{
    // The time of the change, not of the write: a status that waited for the
    // server still carries the moment it happened.
    const QString data = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    // Written to the file before it is sent, so the status is not held in memory alone while the
    // server is awaited.
    if (!m_queue->appendRow({data, SMS_Nomer, SMS_ID, SMS_Status, SMS_Body}) || !m_queue->flush())
        log(QStringLiteral("Ошибка записи очереди статусов SMS для БД SQL: ") + m_queue->errorString(), kError);
    pump();
}

// Decides the next step from the state alone, so it can be called at any time; at most one job or
// one timer results. Called while busy it does nothing, as the end of the job calls it again.
void SqlStatusMirror::pump()
{
    if (m_busy)
        return;
    const SqlStatusSettings s = settings();
    // A request comes before the queue, the enabled setting and the retry interval, so a
    // connection test works with all of them against it.
    if (m_connectAsked) {
        startConnect();
        return;
    }
    if (m_queue->rowCount() == 0) {
        Q_EMIT queueEmpty();
        return;
    }
    // An interval of zero or less counts as one second, which keeps a failing server from being
    // tried without a pause.
    const qint64 wait = qint64(qMax(1, s.retrySeconds)) * 1000;
    if (!m_connected) {
        if (!s.enabled)
            return;
        // The interval runs from the start of the last attempt: with 30 seconds set and 12 gone,
        // the timer gets 18. A running timer is left alone, so new statuses do not put the attempt
        // off.
        if (m_sinceAttempt.isValid() && m_sinceAttempt.elapsed() < wait) {
            if (!m_retry->isActive())
                m_retry->start(int(wait - m_sinceAttempt.elapsed()));
            return;
        }
        startConnect();
        return;
    }
    // The head of the queue met an error that passes: it is tried again
    // after the retry interval, and nothing behind it overtakes it.
    if (m_sinceTransient.isValid() && m_sinceTransient.elapsed() < wait) {
        if (!m_retry->isActive())
            m_retry->start(int(wait - m_sinceTransient.elapsed()));
        return;
    }

    // The row is only read here; onWritten removes it once the outcome is final.
    m_queue->first();
    SqlStatusWorker::Status st;
    st.data = QDateTime::fromString(m_queue->value(kData).toString(), Qt::ISODateWithMs);
    // A time that cannot be read back is replaced by the present one, so the row can still be
    // written.
    if (!st.data.isValid())
        st.data = QDateTime::currentDateTime();
    st.nomer = m_queue->value(kNomer).toString();
    st.id = m_queue->value(kId).toString();
    st.status = m_queue->value(kStatus).toString();
    st.body = m_queue->value(kBody).toString();
    // The table's columns are as long as they are: a value cut to fit is
    // written, one refused for its length would be lost.
    const QString queuedId = st.id;
    // Works on st in place and may shorten the id too, so the id as queued was kept for the log
    // and the signal.
    const QStringList cut = SqlStatusWorker::fitColumns(&st);
    if (!cut.isEmpty() && m_cutSaidFor != queuedId) {
        m_cutSaidFor = queuedId;
        qCInfo(lcSqlStatus).noquote() << "values cut to the column sizes for" << queuedId << ":"
                                      << cut.join(QStringLiteral(", "));
    }
    m_inFlightId = queuedId;
    m_busy = true;
    SqlStatusWorker *worker = m_worker;
    // The settings and the status travel as copies, and the answer is posted back, so the fields
    // of this object are touched on its own thread only.
    QMetaObject::invokeMethod(
        worker,
        [this, worker, s, st] {
            QString error;
            const auto outcome = worker->write(s, st, &error);
            QMetaObject::invokeMethod(
                this, [this, outcome, error] { onWritten(int(outcome), error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SqlStatusMirror::startConnect()
{
    // The request moves into the attempt and the flag is cleared, so one made while this attempt
    // runs starts another.
    m_explicitAttempt = m_connectAsked;
    m_connectAsked = false;
    m_busy = true;
    m_retry->stop();
    m_sinceAttempt.start();
    const SqlStatusSettings s = settings();
    SqlStatusWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [this, worker, s] {
            QString error;
            const bool ok = worker->connectToSql(s, &error);
            QMetaObject::invokeMethod(
                this, [this, ok, error] { onConnected(ok, error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// The closing pump() sends the head of the queue after a success and sets the retry timer after a
// failure, if rows are waiting.
void SqlStatusMirror::onConnected(bool ok, const QString &error)
{
    if (!ok)
        qCWarning(lcSqlStatus) << "connect:" << error;
    m_busy = false;
    m_connected = ok;
    const QString name = settings().name;
    // An outage is said when it starts and when it ends, not at every
    // attempt in between; "Test Connect to SQL" always gets its answer.
    if (ok) {
        // Three failures and then a success, none of them asked for, give two lines: one error and
        // one success.
        if (m_explicitAttempt || m_outage || !m_everConnected)
            log(QStringLiteral("Соединение с БД SQL успешно. ") + name, kInfo);
        m_outage = false;
        m_everConnected = true;
    } else {
        if (m_explicitAttempt || !m_outage)
            log(QStringLiteral("Соединение с БД SQL НЕ успешно. ") + name, kError);
        m_outage = true;
    }
    m_explicitAttempt = false;
    Q_EMIT connectionTried(ok);
    pump();
}

void SqlStatusMirror::onWritten(int outcome, const QString &error)
{
    if (!error.isEmpty())
        qCWarning(lcSqlStatus) << "write:" << error;
    m_busy = false;
    const QString id = m_inFlightId;
    m_inFlightId.clear();
    const auto o = SqlStatusWorker::Outcome(outcome);
    if (o == SqlStatusWorker::Outcome::Disconnected) {
        // Kept at the head of the queue for the next connection, which is
        // tried at once: the connection's failure, if any, says the outage.
        m_connected = false;
        m_sinceTransient.invalidate();
        // An attempt begun less than the retry interval ago still makes pump() wait for the rest
        // of it.
        pump();
        return;
    }
    if (o == SqlStatusWorker::Outcome::Transient) {
        // Kept at the head too; said once however often it is tried.
        if (m_transientSaidFor != id) {
            m_transientSaidFor = id;
            log(QStringLiteral("Неудачная попытка обновления статуса SMS сообщения в БД SQL. ") + id
                    + QStringLiteral(" Повтор через ") + QString::number(qMax(1, settings().retrySeconds))
                    + QStringLiteral(" с."),
                kError);
        }
        // Starts the interval that pump() waits out before it sends the same row again.
        m_sinceTransient.start();
        pump();
        return;
    }
    // The outcome is final from here on, so a later passing error is reported anew even for the
    // same id.
    m_sinceTransient.invalidate();
    m_transientSaidFor.clear();
    // A refused row is logged and then removed like a written one, so it cannot hold up those
    // behind it.
    if (o == SqlStatusWorker::Outcome::Failed)
        log(QStringLiteral("Неудачная попытка обновления статуса SMS сообщения в БД SQL. ") + id, kError);
    // Statuses may have been appended during the write, so the position is set to the head again
    // before the removal.
    m_queue->first();
    if (!m_queue->remove() || !m_queue->flush())
        log(QStringLiteral("Ошибка записи очереди статусов SMS для БД SQL: ") + m_queue->errorString(), kError);
    // Emitted after the removal, so a receiver that asks for the queue's count no longer finds
    // this row in it.
    if (o == SqlStatusWorker::Outcome::Written)
        Q_EMIT statusWritten(id);
    pump();
}

SqlStatusSettings SqlStatusMirror::settings() const
{
    // Asked of the source at each use, so a changed setting counts from the next step; without a
    // source the defaults apply.
    return m_settings ? m_settings() : SqlStatusSettings{};
}

void SqlStatusMirror::log(const QString &text, const QString &status) const
{
    if (m_log)
        m_log(text, status);
}
