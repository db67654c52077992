/*
 * Draws one day as a scrollable column of half-hour slots under a fixed header, and turns mouse
 * and key input into signals without changing any event itself. Occurrences come in through
 * setOccurrences, layoutOccurrences gives each one a column or an all-day row in m_placed, and
 * occurrenceRect turns that into pixels. Painting, hit testing and tooltips all go through
 * occurrenceRect, so they agree on where things are. m_occurrences and m_placed run in parallel by
 * index, and m_selected is an index into them or -1, so whoever replaces the list must reset the
 * selection and lay out again.
 */
#include "SchedulerDayView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace {

// The ruler has this length for every date, 48 slots of 30 minutes, and positions are clamped to
// it.
constexpr int kDayMinutes = 24 * 60;

QColor eventColor()
{
    return QColor(0xc6, 0xdb, 0xf4);
}

// A small bell in box.
void drawBell(QPainter *p, const QRectF &box)
{
    // All coordinates are fractions of the box, so the bell scales with the row. The path runs
    // from the top centre down the right side, along the rim and back up the left. The clapper is
    // centred at 0.87 of the height with a radius of 0.12, so it ends at 0.99, still inside the
    // box.
    const qreal x = box.x();
    const qreal y = box.y();
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath bell;
    bell.moveTo(x + w * 0.5, y + h * 0.06);
    bell.cubicTo(x + w * 0.88, y + h * 0.06, x + w * 0.78, y + h * 0.52, x + w * 0.98, y + h * 0.76);
    bell.lineTo(x + w * 0.02, y + h * 0.76);
    bell.cubicTo(x + w * 0.22, y + h * 0.52, x + w * 0.12, y + h * 0.06, x + w * 0.5, y + h * 0.06);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(QColor(0x7a, 0x5a, 0x00), 1));
    p->setBrush(QColor(0xf0, 0xb8, 0x20));
    p->drawPath(bell);
    p->setBrush(QColor(0x7a, 0x5a, 0x00));
    p->setPen(Qt::NoPen);
    p->drawEllipse(QPointF(x + w * 0.5, y + h * 0.87), w * 0.12, h * 0.12);
    p->restore();
}

} // namespace

SchedulerDayView::SchedulerDayView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_date(QDate::currentDate())
{
    // Delete and Enter act on the selection, so the view must take focus by click as well as by
    // Tab.
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the viewport width, and with it the column widths, the same
    // whatever the scroll range is.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    setMinimumSize(320, 150);
}

QDate SchedulerDayView::selectedDate() const
{
    return m_date;
}

void SchedulerDayView::setSelectedDate(const QDate &date)
{
    // An unchanged date returns early, so setting the same day again keeps the occurrences and
    // emits nothing.
    if (!date.isValid() || date == m_date)
        return;
    m_date = date;
    // The occurrences belong to the day being left. They are dropped here, and the view stays
    // empty until setOccurrences is called for the new day.
    m_occurrences.clear();
    m_placed.clear();
    m_selected = -1;
    layoutOccurrences();
    // Emitted last, when date, list and selection already agree, so a slot may call setOccurrences
    // straight away.
    Q_EMIT selectedDateChanged(m_date);
}

SchedulerDayView::Grouping SchedulerDayView::grouping() const
{
    return m_grouping;
}

void SchedulerDayView::setGrouping(Grouping grouping)
{
    if (grouping == m_grouping)
        return;
    m_grouping = grouping;
    // A repaint is enough: the grouping plays no part in layoutOccurrences or in the rectangles.
    viewport()->update();
    Q_EMIT groupingChanged(m_grouping);
}

void SchedulerDayView::setOccurrences(const QList<SchedulerOccurrence> &occurrences, const QSet<int> &recurring)
{
    // The selection follows its occurrence when the day is shown again.
    const SchedulerOccurrence before = m_selected >= 0 ? m_occurrences.at(m_selected) : SchedulerOccurrence();
    m_occurrences = occurrences;
    m_recurring = recurring;
    // The old index means nothing in the new list. The loop looks for the same eventId and index
    // pair, and is skipped when nothing was selected or the eventId is zero. If the pair is gone,
    // the selection stays at -1.
    m_selected = -1;
    for (int i = 0; before.eventId && i < m_occurrences.size(); ++i)
        if (m_occurrences.at(i).eventId == before.eventId && m_occurrences.at(i).index == before.index)
            m_selected = i;
    layoutOccurrences();
}

QList<SchedulerOccurrence> SchedulerDayView::occurrences() const
{
    return m_occurrences;
}

int SchedulerDayView::selectedIndex() const
{
    return m_selected;
}

