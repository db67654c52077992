#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

class LocalTable;

// An item model over a LocalTable for the window's grids: one row per table
// row, one column per field. With header labels set, the model shows that
// many columns (the first fields) under those captions; fields beyond them
// (kept from an older file) stay hidden. Read-only unless columns are made
// editable; an edit or a deletion goes to the table as edit/post or delete.
class LocalTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit LocalTableModel(QObject *parent = nullptr);
    explicit LocalTableModel(LocalTable *table, QObject *parent = nullptr);

    void setTable(LocalTable *table);
    LocalTable *table() const;

    void setHeaderLabels(const QStringList &labels);
    QStringList headerLabels() const;

    // The columns whose cells the user may edit (none by default).
    void setEditableColumns(const QList<int> &columns);
    QList<int> editableColumns() const;

    // Reads the table's file again (pending changes are written first; when
    // they cannot be, the rows in memory stay and false is returned).
    bool reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    // New rows go to the end of the table, empty (append/post).
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

Q_SIGNALS:
    // The table's cursor moved to this row (-1: none), for a view to follow.
    void currentRowChanged(int row);

private:
    QPointer<LocalTable> m_table;
    QStringList m_labels;
    QList<int> m_editable;
};
