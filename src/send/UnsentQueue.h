#pragma once

#include "LocalField.h"
#include "UnsentRow.h"

#include <QList>
#include <QObject>
#include <QString>

class LocalTable;

// The queue of messages that could not be sent (unsentsms.xml), over the
// data module's local table. Every change reaches the file at once and
// atomically: a queued row and a row deleted by the retry are written before
// the call returns, and an edit or deletion in the grid is written as soon as
// the event loop runs again.
class UnsentQueue : public QObject
{
    Q_OBJECT
public:
    using Row = UnsentRow;

    // Data 100, Nomer 100, TextSMS, NameFile 100, in this order; then Parts
    // and Origin, which the grid does not show.
    static QList<LocalField> fields();

    // The table must have its file name set; it is opened here when it is not
    // open yet (with the queue's fields).
    explicit UnsentQueue(LocalTable *table, QObject *parent = nullptr);

    LocalTable *table() const;

    int rowCount() const;
    Row row(int index) const;

    // Appends a row and writes the file. False when the file could not be
    // written (the row is then still in memory and errorString() says why).
    bool enqueue(const Row &row);
    // Deletes the row at index and writes the file.
    bool removeAt(int index);
    // Replaces the row at index and writes the file.
    bool replaceAt(int index, const Row &row);
    // The index of the first row equal to row at or after from, else -1.
    int indexOf(const Row &row, int from = 0) const;

    QString errorString() const;

signals:
    void changed();
    // unsentsms.xml was written: every row in memory is in the file.
    void written();

private:
    void scheduleFlush();
    void flushNow();
    bool flushTable();
    // Fills the appended or edited row, posts it and writes the file.
    bool storeRow(bool rowOpen, const Row &row);

    LocalTable *m_table;
    bool m_flushPending = false;
    bool m_ownChange = false;
};
