#pragma once

#include <QHash>
#include <QList>
#include <QSize>
#include <QTreeView>
#include <optional>

namespace quarrow {

// A tree view that shows the lines between a node and its children and
// siblings. A style that draws them itself (with its branch indicators) is
// left to do so; for one that draws only the expand buttons, such as Fusion,
// the view adds dotted lines that stop short of the buttons.
//
// To assistive technology it is a tree of the nodes it shows, one row each,
// without the header that it never shows (FolderTreeAccessible).
class FolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget* parent = nullptr);

    // The nodes as the tree shows them, top to bottom: each node whose parents
    // are all expanded.
    int VisibleRowCount() const;
    QModelIndex VisibleRow(int row) const;
    int VisibleRowOf(const QModelIndex& index) const;  // -1 for a node not shown

    void setModel(QAbstractItemModel* model) override;
    void reset() override;
    void doItemsLayout() override;

protected:
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    void changeEvent(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    // What the style draws in a branch column.
    struct BranchLook {
        int side = 0;  // the indentation it was measured at
        bool lines = false;
        QSize buttonReach{0, 0};  // how far the expand button reaches from the column's middle
    };
    const BranchLook& Look() const;
    // A node was expanded or collapsed.
    void Reshaped(const QModelIndex& index);

    struct Rows {
        QList<QModelIndex> indexes;
        QHash<QModelIndex, int> rowOf;
    };
    const Rows& VisibleRows() const;

    mutable std::optional<BranchLook> look_;  // measured at the first paint with a style
    mutable std::optional<Rows> rows_;        // gathered when asked, until the rows change
};

}  // namespace quarrow
