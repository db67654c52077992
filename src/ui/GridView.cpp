#include "GridView.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

GridView::GridView(QWidget *parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

namespace {

// The narrowest width in which text fits on two lines, broken at a blank.
int twoLineWidth(const QFontMetrics &metrics, const QString &text)
{
    int best = metrics.horizontalAdvance(text);
    for (qsizetype i = text.indexOf(u' '); i >= 0; i = text.indexOf(u' ', i + 1))
        best = qMin(best, qMax(metrics.horizontalAdvance(text.left(i)), metrics.horizontalAdvance(text.mid(i + 1))));
    return best;
}

} // namespace

void GridView::setTwoLineCaptions(bool on)
{
    m_twoLines = on;
    QHeaderView *header = horizontalHeader();
    if (on) {
        header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
        header->setFixedHeight(2 * header->fontMetrics().lineSpacing() + 8);
    } else {
        header->setDefaultAlignment(Qt::AlignCenter);
        header->setMinimumHeight(0);
        header->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    applyFit();
}

QString GridView::emptyText() const
{
    return m_emptyText;
}

void GridView::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

void GridView::fitColumns(const QStringList &samples, int stretch)
{
    m_samples = samples;
    m_stretch = stretch;
    if (!m_fitting && model()) {
        m_fitting = true;
        // A reset of the model (the table reopened) gives every section its
        // default width again.
        connect(model(), &QAbstractItemModel::modelReset, this, &GridView::applyFit);
        connect(model(), &QAbstractItemModel::headerDataChanged, this, &GridView::applyFit);
    }
    applyFit();
}

void GridView::setContentColumns(const QList<int> &columns)
{
    m_contentColumns = columns;
    if (model()) {
        // What the rows hold changes the widths.
        connect(model(), &QAbstractItemModel::dataChanged, this, &GridView::applyFit, Qt::UniqueConnection);
        connect(model(), &QAbstractItemModel::rowsInserted, this, &GridView::applyFit, Qt::UniqueConnection);
        connect(model(), &QAbstractItemModel::rowsRemoved, this, &GridView::applyFit, Qt::UniqueConnection);
        connect(model(), &QAbstractItemModel::modelReset, this, &GridView::applyFit, Qt::UniqueConnection);
    }
    applyFit();
}

void GridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    if (!m_contentColumns.isEmpty())
        applyFit();
}

void GridView::applyFit()
{
    if (!model())
        return;
    int stretch = m_stretch;
    const QStringList &samples = m_samples;
    QHeaderView *header = horizontalHeader();
    const int columns = model()->columnCount();
    if (stretch < 0)
        stretch = columns - 1;
    // A cell's text sits between the item's margins and the grid line.
    const int padding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 8;
    const QFontMetrics metrics(font());
    const QFontMetrics captionMetrics(header->font());
    for (int column = 0; column < columns; ++column) {
        int width = header->sectionSizeHint(column);
        if (m_twoLines) {
            const QString caption = model()->headerData(column, Qt::Horizontal).toString();
            width -= captionMetrics.horizontalAdvance(caption) - twoLineWidth(captionMetrics, caption);
        }
        if (column < samples.size() && !samples.at(column).isEmpty())
            width = qMax(width, metrics.horizontalAdvance(samples.at(column)) + padding);
        header->resizeSection(column, width);
    }
    if (!m_contentColumns.isEmpty() && stretch >= 0 && stretch < columns) {
        // The room the fitted columns leave, shared by the content columns
        // in their order; the stretch column keeps its caption.
        int room = viewport()->width() - header->sectionSize(stretch);
        for (int column = 0; column < columns; ++column) {
            if (column != stretch && !m_contentColumns.contains(column))
                room -= header->sectionSize(column);
        }
        for (int column : std::as_const(m_contentColumns)) {
            if (column < 0 || column >= columns || column == stretch)
                continue;
            const int fitted = header->sectionSize(column);
            const int content = qMax(fitted, sizeHintForColumn(column));
            const int width = qMax(fitted, qMin(content, room));
            header->resizeSection(column, width);
            room -= width;
        }
    }
    header->setStretchLastSection(stretch == columns - 1);
    if (stretch >= 0 && stretch < columns - 1)
        header->setSectionResizeMode(stretch, QHeaderView::Stretch);
}

QString GridView::cellText(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    const QVariant value = index.data(Qt::DisplayRole);
    if (const auto *delegate = qobject_cast<const QStyledItemDelegate *>(itemDelegateForIndex(index)))
        return delegate->displayText(value, locale());
    return value.toString();
}

bool GridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = cellText(index);
        if (text.trimmed().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        return true;
    }
    return QTableView::viewportEvent(event);
}

void GridView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (m_emptyText.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
}

void GridView::setRowsDeletable(bool on)
{
    m_deletable = on;
    if (!on || m_deleteAction)
        return;
    m_deleteAction = new QAction(QStringLiteral("Удалить строку"), this);
    m_deleteAction->setObjectName(QStringLiteral("Action_DeleteRows"));
    m_deleteAction->setShortcut(QKeySequence::Delete);
    m_deleteAction->setShortcutContext(Qt::WidgetShortcut);
    connect(m_deleteAction, &QAction::triggered, this, &GridView::askDeleteRows);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu_Grid"));
    m_menu->addAction(m_deleteAction);
}

QList<int> GridView::rowsToDelete() const
{
    QList<int> rows;
    if (selectionModel()) {
        for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
            if (!rows.contains(index.row()))
                rows.append(index.row());
        }
    }
    if (rows.isEmpty() && currentIndex().isValid())
        rows.append(currentIndex().row());
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    return rows;
}

void GridView::askDeleteRows()
{
    if (!rowsDeletable() || !model())
        return;
    const QList<int> rows = rowsToDelete();
    if (rows.isEmpty())
        return;
    const QString text = rows.size() == 1 ? QStringLiteral("Удалить выбранную строку?")
                                          : QStringLiteral("Удалить выбранные строки (%1)?").arg(rows.size());
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Удаление"), text,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("GridDeleteQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    // The rows as they were asked about: an edit meanwhile does not change
    // which rows go.
    QList<QPersistentModelIndex> marked;
    for (int row : rows)
        marked.append(QPersistentModelIndex(model()->index(row, 0)));
    QPointer<QAbstractItemModel> target(model());
    connect(box, &QMessageBox::buttonClicked, this, [box, target, marked](QAbstractButton *button) {
        if (box->standardButton(button) != QMessageBox::Yes || !target)
            return;
        for (const QPersistentModelIndex &index : marked) {
            if (index.isValid())
                target->removeRows(index.row(), 1);
        }
    });
    box->open();
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    if (rowsDeletable() && event->matches(QKeySequence::Delete) && state() != EditingState) {
        askDeleteRows();
        return;
    }
    QTableView::keyPressEvent(event);
}

void GridView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!rowsDeletable()) {
        QTableView::contextMenuEvent(event);
        return;
    }
    // The row under the pointer becomes the one asked about, unless it is
    // part of the selection already.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (index.isValid() && !selectionModel()->isRowSelected(index.row(), index.parent()))
        setCurrentIndex(index);
    m_deleteAction->setEnabled(!rowsToDelete().isEmpty());
    m_menu->popup(event->globalPos());
}
