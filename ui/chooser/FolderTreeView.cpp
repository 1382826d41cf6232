/*
 * Keeps a flat list of the shown nodes for assistive technology and paints branch lines where the
 * style has none. The list is gathered when asked for and dropped whenever the model, its rows or
 * an expansion changes. For the lines, the style's branch indicator is first drawn into small
 * images to learn whether it has lines and how large its button is; that result is kept until the
 * style or the indentation changes. Painting then goes outwards from the node, one column per
 * level, before the base class draws its own branches.
 */
#include "FolderTreeView.h"

#include <QAccessible>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <algorithm>
#include <cstdlib>

#include "FolderTreeAccessible.h"
#include "RowsAccessible.h"

namespace quarrow {

namespace {

struct Column {
    QRect rect;
    bool item = false;      // the node's own column: a stub towards the node
    bool sibling = false;   // a later sibling at this level: the line goes on down
    bool children = false;  // an expand button in the middle
};

// Both measuring and drawing take the middle from here, so rounding is the same when the button's
// reach is applied to a column.
QPoint Middle(const QRect& r) {
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

void DrawColumn(QPainter& painter, const Column& column, QSize gap, const QBrush& brush,
                bool reverse) {
    const QRect& r = column.rect;
    const QPoint mid = Middle(r);
    // Without a button nothing needs to stay free, and the lines meet in the middle.
    if (!column.children) gap = QSize(0, 0);
    // In a column 20 pixels square at the origin the middle is 10. With a gap of 6 the stub runs
    // from 16 to 19, or from 0 to 4 when reversed.
    if (column.item) {
        if (reverse)
            painter.fillRect(
                QRect(QPoint(r.left(), mid.y()), QPoint(mid.x() - gap.width(), mid.y())), brush);
        else
            painter.fillRect(
                QRect(QPoint(mid.x() + gap.width(), mid.y()), QPoint(r.right(), mid.y())), brush);
    }
    // The last sibling gets just this upper half, ending at the node; with later siblings the
    // lower half joins it. A parent's column without later siblings stays empty.
    if (column.item || column.sibling)
        painter.fillRect(QRect(QPoint(mid.x(), r.top()), QPoint(mid.x(), mid.y() - gap.height())),
                         brush);
    if (column.sibling)
        painter.fillRect(
            QRect(QPoint(mid.x(), mid.y() + gap.height()), QPoint(mid.x(), r.bottom())), brush);
}

bool HasLaterSibling(const QModelIndex& index) {
    return index.row() + 1 < index.model()->rowCount(index.parent());
}

}  // namespace

FolderTreeView::FolderTreeView(QWidget* parent) : QTreeView(parent) {
    InstallFolderTreeAccessible();
    // Expanding and collapsing change which nodes are shown without any change of rows in the
    // model, so the overrides for rows do not notice them.
    connect(this, &QTreeView::expanded, this, &FolderTreeView::Reshaped);
    connect(this, &QTreeView::collapsed, this, &FolderTreeView::Reshaped);
}

const FolderTreeView::Rows& FolderTreeView::VisibleRows() const {
    // The list holds plain indexes, which do not survive a change of rows, so whatever changes
    // rows has to reset it. The returned reference is good only until then.
    if (rows_) return *rows_;
    Rows rows;
    const QAbstractItemModel* nodes = model();
    // Depth first without recursion: a folder tree may be deeper than a stack.
    QList<QModelIndex> pending;
    const auto push = [&](const QModelIndex& parent) {
        // Pushed from last to first, as takeLast works from the end. With A expanded over a1 and
        // a2, and B after it, the list holds B, A; taking A adds a2, a1, and the order comes out
        // as A, a1, a2, B.
        for (int row = nodes->rowCount(parent); row-- > 0;) pending << nodes->index(row, 0, parent);
    };
    if (nodes) push(rootIndex());
    while (!pending.isEmpty()) {
        const QModelIndex index = pending.takeLast();
        rows.rowOf.insert(index, static_cast<int>(rows.indexes.size()));
        rows.indexes << index;
        if (isExpanded(index)) push(index);
    }
    rows_ = std::move(rows);
    return *rows_;
}

int FolderTreeView::VisibleRowCount() const {
    return static_cast<int>(VisibleRows().indexes.size());
}

QModelIndex FolderTreeView::VisibleRow(int row) const {
    return VisibleRows().indexes.value(row);
}

int FolderTreeView::VisibleRowOf(const QModelIndex& index) const {
    // Only first-column indexes are in the hash, so other columns are looked up through their
    // row's first.
    return VisibleRows().rowOf.value(index.siblingAtColumn(0), -1);
}

void FolderTreeView::Reshaped(const QModelIndex& index) {
    // Dropped even when no assistive technology is active, as the list may be asked for later.
    rows_.reset();
    if (!QAccessible::isActive()) return;
    const int row = VisibleRowOf(index);
    if (row < 0) return;
    QAccessible::State changed;
    // In this event the flags say which states changed, not their new values, so both are set.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

void FolderTreeView::setModel(QAbstractItemModel* model) {
    rows_.reset();
    QTreeView::setModel(model);
}

void FolderTreeView::reset() {
    rows_.reset();
    QTreeView::reset();
}

void FolderTreeView::doItemsLayout() {
    rows_.reset();
    QTreeView::doItemsLayout();
}

void FolderTreeView::rowsInserted(const QModelIndex& parent, int start, int end) {
    rows_.reset();
    QTreeView::rowsInserted(parent, start, end);
}

void FolderTreeView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    rows_.reset();
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

// QTreeView numbers a node for assistive technology behind the header's cell.
void FolderTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    TellCurrentRow(*this, current);
    // Goes past QTreeView's version, which would send a second event with its own numbering.
    QAbstractItemView::currentChanged(current, previous);  // NOLINT(bugprone-parent-virtual-call)
}

void FolderTreeView::selectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected) {
    TellSelection(*this, selected, deselected);
    QAbstractItemView::selectionChanged(selected,  // NOLINT(bugprone-parent-virtual-call)
                                        deselected);
}

void FolderTreeView::changeEvent(QEvent* event) {
    // Another style may draw lines or a button of another size, so the branches must be measured
    // anew.
    if (event->type() == QEvent::StyleChange) look_.reset();
    QTreeView::changeEvent(event);
}

const FolderTreeView::BranchLook& FolderTreeView::Look() const {
    // An empty image could not be painted on, so an indentation of 0 is measured as 1.
    const int side = std::max(indentation(), 1);
    if (look_ && look_->side == side) return *look_;
    // No style hint tells whether a style draws lines: a branch that only
    // passes by shows it, as a style without lines leaves it empty. The
    // expand buttons, closed and open, show how much room the lines leave them.
    QStyleOption option;
    option.initFrom(this);
    option.rect = QRect(0, 0, side, side);
    const auto drawn = [&](QStyle::State state) {
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        // On a transparent ground, any pixel that is not fully transparent was drawn by the style.
        image.fill(Qt::transparent);
        option.state = QStyle::State_Enabled | state;
        QPainter painter(&image);
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &painter, this);
        return image;
    };
    const QImage passing = drawn(QStyle::State_Sibling);
    const QImage closed = drawn(QStyle::State_Children);
    const QImage open = drawn(QStyle::State_Children | QStyle::State_Open);
    BranchLook look;
    look.side = side;
    const QPoint mid = Middle(option.rect);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (qAlpha(passing.pixel(x, y)) != 0) look.lines = true;
            // Takes the furthest reach over both buttons, for width and height separately. With
            // the middle at 10, a button covering 6 to 14 reaches 4.
            if (qAlpha(closed.pixel(x, y)) != 0 || qAlpha(open.pixel(x, y)) != 0)
                look.buttonReach = look.buttonReach.expandedTo(
                    QSize(std::abs(x - mid.x()), std::abs(y - mid.y())));
        }
    look_ = look;
    return *look_;
}

