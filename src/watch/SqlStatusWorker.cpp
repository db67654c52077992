#include "SqlStatusWorker.h"

#include "SqlConnection.h"
#include "SqlDriverNames.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

SqlStatusWorker::~SqlStatusWorker()
{
    drop();
}

// Does nothing without a connection, so connectToSql, write and the destructor can call it in any
// state.
void SqlStatusWorker::drop()
{
    if (m_connection.isEmpty())
        return;
    {
        // The inner block ends the handle's life before removeDatabase, which must not run while a
        // copy is in use. The false keeps database() from reopening a closed connection just to
        // close it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}

bool SqlStatusWorker::connectToSql(const SqlStatusSettings &s, QString *error)
{
    drop();
    // The name is the user's; the prefix keeps it apart from the probes'
    // connections and Qt's default one.
    const QString name = QStringLiteral("SMSStatusToSQL:") + s.name;
    if (!SqlConnection::open(s, name, error))
        return false;
    m_connection = name;
    return true;
}

bool SqlStatusWorker::isConnected() const
{
    // isOpen() only reports the driver's local state and sends nothing, so a link the server has
    // dropped can still count as connected here.
    return !m_connection.isEmpty() && QSqlDatabase::database(m_connection, false).isOpen();
}

// Makes a real round trip to find a broken link that isConnected() cannot see; write pays for it
// only after an error.
bool SqlStatusWorker::alive()
{
    if (!isConnected())
        return false;
    QSqlQuery probe(QSqlDatabase::database(m_connection, false));
    return probe.exec(QStringLiteral("SELECT 1"));
}

QString SqlStatusWorker::quotedTableName(const QSqlDatabase &db, const QString &name)
{
    // On PostgreSQL, Public.SmsStatus matches part by part and becomes "public"."smsstatus", while
    // a part with a space, such as My Table, does not match and keeps its case.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    const QStringList parts = name.split(QLatin1Char('.'));
    if (name.isEmpty() || parts.size() > 3)
        return {};
    QStringList quoted;
    for (QString part : parts) {
        // An empty part comes from a doubled, leading or trailing dot, as in "a..b".
        if (part.isEmpty() || part.size() > 128)
            return {};
        for (const QChar c : part) {
            if (c.category() == QChar::Other_Control)
                return {};
        }
        // PostgreSQL folds a name written without quotes to lower case; a
        // quoted name keeps that meaning only when folded the same way.
        if (db.driverName() == QLatin1String("QPSQL") && plain.match(part).hasMatch())
            part = part.toLower();
        // Quoted here rather than by the driver: Qt's MySQL driver neither
        // doubles a backquote inside a name nor quotes a name that already
        // starts or ends with one, so a typed name could close the quotes.
        const QChar quote = db.driverName() == QLatin1String("QMYSQL") || db.driverName() == QLatin1String("QMARIADB")
            ? QLatin1Char('`')
            : QLatin1Char('"');
        // A doubled quote stands for one quote inside the name: on MySQL a`b becomes `a``b`, still
        // a single identifier.
        part.replace(quote, QString(2, quote));
        quoted.append(quote + part + quote);
    }
    return quoted.join(QLatin1Char('.'));
}

QString SqlStatusWorker::cut(const QString &text, int characters)
{
    // i counts UTF-16 units and n characters. For "a", a surrogate pair and "b" cut to 2, i goes
    // 0, 1, 3, so left(3) keeps the pair whole. An unpaired surrogate counts as one character.
    qsizetype i = 0;
    for (int n = 0; n < characters && i < text.size(); ++n)
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return i < text.size() ? text.left(i) : text;
}

QStringList SqlStatusWorker::fitColumns(Status *st)
{
    QStringList cutColumns;
    auto fit = [&](QString &value, int size, const char *column) {
        const QString fitted = cut(value, size);
        // Comparing lengths is enough, since cut only removes from the end.
        if (fitted.size() != value.size()) {
            value = fitted;
            cutColumns << QString::fromLatin1(column);
        }
    };
    fit(st->nomer, NomerSize, "nomer");
    fit(st->id, IdSize, "id");
    fit(st->status, StatusSize, "status");
    fit(st->body, BodySize, "body");
    return cutColumns;
}

SqlStatusWorker::Outcome SqlStatusWorker::write(const SqlStatusSettings &s, const Status &st, QString *error)
{
    if (!isConnected()) {
        *error = QStringLiteral("Нет соединения");
        return Outcome::Disconnected;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QString table = quotedTableName(db, s.tableName.trimmed());
    if (table.isEmpty()) {
        *error = QStringLiteral("Недопустимое имя таблицы: ") + s.tableName;
        return Outcome::Failed;
    }
    auto failed = [&](const QSqlQuery &q) {
        *error = q.lastError().text();
        const QString code = q.lastError().nativeErrorCode();
        if (!code.isEmpty())
            *error += QStringLiteral(" [") + code + QLatin1Char(']');
        if (!alive()) {
            drop();
            return Outcome::Disconnected;
        }
        return SqlConnection::isTransient(db.driverName(), code) ? Outcome::Transient : Outcome::Failed;
    };

    QSqlQuery lookup(db);
    // A statement the server cannot prepare (PostgreSQL takes the table's
    // lock for it) fails here, with the server's own error.
    if (!lookup.prepare(QStringLiteral("Select * from ") + table + QStringLiteral("  Where id = :SMS_ID ")))
        return failed(lookup);
    lookup.bindValue(QStringLiteral(":SMS_ID"), st.id);
    if (!lookup.exec())
        return failed(lookup);
    const bool found = lookup.next();
    lookup.finish();

    QSqlQuery change(db);
    bool prepared;
    if (found) {
        prepared = change.prepare(QStringLiteral("Update ") + table
                       + QStringLiteral(" Set data = :Par1, status = :Par4  Where id = :Par3"));
        change.bindValue(QStringLiteral(":Par1"), st.data);
        change.bindValue(QStringLiteral(":Par3"), st.id);
        change.bindValue(QStringLiteral(":Par4"), st.status);
    } else {
        prepared = change.prepare(QStringLiteral("Insert Into ") + table
                       + QStringLiteral(" (data,nomer,id ,status, body) VALUES (:Par1,:Par2,:Par3,:Par4,:Par5)"));
        change.bindValue(QStringLiteral(":Par1"), st.data);
        change.bindValue(QStringLiteral(":Par2"), st.nomer);
        change.bindValue(QStringLiteral(":Par3"), st.id);
        change.bindValue(QStringLiteral(":Par4"), st.status);
        change.bindValue(QStringLiteral(":Par5"), st.body);
    }
    if (!prepared || !change.exec())
        return failed(change);
    return Outcome::Written;
}
