#include "TDataModule2.h"


#include "LocalTable.h"
#include "ProgramFolder.h"

#include <QTimer>

TDataModule2::TDataModule2(QObject *parent)
    : QObject(parent)
    , ClientDataSet_ConnectDB(new LocalTable(this))
    , ClientDataSet_AdminDB(new LocalTable(this))
    , ClientDataSet_UnsentSms(new LocalTable(this))
    , ClientDataSet_Log(new LocalTable(this))
    , ClientDataSet_Scheduler(new LocalTable(this))
    , Timer_OutboxScan(new QTimer(this))
{
    ClientDataSet_ConnectDB->setObjectName(QStringLiteral("ClientDataSet_ConnectDB"));
    ClientDataSet_AdminDB->setObjectName(QStringLiteral("ClientDataSet_AdminDB"));
    ClientDataSet_UnsentSms->setObjectName(QStringLiteral("ClientDataSet_UnsentSms"));
    ClientDataSet_Log->setObjectName(QStringLiteral("ClientDataSet_Log"));
    ClientDataSet_Scheduler->setObjectName(QStringLiteral("ClientDataSet_Scheduler"));

    ClientDataSet_ConnectDB->setFields(connectDbFields());
    ClientDataSet_AdminDB->setFields(adminDbFields());
    ClientDataSet_UnsentSms->setFields(unsentSmsFields());
    ClientDataSet_Log->setFields(logFields());
    ClientDataSet_Scheduler->setFields(schedulerFields());
    // Every stored log entry reaches the file; appending over the tail keeps
    // that cheap however long the table is.
    ClientDataSet_Log->setTailAppend(true);

    Timer_OutboxScan->setObjectName(QStringLiteral("Timer_OutboxScan"));
}

TDataModule2::~TDataModule2()
{
    // The tables write what changed since their last write.
    for (LocalTable *table : tables())
        table->close();
}

void TDataModule2::DataModuleCreate()
{
    ProgramFolder::setPath(ProgramFolder::resolve());
    const QString folder = ProgramFolder::path();
    const QList<QPair<LocalTable *, QString>> order = {
        { ClientDataSet_ConnectDB, QStringLiteral("connectDB.xml") },
        { ClientDataSet_AdminDB, QStringLiteral("AdminDB.xml") },
        { ClientDataSet_UnsentSms, QStringLiteral("unsentsms.xml") },
        { ClientDataSet_Log, QStringLiteral("log.xml") },
        { ClientDataSet_Scheduler, QStringLiteral("scheduler.xml") },
    };
    for (const auto &[table, name] : order) {
        table->close();
        table->setFileName(folder + name);
        table->open();
    }
}

QList<LocalTable *> TDataModule2::tables() const
{
    return { ClientDataSet_ConnectDB, ClientDataSet_AdminDB, ClientDataSet_UnsentSms,
             ClientDataSet_Log, ClientDataSet_Scheduler };
}

QList<LocalField> TDataModule2::connectDbFields()
{
    return {
        { QStringLiteral("COM"), LocalField::String, 500 },
        { QStringLiteral("StringConnect"), LocalField::String, 500 },
        { QStringLiteral("Description"), LocalField::String, 1000 },
        { QStringLiteral("Status"), LocalField::String, 50 },
        { QStringLiteral("DateConnect_Successfully"), LocalField::String, 100 },
        { QStringLiteral("DateConnect_Last"), LocalField::String, 100 },
        { QStringLiteral("Param1"), LocalField::String, 100 },
        { QStringLiteral("Param2"), LocalField::String, 100 },
        { QStringLiteral("Param3"), LocalField::String, 100 },
    };
}

QList<LocalField> TDataModule2::adminDbFields()
{
    return {
        { QStringLiteral("NomerSMS"), LocalField::String, 50 },
        { QStringLiteral("AddToSMS"), LocalField::String, 100 },
        { QStringLiteral("Description"), LocalField::String, 500 },
    };
}

QList<LocalField> TDataModule2::unsentSmsFields()
{
    return {
        {QStringLiteral("Data"), LocalField::String, 100},
        {QStringLiteral("Nomer"), LocalField::String, 100},
        // Wide enough for the longest message the session can number with
        // an 8-bit concatenation reference (255 parts of 153 septets): a
        // failed message is retried from here, so it must not be cut.
        {QStringLiteral("TextSMS"), LocalField::String, 40000},
        {QStringLiteral("NameFile"), LocalField::String, 100},
        {QStringLiteral("Parts"), LocalField::String, 200},
        {QStringLiteral("Origin"), LocalField::String, 20},
    };
}

QList<LocalField> TDataModule2::logFields()
{
    return {
        { QStringLiteral("Data"), LocalField::String, 100 },
        { QStringLiteral("Nomer"), LocalField::String, 100 },
        { QStringLiteral("Description"), LocalField::String, 500 },
        { QStringLiteral("Status"), LocalField::String, 50 },
    };
}

QList<LocalField> TDataModule2::schedulerFields()
{
    // ID counts up: nextId() assigns it.
    return {
        { QStringLiteral("ID"), LocalField::Integer, 0 },
        { QStringLiteral("ParentID"), LocalField::Integer, 0 },
        { QStringLiteral("Type"), LocalField::Integer, 0 },
        { QStringLiteral("Start"), LocalField::DateTime, 0 },
        { QStringLiteral("Finish"), LocalField::DateTime, 0 },
        { QStringLiteral("Options"), LocalField::Integer, 0 },
        { QStringLiteral("Caption"), LocalField::String, 255 },
        { QStringLiteral("RecurrenceIndex"), LocalField::Integer, 0 },
        { QStringLiteral("RecurrenceInfo"), LocalField::Binary, 0 },
        { QStringLiteral("ResourceID"), LocalField::Binary, 0 },
        { QStringLiteral("Location"), LocalField::String, 255 },
        { QStringLiteral("Message"), LocalField::String, 255 },
        { QStringLiteral("ReminderDate"), LocalField::DateTime, 0 },
        { QStringLiteral("ReminderMinutes"), LocalField::Integer, 0 },
        { QStringLiteral("State"), LocalField::Integer, 0 },
        { QStringLiteral("LabelColor"), LocalField::Integer, 0 },
        { QStringLiteral("ActualStart"), LocalField::DateTime, 0 },
        { QStringLiteral("ActualFinish"), LocalField::DateTime, 0 },
        { QStringLiteral("SyncIDField"), LocalField::String, 255 },
    };
}
