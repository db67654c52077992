/*
 * Keeps an append-only list of rows in memory beside a table on disk, with a hash from key to the
 * position of its newest row. load() and add() both feed rows through take(), so file order
 * decides which row of a key wins. keepNewest() cuts the memory back, and add() then copies the
 * result into the table.
 */
#include "NewestRecord.h"

#include "LocalTable.h"

#include <algorithm>

NewestRecord::NewestRecord(const QList<LocalField> &fields, int kept, QObject *parent)
    : QObject(parent)
    , m_table(new LocalTable(this))
    , m_kept(std::max(1, kept))
{
    m_table->setFields(fields);
    m_table->setTailAppend(true);
}

bool NewestRecord::load(const QString &fileName)
{
    m_table->close();
    m_rows.clear();
    m_latest.clear();
    m_table->setFileName(fileName);
    if (!m_table->open())
        return false;
    const int fields = m_table->fieldCount();
    for (int i = 0; i < m_table->rowCount(); ++i) {
        QStringList row;
        row.reserve(fields);
        for (int f = 0; f < fields; ++f)
            row << m_table->valueAt(i, f).toString();
        take(row);
    }
    if (count() > m_kept)
        keepNewest();
    return true;
}

QStringList NewestRecord::values(const QString &key) const
{
    const auto it = m_latest.constFind(key);
    if (it == m_latest.cend())
        return {};
    return m_rows.at(*it).mid(1);
}

void NewestRecord::take(const QStringList &row)
{
    // Overwrites the position of an earlier row with this key; that row stays in the list but no
    // longer matches the hash.
    m_latest.insert(row.value(0), m_rows.size());
    m_rows.append(row);
}

// Drops every row but the newest of each of the newest m_kept keys, keeping
// their order.
void NewestRecord::keepNewest()
{
    QList<QStringList> newest;
    // Walks back from the newest row, skipping superseded ones, so the result is newest first and
    // has to be reversed.
    for (qsizetype i = m_rows.size() - 1; i >= 0 && newest.size() < m_kept; --i) {
        const QString &key = m_rows.at(i).value(0);
        if (m_latest.value(key) == i)
            newest.append(m_rows.at(i));
    }
    std::reverse(newest.begin(), newest.end());
    m_rows.clear();
    m_latest.clear();
    for (const QStringList &row : std::as_const(newest))
        take(row);
}

bool NewestRecord::add(const QStringList &row)
{
    take(row);
    if (!m_table->isOpen() && !m_table->open())
        return false;
    // With 3 kept, rows are appended until the table holds 5; the next add rewrites it with at
    // most 3.
    if (m_table->rowCount() + 1 < 2 * m_kept) {
        m_table->appendRow(row);
        return m_table->flush();
    }
    // Grown to twice what is kept: written anew with the newest only.
    keepNewest();
    m_table->clear();
    for (const QStringList &r : std::as_const(m_rows))
        m_table->appendRow(r);
    return m_table->flush();
}

QString NewestRecord::errorString() const
{
    return m_table->errorString();
}
