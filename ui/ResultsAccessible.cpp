/*
 * Presents the results view to assistive technology as a list whose children are its rows. Qt
 * calls MakeResultsList for an object, and a ResultsView gets a ResultsList, which makes a
 * ResultsItem for a row when one is asked for. The items live in Qt's registry of accessible
 * interfaces, while the list keeps their ids by row number and deletes them through those ids.
 * Since rows move, an id's key can fall behind its item's real row; modelChange and Item both put
 * that right.
 */
#include "ResultsAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>

#include "HitActions.h"
#include "ResultsModel.h"
#include "ResultsView.h"

namespace quarrow {

namespace {

// One row of the list. It follows its row while rows come and go above it and
// turns invalid once the row is gone.
class ResultsItem : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    ResultsItem(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    // Gives -1 once the row is gone, which never equals a real row, so Item's comparison fails and
    // the stale interface is replaced.
    int Row() const { return isValid() ? index_.row() : -1; }

    // Three things can end an item: the view is destroyed, the row is removed, or the view is
    // given another model. Other methods check this before they use the view or the index.
    bool isValid() const override {
        return view_ && index_.isValid() && index_.model() == view_->model();
    }
    // A row has no QObject behind it, so Qt can't look it up by object; it is reached through its
    // registered id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr;
    }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name:
                return index_.data(Qt::AccessibleTextRole).toString();
            case QAccessible::Description:
                // Where the entry is, as the tooltip tells a mouse user.
                if (const auto* results = qobject_cast<const ResultsModel*>(index_.model()))
                    return HitActions::Of(*results, index_.row()).ShownPath();
                return {};
            default:
                return {};
        }
    }
    void setText(QAccessible::Text /*t*/, const QString& /*text*/) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        // visualRect counts from the viewport's corner while accessibility wants screen
        // coordinates. With the viewport at (100, 200), a row at (0, 40) is reported at (100,
        // 240).
        const QRect row = view_->visualRect(index_);
        return row.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        const QItemSelectionModel* selection = view_->selectionModel();
        state.selected = selection && selection->isSelected(index_);
        // Keyboard focus belongs to the view, not to a row, so the current row counts as focused
        // just while the view has focus.
        state.focused = view_->hasFocus() && view_->currentIndex() == index_;
        // A hidden view makes its rows invisible; a row merely scrolled out of the viewport is
        // offscreen instead.
        if (!view_->isVisible())
            state.invisible = true;
        else if (!view_->viewport()->rect().intersects(view_->visualRect(index_)))
            state.offscreen = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the class has two bases, and the caller turns the void pointer back
        // into the table cell type. A plain "this" would point at the wrong base.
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

    const QAbstractItemView* View() const { return view_; }