void SchedulerDayView::setSelectedIndex(int index)
{
    // An index out of range clears the selection instead of being kept, which lets callers pass
    // the -1 of occurrenceAt directly and lets the key handlers use m_selected unchecked.
    m_selected = index >= 0 && index < m_occurrences.size() ? index : -1;
    viewport()->update();
}

QFont SchedulerDayView::smallFont() const
{
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    return small;
}

int SchedulerDayView::slotHeight() const
{
    // Roomy where there is room; otherwise as low as the small font allows,
    // so that the working hours fit the view whole.
    const int comfortable = fontMetrics().height() + 8;
    const int tightest = QFontMetrics(smallFont()).height() + 1;
    // 9:00 to 18:00 is 540 minutes, so 18 slots. With 450 pixels below the header, fit is 450 / 18
    // = 25 pixels a slot.
    const int workSlots = workStart().secsTo(workFinish()) / 60 / slotMinutes;
    const int fit = (viewport()->height() - headerHeight()) / std::max(1, workSlots);
    // The clamp needs its lower bound not above the upper one. That holds because the small font
    // is 0.8 of the normal one and gets 1 extra pixel against 8.
    return std::clamp(fit, tightest, comfortable);
}

bool SchedulerDayView::tight() const
{
    // Below this height a line of the normal font no longer fits a slot, and paintEvent changes to
    // smallFont for minutes and timed captions.
    return slotHeight() < fontMetrics().height() + 2;
}

int SchedulerDayView::rulerWidth() const
{
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    // Room for two hour digits at 1.6 times the font size and two minute digits beside them, plus
    // 14 pixels of margins. paintEvent uses the same factor for the hours, so the two must change
    // together.
    return QFontMetrics(big).horizontalAdvance(QStringLiteral("00")) + fontMetrics().horizontalAdvance(QStringLiteral("00"))
        + 14;
}

int SchedulerDayView::titleHeight() const
{
    return fontMetrics().height() + 8;
}

int SchedulerDayView::headerHeight() const
{
    // One strip row is kept even with no all-day occurrences, which leaves a place to double-click
    // for creating one. The height depends on m_allDayRows, so it is right only after
    // layoutOccurrences has counted the rows.
    return titleHeight() + std::max(1, m_allDayRows) * (fontMetrics().height() + 6) + 4;
}

int SchedulerDayView::minutesToY(int minutes) const
{
    // Multiplying before dividing keeps minutes inside a slot: with 25-pixel slots, minute 45 lies
    // 45 * 25 / 30 = 37 pixels down, where dividing first would give 25. The result may lie under
    // the header or below the viewport, so painters clip it.
    return headerHeight() + minutes * slotHeight() / slotMinutes - verticalScrollBar()->value();
}

void SchedulerDayView::layoutOccurrences()
{
    // Rebuilt in full on each call, with one default entry per occurrence, so that m_placed has
    // the size of m_occurrences before anything reads it.
    m_placed = QList<Placed>(m_occurrences.size());
    const QDateTime dayStart = m_date.startOfDay();
    const QDateTime dayEnd = m_date.addDays(1).startOfDay();
    QList<int> timed;
    m_allDayRows = 0;
    for (int i = 0; i < m_occurrences.size(); ++i) {
        const SchedulerOccurrence &o = m_occurrences.at(i);
        // All-day is judged by coverage alone: an occurrence running over several days counts as
        // all-day on the days it fills from midnight to midnight, and as timed on a partly covered
        // first or last day.
        if (o.start <= dayStart && o.finish >= dayEnd) {
            m_placed[i].allDay = true;
            m_placed[i].allDayRow = m_allDayRows++;
        } else {
            timed << i;
        }
    }
    // The column search below relies on ascending starts. The stable sort keeps the given order
    // for equal starts, so columns do not swap between layouts. Only the indices are sorted;
    // m_occurrences keeps its order.
    std::stable_sort(timed.begin(), timed.end(),
                     [this](int a, int b) { return m_occurrences.at(a).start < m_occurrences.at(b).start; });
    // Overlapping occurrences share the width: each cluster of overlaps is
    // split into as many columns as it needs at most.
    QList<int> cluster;
    // The entry for each column is the end of the last occurrence put there, so its size is the
    // number of columns the open cluster needs.
    QList<QDateTime> columnEnds;
    QDateTime clusterEnd;
    const auto closeCluster = [&] {
        for (int i : std::as_const(cluster))
            m_placed[i].columns = int(columnEnds.size());
        cluster.clear();
        columnEnds.clear();
    };
    for (int i : std::as_const(timed)) {
        const SchedulerOccurrence &o = m_occurrences.at(i);
        // Short occurrences count as 30 / 3 = 10 minutes long here, so even one of zero length
        // holds its column against others that start at the same moment.
        const QDateTime end = std::max(o.finish, o.start.addSecs(60LL * slotMinutes / 3));
        if (!cluster.isEmpty() && o.start >= clusterEnd)
            closeCluster();
        // Takes the first column already free. For 9:00-10:00, 9:30-11:00 and 10:00-10:30, the
        // first gets column 0, the second column 1, and the third column 0 again, since that one
        // ended at 10:00. All three form one cluster with columns = 2.
        int column = 0;
        while (column < columnEnds.size() && columnEnds.at(column) > o.start)
            ++column;
        if (column == columnEnds.size())
            columnEnds << end;
        else
            columnEnds[column] = end;
        m_placed[i].column = column;
        cluster << i;
        clusterEnd = cluster.size() == 1 ? end : std::max(clusterEnd, end);
    }
    // The loop closes a cluster only when a later one begins, so the last one is closed here.
    // Without this its members would keep columns = 1 and be drawn over each other.
    closeCluster();
    // Comes after the all-day rows are counted, because the header height decides how much is left
    // for the hours.
    updateScrollRange();
    viewport()->update();
}

