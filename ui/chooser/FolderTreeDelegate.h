#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace quarrow {

// Draws the selected node as selected only while its view has the focus.
class FolderTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FolderTreeDelegate(QAbstractItemView* view);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QAbstractItemView* view_;
};

}  // namespace quarrow
