#pragma once

#include "LocalField.h"

#include <QList>
#include <QObject>
#include <QString>

class LocalTable;
class QTimer;

// The data module: the five local tables of the program folder and the
// module's timers. It has no widgets; the window's grids show its tables
// through item models.
class TDataModule2 : public QObject
{
    Q_OBJECT

public:
    explicit TDataModule2(QObject *parent = nullptr);
    ~TDataModule2() override;

    // Start-up step 2: sets ProgramFolder, then for each table in turn
    // (connectDB.xml, AdminDB.xml, unsentsms.xml, log.xml, scheduler.xml)
    // closes it, names its file in the program folder and opens it. A table
    // whose file is missing opens empty; problems stay in the table's
    // error() for the activity log to report once it exists.
    void DataModuleCreate();

    // The tables in their start-up order.
    QList<LocalTable *> tables() const;

    static QList<LocalField> connectDbFields();
    static QList<LocalField> adminDbFields();
    static QList<LocalField> unsentSmsFields();
    static QList<LocalField> logFields();
    static QList<LocalField> schedulerFields();

    LocalTable *const ClientDataSet_ConnectDB;
    LocalTable *const ClientDataSet_AdminDB;
    LocalTable *const ClientDataSet_UnsentSms;
    LocalTable *const ClientDataSet_Log;
    LocalTable *const ClientDataSet_Scheduler;

    // Folder scan timer (its tick belongs to the outgoing folder monitor),
    // disabled at start. (The daily new-version check keeps its own.)
    QTimer *const Timer_OutboxScan;
};