void SchedulerDayView::updateScrollRange()
{
    const int slot = slotHeight();
    // The time at the top stays there when the slots change their height.
    const int topMinutes = m_slot > 0 ? qRound(verticalScrollBar()->value() * double(slotMinutes) / m_slot) : -1;
    const int content = kDayMinutes / slotMinutes * slot;
    const int visible = std::max(0, viewport()->height() - headerHeight());
    verticalScrollBar()->setRange(0, std::max(0, content - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(slot);
    if (topMinutes >= 0 && slot != m_slot)
        verticalScrollBar()->setValue(topMinutes * slot / slotMinutes);
    m_slot = slot;
}

void SchedulerDayView::scrollToTime(const QTime &time)
{
    // The scroll bar limits the value to its range, so a late time ends at the bottom of the day
    // instead of at the top of the view.
    verticalScrollBar()->setValue((time.hour() * 60 + time.minute()) * slotHeight() / slotMinutes);
}

QRect SchedulerDayView::occurrenceRect(int index) const
{
    if (index < 0 || index >= m_occurrences.size() || index >= m_placed.size())
        return {};
    const SchedulerOccurrence &o = m_occurrences.at(index);
    const Placed &p = m_placed.at(index);
    const int left = rulerWidth() + 2;
    const int width = std::max(10, viewport()->width() - left - 4);
    if (p.allDay) {
        const int row = fontMetrics().height() + 6;
        // All-day rows use no scroll offset, so they stay in the header while the hours move.
        return QRect(left, titleHeight() + 2 + p.allDayRow * row, width, row - 2);
    }
    const QDateTime dayStart = m_date.startOfDay();
    // Clamping cuts what lies outside the day: from 23:00 yesterday to 1:00 today gives -60,
    // raised to 0, and 60.
    const int from = int(std::clamp<qint64>(dayStart.secsTo(o.start) / 60, 0, kDayMinutes));
    const int to = int(std::clamp<qint64>(dayStart.secsTo(o.finish) / 60, 0, kDayMinutes));
    const int top = minutesToY(from);
    // At least half a slot high, so a very short occurrence can still be seen and clicked.
    const int bottom = std::max(minutesToY(to), top + slotHeight() / 2);
    const int columnWidth = width / std::max(1, p.columns);
    return QRect(left + p.column * columnWidth, top + 1, columnWidth - 2, bottom - top - 2);
}

int SchedulerDayView::occurrenceAt(const QPoint &pos) const
{
    // The last painted is on top.
    for (int i = int(m_occurrences.size()) - 1; i >= 0; --i) {
        const QRect r = occurrenceRect(i);
        // A timed occurrence scrolled up has a rectangle beneath the header. It is not painted
        // there, so it must not catch clicks meant for the strip.
        if (!m_placed.at(i).allDay && pos.y() < headerHeight())
            continue;
        if (r.contains(pos))
            return i;
    }
    return -1;
}

QDateTime SchedulerDayView::timeAt(const QPoint &pos) const
{
    if (pos.y() < headerHeight())
        return m_date.startOfDay();
    // The inverse of minutesToY, rounded down to the slot. With a header of 60, a scroll value of
    // 450 and 25-pixel slots, y = 100 gives 490 * 30 / 25 = 588 minutes, so slot 570, or 9:30. The
    // clamp makes 23:30 the latest answer.
    const int minutes = (pos.y() - headerHeight() + verticalScrollBar()->value()) * slotMinutes / slotHeight();
    const int slot = std::clamp(minutes / slotMinutes * slotMinutes, 0, kDayMinutes - slotMinutes);
    return QDateTime(m_date, QTime(slot / 60, slot % 60));
}

void SchedulerDayView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QPalette pal = palette();
    const int w = viewport()->width();
    const int h = viewport()->height();
    const int ruler = rulerWidth();
    const int header = headerHeight();
    const int slot = slotHeight();
    const QColor line = pal.color(QPalette::Mid);
    const QColor offHours = QColor(0xf2, 0xe8, 0xc4);
    const QColor workHours = QColor(0xff, 0xfb, 0xe6);

    // The hours, clipped below the header.
    p.save();
    p.setClipRect(0, header, w, h - header);
    p.fillRect(0, header, ruler, h - header, pal.color(QPalette::Button));
    const int workFrom = workStart().hour() * 60 + workStart().minute();
    const int workTo = workFinish().hour() * 60 + workFinish().minute();
    for (int m = 0; m < kDayMinutes; m += slotMinutes) {
        const int y = minutesToY(m);
        // Slots wholly outside the visible hours are skipped; the clip takes care of those partly
        // under the header.
        if (y > h || y + slot < header)
            continue;
        const bool working = m >= workFrom && m < workTo;
        p.fillRect(ruler, y, w - ruler, slot, working ? workHours : offHours);
        p.setPen(m % 60 == 0 ? line : line.lighter(130));
        p.drawLine(ruler, y, w, y);
        // The ruler: the hour large, the minutes of each slot beside it.
        p.setPen(pal.color(QPalette::ButtonText));
        const QRect minuteRect(ruler / 2, y + 1, ruler / 2 - 4, slot - 1);
        p.save();
        if (tight())
            p.setFont(smallFont());
        p.drawText(minuteRect, Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1").arg(m % 60, 2, 10, QLatin1Char('0')));
        p.restore();
        if (m % 60 == 0) {
            QFont big = font();
            big.setPointSizeF(big.pointSizeF() * 1.6);
            p.save();
            p.setFont(big);
            // The hour label is two slots high, since at 1.6 times the font size it may not fit
            // one.
            p.drawText(QRect(2, y + 1, ruler / 2, 2 * slot - 2), Qt::AlignRight | Qt::AlignTop,
                       QString::number(m / 60));
            p.restore();
            p.setPen(line);
            p.drawLine(4, y, ruler, y);
        } else {
            p.setPen(line.lighter(120));
            p.drawLine(ruler / 2, y, ruler, y);
        }
    }
    p.setPen(line);
    p.drawLine(ruler, header, ruler, h);
    p.restore();

    // The header: the date, then the all-day strip.
    p.fillRect(0, 0, w, header, pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::ButtonText));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(ruler, 0, w - ruler, titleHeight()), Qt::AlignCenter,
               locale().toString(m_date, QStringLiteral("dddd, d MMMM yyyy")));
    p.setFont(font());
    p.fillRect(ruler, titleHeight(), w - ruler, header - titleHeight() - 1, workHours);
    p.setPen(line);
    p.drawLine(0, header - 1, w, header - 1);
    p.drawLine(0, titleHeight(), w, titleHeight());

    // The occurrences.
    for (int i = 0; i < m_occurrences.size(); ++i) {
        const SchedulerOccurrence &o = m_occurrences.at(i);
        const QRect r = occurrenceRect(i);
        // Saved for each occurrence, so the clip, font and pen of one do not leak into the next.
        // All-day ones are left unclipped because they lie in the header.
        p.save();
        if (!m_placed.at(i).allDay)
            p.setClipRect(0, header, w, h - header);
        p.setBrush(eventColor());
        p.setPen(QPen(i == m_selected ? pal.color(QPalette::Highlight) : QColor(0x5a, 0x7f, 0xb0),
                      i == m_selected ? 2 : 1));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        QString text = o.caption.isEmpty() ? QStringLiteral("(без темы)") : o.caption;
        if (!m_placed.at(i).allDay)
            text = locale().toString(o.start.time(), QStringLiteral("HH:mm")) + QLatin1Char('-')
                + locale().toString(o.finish.time(), QStringLiteral("HH:mm")) + QLatin1Char(' ') + text;
        if (m_recurring.contains(o.eventId))
            text = QStringLiteral("\u21bb ") + text;
        QRect textRect = r.adjusted(4, 1, -3, -1);
        if (!m_placed.at(i).allDay && tight())
            p.setFont(smallFont());
        // A command runs only from a reminder: the bell says which have one.
        if (o.reminder) {
            // Measured with the painter's current font, so this must follow the choice of the
            // small font. The row height limits the bell as well, and the text rectangle is then
            // narrowed to keep the caption from running under it.
            const int bell = std::min(QFontMetrics(p.font()).height() - 2, r.height() - 2);
            drawBell(&p, QRect(r.right() - bell - 2, r.top() + 1, bell, bell));
            textRect.setRight(textRect.right() - bell - 2);
        }
        p.setPen(QColor(0x10, 0x20, 0x40));
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        p.restore();
    }
}

