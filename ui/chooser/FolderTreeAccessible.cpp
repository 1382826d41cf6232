/*
 * Answers assistive technology's questions about a FolderTreeView from the view's own list of
 * shown rows, so row numbers here agree with those in the events the view sends. A factory
 * registered with QAccessible makes the interface for such a view and returns null for other
 * objects, which leaves them to Qt's other factories.
 */
#include "FolderTreeAccessible.h"

#include <QAccessible>

#include "FolderTreeModel.h"
#include "FolderTreeView.h"
#include "RowsAccessible.h"

namespace quarrow {

namespace {

class FolderTree : public RowsAccessible {
public:
    explicit FolderTree(FolderTreeView* view)
        : RowsAccessible(view, QAccessible::Tree, QAccessible::TreeItem) {}

    int RowCount() const override { return Tree().VisibleRowCount(); }
    QModelIndex IndexOfRow(int row) const override { return Tree().VisibleRow(row); }
    int RowOfIndex(const QModelIndex& index) const override { return Tree().VisibleRowOf(index); }

    QString ItemText(const QModelIndex& index, QAccessible::Text t) const override {
        const auto* folders = qobject_cast<const FolderTreeModel*>(index.model());
        if (t == QAccessible::Description && folders) return folders->PathOf(index);
        return RowsAccessible::ItemText(index, t);
    }

    void AddItemStates(const QModelIndex& index, QAccessible::State& state) const override {
        // A folder not listed yet counts as having children, so it is reported as collapsed before
        // it is read; a leaf gets none of the three states.
        if (!index.model()->hasChildren(index)) return;
        state.expandable = true;
        state.expanded = Tree().isExpanded(index);
        state.collapsed = !state.expanded;
    }

private:
    const FolderTreeView& Tree() const { return *static_cast<const FolderTreeView*>(View()); }
};

QAccessibleInterface* MakeFolderTree(const QString& /*className*/, QObject* object) {
    if (auto* view = qobject_cast<FolderTreeView*>(object)) return new FolderTree(view);
    return nullptr;
}

}  // namespace

void InstallFolderTreeAccessible() {
    QAccessible::installFactory(MakeFolderTree);
}

}  // namespace quarrow
