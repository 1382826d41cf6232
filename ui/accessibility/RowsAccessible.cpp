/*
 * Presents an item view as a one-column table whose row objects are made on demand. IndexOfRow and
 * RowOfIndex, which a subclass may replace, map between rows and model indexes; Item uses them to
 * create, register and cache a row object, and that object asks back through its view for its row
 * number, text and role. The cache is keyed by row, so entries are checked on use and sorted anew
 * when the model reports a change. The free functions at the end send focus and selection events
 * in the same row numbers.
 */
#include "RowsAccessible.h"

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QPointer>

namespace quarrow {

namespace {

// Null when the view is gone or its accessible interface is of another type; callers then treat
// the row as invalid or say nothing.
RowsAccessible* RowsOf(QAbstractItemView* view) {
    return view ? dynamic_cast<RowsAccessible*>(QAccessible::queryAccessibleInterface(view))
                : nullptr;
}

// One row. It follows its index while rows come and go around it and turns
// invalid once the index is gone.
class RowItem : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    RowItem(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    const QAbstractItemView* View() const { return view_; }
    // Worked out on each call from the persistent index, so the number stays right after rows are
    // inserted or removed above.
    int Row() const {
        const RowsAccessible* rows = isValid() ? RowsOf(view_) : nullptr;
        return rows ? rows->RowOfIndex(index_) : -1;
    }

    bool isValid() const override {
        // Three things can end a row: the view is destroyed, which clears the QPointer; its index
        // is removed; or the view is given another model.
        return view_ && index_.isValid() && index_.model() == view_->model();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return RowsOf(view_); }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        const RowsAccessible* rows = isValid() ? RowsOf(view_) : nullptr;
        return rows ? rows->ItemText(index_, t) : QString();
    }
    void setText(QAccessible::Text /*t*/, const QString& /*text*/) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        // visualRect is relative to the viewport, whereas accessibility wants screen coordinates.
        const QRect row = view_->visualRect(index_);
        return row.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override {
        const RowsAccessible* rows = RowsOf(view_);
        return rows ? rows->ItemRole() : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const RowsAccessible* rows = isValid() ? RowsOf(view_) : nullptr;
        if (!rows) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        const QItemSelectionModel* selection = view_->selectionModel();
        state.selected = selection && selection->isSelected(index_);
        // A current row in a view without the keyboard focus does not count as focused.
        state.focused = view_->hasFocus() && view_->currentIndex() == index_;
        // A hidden view makes its rows invisible; in a visible view, a row scrolled out of the
        // viewport is merely offscreen.
        if (!view_->isVisible())
            state.invisible = true;
        else if (!view_->viewport()->rect().intersects(view_->visualRect(index_)))
            state.offscreen = true;
        // Comes last, so a subclass can also change the states set above.
        rows->AddItemStates(index_, state);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the table cell base lies at its own address within the object, and the
        // caller gets a bare void pointer.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return Row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The event is raised on the view with the row as child number, which matches child() and
// indexOfChild(). An index that stands in no row is passed over in silence.
void Tell(QAbstractItemView& view, QAccessible::Event type, const QModelIndex& index) {
    const RowsAccessible* rows = RowsOf(&view);
    const int row = rows ? rows->RowOfIndex(index) : -1;
    if (row < 0) return;
    QAccessibleEvent event(&view, type);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

RowsAccessible::RowsAccessible(QAbstractItemView* view, QAccessible::Role role,
                               QAccessible::Role itemRole)
    : QAccessibleWidget(view, role), itemRole_(itemRole) {}

// The row objects are registered with QAccessible under their ids, so they are deleted through it
// and not directly.
RowsAccessible::~RowsAccessible() {
    for (const QAccessible::Id id : std::as_const(items_))
        QAccessible::deleteAccessibleInterface(id);
}

QAbstractItemView* RowsAccessible::View() const {
    return static_cast<QAbstractItemView*>(widget());
}

int RowsAccessible::RowCount() const {
    const QAbstractItemModel* model = View()->model();
    return model ? model->rowCount(View()->rootIndex()) : 0;
}

QModelIndex RowsAccessible::IndexOfRow(int row) const {
    const QAbstractItemModel* model = View()->model();
    return model && row >= 0 ? model->index(row, 0, View()->rootIndex()) : QModelIndex();
}

// The column is not looked at: an index in column 2 gives the same row as one in column 0. Callers
// that must count a row once filter by column themselves.
int RowsAccessible::RowOfIndex(const QModelIndex& index) const {
    return index.isValid() && index.model() == View()->model() &&
                   index.parent() == View()->rootIndex()
               ? index.row()
               : -1;
}

QString RowsAccessible::ItemText(const QModelIndex& index, QAccessible::Text t) const {
    if (t != QAccessible::Name) return {};
    // A valid accessible text wins even when it is empty; the display text serves only when the
    // model supplies none.
    const QVariant text = index.data(Qt::AccessibleTextRole);
    return text.isValid() ? text.toString() : index.data(Qt::DisplayRole).toString();
}

void RowsAccessible::AddItemStates(const QModelIndex& /*index*/,
                                   QAccessible::State& /*state*/) const {}

void* RowsAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int RowsAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // A row object of another view gives -1, as does any object that is not a RowItem.
    const auto* item = dynamic_cast<const RowItem*>(child);
    return item && item->View() == View() ? item->Row() : -1;
}

QAccessibleInterface* RowsAccessible::childAt(int x, int y) const {
    const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!View()->viewport()->rect().contains(at)) return nullptr;
    // Below the last row indexAt finds nothing, so RowOfIndex gives -1 and Item returns null.
    return Item(RowOfIndex(View()->indexAt(at)));
}

QAccessibleInterface* RowsAccessible::focusChild() const {
    if (View()->hasFocus()) {
        if (QAccessibleInterface* current = Item(RowOfIndex(View()->currentIndex())))
            return current;
    }
    return QAccessibleWidget::focusChild();
}

QAccessibleInterface* RowsAccessible::cellAt(int row, int column) const {
    return column == 0 ? Item(row) : nullptr;
}

int RowsAccessible::selectedCellCount() const {
    return selectedRowCount();
}

QList<QAccessibleInterface*> RowsAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows()) cells << Item(row);
    return cells;
}

