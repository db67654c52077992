#include "ModemListModel.h"

#include "ModemLines.h"
#include "PartQuota.h"
#include "TmdComm.h"

ModemListModel::ModemListModel(ModemLines *lines, ModemStatus *first, QObject *parent)
    : QAbstractTableModel(parent)
    , m_lines(lines)
    , m_first(first)
{
    connect(lines, &ModemLines::linesChanged, this, &ModemListModel::reload);
    connect(lines, &ModemLines::lineChanged, this, &ModemListModel::refresh);
    if (first) {
        connect(first, &ModemStatus::factsChanged, this, [this] {
            if (!m_names.isEmpty())
                refresh(m_names.constFirst());
        });
    }
    m_names = lines->names();
}

void ModemListModel::reload()
{
    beginResetModel();
    m_names = m_lines ? m_lines->names() : QStringList();
    endResetModel();
}

void ModemListModel::refresh(const QString &name)
{
    const int row = rowOf(name);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int ModemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

int ModemListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ModemListModel::nameAt(int row) const
{
    return m_names.value(row);
}

int ModemListModel::rowOf(const QString &name) const
{
    return int(m_names.indexOf(name));
}

ModemStatus::Facts ModemListModel::statusFacts(const ModemLine::Facts &facts)
{
    ModemStatus::Facts f;
    f.state = facts.state;
    f.reconnecting = facts.reconnecting;
    if (facts.state == ModemControl::State::Ready) {
        f.signal = facts.signal;
        f.signalMax = facts.signalMax;
        f.operatorName = facts.operatorName;
        f.registration = facts.registration;
    }
    return f;
}

QStringList ModemListModel::rowTexts(int row) const
{
    QStringList texts;
    ModemLine *line = m_lines ? m_lines->line(nameAt(row)) : nullptr;
    if (!line)
        return texts;
    ModemLine::Facts facts = line->facts();
    ModemStatus::Facts status = statusFacts(facts);
    if (!line->ownThread() && m_first) {
        // The first modem as the status bar sees it, its state at once.
        status = m_first->facts();
        status.driver.clear();
        facts.port = line->control()->mdComm1()->PortName();
    }
    QString signal;
    if (status.state == ModemControl::State::Ready && status.signal >= 0) {
        signal = status.signal == 0              ? QStringLiteral("нет")
                 : status.signal > status.signalMax ? QStringLiteral("неизвестен")
                                                  : QStringLiteral("%1 дБм").arg(ModemStatus::dbm(status.signal));
    }
    QString today;
    if (PartQuota *quota = m_lines->quota()) {
        const int limit = quota->dailyLimit(line->name());
        today = QStringLiteral("%1 / %2")
                    .arg(quota->partsToday(line->name()))
                    .arg(limit > 0 ? QString::number(limit) : QStringLiteral("нет"));
    }
    texts << line->name() << facts.port << ModemStatus::stateText(status) << signal << status.operatorName << today;
    return texts;
}

QVariant ModemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return rowTexts(index.row()).value(index.column());
}

QVariant ModemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return QStringLiteral("Модем");
    case Port:
        return QStringLiteral("Порт");
    case State:
        return QStringLiteral("Состояние");
    case Signal:
        return QStringLiteral("Сигнал");
    case Operator:
        return QStringLiteral("Оператор");
    case Today:
        return QStringLiteral("SMS сегодня / лимит");
    default:
        return {};
    }
}
