#pragma once

#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QPersistentModelIndex>

#include "FolderLister.h"
#include "Places.h"

namespace quarrow {

// One top node holding the places; below them the folders of the file system,
// each folder listed the first time it is fetched and never again.
//
// Helpers read the folders (FolderLister); this thread only waits for what
// they send. A fetched folder shows one row saying that it is being read
// until its listing comes, and its caption says when the folder does not
// answer. Links to folders come in after the rest of a listing, once a
// helper found that they lead to a folder; opening one follows that link
// only. A folder shows an expand button until it is listed.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    FolderTreeModel(const QString& computerCaption, QList<Place> places, QObject* parent = nullptr);
    FolderTreeModel(const QString& computerCaption, QList<Place> places,
                    FolderLister::Setup listing, QObject* parent = nullptr);
    ~FolderTreeModel() override;

    QModelIndex ComputerIndex() const;
    // "/" for the root, a folder's full path, the top node's caption, "" for none.
    QString PathOf(const QModelIndex& index) const;
    // The node whose icon shows an open folder.
    void SetSelectedNode(const QModelIndex& index);
    // Drops the listings awaited for the node and every node below it: they
    // are read when next fetched.
    void StopListing(const QModelIndex& index);
    // Whether more of the node's listing is to come: the listing, or links.
    bool Awaits(const QModelIndex& index) const;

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
    struct Delivery;
    struct Guard;

    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node* node) const;
    QIcon IconOf(const Node& node) const;
    FolderLister::Folder FolderOf(const Node& node) const;
    FolderLister::Listener ListenerFor(quint64 wait) const;
    void ShowReading(quint64 wait);
    void Receive(quint64 wait, const Delivery& delivery);
    void ListPlaces(Node& computer);
    void EndReading(Node& node);
    void InsertLink(Node& node, const QByteArray& name, const QString& caption);

    std::unique_ptr<Node> computer_;
    QList<Place> places_;
    QPersistentModelIndex selected_;
    QIcon computerIcon_, driveIcon_, folderIcon_, openFolderIcon_;
    std::shared_ptr<Guard> guard_;
    QHash<quint64, Node*> awaited_;  // by wait, the nodes whose listing is to come
    quint64 lastWait_ = 0;
    std::unique_ptr<FolderLister> lister_;
};

}  // namespace quarrow
