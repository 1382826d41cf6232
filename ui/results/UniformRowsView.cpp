/*
 * Shows a list of equal rows by computing each position from the row number, the row height and
 * offset_. The scroll bar counts rows while offset_ counts pixels; scrollContentsBy turns one into
 * the other, and painting, hit testing and paging all read offset_. Inserted rows pass through
 * UpdateScrollRange and RowsChanged to ShowChangedRows, where the frame_ timer spaces out the
 * repaints. Positions are computed in 64 bits and narrowed to int only for Qt's rectangles.
 */
#include "UniformRowsView.h"

#include <QHoverEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace quarrow {

namespace {

// Rows far outside the viewport still get a rectangle Qt can hold.
constexpr qint64 kFar = qint64(1) << 30;

// At 13 pixels a row, row 100,000,000 starts at 1,300,000,000 and is held at 1,073,741,824.
int Pixels(qint64 y) {
    return static_cast<int>(std::clamp(y, -kFar, kFar));
}

}  // namespace

// The height is at least 1 because RowAt, scrollTo and UpdateScrollRange divide by it.
UniformRowsView::UniformRowsView(int rowHeight, QWidget* parent)
    : QAbstractItemView(parent), rowHeight_(std::max(rowHeight, 1)) {
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerItem);
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, &UniformRowsView::ShowChangedRows);
}

int UniformRowsView::RowCount() const {
    const QAbstractItemModel* rows = model();
    return rows ? rows->rowCount(rootIndex()) : 0;
}

// Guards the row arithmetic against an index from another model, another parent or a column other
// than the first, whose row number would mean nothing here.
bool UniformRowsView::IsRow(const QModelIndex& index) const {
    return index.isValid() && index.model() == model() && index.column() == 0 &&
           index.parent() == rootIndex();
}

int UniformRowsView::RowAt(int y) const {
    const qint64 at = offset_ + y;
    // Tested before dividing, since integer division rounds toward zero: -5 / 13 is 0 and would
    // name the first row.
    if (at < 0) return -1;
    const qint64 row = at / rowHeight_;
    return row < RowCount() ? static_cast<int>(row) : -1;
}

// The bottom is where the row after the last one starts. With 13-pixel rows and an offset of 13,
// rows 2 to 4 run from 13 to 52, 39 pixels in all. An empty span, such as 0 to -1 in an empty
// list, gives an empty rectangle.
QRect UniformRowsView::RowsRect(int first, int last) const {
    if (first < 0 || last < first) return {};
    const int top = Pixels(qint64(first) * rowHeight_ - offset_);
    const int bottom = Pixels((qint64(last) + 1) * rowHeight_ - offset_);
    return {0, top, viewport()->width(), bottom - top};
}

qint64 UniformRowsView::OffsetFor(int value) const {
    // At the end of the bar the last row lies flush with the bottom.
    const QScrollBar* bar = verticalScrollBar();
    // With 100 rows of 13 pixels in a viewport of 135, the bar ends at 90. Value 89 gives 1157,
    // but 90 gives 1300 - 135 = 1165 instead of 1170, so no gap shows below the last row.
    if (bar->maximum() > 0 && value >= bar->maximum())
        return std::max<qint64>(0, qint64(RowCount()) * rowHeight_ - viewport()->height());
    return qint64(std::max(value, 0)) * rowHeight_;
}

QRect UniformRowsView::visualRect(const QModelIndex& index) const {
    return IsRow(index) ? RowsRect(index.row(), index.row()) : QRect();
}

QModelIndex UniformRowsView::indexAt(const QPoint& point) const {
    if (point.x() < 0 || point.x() >= viewport()->width()) return {};
    const int row = RowAt(point.y());
    // A row of 0 or more implies a model, because RowCount() is 0 without one.
    return row >= 0 ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

int UniformRowsView::verticalOffset() const {
    return Pixels(offset_);
}

void UniformRowsView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!IsRow(index)) return;
    // Carries out a pending layout first, so that the bar's range and offset_ match the present
    // rows.
    executeDelayedItemsLayout();
    const int height = viewport()->height();
    const qint64 top = qint64(index.row()) * rowHeight_ - offset_;
    // A row taller than the viewport cannot fit, so its top is what gets shown.
    if (top < 0 || rowHeight_ > height) {
        if (hint == EnsureVisible) hint = PositionAtTop;
    } else if (top + rowHeight_ > height) {
        if (hint == EnsureVisible) hint = PositionAtBottom;
    }
    // The hint is still EnsureVisible only if the row already shows whole, so nothing moves.
    if (hint == EnsureVisible) return;
    int first = index.row();
    if (hint == PositionAtBottom || hint == PositionAtCenter) {
        // As many whole rows above it as the space allows.
        const int space = hint == PositionAtCenter ? height / 2 : height;
        // In a viewport of 135 with 13-pixel rows, 10 whole rows fit, so row 50 at the bottom
        // makes row 41 the first. Centred, 67 / 13 is 5 and the first is 46. The clamp keeps the
        // result from going below row 0 or past the row itself.
        first -= std::clamp(space / rowHeight_ - 1, 0, first);
    }
    verticalScrollBar()->setValue(first);
}