void FolderTreeView::drawBranches(QPainter* painter, const QRect& rect,
                                  const QModelIndex& index) const {
    const int indent = indentation();
    if (indent > 0 && !Look().lines) {
        int level = 0;
        for (QModelIndex up = index.parent(); up.isValid() && up != rootIndex(); up = up.parent())
            ++level;
        // As the classic styles draw them: every other pixel in the palette's dark colour.
        QStyleOption option;
        option.initFrom(this);
        const QBrush brush(option.palette.dark().color(), Qt::Dense4Pattern);
        // A reach of 4 gives a gap of 6, so one pixel stays clear between the button and the line.
        const QSize gap = Look().buttonReach + QSize(2, 2);
        const bool reverse = isRightToLeft();
        // From the node's own column outwards, one column per level; without
        // root decoration the top level has none.
        QRect column(reverse ? rect.left() : rect.right() + 1 - indent, rect.top(), indent,
                     rect.height());
        QModelIndex node = index;
        // A node at level 2 gets three columns, for levels 2, 1 and 0, or two without root
        // decoration.
        for (int at = level; at >= (rootIsDecorated() ? 0 : 1); --at) {
            const bool own = at == level;
            DrawColumn(*painter,
                       {column, own, HasLaterSibling(node), own && model()->hasChildren(node)}, gap,
                       brush, reverse);
            node = node.parent();
            column.translate(reverse ? indent : -indent, 0);
        }
    }
    // Comes last, so that the expand button lies over the lines.
    QTreeView::drawBranches(painter, rect, index);
}

}  // namespace quarrow
