#include "GridView.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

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
    // Starts from the whole text on one line, which is also the result when there is no blank. At
    // 10 pixels a character "aa bbb c" is 80 wide; broken after "aa" the wider line is 50, after
    // "bbb" it is 60, so the result is 50.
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
        // A fixed height sets both the minimum and the maximum, so switching the captions back has
        // to release both.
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
    // The text is painted on the viewport, so a new one shows only after a repaint.
    viewport()->update();
}

void GridView::fitColumns(const QStringList &samples, int stretch)
{
    m_samples = samples;
    m_stretch = stretch;
    // The flag keeps repeated calls from connecting again. It is set only once there is a model,
    // so a call made too early can still be followed by one that connects.
    if (!m_fitting && model()) {
        m_fitting = true;
        // A reset of the model (the table reopened) gives every section its
        // default width again.
        connect(model(), &QAbstractItemModel::modelReset, this, &GridView::applyFit);
        connect(model(), &QAbstractItemModel::headerDataChanged, this, &GridView::applyFit);
    }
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
    header->setStretchLastSection(stretch == columns - 1);
    if (stretch >= 0 && stretch < columns - 1)
        header->setSectionResizeMode(stretch, QHeaderView::Stretch);
}

QString GridView::cellText(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    const QVariant value = index.data(Qt::DisplayRole);
    // The delegate formats the value for the view's locale, so the tooltip reads as the cell does,
    // for example for numbers and dates. Other delegates fall back to the plain string.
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
        // The event ends here even without text, so the base class does not show a tooltip of its
        // own.
        return true;
    }
    return QTableView::viewportEvent(event);
}

void GridView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // The hint is drawn over the finished view, both for a model without rows and for no model at
    // all.
    if (m_emptyText.isEmpty() || (model() && model()->rowCount() > 0))
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
}