QModelIndex UniformRowsView::moveCursor(CursorAction cursorAction,
                                        Qt::KeyboardModifiers /*modifiers*/) {
    const int count = RowCount();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    // With no current row, whatever the key, the cursor goes to the first row.
    if (!IsRow(current)) return model()->index(0, 0, rootIndex());
    int row = current.row();
    switch (cursorAction) {
        case MoveUp:
        case MovePrevious:
            row = std::max(row - 1, 0);
            break;
        case MoveDown:
        case MoveNext:
            row = std::min(row + 1, count - 1);
            break;
        case MovePageUp: {
            // One viewport height up from the row's bottom edge. With 13-pixel rows, an offset of
            // 130 and a height of 130, row 15 has its bottom at 77; 77 - 130 = -53 lies in row 5.
            // RowAt accepts positions outside the viewport, and -1 means the list's start was
            // passed.
            const int above = RowAt(visualRect(current).bottom() - viewport()->height());
            row = above >= 0 ? above : 0;
            break;
        }
        case MovePageDown: {
            // The same step down from the top edge: row 15 leads to row 25, and -1 means the end
            // was passed.
            const int below = RowAt(visualRect(current).top() + viewport()->height());
            row = below >= 0 ? below : count - 1;
            break;
        }
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = count - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    return model()->index(row, 0, rootIndex());
}

void UniformRowsView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    QItemSelectionModel* selection = selectionModel();
    if (!selection) return;
    const QRect area = rect.normalized();
    const QModelIndex first = indexAt(area.topLeft());
    const QModelIndex last = indexAt(area.bottomRight());
    // Both corners must lie on rows; otherwise the selection stays as it is.
    if (!first.isValid() || !last.isValid()) return;
    selection->select(QItemSelection(first, last), command);
}

// Each range becomes one rectangle cut to the viewport, so selecting a million rows costs no more
// than selecting ten.
QRegion UniformRowsView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (range.isValid() && range.model() == model() && range.parent() == rootIndex())
            region += RowsRect(range.top(), range.bottom()) & shown;
    }
    return region;
}

void UniformRowsView::initViewItemOption(QStyleOptionViewItem* option) const {
    QAbstractItemView::initViewItemOption(option);
    // A selected row is highlighted whole.
    option->showDecorationSelected = true;
}

bool UniformRowsView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            // PaintRow needs to know the hovered row, and the base class keeps its own record
            // private. The base call below takes care of repainting the rows the pointer leaves
            // and enters.
            hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            hover_ = QPersistentModelIndex();
            break;
        default:
            break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void UniformRowsView::SetDimmed(bool dimmed) {
    if (dimmed_ == dimmed) return;
    dimmed_ = dimmed;
    viewport()->update();
}

void UniformRowsView::PaintRow(QPainter& painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // A copy, because paintEvent passes the same option for each row and one row's states must not
    // carry over to the next.
    QStyleOptionViewItem row = option;
    const QItemSelectionModel* selection = selectionModel();
    if (selection && selection->isSelected(index)) row.state |= QStyle::State_Selected;
    if (index == hover_) row.state |= QStyle::State_MouseOver;
    // If the whole view is disabled, its state and palette are already right. Otherwise a dimmed
    // list or a disabled item is drawn as disabled, without changing the model's flags.
    if (option.state & QStyle::State_Enabled) {
        const bool enabled = !dimmed_ && (model()->flags(index) & Qt::ItemIsEnabled) != 0;
        if (!enabled) row.state &= ~QStyle::State_Enabled;
        row.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
    }
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        row.state |= QStyle::State_HasFocus;
    // The row's background goes first so that it does not cover what the delegate draws.
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &row, &painter, this);
    itemDelegateForIndex(index)->paint(&painter, row, index);
}