int RowsAccessible::selectedRowCount() const {
    return static_cast<int>(selectedRows().size());
}

int RowsAccessible::columnCount() const {
    return View()->model() ? 1 : 0;
}

QList<int> RowsAccessible::selectedRows() const {
    QList<int> rows;
    if (const QItemSelectionModel* selection = View()->selectionModel()) {
        for (const QModelIndex& index : selection->selectedIndexes()) {
            // The selection lists a cell for each selected column; taking column 0 alone yields
            // each row once.
            const int row = index.column() == 0 ? RowOfIndex(index) : -1;
            if (row >= 0) rows << row;
        }
    }
    // Selection order need not be row order: rows selected as 7, 2 are returned as 2, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool RowsAccessible::isRowSelected(int row) const {
    const QItemSelectionModel* selection = View()->selectionModel();
    const QModelIndex index = IndexOfRow(row);
    return selection && index.isValid() && selection->isSelected(index);
}

bool RowsAccessible::selectRow(int row) {
    const QModelIndex index = IndexOfRow(row);
    if (!index.isValid() || !View()->selectionModel()) return false;
    // Makes the row current as well as selected, and drops any other selection.
    View()->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

bool RowsAccessible::unselectRow(int row) {
    const QModelIndex index = IndexOfRow(row);
    if (!index.isValid() || !View()->selectionModel()) return false;
    // The current row stays where it is; only the selection changes.
    View()->selectionModel()->select(index,
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

// Files the row objects under their new rows. If rows 3 and 4 are cached and row 3 is removed, the
// object for 4 is kept under 3 and the other is deleted. A new hash is filled because changing
// keys in place could overwrite an entry not yet visited.
void RowsAccessible::modelChange(QAccessibleTableModelChangeEvent* /*event*/) {
    QHash<int, QAccessible::Id> kept;
    for (const QAccessible::Id id : std::as_const(items_)) {
        // The static cast holds because Item puts nothing but RowItem objects into items_.
        const auto* item = static_cast<const RowItem*>(QAccessible::accessibleInterface(id));
        const int row = item && item->isValid() ? item->Row() : -1;
        if (row >= 0 && !kept.contains(row))
            kept.insert(row, id);
        else
            QAccessible::deleteAccessibleInterface(id);
    }
    items_ = std::move(kept);
}

// Returns the same object for a row as long as it still stands there, so its id stays stable for
// assistive technology. Returns null for a row without an index.
QAccessibleInterface* RowsAccessible::Item(int row) const {
    const QModelIndex index = IndexOfRow(row);
    if (const auto known = items_.constFind(row); known != items_.constEnd()) {
        auto* item = static_cast<RowItem*>(QAccessible::accessibleInterface(*known));
        // The row is compared too: an object can still be valid but have moved, say from row 3 to
        // row 5, and would then speak for the wrong row.
        if (item && item->isValid() && item->Row() == row) return item;
        // Rows changed while no assistive technology listened.
        QAccessible::deleteAccessibleInterface(*known);
        items_.erase(known);
    }
    // Tested after the lookup, so that a stale entry for a row that no longer exists is dropped
    // first.
    if (!index.isValid()) return nullptr;
    auto* item = new RowItem(View(), index);
    items_.insert(row, QAccessible::registerAccessibleInterface(item));
    return item;
}

void TellCurrentRow(QAbstractItemView& view, const QModelIndex& current) {
    // Without the focus check, a change of current row in a view the user is not in would be
    // announced as a move of the focus.
    if (QAccessible::isActive() && current.isValid() && view.hasFocus())
        Tell(view, QAccessible::Focus, current);
}

void TellSelection(QAbstractItemView& view, const QItemSelection& selected,
                   const QItemSelection& deselected) {
    if (!QAccessible::isActive()) return;
    // One selected entry at a time: the first of each range is the one.
    if (!selected.isEmpty()) Tell(view, QAccessible::SelectionAdd, selected.first().topLeft());
    if (!deselected.isEmpty())
        Tell(view, QAccessible::SelectionRemove, deselected.first().topLeft());
}

}  // namespace quarrow
