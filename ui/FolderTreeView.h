#pragma once

#include <QSize>
#include <QTreeView>
#include <optional>

namespace quarrow {

// A tree view that shows the lines between a node and its children and
// siblings. A style that draws them itself (with its branch indicators) is
// left to do so; for one that draws only the expand buttons, such as Fusion,
// the view adds dotted lines that stop short of the buttons.
class FolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget* parent = nullptr);

protected:
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;
    void changeEvent(QEvent* event) override;

private:
    // What the style draws in a branch column.
    struct BranchLook {
        int side = 0;  // the indentation it was measured at
        bool lines = false;
        QSize buttonReach{0, 0};  // how far the expand button reaches from the column's middle
    };
    const BranchLook& Look() const;

    mutable std::optional<BranchLook> look_;  // measured at the first paint with a style
};

}  // namespace quarrow
