#ifndef PELICAR_LOCALTABLEMODEL_H
#define PELICAR_LOCALTABLEMODEL_H

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

class LocalTable;

// A read-only item model over a LocalTable for the window's grids: one row
// per table row, one column per field. With header labels set, the model
// shows that many columns (the first fields) under those captions; fields
// beyond them (kept from an older file) stay hidden.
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

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // The table's cursor moved to this row (-1: none), for a view to follow.
    void currentRowChanged(int row);

private:
    QPointer<LocalTable> m_table;
    QStringList m_labels;
};

#endif // PELICAR_LOCALTABLEMODEL_H
