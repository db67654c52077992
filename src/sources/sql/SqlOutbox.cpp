/*
 * Takes rows from the outbox table under a lease, gives them to the send hook and writes back how
 * they ended, along with delivery reports and received messages. Database calls are posted to a
 * worker in its own thread, and the answers are posted back to this object. pump() picks the next
 * step: connect, write ends or take rows. A row goes from m_inHand to m_inFlight, and its end
 * waits in m_unfinished and the ends file until the worker has dealt with it. m_busy marks a
 * connect or a take under way, m_finishing a write of ends.
 */
#include "SqlOutbox.h"

#include "DurableWrite.h"
#include "ModemSections.h"
#include "SqlDriverNames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QLoggingCategory>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <optional>

Q_LOGGING_CATEGORY(lcSqlOutbox, "pelicar.watch.sqloutbox")

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
// Upper bound of the wait before a failed message is tried again, however many attempts it had.
constexpr int kLongestBackoffSeconds = 3600;

using Finish = SqlOutboxWorker::Finish;

// One end as it is kept in the ends file. The kind is stored as its enum number, so renumbering
// Finish::Kind would change the meaning of files already written. The id is stored as text to keep
// all 64 bits: as a double, 9007199254740993 would come back as 9007199254740992.
QJsonObject toJson(const Finish &f)
{
    QJsonObject o{{QStringLiteral("kind"), int(f.kind)},
                  {QStringLiteral("id"), QString::number(f.id)},
                  {QStringLiteral("reference"), f.reference},
                  {QStringLiteral("error"), f.error},
                  {QStringLiteral("backoff"), f.backoffSeconds}};
    if (!f.modem.isEmpty())
        o.insert(QStringLiteral("modem"), f.modem);
    if (f.kind == Finish::Kind::Received) {
        o.insert(QStringLiteral("received"),
                 QJsonObject{{QStringLiteral("number"), f.received.number},
                             {QStringLiteral("text"), f.received.text},
                             {QStringLiteral("scTime"), f.received.scTime},
                             {QStringLiteral("parts"), f.received.parts},
                             {QStringLiteral("at"), f.received.at.toUTC().toString(Qt::ISODateWithMs)},
                             {QStringLiteral("modem"), f.received.modem}});
    }
    return o;
}

// The reverse of toJson(); nullopt for an entry that cannot be written to the database. A missing
// kind reads as -1 and falls below the range, which counts on Sent being the lowest kind and
// Received the highest.
std::optional<Finish> fromJson(const QJsonObject &o)
{
    const int kind = o.value(QStringLiteral("kind")).toInt(-1);
    if (kind < int(Finish::Kind::Sent) || kind > int(Finish::Kind::Received))
        return std::nullopt;
    Finish f;
    f.kind = Finish::Kind(kind);
    f.id = o.value(QStringLiteral("id")).toString().toLongLong();
    f.reference = o.value(QStringLiteral("reference")).toString();
    f.error = o.value(QStringLiteral("error")).toString();
    f.backoffSeconds = o.value(QStringLiteral("backoff")).toInt();
    f.modem = o.value(QStringLiteral("modem")).toString();
    const QJsonObject r = o.value(QStringLiteral("received")).toObject();
    f.received.number = r.value(QStringLiteral("number")).toString();
    f.received.text = r.value(QStringLiteral("text")).toString();
    f.received.scTime = r.value(QStringLiteral("scTime")).toString();
    f.received.parts = r.value(QStringLiteral("parts")).toString();
    f.received.at = QDateTime::fromString(r.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
    // Ends kept before there were several modems came through the first.
    f.received.modem = r.value(QStringLiteral("modem")).toString(ModemSections::defaultName(1));
    // An id that is missing or no number reads as 0. Only a received message may have that, since
    // it belongs to no outbox row.
    if (f.kind != Finish::Kind::Received && f.id <= 0)
        return std::nullopt;
    return f;
}
} // namespace

