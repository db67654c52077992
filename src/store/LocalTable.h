#pragma once

#include "LocalField.h"

#include <QFile>
#include <QFileDevice>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// An in-memory table of declared fields that is loaded from and saved to an
// XML data-packet file (the layout the earlier Windows program's client data
// sets wrote, so its files can still be read):
//
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0"><METADATA><FIELDS>
//   <FIELD attrname="Data" fieldtype="string" WIDTH="100"/>
//   </FIELDS><PARAMS/></METADATA><ROWDATA>
//   <ROW Data="..."/>
//   </ROWDATA></DATAPACKET>
//
// Writing never loses data: a whole write goes through DurableWrite (the
// last good file stays when the disk refuses the new one), and with
// tailAppend() on, rows appended since the last write are written in place
// over the fixed tail of the file (each row is on its own line, so only the
// tail moves) and flushed to the disk; an append the disk refuses puts the
// old tail back. When the file on disk is not the one this table last read
// or wrote, or the append fails, it falls back to a whole write.
//
// A file without an encoding declaration is read as AnsiCodePage::decode()
// reads files (the Windows program wrote the ANSI code page there).
//
// Reading keeps every complete row of a file cut short (error()
// TruncatedFileError, open() succeeds). A file that cannot be parsed is
// renamed aside to "<name>.bad<N>" (error() CorruptFileError, open() succeeds
// with an empty table), so the next write never overwrites it.
//
// Cursor: first()/next()/last()/seek() move it, eof() is true when it stands
// past the last row (or the table is empty), recNo() is the 0-based current
// row or -1. Changes go through append()/edit(), setValue() and post() (or
// cancel()); remove() deletes the current row. Text values are cut to their
// field's size in characters.
class LocalTable : public QObject
{
    Q_OBJECT

public:
    enum TableError {
        NoError,
        OpenError,          // the file exists but cannot be read
        TruncatedFileError, // the file was cut short; its complete rows were kept
        CorruptFileError,   // the file could not be parsed and was renamed aside
        WriteError,         // the file could not be written (the rows stay in memory)
        NotOpenError,       // an operation needs an open table
        StateError,         // setValue/post outside append/edit, or no current row
        FieldError          // no such field
    };
    Q_ENUM(TableError)

    enum State {
        Inactive,
        Browse,
        Edit,
        Insert
    };
    Q_ENUM(State)

    explicit LocalTable(QObject *parent = nullptr);
    // Writes pending changes, as closing does.
    ~LocalTable() override;

    void setFileName(const QString &fileName);
    QString fileName() const;

    // Permissions a whole write gives the file (and saveCopy() its copy);
    // default owner-only, as the rows may be messages and numbers.
    QFileDevice::Permissions permissions() const;
    void setPermissions(QFileDevice::Permissions permissions);

    // The declared fields. Fields found in a file but not declared are kept
    // after the declared ones so that writing the table back loses nothing.
    void setFields(const QList<LocalField> &fields);
    QList<LocalField> fields() const;
    int fieldCount() const;
    int fieldIndex(const QString &name) const; // -1 when absent (letter case ignored)

    // Append rows in place over the file's tail instead of rewriting it.
    void setTailAppend(bool enabled);
    bool tailAppend() const;

    // Reads the file; a missing file opens an empty table.
    bool open();
    // Starts an empty, open table without reading the file; the next write
    // replaces the file. Rows held before are dropped unwritten (close() or
    // flush() first to keep them).
    bool create();
    // Writes pending changes (posting an unfinished append/edit first) and
    // closes. When the write fails the table stays open with all its rows.
    bool close();
    // Writes pending changes and stays open.
    bool flush();
    // Writes the whole table to another file (the table's own file is left alone).
    bool saveCopy(const QString &fileName);

    bool isOpen() const;
    bool isModified() const;
    State state() const;

    int rowCount() const;
    bool first();
    bool next();
    bool last();
    bool seek(int row);
    bool eof() const;
    int recNo() const;

    QVariant value(int field) const;
    QVariant value(const QString &field) const;
    // Random access for views; does not move the cursor.
    QVariant valueAt(int row, int field) const;

    bool setValue(int field, const QVariant &value);
    bool setValue(const QString &field, const QVariant &value);

    bool append();
    bool edit();
    bool post();
    void cancel();
    bool remove();
    // Deletes every row.
    bool clear();
    // append(), the values in field order, post().
    bool appendRow(const QStringList &values);

    // Values of the data packet's PARAMS element, kept with the table and
    // written with it (a change writes the whole file).
    QString param(const QString &name) const;
    bool setParam(const QString &name, const QString &value);

    TableError error() const;
    QString errorString() const;
    // The name the last unreadable file was renamed to by open() (empty when
    // none was); kept after later operations clear error().
    QString setAsideFileName() const;

Q_SIGNALS:
    void errorOccurred(LocalTable::TableError error);

    // For item models.
    void aboutToReset();
    void resetDone();
    void aboutToInsertRow(int row);
    void rowInserted(int row);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentRowChanged(int row);

private:
    using Values = QList<QVariant>;
    // A row read from a file in this table's own layout keeps only the offset
    // of its line in m_raw until a value is asked for (raw >= 0); opening a
    // long log then costs a scan of the file, not a copy of every value.
    struct Row
    {
        Values values;
        qsizetype raw = -1;
    };

    enum class TailResult { Written, Fallback };

    void setError(TableError error, const QString &text);
    void unsetError();
    QVariant convertIn(int field, const QVariant &value) const;
    QByteArray headerBytes() const;
    QByteArray rowBytes(const Values &row) const;
    const Values &valuesAt(int row) const;
    qsizetype rawAvailable() const;
    void releaseRaw();
    bool scanRow(const char *&p, const char *end, Values *out) const;
    QByteArray tableBytes(QList<qsizetype> *rawAt = nullptr) const;
    bool wholeWrite();
    TailResult tailWrite();
    bool refuseReadOnly(const QString &fileName);
    bool readFile(const QByteArray &data, bool *corrupt);
    bool readOwnLayout(const QByteArray &data);
    void setCurrent(int row);
    void resetState();

    QString m_fileName;
    QFileDevice::Permissions m_permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QList<LocalField> m_declared;
    QList<LocalField> m_fields;
    mutable QList<Row> m_rows;
    QList<QPair<QString, QString>> m_params;
    QByteArray m_raw;
    // When m_raw is a mapping of the file as it was opened (the common case
    // at start-up: a long log is not copied at all), this holds it.
    QFile m_rawFile;
    QList<QByteArray> m_rawNames;
    // m_raw is in another writer's layout (read by the tolerant scanner).
    bool m_rawTolerant = false;
    Values m_buffer;
    State m_state = Inactive;
    int m_pos = -1;
    bool m_tailAppend = false;

    // What the file on disk holds: the first m_diskRows rows in this table's
    // layout, m_diskSize bytes long. m_diskLayoutOk is false when the file's
    // contents are unknown or not in that layout (then only a whole write).
    bool m_diskLayoutOk = false;
    int m_diskRows = 0;
    qint64 m_diskSize = -1;
    bool m_needWholeWrite = false;

    TableError m_error = NoError;
    QString m_errorString;
    QString m_setAside;
};