private:
    // Clears itself when the view is destroyed, so an item that outlives its view turns invalid
    // instead of using a dangling pointer.
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The list itself. Its rows' interfaces are made when asked for and kept until
// their row goes.
class ResultsList : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ResultsList(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // Registered interfaces stay in Qt's registry until deleted by id, so the list has to remove
    // its rows when it goes.
    ~ResultsList() override {
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
    }
    // A copy would hold the same ids, and both destructors would delete them.
    ResultsList(const ResultsList&) = delete;
    ResultsList& operator=(const ResultsList&) = delete;

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The list has one column, so a child's index is simply its row number, here and in child and
    // indexOfChild.
    int childCount() const override { return rowCount(); }
    QAccessibleInterface* child(int index) const override { return Item(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The child may be any accessible interface, hence the checked cast. A row of another view
        // is refused too, as its number would mean nothing here.
        const auto* item = dynamic_cast<const ResultsItem*>(child);
        return item && item->View() == View() ? item->Row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
        // Points on the scroll bars or the frame lie outside the viewport and belong to no row.
        if (!View()->viewport()->rect().contains(at)) return nullptr;
        const QModelIndex index = View()->indexAt(at);
        return index.isValid() ? Item(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        // Reports the current row as the focused child, although to Qt the focus is on the view as
        // a whole.
        if (View()->hasFocus() && current.isValid()) return Item(current.row());
        return QAccessibleWidget::focusChild();
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return column == 0 ? Item(row) : nullptr;
    }
    int selectedCellCount() const override { return static_cast<int>(SelectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const int row : SelectedRows()) cells << Item(row);
        return cells;
    }
    QString columnDescription(int /*column*/) const override { return {}; }
    QString rowDescription(int /*row*/) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(SelectedRows().size()); }
    int columnCount() const override { return View()->model() ? 1 : 0; }
    int rowCount() const override {
        const QAbstractItemModel* model = View()->model();
        return model ? model->rowCount(View()->rootIndex()) : 0;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return SelectedRows(); }
    bool isColumnSelected(int /*column*/) const override { return false; }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel* selection = View()->selectionModel();
        return selection && selection->isRowSelected(row, View()->rootIndex());
    }
    bool selectRow(int row) override {
        const QModelIndex index = Index(row);
        if (!index.isValid() || !View()->selectionModel()) return false;
        // Moves the current index along with the selection, so the row also reads as focused if
        // the view has focus.
        View()->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectRow(int row) override {
        const QModelIndex index = Index(row);
        if (!index.isValid() || !View()->selectionModel()) return false;
        // Leaves the current index where it is; just the selection changes.
        View()->selectionModel()->select(index,
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int /*column*/) override { return false; }
    bool unselectColumn(int /*column*/) override { return false; }

    // Rows came or went: each kept row interface follows its row, or goes.
    void modelChange(QAccessibleTableModelChangeEvent* /*event*/) override {
        // A new map is filled because moving keys within the old one could overwrite an id not yet
        // visited. If rows 0, 1 and 2 are kept and row 1 is removed, the item of old row 2 now
        // says 1 and is stored under 1, while the removed row's interface is deleted.
        QHash<int, QAccessible::Id> kept;
        for (const QAccessible::Id id : std::as_const(items_)) {
            const auto* item =
                static_cast<const ResultsItem*>(QAccessible::accessibleInterface(id));
            if (item && item->isValid())
                kept.insert(item->Row(), id);
            else
                QAccessible::deleteAccessibleInterface(id);
        }
        items_ = std::move(kept);
    }

private:
    QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }

    // Without a model, or for a negative row, the index is invalid, and callers take that as "no
    // such row".
    QModelIndex Index(int row) const {
        const QAbstractItemModel* model = View()->model();
        return model && row >= 0 ? model->index(row, 0, View()->rootIndex()) : QModelIndex();
    }

    QList<int> SelectedRows() const {
        QList<int> rows;
        if (const QItemSelectionModel* selection = View()->selectionModel()) {
            for (const QModelIndex& index : selection->selectedRows()) rows << index.row();
        }
        return rows;
    }

    // Returns the same interface for a row as long as it is still right, so that clients see a
    // stable object. A kept one counts as right when its own row matches the key; otherwise it is
    // deleted and a fresh one is made below.
    QAccessibleInterface* Item(int row) const {
        if (const auto known = items_.constFind(row); known != items_.constEnd()) {
            auto* item = static_cast<ResultsItem*>(QAccessible::accessibleInterface(*known));
            if (item && item->Row() == row) return item;
            // Rows changed while no assistive technology listened.
            QAccessible::deleteAccessibleInterface(*known);
            items_.erase(known);
        }
        const QModelIndex index = Index(row);
        if (!index.isValid()) return nullptr;
        auto* item = new ResultsItem(View(), index);
        // Registering hands the item to Qt, which owns it from here on; the stored id is the
        // list's means of finding and deleting it.
        items_.insert(row, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    // Row number to registered id. Mutable because the const lookups fill it on demand.
    mutable QHash<int, QAccessible::Id> items_;
};

// A null result tells Qt that this factory does not serve the object, and it goes on to others.
QAccessibleInterface* MakeResultsList(const QString& /*className*/, QObject* object) {
    if (auto* view = qobject_cast<ResultsView*>(object)) return new ResultsList(view);
    return nullptr;
}

}  // namespace

void InstallResultsAccessible() {
    // The static's initializer runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(MakeResultsList);
        return true;
    }();
    (void)installed;
}

}  // namespace quarrow
