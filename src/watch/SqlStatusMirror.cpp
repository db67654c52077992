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
    m_queue->setFields({{kData, LocalField::String, 40},
                        {kNomer, LocalField::String, 100},
                        {kId, LocalField::String, 100},
                        {kStatus, LocalField::String, 100},
                        {kBody, LocalField::String, 5000}});
    m_queue->setFileName(queueFileName);
    if (!m_queue->open() || (m_queue->error() != LocalTable::NoError))
        this->log(QStringLiteral("Ошибка чтения очереди статусов SMS для БД SQL: ") + m_queue->errorString(), kError);

    m_thread->setObjectName(QStringLiteral("SMSStatusToSQL"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();

    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &SqlStatusMirror::pump);
}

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
    m_connectAsked = true;
    pump();
}

void SqlStatusMirror::SetSMSStatusToSQL(const QString &SMS_Nomer, const QString &SMS_ID, const QString &SMS_Status,
                                        const QString &SMS_Body)
{
    // The time of the change, not of the write: a status that waited for the
    // server still carries the moment it happened.
    const QString data = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    if (!m_queue->appendRow({data, SMS_Nomer, SMS_ID, SMS_Status, SMS_Body}) || !m_queue->flush())
        log(QStringLiteral("Ошибка записи очереди статусов SMS для БД SQL: ") + m_queue->errorString(), kError);
    pump();
}

void SqlStatusMirror::pump()
{
    if (m_busy)
        return;
    const SqlStatusSettings s = settings();
    if (m_connectAsked) {
        startConnect();
        return;
    }
    if (m_queue->rowCount() == 0) {
        Q_EMIT queueEmpty();
        return;
    }
    if (!m_connected) {
        if (!s.enabled)
            return;
        const qint64 wait = qint64(qMax(1, s.retrySeconds)) * 1000;
        if (m_sinceAttempt.isValid() && m_sinceAttempt.elapsed() < wait) {
            if (!m_retry->isActive())
                m_retry->start(int(wait - m_sinceAttempt.elapsed()));
            return;
        }
        startConnect();
        return;
    }

    m_queue->first();
    SqlStatusWorker::Status st;
    st.data = QDateTime::fromString(m_queue->value(kData).toString(), Qt::ISODateWithMs);
    if (!st.data.isValid())
        st.data = QDateTime::currentDateTime();
    st.nomer = m_queue->value(kNomer).toString();
    st.id = m_queue->value(kId).toString();
    st.status = m_queue->value(kStatus).toString();
    st.body = m_queue->value(kBody).toString();
    m_inFlightId = st.id;
    m_busy = true;
    SqlStatusWorker *worker = m_worker;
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

void SqlStatusMirror::onConnected(bool ok, const QString &error)
{
    if (!ok)
        qCWarning(lcSqlStatus) << "connect:" << error;
    m_busy = false;
    m_connected = ok;
    const QString name = settings().name;
    if (ok)
        log(QStringLiteral("Соединение с БД SQL успешно. ") + name, kInfo);
    else
        log(QStringLiteral("Соединение с БД SQL НЕ успешно. ") + name, kError);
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
        // Kept at the head of the queue for the next connection.
        m_connected = false;
        log(QStringLiteral("Неудачная попытка обновления статуса SMS сообщения в БД SQL. ") + id, kError);
        pump();
        return;
    }
    if (o == SqlStatusWorker::Outcome::Failed)
        log(QStringLiteral("Неудачная попытка обновления статуса SMS сообщения в БД SQL. ") + id, kError);
    m_queue->first();
    if (!m_queue->remove() || !m_queue->flush())
        log(QStringLiteral("Ошибка записи очереди статусов SMS для БД SQL: ") + m_queue->errorString(), kError);
    if (o == SqlStatusWorker::Outcome::Written)
        Q_EMIT statusWritten(id);
    pump();
}

SqlStatusSettings SqlStatusMirror::settings() const
{
    return m_settings ? m_settings() : SqlStatusSettings{};
}

void SqlStatusMirror::log(const QString &text, const QString &status) const
{
    if (m_log)
        m_log(text, status);
}
