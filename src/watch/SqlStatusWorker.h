#pragma once

#include "SqlStatusSettings.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class QSqlDatabase;

// Owns the connection to the status database and writes statuses through
// it, on the thread it lives on. Called through queued calls only; answers
// through the callbacks given to each call, which run on that thread.
class SqlStatusWorker : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Written,      // the row was changed or inserted
        Failed,       // the server answered with an error: the status cannot be written
        Transient,    // an error that passes (deadlock, lock or statement time-out, ...): try again later
        Disconnected  // no connection (or it was lost): try again later
    };

    // The sizes of the table's columns, in characters.
    static constexpr int NomerSize = 100;
    static constexpr int IdSize = 100;
    static constexpr int StatusSize = 100;
    static constexpr int BodySize = 200;

    struct Status
    {
        QDateTime data;
        QString nomer;
        QString id;
        QString status;
        QString body;
    };

    using QObject::QObject;
    ~SqlStatusWorker() override;

    // Rebuilds the named connection from the settings and opens it.
    bool connectToSql(const SqlStatusSettings &settings, QString *error);
    bool isConnected() const;
    Outcome write(const SqlStatusSettings &settings, const Status &status, QString *error);

    // Cuts each value to its column's size (counted in characters, a
    // surrogate pair being one); answers the names of the columns cut.
    static QStringList fitColumns(Status *status);
    static QString cut(const QString &text, int characters);


    // The table name as the driver quotes identifiers, part by part for a
    // dotted name; empty when the name cannot be a table name.
    static QString quotedTableName(const QSqlDatabase &db, const QString &name);

private:
    void drop();
    bool alive();

    QString m_connection;
};
