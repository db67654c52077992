#pragma once

#include "LocalField.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class LocalTable;

// The newest entries of a record kept on the disk, each a key with the
// values that go with it (a row of a LocalTable whose first field is the
// key). Adding a key again makes it the newest, with its new values; the
// newest `kept` keys are always known, older ones are forgotten.
//
// On the disk a new entry joins the file over its tail (LocalTable's tail
// append), so an add costs one short write whatever the record's size; the
// file is written anew with the newest `kept` keys only when it has grown to
// twice as many rows. Reading the file, a later row of a key stands over an
// earlier one.
class NewestRecord : public QObject
{
    Q_OBJECT
public:
    // fields: the key first, then the values.
    NewestRecord(const QList<LocalField> &fields, int kept, QObject *parent = nullptr);

    // Reads the file; a missing file is an empty record (false with
    // errorString() when it cannot be read).
    bool load(const QString &fileName);
    bool contains(const QString &key) const { return m_latest.contains(key); }
    // The newest values of key (without the key); empty when it is unknown.
    QStringList values(const QString &key) const;
    // Keys known.
    int count() const { return int(m_latest.size()); }
    int kept() const { return m_kept; }
    // Adds row (its key first) as the newest entry and writes it (false with
    // errorString() when that failed; it is kept in memory all the same).
    bool add(const QStringList &row);
    QString errorString() const;

private:
    void take(const QStringList &row);
    void keepNewest();

    LocalTable *m_table;
    int m_kept;
    QList<QStringList> m_rows;          // oldest first; a key's earlier rows stay until cut back
    QHash<QString, qsizetype> m_latest; // key -> place of its newest row in m_rows
};