void SchedulerDayView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The slot height follows the viewport height, so a resize can change both the range and the
    // scroll position.
    updateScrollRange();
}

void SchedulerDayView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // The working day in sight when the view first appears.
    if (!m_scrolledOnce) {
        // Set once and never cleared, so hiding and showing the view again keeps the user's scroll
        // position. The range must be updated before scrolling, or the value would be clamped to
        // an outdated one.
        m_scrolledOnce = true;
        updateScrollRange();
        scrollToTime(workStart());
    }
}

bool SchedulerDayView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int index = occurrenceAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
            return true;
        }
        const SchedulerOccurrence &o = m_occurrences.at(index);
        QString tip = o.caption.isEmpty() ? QStringLiteral("(без темы)") : o.caption;
        tip += QLatin1Char('\n')
            + (o.reminder ? QStringLiteral("Напоминание в %1: команда выполняется по нему.")
                                .arg(locale().toString(o.reminderTime(), QStringLiteral("d MMMM HH:mm")))
                          : QStringLiteral("Без напоминания: команда не выполнится."));
        // Passing the rectangle lets Qt hide the tip once the cursor leaves this occurrence.
        QToolTip::showText(help->globalPos(), tip, viewport(), occurrenceRect(index));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void SchedulerDayView::scrollContentsBy(int, int)
{
    // Nothing is shifted by the deltas. The header has to stay in place and minutesToY reads the
    // scroll bar itself, so the whole viewport is repainted.
    viewport()->update();
}