void UniformRowsView::paintEvent(QPaintEvent* event) {
    const int count = RowCount();
    if (count == 0) return;
    const QRegion& dirty = event->region();
    const QRect bounds = dirty.boundingRect();
    const int first = RowAt(std::max(bounds.top(), 0));
    // The area to repaint starts below the last row, so there is nothing to draw.
    if (first < 0) return;
    int last = RowAt(bounds.bottom());
    // The area reaches past the end: with 5 rows of 13 pixels, y 200 belongs to no row, and
    // painting stops at row 4.
    if (last < 0) last = count - 1;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        option.rect = RowsRect(row, row);
        // Each row once: text drawn twice would blend darker.
        if (dirty.intersects(option.rect))
            PaintRow(painter, option, model()->index(row, 0, rootIndex()));
    }
}

// The base class's distances are ignored because the bar moves in rows; the pixel distance follows
// from the old and new offsets.
void UniformRowsView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    const qint64 offset = OffsetFor(verticalScrollBar()->value());
    const int height = viewport()->height();
    // A jump of millions of pixels is cut to just over the viewport's height, which still moves
    // all the old content out of sight and fits an int.
    const int by =
        static_cast<int>(std::clamp(offset_ - offset, qint64(-height - 1), qint64(height + 1)));
    offset_ = offset;
    if (by == 0) return;
    // The pending dirty region moves along with the pixels; otherwise it would mark the wrong
    // place after the scroll.
    scrollDirtyRegion(0, by);
    viewport()->scroll(0, by);
}

void UniformRowsView::UpdateScrollRange() {
    const int count = RowCount();
    const int height = viewport()->height();
    // At least 1, even if the list is empty or the viewport is lower than a row, so a page step
    // always moves. With 100 rows of 13 pixels and a height of 135, it is 10 and the range is 0 to
    // 90.
    const int fit = std::max(1, std::min(count, height / rowHeight_));
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(fit);
    bar->setRange(0, std::max(0, count - fit));
    horizontalScrollBar()->setRange(0, 0);
    // Rows appended while the bar stays put leave what shows as it is; a
    // viewport that no longer reaches past the last row shows it at the bottom.
    const qint64 last = std::max<qint64>(0, qint64(count) * rowHeight_ - height);
    // Covers changes that leave the bar's value alone, when scrollContentsBy is not called. If
    // that viewport grows from 135 to 140 at the end of the list, the value stays 90 but the
    // offset must drop from 1165 to 1160.
    if (offset_ > last) {
        offset_ = OffsetFor(bar->value());
        viewport()->update();
    }
}

void UniformRowsView::updateGeometries() {
    UpdateScrollRange();
    QAbstractItemView::updateGeometries();
}

void UniformRowsView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex()) return;
    // Done before RowsChanged, which tests visibility against offset_, and the new range may shift
    // that.
    UpdateScrollRange();
    RowsChanged(start);
}

void UniformRowsView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still in the model here, so the layout is put off until they are gone.
    if (parent == rootIndex()) scheduleDelayedItemsLayout();
}

void UniformRowsView::RowsChanged(int first) {
    // Rows added out of sight need no repaint, only the longer scroll range.
    if (!RowsRect(first, RowCount() - 1).intersects(viewport()->rect())) return;
    // Pending changes merge into one span from the lowest row: 7 and then 4 leaves 4.
    changedFrom_ = changedFrom_ < 0 ? first : std::min(changedFrom_, first);
    if (!frame_.isActive()) ShowChangedRows();
}

void UniformRowsView::ShowChangedRows() {
    // Also the timer's normal end: if nothing arrived during the frame, it is not started again,
    // and the next visible insertion is shown without waiting.
    if (changedFrom_ < 0) return;
    // Computed when shown, not when recorded, so it allows for scrolling and rows added in the
    // meantime.
    const QRect shown = RowsRect(changedFrom_, RowCount() - 1) & viewport()->rect();
    changedFrom_ = -1;
    if (shown.isEmpty()) return;
    viewport()->update(shown);
    frame_.start();
}

void UniformRowsView::reset() {
    // A new list: its first rows are painted at once.
    frame_.stop();
    // A row number left from the old list would mean nothing in the new one.
    changedFrom_ = -1;
    QAbstractItemView::reset();
    verticalScrollBar()->setValue(0);
    // The bar calls scrollContentsBy only when its value changes, so the offset is also set
    // directly in case the bar was already at 0.
    offset_ = 0;
}

}  // namespace quarrow
