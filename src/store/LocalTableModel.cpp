#include "LocalTableModel.h"

#include "LocalTable.h"

#include <QDateTime>

LocalTableModel::LocalTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

LocalTableModel::LocalTableModel(LocalTable *table, QObject *parent)
    : QAbstractTableModel(parent)
{
    setTable(table);
}

void LocalTableModel::setTable(LocalTable *table)
{
    if (table == m_table)
        return;
    beginResetModel();
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = table;
    if (m_table) {
        connect(m_table, &LocalTable::aboutToReset, this, [this] { beginResetModel(); });
        connect(m_table, &LocalTable::resetDone, this, [this] { endResetModel(); });
        connect(m_table, &LocalTable::aboutToInsertRow, this, [this](int row) { beginInsertRows({}, row, row); });
        connect(m_table, &LocalTable::rowInserted, this, [this](int) { endInsertRows(); });
        connect(m_table, &LocalTable::aboutToRemoveRow, this, [this](int row) { beginRemoveRows({}, row, row); });
        connect(m_table, &LocalTable::rowRemoved, this, [this](int) { endRemoveRows(); });
        connect(m_table, &LocalTable::rowChanged, this, [this](int row) {
            const int columns = columnCount();
            if (columns > 0)
                Q_EMIT dataChanged(index(row, 0), index(row, columns - 1));
        });
        connect(m_table, &LocalTable::currentRowChanged, this, &LocalTableModel::currentRowChanged);
        connect(m_table, &QObject::destroyed, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }
    endResetModel();
}

LocalTable *LocalTableModel::table() const
{
    return m_table;
}

void LocalTableModel::setHeaderLabels(const QStringList &labels)
{
    if (labels == m_labels)
        return;
    beginResetModel();
    m_labels = labels;
    endResetModel();
}

QStringList LocalTableModel::headerLabels() const
{
    return m_labels;
}

int LocalTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_table)
        return 0;
    return m_table->rowCount();
}

int LocalTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    if (!m_labels.isEmpty())
        return int(m_labels.size());
    return m_table ? m_table->fieldCount() : 0;
}

QVariant LocalTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::EditRole)
        return {};
    const QVariant v = m_table->valueAt(index.row(), index.column());
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray().toHex());
    return v.toString();
}

QVariant LocalTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section >= 0 && section < m_labels.size())
        return m_labels.at(section);
    if (m_table && section >= 0 && section < m_table->fieldCount())
        return m_table->fields().at(section).name;
    return {};
}

Qt::ItemFlags LocalTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}
