#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QModelIndex>

class QAbstractItemView;
class QItemSelection;

namespace quarrow {

// An item view as assistive technology reads it: one column of rows and
// nothing else, no header cells, whatever the view draws. Each row is an item
// named by its text; the view's selection is the selected rows (the table
// interface), each row's selected state, and the events below.
//
// Which model index stands in which row is the subclass's to say; by default
// the rows are the model's rows under the view's root.
class RowsAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    RowsAccessible(QAbstractItemView* view, QAccessible::Role role, QAccessible::Role itemRole);
    ~RowsAccessible() override;
    RowsAccessible(const RowsAccessible&) = delete;
    RowsAccessible& operator=(const RowsAccessible&) = delete;

    virtual int RowCount() const;
    virtual QModelIndex IndexOfRow(int row) const;
    // -1 for an index that stands in no row.
    virtual int RowOfIndex(const QModelIndex& index) const;
    // A row's texts; its name is the text the view shows.
    virtual QString ItemText(const QModelIndex& index, QAccessible::Text t) const;
    // A row's states beyond selection, focus and visibility.
    virtual void AddItemStates(const QModelIndex& index, QAccessible::State& state) const;

    QAccessible::Role ItemRole() const { return itemRole_; }
    QAbstractItemView* View() const;

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override { return RowCount(); }
    QAccessibleInterface* child(int index) const override { return Item(index); }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int /*column*/) const override { return {}; }
    QString rowDescription(int /*row*/) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override { return RowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int /*column*/) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool unselectRow(int row) override;
    bool selectColumn(int /*column*/) override { return false; }
    bool unselectColumn(int /*column*/) override { return false; }
    // Rows came, went or moved: each kept row item follows its index, or goes.
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    QAccessibleInterface* Item(int row) const;

    QAccessible::Role itemRole_;
    mutable QHash<int, QAccessible::Id> items_;  // by row
};

// What a view tells assistive technology when its current or selected rows
// change, in the rows of its RowsAccessible: the item views' own events count
// header cells among the rows.
void TellCurrentRow(QAbstractItemView& view, const QModelIndex& current);
void TellSelection(QAbstractItemView& view, const QItemSelection& selected,
                   const QItemSelection& deselected);

}  // namespace quarrow
