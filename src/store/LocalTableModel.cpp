/*
 * Presents a LocalTable to Qt views and passes their edits back to it. Reads go straight to the
 * table on each call, so no cell values are held here. Writes go to the table's cursor row through
 * seek, edit, setValue and post. Row changes are announced to views from the table's own signals,
 * which setTable() wires to the begin/end calls, so the editing methods don't make those calls
 * themselves.
 */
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
    // Without this the former table would go on driving this model's resets and row changes.
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = table;
    if (m_table) {
        // Qt needs each begin call before the data changes and its end call after, so the table's
        // signals are taken in pairs.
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
        // QPointer is already null when destroyed() arrives, so this reset makes views read an
        // empty model.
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
    // Labels decide the width even with no table set: three labels over a table of five fields
    // give three columns.
    if (!m_labels.isEmpty())
        return int(m_labels.size());
    return m_table ? m_table->fieldCount() : 0;
}

QVariant LocalTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    // The editor gets the same formatted text as the display, not the raw value.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::EditRole)
        return {};
    const QVariant v = m_table->valueAt(index.row(), index.column());
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // Bytes are shown as lower-case hex: 0x0A 0xFF becomes "0aff".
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
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (m_editable.contains(index.column()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

void LocalTableModel::setEditableColumns(const QList<int> &columns)
{
    // No signal is sent; flags() reads the list each time a view asks.
    m_editable = columns;
}

QList<int> LocalTableModel::editableColumns() const
{
    return m_editable;
}

bool LocalTableModel::reload()
{
    if (!m_table)
        return false;
    return m_table->close() && m_table->open();
}

bool LocalTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_table || role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Labels may outnumber the fields, so the column is checked against the table and not against
    // columnCount().
    if (index.row() >= rowCount() || index.column() >= m_table->fieldCount())
        return false;
    // An edit that leaves the text the same succeeds without moving the cursor or writing.
    if (m_table->valueAt(index.row(), index.column()).toString() == value.toString())
        return true;
    if (!m_table->seek(index.row()) || !m_table->edit())
        return false;
    if (!m_table->setValue(index.column(), value) || !m_table->post()) {
        // Drops the half-made edit, so the row isn't left in edit mode.
        m_table->cancel();
        return false;
    }
    return true;
}

bool LocalTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (!m_table || parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    // The same position is removed each time because later rows move up: row 2 with count 3 takes
    // the former rows 2, 3 and 4. On a failure the rows already removed stay removed.
    for (int i = 0; i < count; ++i) {
        if (!m_table->seek(row) || !m_table->remove())
            return false;
    }
    return true;
}

bool LocalTableModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // append() can only add at the end, so any other position is refused. Rows posted before a
    // failure are kept.
    if (!m_table || parent.isValid() || row != rowCount() || count < 1)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!m_table->append() || !m_table->post()) {
            m_table->cancel();
            return false;
        }
    }
    return true;
}
