#pragma once

#include "ModemLine.h"
#include "ModemStatus.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

class ModemLines;

// The gateway's modems as the modem page lists them, a row each in the
// order of the lines (the first modem first): name, port, state in the
// words of the status bar, signal, operator and the SMS parts sent today
// against the daily limit. Rows come and go with the lines; a row follows
// its line's facts.
class ModemListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Name, Port, State, Signal, Operator, Today, ColumnCount };

    // The first modem's row reads its control and the status bar's facts
    // (first), which are read on the window's thread as they change.
    ModemListModel(ModemLines *lines, ModemStatus *first, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The modem of a row (empty past the end) and the row of a modem (-1: none).
    QString nameAt(int row) const;
    int rowOf(const QString &name) const;
    // The row of this modem shown again (its facts or its count changed).
    void refresh(const QString &name);

    // A line's facts as the status bar's text takes them.
    static ModemStatus::Facts statusFacts(const ModemLine::Facts &facts);
    // The texts of a row's cells, in column order.
    QStringList rowTexts(int row) const;

private:
    void reload();

    QPointer<ModemLines> m_lines;
    QPointer<ModemStatus> m_first;
    QStringList m_names;
};