// The worker gets no parent, because Qt does not move an object with a parent to another thread;
// it is deleted when its thread finishes. The timers stay in this object's thread, and the
// worker's notified() is queued across, so pump() does not run in the worker's thread.
SqlOutbox::SqlOutbox(LogHook log, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
    , m_thread(new QThread(this))
    , m_worker(new SqlOutboxWorker)
    , m_poll(new QTimer(this))
{
    m_thread->setObjectName(QStringLiteral("SQLOutbox"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &SqlOutboxWorker::notified, this, &SqlOutbox::pump, Qt::QueuedConnection);
    m_thread->start();

    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, &SqlOutbox::pump);
    m_leaseTimer = new QTimer(this);
    connect(m_leaseTimer, &QTimer::timeout, this, &SqlOutbox::extendLeases);
}

// Waits for the worker's current call to return, since that call still posts its answer to this
// object. Ends not confirmed by then are still in the ends file, if one is set and was saved, and
// are read at the next start.
SqlOutbox::~SqlOutbox()
{
    m_thread->quit();
    m_thread->wait();
}

void SqlOutbox::setSettingsSource(std::function<SqlOutboxSettings()> source)
{
    m_settings = std::move(source);
}

void SqlOutbox::setRoomSource(std::function<Room()> source)
{
    m_room = std::move(source);
}

// Without a source the room is a default Room; a negative count is taken as 0.
SqlOutbox::Room SqlOutbox::room() const
{
    Room r = m_room ? m_room() : Room{};
    r.messages = std::max(0, r.messages);
    return r;
}

void SqlOutbox::setSendHook(SendHook hook)
{
    m_send = std::move(hook);
}

// Adds the file's ends to those in memory, so a second call with the same file would queue them
// twice. Called before start(), it lets the first pump() see them and write them ahead of taking
// new rows.
void SqlOutbox::setEndsFileName(const QString &fileName)
{
    m_endsFile = fileName;
    loadEnds();
}

void SqlOutbox::start()
{
    m_started = true;
    pump();
}

void SqlOutbox::loadEnds()
{
    QFile file(m_endsFile);
    if (m_endsFile.isEmpty() || !file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("SQL очередь: не прочитан файл состояний %1: %2").arg(m_endsFile, file.errorString()), kError);
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // The ends belong to rows leased under the name saved with them, so that name is used until
    // they are written, even if the settings now give another one. A name already in use is not
    // replaced.
    if (m_gateway.isEmpty())
        m_gateway = root.value(QStringLiteral("gateway")).toString();
    int read = 0;
    for (const QJsonValue &v : root.value(QStringLiteral("ends")).toArray()) {
        if (const std::optional<Finish> f = fromJson(v.toObject())) {
            m_unfinished.append(*f);
            ++read;
        }
    }
    if (read > 0)
        log(QStringLiteral("SQL очередь: %1 состояний сообщений прошлого запуска ждут записи в БД.").arg(read), kInfo);
}

// Rewrites the whole file from m_unfinished, or removes it when nothing waits; a file that is not
// there counts as removed. After a failure the ends still wait in memory, and the error is logged
// once until a save succeeds again.
void SqlOutbox::saveEnds()
{
    if (m_endsFile.isEmpty())
        return;
    QString why;
    bool ok = true;
    if (m_unfinished.isEmpty()) {
        ok = !QFile::exists(m_endsFile) || QFile::remove(m_endsFile);
        if (!ok)
            why = QStringLiteral("не удален");
    } else {
        QJsonArray ends;
        for (const Finish &f : std::as_const(m_unfinished))
            ends.append(toJson(f));
        const QJsonObject root{{QStringLiteral("gateway"), m_gateway}, {QStringLiteral("ends"), ends}};
        ok = DurableWrite::writeFile(m_endsFile, QJsonDocument(root).toJson(QJsonDocument::Compact), &why);
    }
    if (ok) {
        m_endsSaveFailed = false;
        return;
    }
    if (!m_endsSaveFailed)
        log(QStringLiteral("SQL очередь: ошибка записи файла состояний %1: %2").arg(m_endsFile, why), kError);
    m_endsSaveFailed = true;
}

// Runs on m_leaseTimer and renews the lease of the rows being sent and of those still waiting in
// hand, so that neither kind runs out while this gateway holds it. Without a connection it only
// skips the turn: the timer goes on and renews once the database is back.
void SqlOutbox::extendLeases()
{
    if (!holding() || !m_connected) {
        if (!holding())
            m_leaseTimer->stop();
        return;
    }
    QList<qint64> ids = m_inFlight;
    for (const SqlOutboxWorker::Message &m : std::as_const(m_inHand))
        ids.append(m.id);
    if (ids.isEmpty())
        return;
    const int lease = std::max(1, settings().leaseSeconds);
    const QString gateway = m_gateway;
    SqlOutboxWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [this, worker, ids, gateway, lease] {
            QString error;
            const auto outcome = worker->extendLeases(ids, gateway, lease, &error);
            if (outcome == SqlOutboxWorker::Outcome::Done)
                return;
            // Only a failure is posted back. A lost connection goes through lost() like any other;
            // another error is just a warning, as the next turn of the timer tries again.
            QMetaObject::invokeMethod(
                this,
                [this, outcome, error] {
                    if (outcome == SqlOutboxWorker::Outcome::Disconnected)
                        lost(error);
                    else
                        qCWarning(lcSqlOutbox) << "lease:" << error;
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SqlOutbox::wake()
{
    pump();
}

void SqlOutbox::createTables()
{
    m_createAsked = true;
    pump();
}

bool SqlOutbox::isConnected() const
{
    return m_connected;
}

bool SqlOutbox::tablesReady() const
{
    return m_tablesReady;
}

// Works without a connection: the dialect comes from the driver name in the settings. An id that
// SqlDriverNames does not know is tried as a driver name itself; a schema that is not valid gives
// an empty script.
QString SqlOutbox::createScript() const
{
    const SqlOutboxSettings s = settings();
    QString driver = SqlDriverNames::qtDriver(s.connection.driverId);
    if (driver.isEmpty())
        driver = s.connection.driverId.trimmed();
    const SqlOutboxSchema schema(SqlOutboxSchema::dialectOf(driver), s.tablePrefix);
    return schema.isValid() ? schema.createScript() : QString();
}

// The id the send hook gets, such as "gw_outbox:42" for row 42 with the prefix "gw_";
// reportDelivery() takes it apart again.
QString SqlOutbox::messageId(const QString &table, qint64 id)
{
    return table + QLatin1Char(':') + QString::number(id);
}

QString SqlOutbox::gatewayName(const SqlOutboxSettings &settings)
{
    const QString name = settings.gatewayName.trimmed();
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

// The one place that chooses what to do next; timers, notifications and finished steps all lead
// here. It does nothing while a connect, a take or a write of ends is under way. The order
// matters: rows in hand go first, then the connection and tables are made ready, then waiting ends
// are written, and only then are new rows taken.
void SqlOutbox::pump()
{
    if (!m_started || m_busy || m_finishing)
        return;
    const SqlOutboxSettings s = settings();
    // Switching the outbox off does not cut it short: the connection is kept until the rows held
    // have ended and their ends are written.
    if (!s.enabled && m_unfinished.isEmpty() && !holding()) {
        m_poll->stop();
        if (m_connected) {
            m_connected = false;
            m_tablesReady = false;
            QMetaObject::invokeMethod(m_worker, &SqlOutboxWorker::disconnectFromSql, Qt::QueuedConnection);
            Q_EMIT connectionChanged(false);
        }
        return;
    }
    schedulePoll();
    // The rows in hand go as the modems free up, whatever the database does
    // meanwhile.
    if (!m_inHand.isEmpty())
        handOut();
    if (!m_connected || !m_tablesReady || m_createAsked) {
        const qint64 wait = qint64(std::max(1, s.pollSeconds)) * 1000;
        // At most one connection attempt per poll interval, however often pump() is called; a
        // request to create the tables does not wait.
        if (!m_createAsked && m_sinceAttempt.isValid() && m_sinceAttempt.elapsed() < wait)
            return;
        startConnect(m_createAsked);
        return;
    }
    // The ends of rows already tried go before any new row is taken.
    if (!m_unfinished.isEmpty()) {
        flushFinishes();
        return;
    }
    if (!s.enabled || !m_send || !m_inHand.isEmpty())
        return;
    // Rows are taken only when they can go now: a gateway whose modems are
    // away, or busy with its other messages, leaves them to the others.
    const Room r = room();
    if (r.messages <= 0)
        return;
    // The ends of the rows in flight are written under the name they were
    // leased under: a new name waits for them.
    if (holding() && gatewayName(s) != m_gateway)
        return;

    m_busy = true;
    m_gateway = gatewayName(s);
    SqlOutboxWorker *worker = m_worker;
    const QString gateway = m_gateway;
    // The larger of batch size and room: with a batch of 10 and room for 2, ten rows are asked
    // for, two go at once and eight wait in m_inHand. With a batch of 1 and room for 4, four are
    // asked for.
    const int n = std::max({1, s.batchSize, r.messages});
    const QStringList skip = r.unable;
    // The lambda runs in the worker's thread, so it uses copies of the settings and names, not the
    // members. The result is posted back, and only onTaken() changes the state.
    QMetaObject::invokeMethod(
        worker,
        [this, worker, s, gateway, n, skip] {
            QList<SqlOutboxWorker::Message> rows;
            QString error;
            const auto outcome = worker->take(n, gateway, std::max(1, s.leaseSeconds), &rows, &error, skip);
            QMetaObject::invokeMethod(
                this, [this, outcome, rows, error] { onTaken(int(outcome), rows, error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// With fresh the worker connects anew even if it is connected, so that the current settings are
// used. Otherwise a live connection is kept and only the tables are checked. The request flag is
// cleared here, so that a request made during the attempt is still seen by the next pump().
void SqlOutbox::startConnect(bool fresh)
{
    m_busy = true;
    m_createAsked = false;
    m_sinceAttempt.start();
    const SqlOutboxSettings s = settings();
    SqlOutboxWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [this, worker, s, fresh] {
            QString error;
            bool ok = true;
            if (fresh || !worker->isConnected())
                ok = worker->connectToSql(s, &error);
            auto tables = SqlOutboxWorker::Tables::Missing;
            if (ok)
                tables = worker->ensureTables(true, &error);
            // A server that went away during the check is an outage, not a
            // refusal to create.
            if (ok && tables == SqlOutboxWorker::Tables::Missing && !worker->isConnected())
                ok = false;
            QMetaObject::invokeMethod(
                this, [this, ok, tables, error] { onConnected(ok, int(tables), error); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SqlOutbox::onConnected(bool ok, int tables, const QString &error)
{
    m_busy = false;
    if (!ok) {
        lost(error);
        return;
    }
    const SqlOutboxSettings s = settings();
    if (!m_connected) {
        m_connected = true;
        if (m_outageLogged)
            log(QStringLiteral("SQL очередь: соединение с БД восстановлено."), kInfo);
        else
            log(QStringLiteral("SQL очередь: соединение с БД установлено. Шлюз ") + gatewayName(s), kInfo);
        m_outageLogged = false;
        Q_EMIT connectionChanged(true);
    }
    const auto t = SqlOutboxWorker::Tables(tables);
    const QString table = s.tablePrefix + QStringLiteral("outbox");
    // The connection itself stands, so m_connected remains true while m_tablesReady keeps pump()
    // from taking rows. The check is repeated at a later poll; m_reported keeps the same text from
    // being logged each time.
    if (t == SqlOutboxWorker::Tables::Missing) {
        m_tablesReady = false;
        qCWarning(lcSqlOutbox) << "create:" << error;
        const QString text = QStringLiteral("SQL очередь: таблица ") + table
            + QStringLiteral(" не создана (") + error.simplified()
            + QStringLiteral("). Передайте владельцу БД операторы CREATE со страницы \"SQL очередь\".");
        if (text != m_reported) {
            log(text, kError);
            m_reported = text;
        }
        Q_EMIT tablesMissing(createScript());
        return;
    }
    if (t == SqlOutboxWorker::Tables::Created)
        log(QStringLiteral("SQL очередь: таблицы созданы: ") + table + QStringLiteral(", ") + s.tablePrefix
                + QStringLiteral("inbox"),
            kInfo);
    m_reported.clear();
    const bool was = m_tablesReady;
    m_tablesReady = true;
    // Told only when the tables become ready, not at each repeated check.
    if (!was)
        Q_EMIT tablesFound();
    pump();
}

// The answer to the take started by pump(). Rows are added to m_inHand and handed out at once;
// with an error or no rows, nothing is held and no lease timer is started here.
void SqlOutbox::onTaken(int outcome, const QList<SqlOutboxWorker::Message> &rows, const QString &error)
{
    m_busy = false;
    const auto o = SqlOutboxWorker::Outcome(outcome);
    if (o == SqlOutboxWorker::Outcome::Disconnected) {
        lost(error);
        return;
    }
    if (o == SqlOutboxWorker::Outcome::MissingTable) {
        // Dropped under the running gateway: said as such, and made again.
        const QString text = QStringLiteral("SQL очередь: таблица %1 не найдена (%2). Создается заново.")
                                 .arg(settings().tablePrefix + QStringLiteral("outbox"), error.simplified());
        if (text != m_reported) {
            log(text, kError);
            m_reported = text;
        }
        m_tablesReady = false;
        // The flag lets pump() pass the wait between attempts, so the table is made again now and
        // not at the next poll.
        m_createAsked = true;
        pump();
        return;
    }
    if (o == SqlOutboxWorker::Outcome::Failed || o == SqlOutboxWorker::Outcome::Transient) {
        const QString text = QStringLiteral("SQL очередь: ошибка выборки сообщений: ") + error.simplified();
        if (text != m_reported) {
            log(text, kError);
            m_reported = text;
        }
        // No pump() here: it would repeat the failing query at once. The poll timer that pump()
        // set before the take brings the next try.
        return;
    }
    if (rows.isEmpty())
        return;
    m_rowsTaken += rows.size();
    m_inHand += rows;
    // A third of the lease: a slow modem never lets it run out while the
    // rows are in hand.
    if (!m_leaseTimer->isActive())
        m_leaseTimer->start(std::max(1000, std::max(1, settings().leaseSeconds) * 1000 / 3));
    handOut();
}

// Sends as many rows in hand as the room allows. With room 0 and nothing in flight one row still
// goes; with room 0 and one in flight none does, and the rest wait for onSendDone() or the next
// pump().
void SqlOutbox::handOut()
{
    // One at least while none is out: the next row of a batch goes once the
    // one before ended, as with a single modem, waiting behind whatever
    // else the gateway sends.
    int room = this->room().messages;
    if (m_inFlight.isEmpty())
        room = std::max(room, 1);
    while (room-- > 0 && !m_inHand.isEmpty())
        sendOne(m_inHand.takeFirst());
    if (!holding()) {
        m_leaseTimer->stop();
        pump();
    }
}

void SqlOutbox::sendOne(const SqlOutboxWorker::Message &message)
{
    // Entered before the hook is called, so that the row's lease is renewed from the start and the
    // row counts as in flight for handOut(). The hook may answer after this object is gone: self
    // is checked when it answers and again when the queued call runs.
    m_inFlight.append(message.id);
    QPointer<SqlOutbox> self(this);
    m_send(message, messageId(settings().tablePrefix + QStringLiteral("outbox"), message.id),
           [self, message](const SendResult &result) {
               // Never inside the send's own stack: the next row starts from
               // the event loop.
               if (self) {
                   QMetaObject::invokeMethod(
                       self.data(), [self, message, result] { if (self) self->onSendDone(message, result); },
                       Qt::QueuedConnection);
               }
           });
}

// Turns the result of one send into the end to be written for its row. The end is saved to the
// file before it goes to the worker: were the program to stop in between, the fact that the
// message was sent would be lost with it.
void SqlOutbox::onSendDone(const SqlOutboxWorker::Message &message, const SendResult &result)
{
    const SqlOutboxSettings s = settings();
    const QString id = messageId(s.tablePrefix + QStringLiteral("outbox"), message.id);
    m_inFlight.removeOne(message.id);
    SqlOutboxWorker::Finish f;
    f.id = message.id;
    switch (result.outcome) {
    case SendResult::Outcome::Sent:
        f.kind = SqlOutboxWorker::Finish::Kind::Sent;
        f.reference = result.reference;
        f.modem = result.modem;
        break;
    // Nothing was sent, so the row is released with no error and no backoff.
    case SendResult::Outcome::NotTried:
        f.kind = SqlOutboxWorker::Finish::Kind::Release;
        break;
    // A refusal is final: the row is marked failed at once, whatever maxAttempts allows.
    case SendResult::Outcome::Refused:
        f.kind = SqlOutboxWorker::Finish::Kind::Failed;
        f.error = result.error;
        log(QStringLiteral("SQL очередь: сообщение %1 не принято (%2), отмечено failed.").arg(id, result.error),
            kError);
        break;
    case SendResult::Outcome::Failed: {
        // message.attempts counts the tries before this one. With maxAttempts 3, a row that had 1
        // is at its second try and is retried; one that had 2 is at its third and fails. The check
        // for INT_MAX keeps the sum from overflowing.
        const int attempts = message.attempts == INT_MAX ? INT_MAX : message.attempts + 1;
        const int poll = std::max(1, s.pollSeconds);
        // poll, 2 poll, 4 poll, ... up to an hour
        const int shift = std::min(message.attempts, 12);
        // With a poll of 10 seconds the waits are 10, 20, 40 and so on; after nine earlier
        // attempts 10 << 9 is 5120, which is cut to 3600. The shift stops at 12 so that a high
        // count does not shift past the width of an int.
        f.backoffSeconds = std::min(kLongestBackoffSeconds, poll << shift);
        f.error = QStringLiteral("Ошибка повторной отправки SMS");
        if (attempts >= std::max(1, s.maxAttempts)) {
            f.kind = SqlOutboxWorker::Finish::Kind::Failed;
            log(QStringLiteral("SQL очередь: сообщение %1 не отправлено за %2 попыток, отмечено failed.")
                    .arg(id)
                    .arg(attempts),
                kError);
        } else {
            f.kind = SqlOutboxWorker::Finish::Kind::Retry;
            log(QStringLiteral("SQL очередь: сообщение %1 не отправлено (попытка %2 из %3), повтор через %4 сек.")
                    .arg(id)
                    .arg(attempts)
                    .arg(s.maxAttempts)
                    .arg(f.backoffSeconds),
                kError);
        }
        break;
    }
    }
    m_unfinished.append(f);
    saveEnds();
    flushFinishes();
    if (!m_inHand.isEmpty())
        handOut();
    else if (!holding())
        m_leaseTimer->stop();
    // More rows are taken once the ends are written (pump after them).
    if (!m_finishing)
        pump();
}

void SqlOutbox::reportDelivery(const QString &messageId, bool delivered, const QString &reason)
{
    const SqlOutboxSettings s = settings();
    // The id for row 0 without its last character, so "gw_outbox:0" gives "gw_outbox:". Reports
    // for messages from elsewhere do not start with it and are ignored.
    const QString prefix = SqlOutbox::messageId(s.tablePrefix + QStringLiteral("outbox"), 0).chopped(1);
    if (!s.enabled || !messageId.startsWith(prefix))
        return;
    bool ok = false;
    const qint64 id = QStringView(messageId).mid(prefix.size()).toLongLong(&ok);
    // What follows the prefix must be a whole positive number: "gw_outbox:42" gives 42, while
    // "gw_outbox:4x" and "gw_outbox:0" are dropped.
    if (!ok || id <= 0)
        return;
    SqlOutboxWorker::Finish f;
    f.kind = delivered ? SqlOutboxWorker::Finish::Kind::Delivered : SqlOutboxWorker::Finish::Kind::NotDelivered;
    f.id = id;
    f.error = reason;
    m_unfinished.append(f);
    saveEnds();
    flushFinishes();
}

void SqlOutbox::storeReceived(const SqlOutboxWorker::Finish::Received &message)
{
    const SqlOutboxSettings s = settings();
    if (!s.enabled)
        return;
    // A message can arrive before any row was taken, when no name is set yet. A name already in
    // use stays, since rows may be leased under it.
    if (m_gateway.isEmpty())
        m_gateway = gatewayName(s);
    SqlOutboxWorker::Finish f;
    f.kind = SqlOutboxWorker::Finish::Kind::Received;
    f.received = message;
    m_unfinished.append(f);
    saveEnds();
    flushFinishes();
}

// Sends a copy of the waiting ends to the worker, which writes them in order. Only one such write
// runs at a time; ends added meanwhile go behind the copied ones and wait for the next.
void SqlOutbox::flushFinishes()
{
    if (m_finishing || m_unfinished.isEmpty() || !m_connected)
        return;
    // The head met a passing refusal: it is tried again after the poll
    // interval, and nothing behind it overtakes it (as the status table's
    // queue does).
    const qint64 wait = qint64(std::max(1, settings().pollSeconds)) * 1000;
    if (m_sinceTransient.isValid() && m_sinceTransient.elapsed() < wait) {
        // The timer is only ever brought forward here. With a wait of 30 seconds of which 12 have
        // passed, it is set to 18 unless it is due sooner.
        if (!m_poll->isActive() || m_poll->remainingTime() > wait - m_sinceTransient.elapsed())
            m_poll->start(int(std::max<qint64>(1, wait - m_sinceTransient.elapsed())));
        return;
    }
    m_finishing = true;
    const QList<SqlOutboxWorker::Finish> ends = m_unfinished;
    const QString gateway = m_gateway;
    SqlOutboxWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [this, worker, ends, gateway] {
            int written = 0;
            bool gone = false;
            bool passing = false;
            QString error;
            for (const SqlOutboxWorker::Finish &f : ends) {
                QString e;
                const auto o = worker->finish(f, gateway, &e);
                if (o == SqlOutboxWorker::Outcome::Disconnected || o == SqlOutboxWorker::Outcome::Transient) {
                    gone = o == SqlOutboxWorker::Outcome::Disconnected;
                    passing = !gone;
                    error = e;
                    // Stops without counting this end, so it stays at the head of the queue and
                    // those after it keep their order.
                    break;
                }
                // A lasting failure is counted as dealt with below: its error is logged, and it
                // does not hold up the ends behind it.
                if (o == SqlOutboxWorker::Outcome::Failed)
                    error = e;
                ++written;
            }
            QMetaObject::invokeMethod(
                this, [this, written, gone, passing, error] { onFinished(written, gone, passing, error); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SqlOutbox::onFinished(int written, bool gone, bool passing, const QString &error)
{
    m_finishing = false;
    // While a write runs, ends are only added at the back, so the first ones are still those the
    // worker was given.
    m_unfinished.remove(0, std::min<qsizetype>(written, m_unfinished.size()));
    // Some progress was made, so the file is brought up to date, and a refusal of the new head
    // counts as a new one, with its own wait and log line.
    if (written > 0) {
        saveEnds();
        m_sinceTransient.invalidate();
        m_transientSaid = false;
    }
    if (gone) {
        m_sinceTransient.invalidate();
        lost(error);
        return;
    }
    if (passing) {
        // Kept at the head (and in the ends file, across a restart); said
        // once however often it is tried.
        if (!m_transientSaid) {
            m_transientSaid = true;
            log(QStringLiteral("SQL очередь: ошибка записи состояния сообщения: %1 Повтор через %2 с.")
                    .arg(error.simplified())
                    .arg(std::max(1, settings().pollSeconds)),
                kError);
        }
        // Starts the wait first, so that flushFinishes() only sets the timer and does not write
        // again at once.
        m_sinceTransient.start();
        flushFinishes();
        return;
    }
    m_sinceTransient.invalidate();
    m_transientSaid = false;
    if (!error.isEmpty())
        log(QStringLiteral("SQL очередь: ошибка записи состояния сообщения: ") + error.simplified(), kError);
    // These came in while the write ran; they go before pump() may take new rows.
    if (!m_unfinished.isEmpty()) {
        flushFinishes();
        return;
    }
    pump();
}

// Common end of every step that found the connection gone. Rows in hand and waiting ends are kept
// for when it is back. The outage is logged once until onConnected() succeeds, and
// connectionChanged() is sent only if there was a connection.
void SqlOutbox::lost(const QString &error)
{
    qCWarning(lcSqlOutbox) << "connection:" << error;
    const bool was = m_connected;
    m_connected = false;
    m_tablesReady = false;
    if (!m_outageLogged) {
        log(QStringLiteral("SQL очередь: нет соединения с БД. ") + error.simplified(), kError);
        m_outageLogged = true;
    }
    if (was)
        Q_EMIT connectionChanged(false);
    schedulePoll();
}

// Starts the single-shot timer anew, so each call puts the next poll a full interval away. With
// the outbox off it is set only while ends wait to be written.
void SqlOutbox::schedulePoll()
{
    const SqlOutboxSettings s = settings();
    if (!s.enabled && m_unfinished.isEmpty())
        return;
    m_poll->start(std::max(1, s.pollSeconds) * 1000);
}

// Asks the source at each call, so changed settings apply from the next step on; methods that need
// several values together keep one copy.
SqlOutboxSettings SqlOutbox::settings() const
{
    return m_settings ? m_settings() : SqlOutboxSettings{};
}

void SqlOutbox::log(const QString &text, const QString &status) const
{
    if (m_log)
        m_log(text, status);
}
