/*
 * Lets the base class fill a node's style option, then clears the selected flag while the view
 * lacks the focus; the selection itself stays.
 */
#include "FolderTreeDelegate.h"

#include <QAbstractItemView>

namespace quarrow {

FolderTreeDelegate::FolderTreeDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), view_(view) {}

void FolderTreeDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!view_->hasFocus()) option->state &= ~QStyle::State_Selected;
}

}  // namespace quarrow
