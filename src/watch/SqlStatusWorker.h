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
        Disconnected  // no connection (or it was lost): try again later
    };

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

    // Adds the connection named connectionName (of the calling thread) from
    // the connection fields of the settings and opens it; on failure it is
    // removed again and error says why.
    static bool openConnection(const SqlStatusSettings &settings, const QString &connectionName, QString *error);

    // The table name as the driver quotes identifiers, part by part for a
    // dotted name; empty when the name cannot be a table name.
    static QString quotedTableName(const QSqlDatabase &db, const QString &name);

private:
    void drop();
    bool alive();

    QString m_connection;
};