void SchedulerDayView::mousePressEvent(QMouseEvent *event)
{
    // A press on empty space gives -1 and so clears the selection.
    setSelectedIndex(occurrenceAt(event->position().toPoint()));
    QAbstractScrollArea::mousePressEvent(event);
}

void SchedulerDayView::requestCreateAt(const QPoint &pos)
{
    // Inside the strip the new event covers the whole day, from midnight to the next midnight;
    // below the header it covers the one slot under the pointer.
    if (pos.y() < headerHeight() && pos.y() >= titleHeight()) {
        Q_EMIT createRequested(m_date.startOfDay(), m_date.addDays(1).startOfDay(), true);
        return;
    }
    const QDateTime start = timeAt(pos);
    Q_EMIT createRequested(start, start.addSecs(60LL * slotMinutes), false);
}

void SchedulerDayView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int index = occurrenceAt(pos);
    setSelectedIndex(index);
    // The date title is left out: a double click there selects nothing and creates nothing.
    if (index >= 0)
        Q_EMIT editRequested(m_occurrences.at(index));
    else if (pos.y() >= titleHeight())
        requestCreateAt(pos);
}

void SchedulerDayView::keyPressEvent(QKeyEvent *event)
{
    if (m_selected >= 0 && event->key() == Qt::Key_Delete) {
        Q_EMIT removeRequested(m_occurrences.at(m_selected));
        return;
    }
    if (m_selected >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT editRequested(m_occurrences.at(m_selected));
        return;
    }
    // Other keys, and these ones when nothing is selected, go to the base class, which scrolls.
    QAbstractScrollArea::keyPressEvent(event);
}

void SchedulerDayView::contextMenuEvent(QContextMenuEvent *event)
{
    const QPoint pos = event->pos();
    const int index = occurrenceAt(pos);
    setSelectedIndex(index);
    QMenu menu(this);
    if (index >= 0) {
        // Copied, not referenced: the menu runs its own event loop, during which setOccurrences
        // may replace the list. The lambdas then still carry the occurrence that was clicked.
        const SchedulerOccurrence o = m_occurrences.at(index);
        connect(menu.addAction(QStringLiteral("Открыть")), &QAction::triggered, this,
                [this, o] { Q_EMIT editRequested(o); });
        connect(menu.addAction(QStringLiteral("Удалить")), &QAction::triggered, this,
                [this, o] { Q_EMIT removeRequested(o); });
    } else {
        connect(menu.addAction(QStringLiteral("Новое событие")), &QAction::triggered, this,
                [this, pos] { requestCreateAt(pos); });
    }
    menu.exec(event->globalPos());
}
