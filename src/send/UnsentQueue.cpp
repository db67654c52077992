/*
 * Keeps the unsent messages as rows of a LocalTable and brings each change to its file. The
 * queue's own changes raise m_ownChange, alter the table, flush it at once and then emit
 * changed(). Changes made directly in the table arrive through its signals and are flushed from
 * the event loop. Both ways go through flushTable(), which emits written() only after a successful
 * flush.
 */
#include "UnsentQueue.h"

#include "LocalTable.h"
#include "TDataModule2.h"

#include <QTimer>

namespace {
enum Field { FData, FNomer, FTextSms, FNameFile, FParts, FOrigin };
}

QList<LocalField> UnsentQueue::fields()
{
    return TDataModule2::unsentSmsFields();
}

UnsentQueue::UnsentQueue(LocalTable *table, QObject *parent)
    : QObject(parent)
    , m_table(table)
{
    if (!m_table->isOpen()) {
        m_table->setFields(fields());
        m_table->open();
    }
    // Edits and deletions made through the grid go through the table alone.
    connect(m_table, &LocalTable::rowChanged, this, &UnsentQueue::scheduleFlush);
    connect(m_table, &LocalTable::rowRemoved, this, &UnsentQueue::scheduleFlush);
    connect(m_table, &LocalTable::rowInserted, this, &UnsentQueue::scheduleFlush);
}

LocalTable *UnsentQueue::table() const
{
    return m_table;
}

int UnsentQueue::rowCount() const
{
    // A table that is not open counts as empty, so the index checks in row(), replaceAt() and
    // removeAt() refuse every index.
    return m_table->isOpen() ? m_table->rowCount() : 0;
}

UnsentQueue::Row UnsentQueue::row(int index) const
{
    Row r;
    if (index < 0 || index >= rowCount())
        return r;
    const int data = m_table->fieldIndex(QStringLiteral("Data"));
    const int nomer = m_table->fieldIndex(QStringLiteral("Nomer"));
    const int text = m_table->fieldIndex(QStringLiteral("TextSMS"));
    const int name = m_table->fieldIndex(QStringLiteral("NameFile"));
    r.data = m_table->valueAt(index, data).toString();
    r.nomer = m_table->valueAt(index, nomer).toString();
    r.textSms = m_table->valueAt(index, text).toString();
    r.nameFile = m_table->valueAt(index, name).toString();
    // A table that was already open keeps the fields it had, so Parts and Origin may be absent;
    // the row's value then stays as it was made.
    const int parts = m_table->fieldIndex(QStringLiteral("Parts"));
    if (parts >= 0)
        r.parts = m_table->valueAt(index, parts).toString();
    const int origin = m_table->fieldIndex(QStringLiteral("Origin"));
    if (origin >= 0)
        r.origin = m_table->valueAt(index, origin).toString();
    return r;
}

bool UnsentQueue::enqueue(const Row &row)
{
    if (!m_table->isOpen() && !m_table->open())
        return false;
    // Raised before append(), so that the table's signals during the change do not schedule a
    // second flush. storeRow() lowers it again on every path.
    m_ownChange = true;
    return storeRow(m_table->append(), row);
}

bool UnsentQueue::replaceAt(int index, const Row &row)
{
    if (index < 0 || index >= rowCount())
        return false;
    m_ownChange = true;
    // A failed seek or edit is still passed on as false: storeRow() must run to lower m_ownChange.
    return storeRow(m_table->seek(index) && m_table->edit(), row);
}

bool UnsentQueue::storeRow(bool rowOpen, const Row &row)
{
    bool ok = rowOpen;
    ok = ok && m_table->setValue(QStringLiteral("Data"), row.data);
    ok = ok && m_table->setValue(QStringLiteral("Nomer"), row.nomer);
    ok = ok && m_table->setValue(QStringLiteral("TextSMS"), row.textSms);
    ok = ok && m_table->setValue(QStringLiteral("NameFile"), row.nameFile);
    ok = ok && m_table->setValue(QStringLiteral("Parts"), row.parts);
    if (m_table->fieldIndex(QStringLiteral("Origin")) >= 0)
        ok = ok && m_table->setValue(QStringLiteral("Origin"), row.origin);
    ok = ok && m_table->post();
    // Drops a row that was not filled or posted completely. A failed flush comes after this point,
    // so the posted row then stays in memory although the result is false.
    if (!ok)
        m_table->cancel();
    ok = ok && flushTable();
    m_ownChange = false;
    emit changed();
    return ok;
}

bool UnsentQueue::removeAt(int index)
{
    if (index < 0 || index >= rowCount())
        return false;
    m_ownChange = true;
    bool ok = m_table->seek(index) && m_table->remove();
    // If the flush fails, the row is already gone from memory: after false, the index may name a
    // different row.
    ok = ok && flushTable();
    m_ownChange = false;
    emit changed();
    return ok;
}

int UnsentQueue::indexOf(const Row &wanted, int from) const
{
    // Equal rows are found one by one by passing the last result plus one: with equal rows at 2
    // and 5, from 0 gives 2 and from 3 gives 5. A negative from starts at 0.
    for (int i = std::max(from, 0); i < rowCount(); ++i) {
        if (row(i) == wanted)
            return i;
    }
    return -1;
}

QString UnsentQueue::errorString() const
{
    return m_table->errorString();
}

void UnsentQueue::scheduleFlush()
{
    // Several signals before the event loop runs again share one flush.
    if (m_ownChange || m_flushPending)
        return;
    // Not inside the table's own signal: the grid's change is still in progress.
    m_flushPending = true;
    QTimer::singleShot(0, this, &UnsentQueue::flushNow);
}

void UnsentQueue::flushNow()
{
    // Lowered before the flush, so that a change signalled from here on can schedule another one.
    m_flushPending = false;
    // A row still open for editing is not flushed half done; changed() goes out all the same.
    if (m_table->isOpen() && m_table->state() == LocalTable::Browse && m_table->isModified())
        flushTable();
    emit changed();
}

bool UnsentQueue::flushTable()
{
    if (!m_table->flush())
        return false;
    emit written();
    return true;
}
