#pragma once

#include "LocalField.h"
#include "LocalTable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// The activity log: one memo line per call (signal memoLine, echoed to
// standard output when asked) and, when asked, one row of the log table
// log.xml, which is archived into "log_" + N + ".xml" once it holds more rows
// than the limit.
//
// Each stored entry reaches the file before the call returns, but without
// rewriting it: the table appends in place over the file's tail, so the cost
// of an entry does not grow with the table.
class ActivityLog : public QObject
{
    Q_OBJECT

public:
    // The table is the data module's log table; it is opened here if closed
    // (a missing file starts an empty table) and given the four log fields if
    // it has none.
    explicit ActivityLog(LocalTable *table, QObject *parent = nullptr);

    static QList<LocalField> logFields();

    // The folder whose "log*" entries number the archives; by default the
    // folder of the table's file.
    void setProgramFolder(const QString &folder);
    QString programFolder() const;

    // The row limit, read at the moment of use (default 1000); 0 while it is
    // not known yet: nothing is archived then.
    void setMaxRowsSource(std::function<int()> source);
    // The archives kept, read at each rotation (default 50): beyond it the
    // oldest "log_N.xml" (lowest N) are removed. Nothing else is touched.
    void setMaxArchivesSource(std::function<int()> source);

    // Every memo line is also written to standard output (running headless),
    // its control and bidirectional characters written as \XXh as in the
    // GSM log, and so is the table's row; the memo keeps the text as it is.
    void setEchoToStandardOutput(bool enabled);
    bool echoToStandardOutput() const;

    LocalTable *table() const;

    // The window's memo: append gets every memo line from now on, starting
    // with the lines written before the memo existed (at start-up the send
    // journal is recovered before the window is made), the newest
    // MemoBacklog of them.
    static constexpr int MemoBacklog = 1000;
    void attachMemo(const QObject *memo, const std::function<void(const QString &)> &append);

    void AddTocxMemo_Log(const QString &ss_log, bool addAllLog, const QString &addAllLog_Nomer = {},
                         const QString &addAllLog_Status = QStringLiteral("Info"));
    void CleraAllLog();
    void Button_KolStrokLogClick();

Q_SIGNALS:
    // " - " + time text + " - " + message.
    void memoLine(const QString &line);
    // The same entry with its status word ("Info", "Error", "Warning").
    void entry(const QString &message, const QString &status);

private:
    void memo(const QString &timeText, const QString &message);
    void noteTableProblem(LocalTable::TableError error);
    void reportTableProblems();
    void reportWriteResult(bool ok);
    QString logFileName() const;
    void removeOldArchives();
    int maxArchives() const;
    // The files named "log_" + N + ".xml", by N.
    QList<std::pair<int, QString>> archiveFiles() const;

    QPointer<LocalTable> m_table;
    QString m_programFolder;
    std::function<int()> m_maxRows;
    std::function<int()> m_maxArchives;
    bool m_echo = false;
    bool m_writeFailureReported = false;
    bool m_memoAttached = false;
    QStringList m_backlog;
    QStringList m_tableProblems;
};
