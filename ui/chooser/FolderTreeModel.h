#pragma once

#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QIcon>
#include <QPersistentModelIndex>

#include "Places.h"

namespace quarrow {

// One top node holding the places; below them the folders of the file system,
// each folder listed the first time it is fetched and never again.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    FolderTreeModel(const QString& computerCaption, QList<Place> places, QObject* parent = nullptr);
    ~FolderTreeModel() override;

    QModelIndex ComputerIndex() const;
    // "/" for the root, a folder's full path, the top node's caption, "" for none.
    QString PathOf(const QModelIndex& index) const;
    // The node whose icon shows an open folder.
    void SetSelectedNode(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node;
    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node* node) const;
    QIcon IconOf(const Node& node) const;

    std::unique_ptr<Node> computer_;
    QList<Place> places_;
    QPersistentModelIndex selected_;
    QIcon computerIcon_, driveIcon_, folderIcon_, openFolderIcon_;
};

}  // namespace quarrow
